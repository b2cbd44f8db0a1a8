// The job options print dialogs left, in this process and in the per-user
// hand-over file.
#include "PendingOptions.h"

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

namespace {

const char kFolderName[] = "chromapane-gtk";
const char kFileName[] = "pending";
const char kLockName[] = "pending.lock";

// The keys of one entry; its group is "<writer>/<serial>".
const char kPrinterKey[] = "printer";
const char kWriterKey[] = "writer";
const char kWrittenKey[] = "written";
const char kNamesKey[] = "names";
const char kValuesKey[] = "values";
const char kPrimaryKey[] = "refused";
const char kSecondaryKey[] = "reason";

// How far up the chain of starters a sending process looks.
enum { kStarterDepth = 16 };

// This process's own entries (the newest last), each with its group.
struct OwnEntry {
  PendingOptions *options;
  gchar *group;   // NULL when the hand-over file could not hold it
};
GList *gOwn = nullptr;
pid_t gOwnPid = 0;  // the process gOwn belongs to (a forked child starts with none)
guint gSerial = 0;
gboolean gToldUnusable = FALSE;

gboolean Expired(gint64 written, gint64 now) {
  return now - written > static_cast<gint64>(kPendingLifetimeSeconds) * G_USEC_PER_SEC || written > now + G_USEC_PER_SEC * 60;
}

// Why the hand-over file cannot be used, in *why when it is asked for.
void SetWhy(gchar **why, gchar *reason) {
  if (why && !*why) *why = reason;
  else g_free(reason);
}

// The user's own folder for the file, made when missing; NULL (with the
// reason told once, and in *why) when it is not the user's alone.
gchar *Folder(gchar **why) {
  gchar *folder = g_build_filename(g_get_user_runtime_dir(), kFolderName, nullptr);
  gchar *reason = nullptr;
  struct stat st;
  if (g_mkdir(folder, 0700) != 0 && errno != EEXIST)
    reason = g_strdup_printf("cannot make %s: %s", folder, g_strerror(errno));
  else if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    reason = g_strdup_printf("%s is not a folder of this user's alone", folder);
  if (!reason) return folder;
  if (!gToldUnusable)
    fprintf(stderr, "%s %s: no job options are handed to other processes\n", kModuleTrace, reason);
  gToldUnusable = TRUE;
  SetWhy(why, reason);
  g_free(folder);
  return nullptr;
}

// The hand-over file held for one change: locked, read (empty when missing).
struct HandOver {
  gchar *path = nullptr;
  int lock = -1;
  GKeyFile *file = nullptr;
};

void Close(HandOver *h) {
  if (h->file) g_key_file_free(h->file);
  if (h->lock >= 0) close(h->lock);
  g_free(h->path);
  *h = HandOver();
}

gboolean Open(HandOver *h, gchar **why = nullptr) {
  gchar *folder = Folder(why);
  if (!folder) return FALSE;
  h->path = g_build_filename(folder, kFileName, nullptr);
  gchar *lockPath = g_build_filename(folder, kLockName, nullptr);
  g_free(folder);
  h->lock = open(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (h->lock < 0) {
    SetWhy(why, g_strdup_printf("cannot open %s: %s", lockPath, g_strerror(errno)));
    g_free(lockPath);
    Close(h);
    return FALSE;
  }
  g_free(lockPath);
  while (flock(h->lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  h->file = g_key_file_new();
  struct stat st;
  GError *error = nullptr;
  if (lstat(h->path, &st) != 0) {
    if (errno != ENOENT) SetWhy(why, g_strdup_printf("cannot read %s: %s", h->path, g_strerror(errno)));
  } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    SetWhy(why, g_strdup_printf("%s is not a file of this user's own", h->path));
  } else if (!g_key_file_load_from_file(h->file, h->path, G_KEY_FILE_NONE, &error)) {
    SetWhy(why, g_strdup_printf("cannot read %s: %s", h->path, error->message));
    g_error_free(error);
  }
  return TRUE;
}

// Drops the entries past their time: how many.
guint Prune(GKeyFile *file, gint64 now) {
  gchar **groups = g_key_file_get_groups(file, nullptr);
  guint dropped = 0;
  for (gchar **g = groups; *g; ++g) {
    gchar *written = g_key_file_get_string(file, *g, kWrittenKey, nullptr);
    if (!written || Expired(g_ascii_strtoll(written, nullptr, 10), now)) {
      g_key_file_remove_group(file, *g, nullptr);
      ++dropped;
    }
    g_free(written);
  }
  g_strfreev(groups);
  return dropped;
}

// Replaces the file whole: a temporary file beside it, synced, renamed over
// it (removed when no entry is left).
gboolean Save(HandOver *h) {
  gsize groups = 0;
  g_strfreev(g_key_file_get_groups(h->file, &groups));
  if (groups == 0) return g_unlink(h->path) == 0 || errno == ENOENT;
  gsize length = 0;
  gchar *data = g_key_file_to_data(h->file, &length, nullptr);
  gchar *temporary = g_strconcat(h->path, ".XXXXXX", nullptr);
  int fd = g_mkstemp_full(temporary, O_WRONLY | O_CLOEXEC, 0600);
  gboolean saved = fd >= 0;
  for (gsize at = 0; saved && at < length;) {
    ssize_t n = write(fd, data + at, length - at);
    if (n < 0 && errno == EINTR) continue;
    saved = n > 0;
    at += saved ? static_cast<gsize>(n) : 0;
  }
  if (fd >= 0) {
    saved = saved && fsync(fd) == 0;
    saved = close(fd) == 0 && saved;
  }
  saved = saved && g_rename(temporary, h->path) == 0;
  if (!saved && fd >= 0) g_unlink(temporary);
  g_free(temporary);
  g_free(data);
  return saved;
}

// The entry of a group, or NULL when it is not a whole entry.
PendingOptions *ReadEntry(GKeyFile *file, const char *group) {
  gsize names = 0, values = 0;
  gchar **name = g_key_file_get_string_list(file, group, kNamesKey, &names, nullptr);
  gchar **value = g_key_file_get_string_list(file, group, kValuesKey, &values, nullptr);
  gchar *printer = g_key_file_get_string(file, group, kPrinterKey, nullptr);
  gchar *writer = g_key_file_get_string(file, group, kWriterKey, nullptr);
  gchar *written = g_key_file_get_string(file, group, kWrittenKey, nullptr);
  PendingOptions *out = nullptr;
  if (printer && writer && written && names == values) {
    out = g_new0(PendingOptions, 1);
    out->printer = printer;
    out->writer = writer;
    out->written = g_ascii_strtoll(written, nullptr, 10);
    out->names = g_ptr_array_new_with_free_func(g_free);
    out->values = g_ptr_array_new_with_free_func(g_free);
    for (gsize i = 0; i < names; ++i) {
      g_ptr_array_add(out->names, g_strdup(name[i]));
      g_ptr_array_add(out->values, g_strdup(value[i]));
    }
    out->primary = g_key_file_get_string(file, group, kPrimaryKey, nullptr);
    out->secondary = g_key_file_get_string(file, group, kSecondaryKey, nullptr);
    printer = writer = nullptr;
  }
  g_strfreev(name);
  g_strfreev(value);
  g_free(printer);
  g_free(writer);
  g_free(written);
  return out;
}

void WriteEntry(GKeyFile *file, const char *group, const PendingOptions *o) {
  g_key_file_set_string(file, group, kPrinterKey, o->printer);
  g_key_file_set_string(file, group, kWriterKey, o->writer);
  gchar *written = g_strdup_printf("%" G_GINT64_FORMAT, o->written);
  g_key_file_set_string(file, group, kWrittenKey, written);
  g_free(written);
  g_key_file_set_string_list(file, group, kNamesKey, reinterpret_cast<const gchar *const *>(o->names->pdata),
                             o->names->len);
  g_key_file_set_string_list(file, group, kValuesKey, reinterpret_cast<const gchar *const *>(o->values->pdata),
                             o->values->len);
  if (o->primary) g_key_file_set_string(file, group, kPrimaryKey, o->primary);
  if (o->secondary) g_key_file_set_string(file, group, kSecondaryKey, o->secondary);
}

// Removes groups from the file under its lock; how many of them were there.
guint RemoveGroups(const GList *groups) {
  HandOver h;
  if (!groups || !Open(&h)) return 0;
  guint found = 0;
  for (const GList *g = groups; g; g = g->next)
    if (g_key_file_remove_group(h.file, static_cast<const char *>(g->data), nullptr)) ++found;
  Prune(h.file, g_get_real_time());
  Save(&h);
  Close(&h);
  return found;
}

void FreeOwn(OwnEntry *entry) {
  if (entry->options) PendingOptionsFree(entry->options);
  g_free(entry->group);
  g_free(entry);
}

// This process's entries of a printer, taken out of the list.
GList *TakeOwn(const char *printer) {
  if (gOwnPid != getpid()) {
    // A child that forked: what its parent left is its parent's own.
    g_list_free_full(gOwn, reinterpret_cast<GDestroyNotify>(FreeOwn));
    gOwn = nullptr;
    gOwnPid = getpid();
  }
  GList *taken = nullptr;
  for (GList *e = gOwn; e;) {
    GList *next = e->next;
    OwnEntry *entry = static_cast<OwnEntry *>(e->data);
    if (!g_strcmp0(entry->options->printer, printer)) {
      gOwn = g_list_remove_link(gOwn, e);
      taken = g_list_concat(taken, e);
    }
    e = next;
  }
  return taken;
}

GList *GroupsOf(GList *entries) {
  GList *groups = nullptr;
  for (GList *e = entries; e; e = e->next)
    if (static_cast<OwnEntry *>(e->data)->group) groups = g_list_prepend(groups, static_cast<OwnEntry *>(e->data)->group);
  return groups;
}

}  // namespace

gchar *ProcessIdentity(int pid, int *parent) {
  gchar *path = g_strdup_printf("/proc/%d/stat", pid);
  gchar *stat = nullptr;
  gboolean read = g_file_get_contents(path, &stat, nullptr, nullptr);
  g_free(path);
  if (!read) return nullptr;
  // "pid (comm) state ppid ..." with the start time the 22nd field; the
  // command name may hold blanks and parentheses.
  const char *after = strrchr(stat, ')');
  gchar *out = nullptr;
  if (after) {
    gchar **fields = g_strsplit(after + 2, " ", 0);
    if (g_strv_length(fields) > 19) {
      if (parent) *parent = atoi(fields[1]);
      out = g_strdup_printf("%d:%s", pid, fields[19]);
    }
    g_strfreev(fields);
  }
  g_free(stat);
  return out;
}

gchar *PendingFilePath() {
  return g_build_filename(g_get_user_runtime_dir(), kFolderName, kFileName, nullptr);
}

void PendingOptionsFree(PendingOptions *options) {
  if (!options) return;
  g_free(options->printer);
  g_free(options->writer);
  g_ptr_array_unref(options->names);
  g_ptr_array_unref(options->values);
  g_free(options->primary);
  g_free(options->secondary);
  g_free(options);
}

void PendingWithdraw(const char *printer) {
  GList *taken = TakeOwn(printer);
  GList *groups = GroupsOf(taken);
  RemoveGroups(groups);
  g_list_free(groups);
  g_list_free_full(taken, reinterpret_cast<GDestroyNotify>(FreeOwn));
}

void PendingLeave(const ModuleJobOptions *options) {
  PendingWithdraw(options->printer);
  OwnEntry *entry = g_new0(OwnEntry, 1);
  PendingOptions *o = entry->options = g_new0(PendingOptions, 1);
  o->printer = g_strdup(options->printer);
  o->writer = ProcessIdentity(getpid(), nullptr);
  if (!o->writer) o->writer = g_strdup_printf("%d:0", static_cast<int>(getpid()));
  o->written = g_get_real_time();
  o->names = g_ptr_array_new_with_free_func(g_free);
  o->values = g_ptr_array_new_with_free_func(g_free);
  for (guint i = 0; i < options->count; ++i) {
    g_ptr_array_add(o->names, g_strdup(options->names[i]));
    g_ptr_array_add(o->values, g_strdup(options->values[i]));
  }
  o->primary = options->primary ? g_strdup(options->primary) : nullptr;
  o->secondary = options->secondary ? g_strdup(options->secondary) : nullptr;
  gOwn = g_list_append(gOwn, entry);

  HandOver h;
  if (!Open(&h)) return;
  gchar *group = g_strdup_printf("%s/%u", o->writer, ++gSerial);
  Prune(h.file, o->written);
  WriteEntry(h.file, group, o);
  if (Save(&h)) {
    entry->group = group;
  } else {
    fprintf(stderr, "%s cannot write %s: %s\n", kModuleTrace, h.path, g_strerror(errno));
    g_free(group);
  }
  Close(&h);
}

PendingOptions *PendingTake(const char *printer, gboolean fromStarters, gchar **why) {
  if (why) *why = nullptr;
  const gint64 now = g_get_real_time();
  // This process's own: the newest, unless a process it started has taken
  // it from the file already or it is past its time.
  GList *taken = TakeOwn(printer);
  if (taken) {
    GList *newest = g_list_last(taken);
    OwnEntry *entry = static_cast<OwnEntry *>(newest->data);
    GList *groups = GroupsOf(taken);
    guint inFile = RemoveGroups(groups);
    g_list_free(groups);
    PendingOptions *out = nullptr;
    if ((!entry->group || inFile > 0) && !Expired(entry->options->written, now)) {
      out = entry->options;
      entry->options = nullptr;
    }
    g_list_free_full(taken, reinterpret_cast<GDestroyNotify>(FreeOwn));
    if (out || !fromStarters) return out;
  }
  if (!fromStarters) return nullptr;

  // A starter's: the processes up the chain, by pid and start time.
  gchar *path = PendingFilePath();
  gboolean exists = g_file_test(path, G_FILE_TEST_EXISTS);
  g_free(path);
  if (!exists) {
    // Nothing left, unless the file cannot be had at all.
    gchar *folder = Folder(why);
    g_free(folder);
    return nullptr;
  }
  GPtrArray *starters = g_ptr_array_new_with_free_func(g_free);
  int pid = getppid();
  for (int depth = 0; depth < kStarterDepth && pid > 1; ++depth) {
    int parent = 0;
    gchar *identity = ProcessIdentity(pid, &parent);
    if (!identity) break;
    g_ptr_array_add(starters, identity);
    pid = parent;
  }
  HandOver h;
  PendingOptions *out = nullptr;
  if (starters->len > 0 && Open(&h, why)) {
    const guint dropped = Prune(h.file, now);
    gchar **groups = g_key_file_get_groups(h.file, nullptr);
    gchar *chosen = nullptr;
    for (gchar **g = groups; *g; ++g) {
      PendingOptions *candidate = ReadEntry(h.file, *g);
      gboolean mine = FALSE;
      for (guint i = 0; candidate && i < starters->len && !mine; ++i)
        mine = !g_strcmp0(candidate->writer, static_cast<const char *>(starters->pdata[i]));
      if (mine && !g_strcmp0(candidate->printer, printer) && (!out || candidate->written >= out->written)) {
        PendingOptionsFree(out);
        out = candidate;
        g_free(chosen);
        chosen = g_strdup(*g);
      } else {
        PendingOptionsFree(candidate);
      }
    }
    if (chosen) g_key_file_remove_group(h.file, chosen, nullptr);
    if (chosen || dropped) Save(&h);
    g_free(chosen);
    g_strfreev(groups);
    Close(&h);
  }
  g_ptr_array_unref(starters);
  if (out && why) g_clear_pointer(why, g_free);
  return out;
}
