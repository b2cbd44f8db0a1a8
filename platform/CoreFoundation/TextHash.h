// A hash of a run of bytes, for the layer's own tables and for string
// hashes: equal bytes give equal hashes.
#ifndef CHROMA_CF_TEXTHASH_H
#define CHROMA_CF_TEXTHASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cf {

// The last 1 to 7 bytes as one word, read with fixed-size loads (two that
// may overlap, or three single bytes): the same bytes always give the same
// word.
inline uint64_t TailWord(const char *p, size_t n) {
  if (n >= 4) {
    uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return low | static_cast<uint64_t>(high) << 32;
  }
  const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
  return b[0] | static_cast<uint64_t>(b[n / 2]) << 8 | static_cast<uint64_t>(b[n - 1]) << 16;
}

// Eight bytes at a time: each word is mixed in with a multiplication and a
// shift, the last one made of what is left; the length is in the start
// value, so that texts of different lengths differ.
inline uint64_t TextHash(const char *text, size_t length) {
  const uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t hash = 0xCBF29CE484222325ull ^ length;
  size_t i = 0;
  for (; length - i >= 8; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (i < length) {
    hash = (hash ^ TailWord(text + i, length - i)) * kMultiplier;
    hash ^= hash >> 29;
  }
  return hash * kMultiplier;
}

}  // namespace cf

#endif
