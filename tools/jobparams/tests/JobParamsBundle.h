// The stand-in job-parameters application for tests: a copy of the staged
// bundle in a folder of the test's own, named for a plug-in of its own, and
// the processes that run it.
#ifndef CHROMA_TOOLS_JOBPARAMS_TESTS_JOBPARAMSBUNDLE_H
#define CHROMA_TOOLS_JOBPARAMS_TESTS_JOBPARAMSBUNDLE_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace jobparams_test {

// Copies the staged bundle to jaFolder/<plugin>.app; the copy holds the
// marker "PrinterDriver___<plugin>". Its path, or "" on failure.
std::string CopyApplication(const std::string &jaFolder, const std::string &plugin);

// Copies the staged plug-in bundle to pdesFolder/<plugin>.plugin with its
// executable named plugin (the name that names the application's marker)
// and config as its Config.plist. Its path, or "" on failure.
std::string CopyPlugIn(const std::string &stagedPlugIn, const std::string &pdesFolder, const std::string &plugin,
                       const std::string &config);

// The processes whose command line names something inside the bundle.
std::vector<pid_t> ProcessesOf(const std::string &bundle);
// Ends them (SIGTERM, then SIGKILL after 20 seconds), waits until they are
// gone, and removes what a killed one left of the bundle's marker
// (RemoveMarkerOf).
void StopProcessesOf(const std::string &bundle);
// Removes the semaphore of the marker "PrinterDriver___<plugin>" that an
// application ended by SIGKILL leaves (its holder lock and published port
// lie in the user's private folder, which the test removes).
void RemoveMarkerOf(const std::string &plugin);

// The application started directly (as a person would from its bundle),
// standard output and error going to a log file.
class Application {
 public:
  explicit Application(const std::string &bundle) : bundle_(bundle) {}
  ~Application() { stop(); }
  Application(const Application &) = delete;
  Application &operator=(const Application &) = delete;

  bool start();
  // Waits until the log holds the text (from the offset on); false after the seconds.
  bool waitForLog(const std::string &text, double seconds = 60, size_t from = 0);
  std::string log() const;
  // Waits for the process to end by itself: its exit status, or -1 after the seconds.
  int waitForExit(double seconds = 60);
  void stop();
  pid_t pid() const { return pid_; }

 private:
  std::string bundle_;
  std::string logPath_;
  pid_t pid_ = -1;
};

// The PDE_PORT in the bundle's Info.plist, or 0.
int PublishedPort(const std::string &bundle);
// The port the application published for this user (the per-user file of
// its marker "PrinterDriver___<plugin>"), or 0.
int UserPublishedPort(const std::string &plugin);
// The name of this user's semaphore of the marker "PrinterDriver___<plugin>".
std::string MarkerSemaphore(const std::string &plugin);

// A person at the X server answers the application's window: it finds the
// window, activates it and types the keys (each an xdotool command line,
// for example {"key", "alt+o"}), again when the window is still there a
// while later (keys that went astray while the focus moved). True once the
// window has gone; false when it never showed or stayed (minutes).
bool AnswerWindow(const std::vector<std::vector<std::string>> &keys, const std::string &screenshot = "");

// A person's answer in the window: the job note (the field the window
// opens in) typed anew, then OK.
std::vector<std::vector<std::string>> NoteAndOk(const std::string &note);
// The job note the application answered, in the text of an
// external-parameters document, or in the UTF-16LE bytes the job carries
// (the note read as ASCII); "<none>" when the document has none.
std::string NoteInDocument(const std::string &document);

// Runs a command line (argv form) to its end: its exit status; its
// standard output in *out when given.
int Run(const std::vector<std::string> &argv, std::string *out = nullptr);

}  // namespace jobparams_test

#endif
