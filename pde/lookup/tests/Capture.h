// Runs a piece of code with standard output and standard error going, in
// the order written, to one temporary file, and returns what was written.
#ifndef CHROMA_LOOKUP_TESTS_CAPTURE_H
#define CHROMA_LOOKUP_TESTS_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

inline std::string CaptureTrace(const std::function<void()> &fn) {
  const char *dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/chroma-trace-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return "<capture failed>";
  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = dup(1), savedErr = dup(2);
  dup2(fd, 1);
  dup2(fd, 2);
  fn();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  close(fd);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  unlink(path.c_str());
  return s.str();
}

#endif
