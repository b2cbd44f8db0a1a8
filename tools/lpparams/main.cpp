// chroma-lp: prints a file on a queue of the colour print server with the
// external parameters a user keeps in a file, as the print dialog's pane
// would have stored them.
//
// Usage: chroma-lp -d queue -p parameters.xml [-h server] [-t title]
//                  [-n copies] [-o name=value]... [-v] file

#include <PrintCoreHost/PMJobOptionNames.h>
#include <cups/cups.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "JobParams.h"
#include "QueueCheck.h"
#include "UTF8.h"

namespace {

const char kUsage[] =
    "Usage: chroma-lp -d queue -p parameters.xml [-h server] [-t title] [-n copies] [-o name=value]... [-v] "
    "file\n";

// What the command line asks for.
struct Request {
  const char *queue = nullptr;
  const char *params = nullptr;
  const char *server = nullptr;
  const char *title = nullptr;
  const char *file = nullptr;
  bool verbose = false;
  int num_options = 0;
  cups_option_t *options = nullptr;
};

//
// 'Fail()' - Report what went wrong; gives the exit status.
//

int Fail(const std::string &text) {
  fprintf(stderr, "chroma-lp: %s\n", text.c_str());
  return 1;
}

//
// 'IsCopies()' - Whether the text is a number of copies: a whole number
// from 1 to kMaxCopies, in decimal digits only.
//

const long kMaxCopies = 999999999;

bool IsCopies(const char *text) {
  if (!*text || strlen(text) > 9)
    return false;
  for (const char *c = text; *c; c++)
    if (*c < '0' || *c > '9')
      return false;
  return strtol(text, nullptr, 10) >= 1;
}

//
// 'ParseArguments()' - Read the command line; false after a message.
//

bool ParseArguments(int argc, char *argv[], Request *request) {
  int opt;
  while ((opt = getopt(argc, argv, "d:p:h:t:n:o:v")) != -1) {
    switch (opt) {
      case 'd': request->queue = optarg; break;
      case 'p': request->params = optarg; break;
      case 'h': request->server = optarg; break;
      case 't': request->title = optarg; break;
      case 'n':
        // CUPS would turn "abc" into a copy count of 0 and refuse it late.
        if (!IsCopies(optarg)) {
          Fail(std::string("-n ") + optarg + ": the number of copies must be a whole number from 1 to " +
               std::to_string(kMaxCopies));
          return false;
        }
        request->num_options = cupsAddOption("copies", optarg, request->num_options, &request->options);
        break;
      case 'o': request->num_options = cupsParseOptions(optarg, request->num_options, &request->options); break;
      case 'v': request->verbose = true; break;
      default: fputs(kUsage, stderr); return false;
    }
  }
  // What is missing or too much, then how the command goes.
  const char *wrong = !request->queue    ? "no queue given (-d queue)"
                      : !request->params ? "no job-parameters file given (-p parameters.xml)"
                      : optind == argc   ? "no file to print given"
                      : optind < argc - 1 ? "more than one file to print given: chroma-lp prints one file at a time"
                                          : nullptr;
  if (wrong) {
    Fail(wrong);
    fputs(kUsage, stderr);
    return false;
  }
  request->file = argv[optind];
  if (!request->title) {
    const char *slash = strrchr(request->file, '/');
    request->title = slash ? slash + 1 : request->file;
  }
  return true;
}

//
// 'CheckReadable()' - Whether the path is a file that can be read; 0, or
// the exit status after the reason.
//

int CheckReadable(const char *path) {
  struct stat info;
  if (stat(path, &info) != 0 || access(path, R_OK) != 0)
    return Fail(std::string("cannot read ") + path + ": " + strerror(errno));
  if (S_ISDIR(info.st_mode))
    return Fail(std::string("cannot read ") + path + ": it is a folder, not a file");
  return 0;
}

//
// 'MakeJobOptions()' - The job options of the parameters file for the queue,
// made with the pane's own code; its trace lines are shown only with -v.
//

int MakeJobOptions(const Request &request, std::string *options) {
  // The pane's code writes trace lines to standard output and error.
  fflush(stdout);
  fflush(stderr);
  int savedOut = dup(1), savedErr = dup(2);
  if (!request.verbose) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  } else {
    dup2(2, 1);
  }

  CFStringRef why = nullptr, text = nullptr;
  OSStatus status = noErr;
  CFStringRef params = CreateExternalParamsFromFile(request.params, &why);
  if (params) {
    CFStringRef printer = CFStringCreateWithCString(kCFAllocatorDefault, request.queue, kCFStringEncodingUTF8);
    status = CreateJobOptionsForExternalParams(params, printer, &text, &why);
    CFRelease(printer);
    CFRelease(params);
  }

  fflush(stdout);
  fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);

  if (!params || status != noErr) {
    std::string reason = why ? UTF8(why) : "the job options cannot be made (status " + std::to_string(status) + ")";
    if (why)
      CFRelease(why);
    return Fail(params ? "not printed: " + reason : reason);
  }
  *options = UTF8(text);
  CFRelease(text);
  return 0;
}

}  // namespace

//
// 'main()' - Make the job options and print the file with them.
//

int main(int argc, char *argv[]) {
  // Check the command line and the files it names.
  Request request;
  if (!ParseArguments(argc, argv, &request)) {
    cupsFreeOptions(request.num_options, request.options);
    return 1;
  }
  int status = CheckReadable(request.params);
  if (status == 0)
    status = CheckReadable(request.file);
  if (status) {
    cupsFreeOptions(request.num_options, request.options);
    return status;
  }

  // The ticket's entries as job options; refused before anything is sent
  // when CUPS could not carry them.
  std::string options;
  if ((status = MakeJobOptions(request, &options))) {
    cupsFreeOptions(request.num_options, request.options);
    return status;
  }
  int num_options = cupsParseOptions(options.c_str(), request.num_options, &request.options);
  // The job carries its parameters: a queue that holds new jobs for the
  // job watcher prints it at once, unless the user's -o asked for a hold.
  if (!cupsGetOption(kPMJobHoldUntilOption, num_options, request.options))
    num_options = cupsAddOption(kPMJobHoldUntilOption, kPMJobHoldUntilNoHold, num_options, &request.options);

  // The scheduler and the queue, each said apart when missing.
  if (request.server)
    cupsSetServer(request.server);
  http_t *http = nullptr;
  std::string why;
  if (CheckQueue(request.queue, &http, &why) != kQueueKnown) {
    cupsFreeOptions(num_options, request.options);
    return Fail("not printed: " + why);
  }

  // Print the file.
  int jobId = cupsPrintFile2(http, request.queue, request.file, request.title, num_options, request.options);
  cupsFreeOptions(num_options, request.options);
  httpClose(http);
  if (jobId <= 0)
    return Fail(std::string("not printed: ") + cupsLastErrorString());
  printf("request id is %s-%d (1 file(s))\n", request.queue, jobId);
  return 0;
}
