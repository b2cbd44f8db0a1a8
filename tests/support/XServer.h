// A private X server (Xvfb) and a real window manager (openbox) on it, for
// the tests that show windows. Both are children of the test, started and
// stopped by pid.
#ifndef CHROMA_TESTS_SUPPORT_XSERVER_H
#define CHROMA_TESTS_SUPPORT_XSERVER_H

#include <sys/types.h>

#include <string>

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb();
  bool start();                    // picks a free display itself (-displayfd)
  const std::string &display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A real window manager (openbox) on a display, started and stopped by pid.
class WindowManager {
 public:
  WindowManager() = default;
  ~WindowManager();
  bool start(const std::string &display);  // true once it manages the root

 private:
  pid_t pid_ = -1;
};

#endif
