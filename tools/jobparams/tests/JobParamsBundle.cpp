// The stand-in job-parameters application for tests.
#include "JobParamsBundle.h"

#include "PerUserNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/Desktop.h"
#include "support/ScratchDir.h"
#include "support/Subprocess.h"

namespace jobparams_test {

namespace {

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0 && ReadText("/proc/" + std::to_string(pid) + "/stat").find(") Z ") == std::string::npos; }

}  // namespace

int Run(const std::vector<std::string> &argv, std::string *out) {
  chroma_test::RunOptions options;
  chroma_test::ProcessResult result;
  if (chroma_test::RunProcess(argv, options, &result) != 0) return -1;
  if (out) *out = result.out;
  return result.exitStatus;
}

std::string CopyApplication(const std::string &jaFolder, const std::string &plugin) {
  const std::string bundle = jaFolder + "/" + plugin + ".app";
  if (Run({"/bin/mkdir", "-p", jaFolder}) != 0) return "";
  if (Run({"/bin/cp", "-R", JOBPARAMS_STAGED_BUNDLE, bundle}) != 0) return "";
  // The plug-in name that names the marker.
  std::string plist = ReadText(bundle + "/Contents/Info.plist");
  const std::string key = "<key>JAPlugInExecutable</key>";
  size_t at = plist.find(key);
  size_t open = at == std::string::npos ? at : plist.find("<string>", at + key.size());
  size_t close = open == std::string::npos ? open : plist.find("</string>", open);
  if (close == std::string::npos) return "";
  plist.replace(open + 8, close - open - 8, plugin);
  if (chroma_test::WriteFile(bundle + "/Contents/Info.plist", plist) != 0) return "";
  return bundle;
}

std::string CopyPlugIn(const std::string &stagedPlugIn, const std::string &pdesFolder, const std::string &plugin,
                       const std::string &config) {
  const std::string bundle = pdesFolder + "/" + plugin + ".plugin";
  if (Run({"/bin/mkdir", "-p", pdesFolder}) != 0) return "";
  if (Run({"/bin/cp", "-a", stagedPlugIn, bundle}) != 0) return "";
  if (Run({"/bin/mv", bundle + "/Contents/MacOS/Chromapane", bundle + "/Contents/MacOS/" + plugin}) != 0) return "";
  std::string info = ReadText(bundle + "/Contents/Info.plist");
  const std::string executable = "<string>Chromapane</string>";
  size_t at = info.find(executable, info.find("<key>CFBundleExecutable</key>"));
  if (at == std::string::npos) return "";
  info.replace(at, executable.size(), "<string>" + plugin + "</string>");
  if (chroma_test::WriteFile(bundle + "/Contents/Info.plist", info) != 0) return "";
  if (chroma_test::WriteFile(bundle + "/Contents/Resources/Config.plist", config) != 0) return "";
  return bundle;
}

std::vector<pid_t> ProcessesOf(const std::string &bundle) {
  std::vector<pid_t> found;
  // No bundle (a suite whose set-up stopped before copying it): nothing is
  // its, rather than every process whose command line holds a "/".
  if (bundle.empty()) return found;
  DIR *proc = opendir("/proc");
  if (!proc) return found;
  while (dirent *e = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    std::string cmdline = ReadText("/proc/" + std::string(e->d_name) + "/cmdline");
    if (cmdline.find(bundle + "/") != std::string::npos && Alive(pid)) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

void StopProcessesOf(const std::string &bundle) {
  for (pid_t pid : ProcessesOf(bundle)) kill(pid, SIGTERM);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ProcessesOf(bundle).empty() && std::chrono::steady_clock::now() < end) {
    // Our own children are reaped here; others go to whoever started them.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (pid_t pid : ProcessesOf(bundle)) kill(pid, SIGKILL);
  // The plug-in name is the bundle's, without ".app".
  std::string plugin = bundle.substr(bundle.rfind('/') + 1);
  if (plugin.size() > 4 && plugin.compare(plugin.size() - 4, 4, ".app") == 0) plugin.resize(plugin.size() - 4);
  if (!bundle.empty()) RemoveMarkerOf(plugin);
}

void RemoveMarkerOf(const std::string &plugin) {
  const std::string semaphore = MarkerSemaphore(plugin);
  if (!semaphore.empty()) sem_unlink(semaphore.c_str());
}

bool AnswerWindow(const std::vector<std::vector<std::string>> &keys, const std::string &screenshot) {
  const char kTitle[] = "Job Parameters";
  chroma_test::Desktop desktop;
  if (desktop.waitForWindow(kTitle, 120000).empty()) return false;
  if (!screenshot.empty()) desktop.screenshot(chroma_test::ScreenshotPath(screenshot));
  // The JVM may show more than one X window under the title: the answer
  // is in once none of them is visible any more.
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string window = desktop.find(kTitle);
    if (window.empty()) return true;
    desktop.activate(window, 5000);
    for (const auto &k : keys) desktop.xdotool(k);
    if (desktop.waitForNoWindow(kTitle, 8000)) return true;
  }
  return false;
}

std::vector<std::vector<std::string>> NoteAndOk(const std::string &note) {
  return {{"key", "ctrl+a"}, {"type", note}, {"key", "Tab", "alt+o"}};
}

std::string NoteInDocument(const std::string &document) {
  std::string text;
  bool wide = document.size() > 1 && document[1] == '\0';
  for (size_t i = 0; i < document.size(); i += wide ? 2 : 1) text += document[i];
  size_t at = text.find("\"JobNote\"");
  size_t open = at == std::string::npos ? at : text.find('>', at);
  size_t close = open == std::string::npos ? open : text.find('<', open);
  return close == std::string::npos ? "<none>" : text.substr(open + 1, close - open - 1);
}

int PublishedPort(const std::string &bundle) {
  std::string plist = ReadText(bundle + "/Contents/Info.plist");
  size_t at = plist.find("<key>PDE_PORT</key>");
  size_t open = at == std::string::npos ? at : plist.find("<integer>", at);
  if (open == std::string::npos) return 0;
  return std::atoi(plist.c_str() + open + 9);
}

int UserPublishedPort(const std::string &plugin) {
  std::string path = PDE_PerUserFilePath(("PrinterDriver___" + plugin).c_str(), kPDEPortFileSuffix);
  std::string plist = path.empty() ? std::string() : ReadText(path);
  size_t at = plist.find("<key>PDE_PORT</key>");
  size_t open = at == std::string::npos ? at : plist.find("<integer>", at);
  if (open == std::string::npos) return 0;
  return std::atoi(plist.c_str() + open + 9);
}

std::string MarkerSemaphore(const std::string &plugin) {
  char name[256];
  if (!PDE_PerUserMarkerName(("/PrinterDriver___" + plugin).c_str(), name, sizeof name)) return std::string();
  return name;
}

bool Application::start() {
  static int started = 0;
  const std::string name = bundle_.substr(bundle_.rfind('/') + 1);
  logPath_ = bundle_ + "/../" + name + "." + std::to_string(++started) + ".log";
  const std::string executable = bundle_ + "/Contents/MacOS/Chromapane";
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    int fd = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    execl(executable.c_str(), executable.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  return true;
}

std::string Application::log() const { return ReadText(logPath_); }

bool Application::waitForLog(const std::string &text, double seconds, size_t from) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::string now = log();
    if (now.size() > from && now.find(text, from) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int Application::waitForExit(double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

void Application::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (waitForExit(20) < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

}  // namespace jobparams_test
