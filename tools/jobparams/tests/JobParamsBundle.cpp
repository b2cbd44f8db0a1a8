// The stand-in job-parameters application for tests.
#include "JobParamsBundle.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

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
  plist = std::regex_replace(plist, std::regex("(<key>JAPlugInExecutable</key>\\s*<string>)[^<]*(</string>)"),
                             "$1" + plugin + "$2");
  if (chroma_test::WriteFile(bundle + "/Contents/Info.plist", plist) != 0) return "";
  return bundle;
}

std::vector<pid_t> ProcessesOf(const std::string &bundle) {
  std::vector<pid_t> found;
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
}

int PublishedPort(const std::string &bundle) {
  std::smatch m;
  std::string plist = ReadText(bundle + "/Contents/Info.plist");
  if (!std::regex_search(plist, m, std::regex("<key>PDE_PORT</key>\\s*<integer>(\\d+)</integer>"))) return 0;
  return std::stoi(m[1]);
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
