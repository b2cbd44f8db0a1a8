// Private temporary directories for tests, removed with their contents.
#include "support/ScratchDir.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace chroma_test {

// path_ is set only when both mkdtemp and chmod succeed; otherwise it stays empty, which is what
// ok() tests.
ScratchDir::ScratchDir(const std::string &prefix, unsigned mode, const std::string &base) {
  const char *tmp = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. With neither it nor base given, the prefix "job" yields the
  // pattern "/tmp/job-XXXXXX".
  std::string root = !base.empty() ? base : tmp && *tmp ? tmp : "/tmp";
  std::string pattern = root + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) && chmod(name.data(), mode) == 0)
    path_ = name.data();
}

ScratchDir::~ScratchDir() {
  if (!path_.empty())
    RemoveTree(path_);
}

namespace {

// nftw stops at the first nonzero return and passes it on, so this errno becomes RemoveTree's
// result.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path) == 0 ? 0 : errno;
}

}  // namespace

// A process the test started may still be writing its last file into the
// tree as it is removed (an ended application's record of its end): while
// the tree is still there, its removal is tried again, for five seconds at
// most.
int RemoveTree(const std::string &path) {
  int result = nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  struct stat left;
  for (int attempt = 0; result != 0 && attempt < 100 && lstat(path.c_str(), &left) == 0; ++attempt) {
    usleep(50000);
    result = nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  return result;
}

int WriteFile(const std::string &path, const std::string &data, unsigned mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    return errno;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      // Saved first because close may overwrite errno.
      int e = errno;
      close(fd);
      return e;
    }
    done += static_cast<size_t>(w);
  }
  // The mode given to open is reduced by the umask and ignored for an existing file; fchmod sets
  // it exactly.
  if (fchmod(fd, mode) != 0) {
    int e = errno;
    close(fd);
    return e;
  }
  return close(fd) == 0 ? 0 : errno;
}

int ReadFile(const std::string &path, std::string *data) {
  data->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof(buf));
    if (r < 0) {
      if (errno == EINTR)
        continue;
      int e = errno;
      close(fd);
      return e;
    }
    if (r == 0)
      break;
    data->append(buf, static_cast<size_t>(r));
  }
  close(fd);
  return 0;
}

}  // namespace chroma_test
