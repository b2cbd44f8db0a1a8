// PPD lines: blocks read with fread, line ends found with memchr.
#include "PPDLines.h"

#include <cstring>

namespace {

const size_t kBlockSize = 64 * 1024;

char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool PPDLines::fill() {
  if (atEnd_) return false;
  // Keep the unread bytes at the front, and room for a block after them.
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (buffer_.size() - end_ < kBlockSize) buffer_.resize(end_ + kBlockSize);
  size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_);
  end_ += got;
  if (got == 0) atEnd_ = true;
  return got > 0;
}

bool PPDLines::next(const char **bytes, size_t *length) {
  size_t scanned = start_;  // bytes before this hold no newline
  for (;;) {
    const char *found = scanned < end_ ? static_cast<const char *>(
                                             std::memchr(buffer_.data() + scanned, '\n', end_ - scanned))
                                       : nullptr;
    if (found) {
      size_t at = static_cast<size_t>(found - buffer_.data());
      *bytes = buffer_.data() + start_;
      *length = at - start_;
      start_ = at + 1;
      return true;
    }
    size_t unread = end_ - start_;
    if (!fill()) {
      *bytes = buffer_.data() + start_;
      *length = end_ - start_;
      start_ = end_;
      return false;
    }
    scanned = start_ + unread;
  }
}

bool BytesBeginWith(const char *bytes, size_t length, const char *prefix) {
  size_t n = std::strlen(prefix);
  if (length < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (LowerASCII(bytes[i]) != LowerASCII(prefix[i])) return false;
  return true;
}
