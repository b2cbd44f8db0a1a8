// chroma-jobwatch: the job watcher of the user's desktop session. It asks
// for the job parameters of the user's own jobs that the print server's
// queues hold without them (LibreOffice, GTK 4 and Qt applications, lp,
// print previews), through the same pane as the print dialog, and releases
// them with the parameters chosen.
//
//   chroma-jobwatch [--root DIR]
#include <HIToolboxHost/HIHostWindow.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "HostPlace.h"
#include "Watcher.h"
#include "testing/LiveObjects.h"

namespace {

const char kUsage[] = "Usage: chroma-jobwatch [--root DIR]\n";
const char kTrace[] = "chroma-jobwatch:";

// One watcher per user: a second one would ask twice for the same job. The
// lock lives in the user's runtime folder; it is held while the process
// runs. Returns the locked descriptor, or -1 when another watcher holds it.
int LockForUser(std::string *path) {
  *path = std::string(g_get_user_runtime_dir()) + "/chroma-jobwatch.lock";
  int fd = open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -2;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A request the scheduler refuses for want of a password is refused: the
// watcher has no terminal to ask on (libcups' own way), and says why.
const char *NoPassword(const char *, http_t *, const char *, const char *, void *) { return nullptr; }

gboolean OnQuit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char **argv) {
  // 1. The command line and the display.
  std::string root;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--root") && i + 1 < argc) {
      root = argv[++i];
    } else {
      std::fputs(kUsage, stderr);
      return 1;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s cannot open the display\n", kTrace);
    return 1;
  }
  if (root.empty()) root = InstallRootAbove("/proc/self/exe", 1, CHROMA_DEFAULT_ROOT);

  // 2. The running user, one watcher for them.
  struct passwd *pw = getpwuid(getuid());
  if (!pw) {
    std::fprintf(stderr, "%s the running user has no name\n", kTrace);
    return 1;
  }
  const std::string user = pw->pw_name;
  cupsSetUser(user.c_str());
  cupsSetPasswordCB2(NoPassword, nullptr);
  std::string lockPath;
  int lock = LockForUser(&lockPath);
  if (lock == -1) {
    std::fprintf(stderr, "%s another job watcher runs for %s\n", kTrace, user.c_str());
    return 0;
  }
  if (lock < 0) std::fprintf(stderr, "%s cannot lock %s: %s\n", kTrace, lockPath.c_str(), std::strerror(errno));

  // 3. Watch until told to stop.
  HIHostAttachEventLoop();
  g_unix_signal_add(SIGTERM, OnQuit, nullptr);
  g_unix_signal_add(SIGINT, OnQuit, nullptr);
  {
    Watcher watcher(user, root);
    std::string why;
    if (!watcher.start(&why))
      std::fprintf(stderr, "%s the print server does not tell its events yet (%s); trying again\n", kTrace,
                   why.c_str());
    gtk_main();
  }
  std::fprintf(stderr, "%s stopped: %ld live objects at exit\n", kTrace, static_cast<long>(CFTestingLiveObjectCount()));
  if (lock >= 0) close(lock);
  return 0;
}
