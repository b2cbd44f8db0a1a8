// Lines of a PPD file, read in large blocks: each line is the bytes up to a
// 0x0A byte, which ends it and is not part of it.
#ifndef CHROMA_PPDLINES_H
#define CHROMA_PPDLINES_H

#include <cstddef>
#include <cstdio>
#include <vector>

class PPDLines {
 public:
  // Reads file from where it is; the caller keeps and closes it.
  explicit PPDLines(FILE *file) : file_(file) {}
  PPDLines(const PPDLines &) = delete;
  PPDLines &operator=(const PPDLines &) = delete;

  // The next line's bytes, valid until the next call. True for a line that
  // ended in a newline; false at the end of the file, where bytes and length
  // give what was left after the last newline (possibly nothing).
  bool next(const char **bytes, size_t *length);

 private:
  // Reads more of the file after the unread bytes; false when none came.
  bool fill();

  FILE *file_;
  std::vector<char> buffer_;
  size_t start_ = 0;  // first unread byte
  size_t end_ = 0;    // end of the bytes read
  bool atEnd_ = false;
};

// Whether bytes begin with prefix (ASCII), letter case ignored.
bool BytesBeginWith(const char *bytes, size_t length, const char *prefix);

#endif
