// A private Xvfb and an openbox window manager on it.
#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cstdlib>

namespace {

long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

Xvfb::~Xvfb() {
  // pid_ is -1 until a fork succeeds, and kill(-1) would signal every process this user may
  // signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// Xvfb picks the display and writes its number and a newline to a pipe. The read loop waits for
// that line, so a true result means the server has announced its display.
bool Xvfb::start() {
  int fds[2];
  if (pipe(fds)) return false;
  // Only the read end closes on exec: Xvfb must inherit the write end, whose number it gets as
  // -displayfd.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset",
           static_cast<char *>(nullptr));
    // Reached only when exec fails; _exit skips the exit handlers and stdio buffers inherited from
    // the test process.
    _exit(127);
  }
  // With this copy left open, an Xvfb that dies early would never cause end of file; now read
  // returns 0 and the empty number makes start fail.
  close(fds[1]);
  std::string number;
  long end = NowMs() + 30000;
  while (NowMs() < end) {
    struct pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    // The newline ends the number: "99\n" becomes display ":99".
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) return false;
  display_ = ":" + number;
  return true;
}

WindowManager::~WindowManager() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool WindowManager::start(const std::string &display) {
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    setenv("DISPLAY", display.c_str(), 1);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
    _exit(127);
  }
  // Managing means the extended-hints check window is on the root.
  Display *d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  bool managed = false;
  // Checks about every 50 ms for up to 30 seconds. A missing property still returns Success but
  // with type None, so the type and the single item are tested too.
  for (long end = NowMs() + 30000; !managed && NowMs() < end;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success)
      managed = type != None && count == 1;
    if (data) XFree(data);
    if (!managed) usleep(50000);
  }
  XCloseDisplay(d);
  return managed;
}
