// The link's records as the pane and the application write them, built and
// read by hand in the tests (not through the link's own code): a 32-byte
// UTF-16LE header ("10LL D", CR LF, the data's length in bytes, CR LF),
// then the text as UTF-16LE.
#ifndef CHROMA_TESTS_LINKRECORDS_H
#define CHROMA_TESTS_LINKRECORDS_H

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace linktest {

// A record of the text (ASCII).
inline std::string Record(const std::string &text) {
  std::string data;
  for (char c : text) data += std::string{c, '\0'};
  char field[16];
  std::snprintf(field, sizeof field, "%-6zu", data.size());
  std::string header;
  for (char c : std::string("10LL D\r\n") + field + "\r\n") header += std::string{c, '\0'};
  return header + data;
}

// Reads one record from the socket: true with its text (a character
// beyond ASCII as "?"), false at the end. With waitMs, a wait for bytes
// that never come ends after that long.
inline bool ReadRecord(int fd, std::string *text, int waitMs = -1) {
  auto readAll = [fd, waitMs](char *p, size_t n) {
    while (n > 0) {
      pollfd ready = {fd, POLLIN, 0};
      if (waitMs >= 0 && poll(&ready, 1, waitMs) != 1) return false;
      ssize_t got = read(fd, p, n);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  };
  char header[32];
  if (!readAll(header, sizeof header)) return false;
  std::string digits;
  for (int i = 8; i < 14 && header[2 * i] != ' '; ++i) digits += header[2 * i];
  size_t length = std::strtoul(digits.c_str(), nullptr, header[8] == 'H' ? 16 : 10);
  std::string data(length, '\0');
  if (length && !readAll(&data[0], length)) return false;
  text->clear();
  for (size_t i = 0; i + 1 < data.size(); i += 2) *text += data[i + 1] ? '?' : data[i];
  return true;
}

}  // namespace linktest

#endif
