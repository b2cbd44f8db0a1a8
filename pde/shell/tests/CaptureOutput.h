// Captures what a piece of code writes to standard output and standard error.
#ifndef CHROMA_TESTS_CAPTUREOUTPUT_H
#define CHROMA_TESTS_CAPTUREOUTPUT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

// Output of one run: what went to fd 1, what went to fd 2, and both together
// in the order they reached the descriptors.
struct CapturedOutput {
  std::string out;
  std::string err;
  std::string both;
};

namespace capture_detail {

inline std::string TempFile() {
  const char *dir = std::getenv("TMPDIR");
  std::string path = std::string(dir ? dir : "/tmp") + "/chroma-capture-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd >= 0) close(fd);
  return path;
}

inline std::string ReadAndRemove(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  unlink(path.c_str());
  return s.str();
}

// Runs fn with fd 1 sent to outPath and fd 2 to errPath (which may be equal).
inline void RunRedirected(const std::function<void()> &fn, const std::string &outPath,
                          const std::string &errPath) {
  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = dup(1), savedErr = dup(2);
  FILE *o = std::fopen(outPath.c_str(), "w");
  FILE *e = errPath == outPath ? o : std::fopen(errPath.c_str(), "w");
  dup2(fileno(o), 1);
  dup2(fileno(e), 2);
  fn();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  if (e != o) std::fclose(e);
  std::fclose(o);
}

}  // namespace capture_detail

// Runs fn twice: once with the two streams apart, once with both into one
// file, which shows the order in which they were written.
inline CapturedOutput CaptureOutput(const std::function<void()> &fn) {
  using namespace capture_detail;
  CapturedOutput result;
  std::string outPath = TempFile(), errPath = TempFile(), bothPath = TempFile();
  RunRedirected(fn, outPath, errPath);
  RunRedirected(fn, bothPath, bothPath);
  result.out = ReadAndRemove(outPath);
  result.err = ReadAndRemove(errPath);
  result.both = ReadAndRemove(bothPath);
  return result;
}

// Runs fn once with the two streams captured apart (both stays empty).
inline CapturedOutput CaptureStreams(const std::function<void()> &fn) {
  using namespace capture_detail;
  CapturedOutput result;
  std::string outPath = TempFile(), errPath = TempFile();
  RunRedirected(fn, outPath, errPath);
  result.out = ReadAndRemove(outPath);
  result.err = ReadAndRemove(errPath);
  return result;
}

#endif
