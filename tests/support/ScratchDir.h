// Private temporary directories for tests, removed with their contents.
#ifndef CHROMA_TESTS_SUPPORT_SCRATCHDIR_H
#define CHROMA_TESTS_SUPPORT_SCRATCHDIR_H

#include <string>

namespace chroma_test {

// A fresh directory under $TMPDIR (or /tmp), unique to this process; removed
// with everything in it when the object goes away.
class ScratchDir {
 public:
  // prefix names the directory ("<prefix>-XXXXXX"); mode is applied after
  // creation (mkdtemp makes it 0700); base, when given, replaces $TMPDIR.
  explicit ScratchDir(const std::string &prefix, unsigned mode = 0700, const std::string &base = "");
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Removes a directory tree; returns 0 or an errno value.
int RemoveTree(const std::string &path);

// Whole-file helpers; return 0 or an errno value.
int WriteFile(const std::string &path, const std::string &data, unsigned mode = 0644);
int ReadFile(const std::string &path, std::string *data);

}  // namespace chroma_test

#endif
