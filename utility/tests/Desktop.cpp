// What a person sees and does on an X display.
#include "Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "support/Subprocess.h"

namespace {

long NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Between two looks at the screen while waiting for it to change.
void Pause() { usleep(50 * 1000); }

std::string Trimmed(const std::string &s) {
  size_t end = s.find_last_not_of("\n");
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

}  // namespace

int Desktop::run(const std::vector<std::string> &args, std::string *out) const {
  chroma_test::RunOptions options;
  options.env.push_back("DISPLAY=" + display_);
  options.timeoutSeconds = 60;
  chroma_test::ProcessResult result;
  if (chroma_test::RunProcess(args, options, &result) != 0) return -1;
  if (out) *out = result.out;
  return result.exitStatus;
}

std::vector<ScreenWindow> Desktop::windows(const std::string &namePrefix) const {
  std::vector<ScreenWindow> found;
  std::string ids;
  run({"xdotool", "search", "--onlyvisible", "--name", "."}, &ids);
  std::istringstream lines(ids);
  for (std::string id; std::getline(lines, id);) {
    std::string name, geometry;
    if (run({"xdotool", "getwindowname", id}, &name) != 0) continue;
    name = Trimmed(name);
    if (name.compare(0, namePrefix.size(), namePrefix) != 0) continue;
    if (run({"xdotool", "getwindowgeometry", "--shell", id}, &geometry) != 0) continue;
    ScreenWindow w;
    w.id = id;
    w.name = name;
    std::istringstream fields(geometry);
    for (std::string field; std::getline(fields, field);) {
      size_t eq = field.find('=');
      if (eq == std::string::npos) continue;
      int value = std::atoi(field.c_str() + eq + 1);
      std::string key = field.substr(0, eq);
      if (key == "X") w.x = value;
      if (key == "Y") w.y = value;
      if (key == "WIDTH") w.width = value;
      if (key == "HEIGHT") w.height = value;
    }
    found.push_back(w);
  }
  return found;
}

bool Desktop::waitForWindows(const std::string &name, size_t count, std::vector<ScreenWindow> *found,
                             int timeoutMs) const {
  for (long end = NowMs() + timeoutMs;; Pause()) {
    std::vector<ScreenWindow> exact;
    for (const ScreenWindow &w : windows(name))
      if (w.name == name) exact.push_back(w);
    if (found) *found = exact;
    if (exact.size() == count) return true;
    if (NowMs() > end) return false;
  }
}

std::string Desktop::activeWindow() const {
  std::string id;
  run({"xdotool", "getactivewindow"}, &id);
  return Trimmed(id);
}

bool Desktop::activate(const ScreenWindow &window) const {
  return run({"xdotool", "windowactivate", "--sync", window.id}) == 0 && waitForActive(window.id);
}

bool Desktop::waitForPopups(int count, int timeoutMs) const {
  Display *display = XOpenDisplay(display_.c_str());
  if (!display) return false;
  bool shown = false;
  for (long end = NowMs() + timeoutMs; !shown; Pause()) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    int popups = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n; i++) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.override_redirect &&
            attributes.map_state == IsViewable && attributes.width > 1 && attributes.height > 1 &&
            attributes.x + attributes.width > 0 && attributes.y + attributes.height > 0)  // on the screen
          popups++;
      }
      if (children) XFree(children);
    }
    shown = popups == count;
    if (NowMs() > end) break;
  }
  XCloseDisplay(display);
  return shown;
}

std::vector<std::string> Desktop::stacking() const {
  std::vector<std::string> ids;
  Display *display = XOpenDisplay(display_.c_str());
  if (!display) return ids;
  Atom property = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1024, False, XA_WINDOW, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    const unsigned long *windows = reinterpret_cast<const unsigned long *>(data);
    for (unsigned long i = 0; i < count; i++) ids.push_back(std::to_string(windows[i]));
  }
  if (data) XFree(data);
  XCloseDisplay(display);
  return ids;
}

bool Desktop::waitForTop(const std::string &id, int timeoutMs) const {
  for (long end = NowMs() + timeoutMs;; Pause()) {
    std::vector<std::string> stack = stacking();
    if (!stack.empty() && stack.back() == id) return true;
    if (NowMs() > end) return false;
  }
}

bool Desktop::waitForActive(const std::string &id, int timeoutMs) const {
  for (long end = NowMs() + timeoutMs;; Pause()) {
    if (activeWindow() == id) return true;
    if (NowMs() > end) return false;
  }
}

bool Desktop::click(const ScreenWindow &window, int x, int y) const {
  return run({"xdotool", "mousemove", "--window", window.id, std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}

bool Desktop::key(const std::string &keys) const { return run({"xdotool", "key", "--delay", "50", keys}) == 0; }

bool Desktop::type(const std::string &text) const { return run({"xdotool", "type", "--delay", "30", text}) == 0; }

bool Desktop::screenshot(const std::string &path) const {
  return run({"import", "-display", display_, "-window", "root", path}) == 0;
}

FileWrites::FileWrites(const std::string &path) {
  size_t slash = path.rfind('/');
  name_ = path.substr(slash + 1);
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) inotify_add_watch(fd_, path.substr(0, slash).c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
}

FileWrites::~FileWrites() {
  if (fd_ >= 0) close(fd_);
}

void FileWrites::drain(int timeoutMs) {
  struct pollfd p = {fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&p, 1, timeoutMs) <= 0) return;
  alignas(struct inotify_event) char buffer[8192];
  for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
    for (char *at = buffer; at < buffer + got;) {
      auto *event = reinterpret_cast<struct inotify_event *>(at);
      if (event->len > 0 && name_ == event->name) count_++;
      at += sizeof(struct inotify_event) + event->len;
    }
  }
}

int FileWrites::count() {
  drain(0);
  return count_;
}

int FileWrites::waitFor(int n, int timeoutMs) {
  for (long end = NowMs() + timeoutMs; count_ < n && NowMs() < end;) drain(static_cast<int>(end - NowMs()));
  return count_;
}
