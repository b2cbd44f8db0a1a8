// Whether a queue's PPD names a dialog extension, through the process's
// libcups.
#include "QueueExtension.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include "DialogExtensionKeyword.h"

namespace {

// The libcups calls used, by the types of their declarations.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
typedef decltype(&cupsGetPPD3) GetPPDFunction;
#pragma GCC diagnostic pop
typedef decltype(&cupsLastErrorString) LastErrorFunction;

const char kLibcups[] = "libcups.so.2";

}  // namespace

gboolean PpdTextNamesExtension(const char *text) {
  const size_t length = strlen(kPPDDialogExtensionKeyword);
  for (const char *line = text; line && *line; line = strchr(line, '\n'), line = line ? line + 1 : nullptr) {
    if (strncmp(line, kPPDDialogExtensionKeyword, length) != 0) continue;
    const char *end = strpbrk(line, "\r\n");
    const char *open = strchr(line + length, '"');
    const char *close = open ? strchr(open + 1, '"') : nullptr;
    if (open && close && (!end || close < end) && close > open + 1) return TRUE;
  }
  return FALSE;
}

int QueueNamesExtension(const char *queue, gchar **why) {
  // Already loaded by GTK's CUPS backend when a job goes to one of its
  // printers: the same copy, kept.
  void *cups = dlopen(kLibcups, RTLD_NOW | RTLD_LOCAL);
  GetPPDFunction getPPD = cups ? reinterpret_cast<GetPPDFunction>(dlsym(cups, "cupsGetPPD3")) : nullptr;
  LastErrorFunction lastError = cups ? reinterpret_cast<LastErrorFunction>(dlsym(cups, "cupsLastErrorString")) : nullptr;
  if (!getPPD || !lastError) {
    *why = g_strdup_printf("%s cannot be used: %s", kLibcups, cups ? "a call is missing" : dlerror());
    return -1;
  }
  char path[1024] = "";
  time_t modified = 0;
  http_status_t fetched = getPPD(CUPS_HTTP_DEFAULT, queue, &modified, path, sizeof(path));
  if (fetched == HTTP_STATUS_NOT_FOUND) return 0;  // no PPD, or no queue of that name
  if (fetched != HTTP_STATUS_OK) {
    const char *error = lastError();
    *why = g_strdup_printf("the print server did not give the PPD of %s (HTTP %d%s%s)", queue, static_cast<int>(fetched),
                           error ? ": " : "", error ? error : "");
    return -1;
  }
  gchar *text = nullptr;
  GError *error = nullptr;
  int names = -1;
  if (g_file_get_contents(path, &text, nullptr, &error)) {
    names = PpdTextNamesExtension(text) ? 1 : 0;
  } else {
    *why = g_strdup_printf("the PPD of %s cannot be read: %s", queue, error->message);
    g_error_free(error);
  }
  g_free(text);
  unlink(path);
  return names;
}
