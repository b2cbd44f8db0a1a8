// Queue facts from the CUPS scheduler, and the dialog extension of a PPD.
#include "QueueInfo.h"

#include "DialogExtensionKeyword.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

QueueInfo::~QueueInfo() {
  if (!ppdPath.empty()) unlink(ppdPath.c_str());
}

bool ReadQueue(const std::string &queue, QueueInfo *info, std::string *why) {
  cups_dest_t *dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  cups_dest_t *dest = cupsGetDest(queue.c_str(), nullptr, count, dests);
  if (!dest) {
    cupsFreeDests(count, dests);
    *why = "the scheduler has no queue named \"" + queue + "\"";
    return false;
  }
  info->queue = queue;
  const char *description = cupsGetOption("printer-info", dest->num_options, dest->options);
  info->displayName = description && *description ? description : queue;
  const char *uri = cupsGetOption("device-uri", dest->num_options, dest->options);
  info->deviceURI = uri ? uri : "";
  cupsFreeDests(count, dests);

  // The pane reads the queue's PPD file itself (its paper forms), so the
  // dialog fetches the file, which libcups offers only through its PPD calls.
  char path[1024] = "";
  time_t modified = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  http_status_t fetched = cupsGetPPD3(CUPS_HTTP_DEFAULT, queue.c_str(), &modified, path, sizeof(path));
#pragma GCC diagnostic pop
  if (fetched == HTTP_STATUS_OK) {
    info->ppdPath = path;
    info->extension = DialogExtensionOfPPD(info->ppdPath);
  }
  return true;
}

std::string DialogExtensionOfPPD(const std::string &ppdPath) {
  static const char kKeyword[] = kPPDDialogExtensionKeyword;
  std::ifstream in(ppdPath);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, sizeof(kKeyword) - 1, kKeyword) != 0) continue;
    size_t open = line.find('"');
    size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) continue;
    return line.substr(open + 1, close - open - 1);
  }
  return "";
}

std::string ResolveUnderRoot(const std::string &root, const std::string &path) {
  if (path.empty() || path[0] != '/' || root.empty()) return path;
  return root + path;
}
