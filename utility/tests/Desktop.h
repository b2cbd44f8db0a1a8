// What a person sees and does on an X display, through xdotool (real input
// events through the XTEST extension) and ImageMagick's import.
#ifndef CHROMA_UTILITY_TESTS_DESKTOP_H
#define CHROMA_UTILITY_TESTS_DESKTOP_H

#include <string>
#include <vector>

// A visible top-level window: its X id, name and place on the screen.
struct ScreenWindow {
  std::string id;
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
};

class Desktop {
 public:
  explicit Desktop(const std::string &display) : display_(display) {}

  // The visible windows whose names begin with the prefix (compared exactly,
  // letter case included).
  std::vector<ScreenWindow> windows(const std::string &namePrefix) const;
  // Waits until count visible windows are named exactly name (found, when
  // given, receives them); false after timeoutMs.
  bool waitForWindows(const std::string &name, size_t count, std::vector<ScreenWindow> *found = nullptr,
                      int timeoutMs = 30000) const;
  // The window that has the focus, once it is the given one; false after
  // timeoutMs.
  bool waitForActive(const std::string &id, int timeoutMs = 30000) const;
  std::string activeWindow() const;
  // The managed windows from the bottom to the top, as the window manager
  // stacks them (_NET_CLIENT_LIST_STACKING).
  std::vector<std::string> stacking() const;
  // Waits until the window is at the top of the stack; false after timeoutMs.
  bool waitForTop(const std::string &id, int timeoutMs = 30000) const;

  // Gives the window the focus through the window manager, and waits until
  // it has it.
  bool activate(const ScreenWindow &window) const;
  // Waits until count pop-up windows (override-redirect, such as an open
  // pop-up menu) are shown; false after timeoutMs.
  bool waitForPopups(int count, int timeoutMs = 30000) const;

  // A click at a point of the window (window coordinates).
  bool click(const ScreenWindow &window, int x, int y) const;
  // Keys (xdotool names, "ctrl+a") and text typed into the focused window.
  bool key(const std::string &keys) const;
  bool type(const std::string &text) const;
  // The whole screen as a PNG file.
  bool screenshot(const std::string &path) const;

 private:
  int run(const std::vector<std::string> &args, std::string *out = nullptr) const;
  std::string display_;
};

// Counts the complete writes of one file: closed after writing, or renamed
// into place.
class FileWrites {
 public:
  explicit FileWrites(const std::string &path);
  ~FileWrites();
  FileWrites(const FileWrites &) = delete;
  FileWrites &operator=(const FileWrites &) = delete;

  // Writes seen so far (without waiting).
  int count();
  // Waits until at least n writes were seen; the count then.
  int waitFor(int n, int timeoutMs = 30000);

 private:
  void drain(int timeoutMs);
  int fd_ = -1;
  std::string name_;
  int count_ = 0;
};

#endif
