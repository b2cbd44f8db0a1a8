// Contract tests of the conversion between strings and bytes: decoding in
// each encoding with and without byte-order marks, encoding with loss bytes,
// external representations and buffer limits, C strings.
#include <CoreFoundation/CFString.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StringTestSupport.h"

namespace {

using Bytes = std::vector<UInt8>;
using cftest::Hex;
using cftest::MakeU16;
using cftest::Units;

class StringEncoding : public cftest::LiveObjectsTest {};

// Chooses between expected or input bytes wherever a case depends on the machine's own byte order.
constexpr bool kLittleHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

TEST_F(StringEncoding, CreateWithBytes) {
  struct Case {
    const char *name;
    Bytes bytes;
    CFStringEncoding encoding;
    // Tells the decoder that the bytes may open with a byte-order mark. UTF-8 and the encodings
    // with a fixed order drop their own mark only when this is set, and otherwise keep it as
    // U+FEFF. Plain UTF-16 obeys a mark either way.
    bool external;
    // Needed beside the expected text because both a failure and a lone mark go with u"": FF FE as
    // external UTF-16LE makes an empty string, while ill-formed input makes none.
    bool made;
    std::u16string expected;
  } cases[] = {
      {"utf8 ascii", {'a', 'b', 'c'}, kCFStringEncodingUTF8, false, true, u"abc"},
      {"utf8 two bytes", {0xC3, 0xA9}, kCFStringEncodingUTF8, false, true, u"\u00e9"},
      {"utf8 three bytes", {0xE2, 0x82, 0xAC}, kCFStringEncodingUTF8, false, true, u"\u20ac"},
      {"utf8 four bytes to a pair", {0xF0, 0x9F, 0x98, 0x80}, kCFStringEncodingUTF8, false, true, u"\xD83D\xDE00"},
      {"utf8 bad continuation", {0xC3, 0x28}, kCFStringEncodingUTF8, false, false, u""},
      {"utf8 truncated", {'a', 0xE2, 0x82}, kCFStringEncodingUTF8, false, false, u""},
      {"utf8 overlong", {0xC0, 0xAF}, kCFStringEncodingUTF8, false, false, u""},
      {"utf8 encoded surrogate", {0xED, 0xA0, 0x80}, kCFStringEncodingUTF8, false, false, u""},
      {"utf8 above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, kCFStringEncodingUTF8, false, false, u""},
      {"utf8 bom dropped in external", {0xEF, 0xBB, 0xBF, 'a'}, kCFStringEncodingUTF8, true, true, u"a"},
      {"utf8 bom kept otherwise", {0xEF, 0xBB, 0xBF, 'a'}, kCFStringEncodingUTF8, false, true, u"\xFEFF" u"a"},
      {"utf16le", {'a', 0, '<', 0}, kCFStringEncodingUTF16LE, false, true, u"a<"},
      {"utf16le pair", {0x3D, 0xD8, 0x00, 0xDE}, kCFStringEncodingUTF16LE, false, true, u"\xD83D\xDE00"},
      {"utf16le lone surrogate kept", {0x00, 0xDC}, kCFStringEncodingUTF16LE, false, true, u"\xDC00"},
      {"utf16le odd length", {'a', 0, 'b'}, kCFStringEncodingUTF16LE, true, false, u""},
      {"utf16le bom dropped in external", {0xFF, 0xFE, 'a', 0}, kCFStringEncodingUTF16LE, true, true, u"a"},
      {"utf16le bom kept otherwise", {0xFF, 0xFE, 'a', 0}, kCFStringEncodingUTF16LE, false, true, u"\xFEFF" u"a"},
      {"utf16le opposite bom kept", {0xFE, 0xFF, 'a', 0}, kCFStringEncodingUTF16LE, true, true, u"\xFFFE" u"a"},
      {"utf16be", {0, 'a', 0x20, 0xAC}, kCFStringEncodingUTF16BE, false, true, u"a\u20ac"},
      {"utf16be bom dropped in external", {0xFE, 0xFF, 0, 'a'}, kCFStringEncodingUTF16BE, true, true, u"a"},
      {"utf16 little-endian bom", {0xFF, 0xFE, 'a', 0}, kCFStringEncodingUTF16, true, true, u"a"},
      {"utf16 big-endian bom", {0xFE, 0xFF, 0, 'a'}, kCFStringEncodingUTF16, true, true, u"a"},
      {"utf16 bom honoured when not external", {0xFE, 0xFF, 0, 'a'}, kCFStringEncodingUTF16, false, true, u"a"},
      {"utf16 external without bom is big endian", {0, 'a', 0, 'b'}, kCFStringEncodingUTF16, true, true, u"ab"},
      {"utf16 internal without bom is host order",
       kLittleHost ? Bytes{'a', 0} : Bytes{0, 'a'},
       kCFStringEncodingUnicode,
       false,
       true,
       u"a"},
      {"utf32le pair", {0x00, 0xF6, 0x01, 0x00}, kCFStringEncodingUTF32LE, false, true, u"\xD83D\xDE00"},
      {"utf32 big-endian bom", {0, 0, 0xFE, 0xFF, 0, 0, 0, 'a'}, kCFStringEncodingUTF32, true, true, u"a"},
      {"utf32be out of range", {0, 0x11, 0, 0}, kCFStringEncodingUTF32BE, false, false, u""},
      {"ascii", {'O', 'K'}, kCFStringEncodingASCII, false, true, u"OK"},
      {"ascii high byte", {'A', 0xC9}, kCFStringEncodingASCII, false, false, u""},
      {"latin1", {'A', 0xC9, 0xFF}, kCFStringEncodingISOLatin1, false, true, u"A\u00c9\u00ff"},
      {"mac roman", {0x8E, 0xA5, 0xDB, 0xF0}, kCFStringEncodingMacRoman, false, true, u"\u00e9\u2022\u20ac\xF8FF"},
      {"windows latin1", {0x80, 0x9F, 0xE9}, kCFStringEncodingWindowsLatin1, false, true, u"\u20ac\u0178\u00e9"},
      {"windows latin1 unassigned", {0x81}, kCFStringEncodingWindowsLatin1, false, false, u""},
      {"utf16le bom alone in external", {0xFF, 0xFE}, kCFStringEncodingUTF16LE, true, true, u""},
      {"utf16be odd length", {0, 'a', 0}, kCFStringEncodingUTF16BE, false, false, u""},
      {"utf16 odd length", {0xFE, 0xFF, 0}, kCFStringEncodingUTF16, true, false, u""},
      {"utf32 bom alone", {0xFF, 0xFE, 0, 0}, kCFStringEncodingUTF32, true, true, u""},
      {"utf32le every character a pair",
       {0x00, 0xF6, 0x01, 0x00, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00},
       kCFStringEncodingUTF32LE,
       false,
       true,
       u"\xD83D\xDE00\xDBFF\xDFFF\xD800\xDC00"},
      {"utf32le surrogate value", {'a', 0, 0, 0, 0x00, 0xD8, 0, 0}, kCFStringEncodingUTF32LE, false, false, u""},
      {"utf8 all four-byte sequences", {0xF0, 0x9F, 0x98, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}, kCFStringEncodingUTF8,
       false, true, u"\xD83D\xDE00\xDBFF\xDFFF"},
      {"ascii high byte last", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0x80}, kCFStringEncodingASCII, false,
       false, u""},
      {"empty", {}, kCFStringEncodingUTF16LE, true, true, u""},
      {"unknown encoding", {'a'}, 0x7777, false, false, u""},
  };
  for (const Case &c : cases) {
    // An empty vector may return a null pointer from data(), so the "empty" case also requires
    // that a null pointer with length 0 is accepted.
    CFStringRef s = CFStringCreateWithBytes(kCFAllocatorDefault, c.bytes.data(), static_cast<CFIndex>(c.bytes.size()),
                                            c.encoding, c.external);
    // Decoding is all or nothing. The bytes 'a', E2, 82 must give null and not the "a" that
    // precedes the truncated sequence.
    EXPECT_EQ(s != nullptr, c.made) << c.name;
    if (s) {
      EXPECT_EQ(Hex(Units(s)), Hex(c.expected)) << c.name;
      CFRelease(s);
    }
  }
}

// Runs of 7-bit bytes are taken eight at a time: a sequence that is not
// 7-bit must decode (or fail) alike wherever it falls in a text, and bytes
// need not start at an aligned address.
TEST_F(StringEncoding, UTF8SequencesDecodeAlikeAtEveryOffset) {
  struct Case {
    const char *name;
    Bytes sequence;
    bool valid;
    std::u16string expected;  // when valid
    // Constant strings do not fail on ill-formed bytes. Each byte outside a valid sequence becomes
    // the unit of the same value, so ED A0 80 gives U+00ED, U+00A0, U+0080, and C3 28 gives U+00C3
    // followed by "(".
    std::u16string lenient;   // the same bytes in a constant string
  } cases[] = {
      {"two bytes", {0xC3, 0xA9}, true, u"\u00e9", u"\u00e9"},
      {"three bytes", {0xE2, 0x82, 0xAC}, true, u"\u20ac", u"\u20ac"},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, true, u"\xD83D\xDE00", u"\xD83D\xDE00"},
      {"lone continuation", {0x80}, false, u"", u"\u0080"},
      {"bad continuation", {0xC3, 0x28}, false, u"", u"\u00c3("},
      {"overlong", {0xC0, 0xAF}, false, u"", u"\u00c0\u00af"},
      {"encoded surrogate", {0xED, 0xA0, 0x80}, false, u"", u"\u00ed\u00a0\u0080"},
      {"truncated at the end", {0xE2, 0x82}, false, u"", u"\u00e2\u0082"},
  };
  // 31 is three groups of eight and seven more, so the insertion points 0 to 31 put each sequence
  // at every position within a group, across group borders and in the remainder.
  const std::string text = "0123456789abcdefghijklmnopqrstu";  // 31 bytes
  for (const Case &c : cases) {
    for (size_t at = 0; at <= text.size(); ++at) {
      const bool atEnd = std::string(c.name) == "truncated at the end";
      // Anywhere but at the end, a byte of the text would follow E2 82, and the input would be a
      // bad continuation instead of a truncated sequence.
      if (atEnd && at != text.size()) continue;
      Bytes bytes(1, 0);  // the text starts at an odd address
      bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at));
      bytes.insert(bytes.end(), c.sequence.begin(), c.sequence.end());
      bytes.insert(bytes.end(), text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
      // The text is 7-bit, so widening each char gives the right UTF-16 unit. Head and tail are
      // what must surround the decoded sequence whatever its position.
      std::u16string head(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at));
      std::u16string tail(text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
      std::string where = std::string(c.name) + " at " + std::to_string(at);

      // Decoding starts after the padding byte, so the length is one less than the vector's size.
      // Passing the full size would read one byte past the end.
      CFStringRef s = CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data() + 1,
                                              static_cast<CFIndex>(bytes.size() - 1), kCFStringEncodingUTF8, false);
      EXPECT_EQ(s != nullptr, c.valid) << where;
      if (s) {
        EXPECT_EQ(Hex(Units(s)), Hex(head + c.expected + tail)) << where;
        CFRelease(s);
      }
      // A constant string is made from a NUL-terminated text, which the byte vector is not. The
      // leading zero byte has to be skipped here too, or the text would end before it began.
      std::string cText(bytes.begin() + 1, bytes.end());
      // Checked for valid and ill-formed sequences alike, since a constant string is made in both
      // cases. It is not released, because constants are not counted.
      EXPECT_EQ(Hex(Units(__CFStringMakeConstantString(cText.c_str()))), Hex(head + c.lenient + tail)) << where;
    }
  }
}

// UTF-16 in the machine's order is taken over as it is, the other order
// unit by unit; both from any address, over a text longer than any buffer
// the link reads in one go.
TEST_F(StringEncoding, LongUTF16DecodesInEitherOrderFromAnyAddress) {
  std::u16string units;
  // The multiplier is odd, so any 65536 consecutive indexes produce every 16-bit value once,
  // surrogates included. Index 1 gives 0x9E37 and index 2 gives 0x3C6E. The 3 extra units leave a
  // remainder after any power-of-two block, and unit 0 is 0, so the text never opens with a mark
  // of its own.
  for (size_t i = 0; i < (1u << 20) + 3; ++i) units.push_back(static_cast<char16_t>((i * 40503u) & 0xFFFF));
  // Units 7 and 8 together form a valid pair and unit 9 is a low surrogate with no partner, so
  // both situations stand side by side.
  units[7] = 0xD800;  // unpaired surrogates are kept
  units[8] = 0xDC00;
  units[9] = 0xDC00;
  struct Case {
    const char *name;
    CFStringEncoding encoding;
    // The order in which the test writes the bytes. It cannot be read off the encoding, because
    // plain UTF-16 takes its order from the mark, or is big-endian when external bytes have none.
    bool littleBytes;
    bool external;
    // Written before the text but absent from the expected units, so a mark that was decoded
    // instead of dropped would make the result one unit too long.
    Bytes mark;
  } cases[] = {
      {"utf16le", kCFStringEncodingUTF16LE, true, false, {}},
      {"utf16le external with its bom", kCFStringEncodingUTF16LE, true, true, {0xFF, 0xFE}},
      {"utf16be", kCFStringEncodingUTF16BE, false, false, {}},
      {"utf16be external with its bom", kCFStringEncodingUTF16BE, false, true, {0xFE, 0xFF}},
      {"utf16 little-endian bom", kCFStringEncodingUTF16, true, true, {0xFF, 0xFE}},
      {"utf16 big-endian bom", kCFStringEncodingUTF16, false, false, {0xFE, 0xFF}},
      {"utf16 external without bom", kCFStringEncodingUTF16, false, true, {}},
  };
  for (const Case &c : cases) {
    // With offset 1 the units no longer start where offset 0 put them but one byte further, so a
    // decoder that relied on 16-bit alignment would be exercised on an address that lacks it.
    for (size_t offset : {0, 1}) {
      Bytes bytes(offset, 0);
      bytes.insert(bytes.end(), c.mark.begin(), c.mark.end());
      for (char16_t u : units) {
        // Splitting by shift and mask gives the same bytes on every host: 0x9E37 is written as 37
        // 9E for little-endian input and as 9E 37 for big-endian input.
        UInt8 lo = static_cast<UInt8>(u & 0xFF), hi = static_cast<UInt8>(u >> 8);
        bytes.push_back(c.littleBytes ? lo : hi);
        bytes.push_back(c.littleBytes ? hi : lo);
      }
      CFStringRef s = CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data() + offset,
                                              static_cast<CFIndex>(bytes.size() - offset), c.encoding, c.external);
      ASSERT_NE(s, nullptr) << c.name << " at offset " << offset;
      // Compared as a plain condition, because EXPECT_EQ would print both strings of more than a
      // million units on a failure.
      EXPECT_TRUE(Units(s) == units) << c.name << " at offset " << offset;
      CFRelease(s);
    }
  }
}

// A malloc'd buffer handed over: UTF-16 in the machine's order without a
// mark to drop becomes the string's storage; other bytes are decoded and the
// buffer freed; bytes that do not decode leave the buffer with the caller.
// Frees and leaks are checked by the sanitizer build.
TEST_F(StringEncoding, CreateWithBytesNoCopyTakesOverOrDecodes) {
  struct Case {
    const char *name;
    Bytes bytes;
    CFStringEncoding encoding;
    bool external;
    // Says who frees the buffer after a successful creation: the string for the malloc and default
    // allocators, the caller for kCFAllocatorNull.
    CFAllocatorRef deallocator;
    bool made;
    // True only for host-order UTF-16 with no mark to drop and a real deallocator. A dropped mark,
    // the other byte order or UTF-8 needs converted units, which cannot be the buffer as it
    // stands.
    bool takenOver;  // the string's units are the buffer itself
    std::u16string expected;
  } cases[] = {
      {"utf16 host order", kLittleHost ? Bytes{'a', 0, 0x00, 0xD8} : Bytes{0, 'a', 0xD8, 0x00},
       kLittleHost ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF16BE, true, kCFAllocatorMalloc, true, true,
       u"a\xD800"},
      {"utf16 host order, default deallocator", kLittleHost ? Bytes{'a', 0} : Bytes{0, 'a'}, kCFStringEncodingUTF16,
       false, kCFAllocatorDefault, true, true, u"a"},
      {"utf16le mark dropped", {0xFF, 0xFE, 'a', 0}, kCFStringEncodingUTF16LE, true, kCFAllocatorMalloc, true, false,
       u"a"},
      {"utf16 other order", kLittleHost ? Bytes{0, 'a'} : Bytes{'a', 0},
       kLittleHost ? kCFStringEncodingUTF16BE : kCFStringEncodingUTF16LE, false, kCFAllocatorMalloc, true, false,
       u"a"},
      {"utf8", {0xC3, 0xA9}, kCFStringEncodingUTF8, false, kCFAllocatorMalloc, true, false, u"\u00e9"},
      {"odd byte count", {'a', 0, 'b'}, kCFStringEncodingUTF16LE, false, kCFAllocatorMalloc, false, false, u""},
      {"ill-formed utf8", {0xC0, 0xAF}, kCFStringEncodingUTF8, false, kCFAllocatorMalloc, false, false, u""},
      {"null deallocator copies", kLittleHost ? Bytes{'a', 0} : Bytes{0, 'a'},
       kLittleHost ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF16BE, false, kCFAllocatorNull, true, false,
       u"a"},
  };
  for (const Case &c : cases) {
    // Allocated anew for each case because a successful creation may free it. It has to come from
    // malloc, since kCFAllocatorMalloc releases it with free.
    UInt8 *buffer = static_cast<UInt8 *>(std::malloc(c.bytes.size()));
    std::memcpy(buffer, c.bytes.data(), c.bytes.size());
    CFStringRef s = CFStringCreateWithBytesNoCopy(kCFAllocatorDefault, buffer, static_cast<CFIndex>(c.bytes.size()),
                                                  c.encoding, c.external, c.deallocator);
    EXPECT_EQ(s != nullptr, c.made) << c.name;
    // The test frees the buffer only when no string was made or the deallocator is
    // kCFAllocatorNull. In the other cases the string has taken it, and a free here would be a
    // second one. With kCFAllocatorNull the units are read after this free, so they must come from
    // the string's own copy.
    if (!s || c.deallocator == kCFAllocatorNull) {
      if (c.deallocator == kCFAllocatorNull) {
        EXPECT_EQ(0, std::memcmp(buffer, c.bytes.data(), c.bytes.size())) << c.name << ": buffer left alone";
      }
      std::free(buffer);  // still the caller's
    }
    if (!s) continue;
    EXPECT_EQ(Hex(Units(s)), Hex(c.expected)) << c.name;
    // The contents are already compared above, so only the address can tell whether the buffer
    // itself became the storage or the units were copied.
    EXPECT_EQ(CFStringGetCharactersPtr(s) == reinterpret_cast<const UniChar *>(buffer), c.takenOver) << c.name;
    // A mutable copy grows on its own storage.
    CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, s);
    // The copy starts with the text once, this append makes it twice, and appending m to itself
    // makes it four times: "a", "aa", "aaaa". In the last step source and destination are one
    // object, so growing the storage must not lose the units still to be read.
    CFStringAppend(m, s);
    CFStringAppend(m, m);
    EXPECT_EQ(Hex(Units(m)), Hex(c.expected + c.expected + c.expected + c.expected)) << c.name;
    // The edits to the copy must not reach the original, even where its units are the buffer that
    // was handed over.
    EXPECT_EQ(Hex(Units(s)), Hex(c.expected)) << c.name;
    CFRelease(m);
    CFRelease(s);
  }
}

TEST_F(StringEncoding, GetBytes) {
  struct Case {
    const char *name;
    std::u16string text;
    CFStringEncoding encoding;
    // 0 means that conversion stops at the first character without a form in the encoding. Any
    // other value replaces that character, one byte for a whole surrogate pair.
    UInt8 lossByte;
    bool external;
    // Counted in bytes, and a character is written whole or not at all: "a" and a pair need 1 + 4
    // bytes in UTF-8, so a limit of 4 yields only "a".
    CFIndex maxBufLen;
    Bytes expected;
    // Counts the UTF-16 units taken from the string, not the bytes written. A pair followed by "!"
    // in ASCII with a loss byte takes 3 units and writes 2 bytes.
    CFIndex converted;
  } cases[] = {
      {"utf16le", u"a<", kCFStringEncodingUTF16LE, 0, false, 100, {'a', 0, '<', 0}, 2},
      {"utf16le external has no bom", u"a", kCFStringEncodingUTF16LE, 0, true, 100, {'a', 0}, 1},
      {"utf16be pair", u"\xD83D\xDE00", kCFStringEncodingUTF16BE, 0, false, 100, {0xD8, 0x3D, 0xDE, 0x00}, 2},
      {"utf16le lone surrogate kept", u"\xD800", kCFStringEncodingUTF16LE, 0, false, 100, {0x00, 0xD8}, 1},
      {"utf16 external has host-order bom",
       u"a",
       kCFStringEncodingUTF16,
       0,
       true,
       100,
       kLittleHost ? Bytes{0xFF, 0xFE, 'a', 0} : Bytes{0xFE, 0xFF, 0, 'a'},
       1},
      {"utf16 bom does not fit", u"a", kCFStringEncodingUTF16, 0, true, 1, {}, 0},
      {"utf8 external has no bom", u"a\u00e9", kCFStringEncodingUTF8, 0, true, 100, {'a', 0xC3, 0xA9}, 2},
      {"utf8 pair", u"\xD83D\xDE00", kCFStringEncodingUTF8, 0, false, 100, {0xF0, 0x9F, 0x98, 0x80}, 2},
      {"utf8 lone surrogate stops", u"a\xD800" u"b", kCFStringEncodingUTF8, 0, false, 100, {'a'}, 1},
      {"utf8 lone surrogate loss byte", u"a\xD800" u"b", kCFStringEncodingUTF8, '?', false, 100, {'a', '?', 'b'}, 3},
      {"utf8 character does not fit", u"a\u00e9", kCFStringEncodingUTF8, 0, false, 2, {'a'}, 1},
      {"utf8 pair is not split", u"a\xD83D\xDE00", kCFStringEncodingUTF8, 0, false, 4, {'a'}, 1},
      {"utf16le pair is not split", u"\xD83D\xDE00", kCFStringEncodingUTF16LE, 0, false, 3, {}, 0},
      {"ascii stops at first unconvertible", u"a\u00e9b", kCFStringEncodingASCII, 0, false, 100, {'a'}, 1},
      {"ascii loss byte", u"a\u00e9b", kCFStringEncodingASCII, '?', false, 100, {'a', '?', 'b'}, 3},
      {"ascii one loss byte per pair", u"\xD83D\xDE00!", kCFStringEncodingASCII, '?', false, 100, {'?', '!'}, 3},
      {"latin1", u"\u00e9\u00ff", kCFStringEncodingISOLatin1, 0, false, 100, {0xE9, 0xFF}, 2},
      {"latin1 euro lost", u"\u20ac", kCFStringEncodingISOLatin1, '*', false, 100, {'*'}, 1},
      {"mac roman", u"\u00e9\u20ac\u2022", kCFStringEncodingMacRoman, 0, false, 100, {0x8E, 0xDB, 0xA5}, 3},
      {"windows latin1", u"\u20ac\u00e9", kCFStringEncodingWindowsLatin1, 0, false, 100, {0x80, 0xE9}, 2},
      {"utf32le pair", u"\xD83D\xDE00", kCFStringEncodingUTF32LE, 0, false, 100, {0x00, 0xF6, 0x01, 0x00}, 2},
      {"zero-length buffer", u"abc", kCFStringEncodingUTF8, 0, false, 0, {}, 0},
  };
  for (const Case &c : cases) {
    CFStringRef s = MakeU16(c.text);
    CFRange all = CFRangeMake(0, CFStringGetLength(s));
    // The extra byte is a sentinel behind the permitted length. It also keeps data() from being
    // null when the limit is 0, since a null buffer would ask for a measurement instead.
    Bytes buffer(static_cast<size_t>(c.maxBufLen) + 1, 0xEE);
    // Starts at -1 so that the check below notices if the call leaves it unset, even when nothing
    // is converted. That check is fatal because the value is then used as an iterator offset.
    CFIndex used = -1;
    CFIndex converted =
        CFStringGetBytes(s, all, c.encoding, c.lossByte, c.external, buffer.data(), c.maxBufLen, &used);
    EXPECT_EQ(converted, c.converted) << c.name;
    ASSERT_GE(used, 0) << c.name;
    EXPECT_EQ(Hex(Bytes(buffer.begin(), buffer.begin() + used)), Hex(c.expected)) << c.name;
    EXPECT_EQ(buffer[static_cast<size_t>(c.maxBufLen)], 0xEE) << c.name << ": wrote past maxBufLen";
    CFRelease(s);
  }
}

TEST_F(StringEncoding, GetBytesWithoutBufferMeasures) {
  CFStringRef s = MakeU16(u"x\u00e9\xD83D\xDE00");
  CFIndex used = 0;
  // With a null buffer the length limit of 0 is not applied: all four units are counted, and the
  // size is that of the full result.
  CFIndex converted = CFStringGetBytes(s, CFRangeMake(0, 4), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
  EXPECT_EQ(converted, 4);
  EXPECT_EQ(used, 1 + 2 + 4);
  converted = CFStringGetBytes(s, CFRangeMake(1, 1), kCFStringEncodingUTF16LE, 0, true, nullptr, 0, &used);
  EXPECT_EQ(converted, 1);
  EXPECT_EQ(used, 2);
  // 3 + 2 reaches past the length of 4, so nothing is converted, not even the one unit inside the
  // string. The size still holds 2 from the call before and must be reset to 0.
  converted = CFStringGetBytes(s, CFRangeMake(3, 2), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
  EXPECT_EQ(converted, 0) << "range outside the string";
  EXPECT_EQ(used, 0);
  CFRelease(s);
}

TEST_F(StringEncoding, UTF16LETextRoundTripsThroughBytes) {
  // Measure, then convert into a buffer of that size: the way text is put
  // on the link and into tickets.
  CFStringRef s = cftest::MakeUTF8("<?xml version=\"1.0\" encoding=\"UTF-16LE\" ?>\n<A>\xE2\x82\xAC\xF0\x9F\x98\x80</A>");
  CFRange all = CFRangeMake(0, CFStringGetLength(s));
  CFIndex size = 0;
  CFStringGetBytes(s, all, kCFStringEncodingUTF16LE, 0, false, nullptr, 0, &size);
  // Every unit takes two bytes, with no mark or terminator added. The emoji is two units and so
  // accounts for four bytes.
  EXPECT_EQ(size, 2 * CFStringGetLength(s));
  Bytes bytes(static_cast<size_t>(size));
  CFIndex used = 0;
  // The buffer is exactly as large as measured, so this fails if the measuring call and the
  // converting call disagree by a single byte.
  EXPECT_EQ(CFStringGetBytes(s, all, kCFStringEncodingUTF16LE, 0, false, bytes.data(), size, &used), all.length);
  EXPECT_EQ(used, size);
  // The first unit is the text itself, little end first, which shows that no mark was put before
  // it.
  EXPECT_EQ(bytes[0], '<');
  EXPECT_EQ(bytes[1], 0);
  CFStringRef back = CFStringCreateWithBytes(kCFAllocatorDefault, bytes.data(), size, kCFStringEncodingUTF16LE, true);
  EXPECT_TRUE(CFEqual(s, back));
  CFRelease(back);
  CFRelease(s);
}

TEST_F(StringEncoding, MacRomanBytesRoundTrip) {
  // Holds each byte value once, including 0, which must not end the text because the length is
  // passed explicitly.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<UInt8>(i);
  CFStringRef s = CFStringCreateWithBytes(kCFAllocatorDefault, all.data(), 256, kCFStringEncodingMacRoman, false);
  ASSERT_NE(s, nullptr);
  Bytes back(256);
  CFIndex used = 0;
  // The range of 256 units relies on each byte having decoded to exactly one unit.
  EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 256), kCFStringEncodingMacRoman, 0, false, back.data(), 256, &used),
            256);
  // Getting all 256 bytes back means that no two of them share a character, since two that did
  // could not both be restored.
  EXPECT_EQ(back, all);
  CFRelease(s);
}

TEST_F(StringEncoding, GetCStringFailsCleanlyWhenTheBufferIsTooSmall) {
  struct Case {
    const char *name;
    std::u16string text;
    CFIndex bufferSize;
    CFStringEncoding encoding;
    bool ok;
    // A failure leaves an empty string in the buffer and not the part that fitted, so 300
    // characters in 256 bytes give "". With a size of 0 there is no room even for the NUL, and
    // nothing may be written.
    std::string expected;
  } cases[] = {
      {"fits with its NUL", u"abc", 4, kCFStringEncodingUTF8, true, "abc"},
      {"no room for the NUL", u"abc", 3, kCFStringEncodingUTF8, false, ""},
      {"utf8 multibyte fits", u"\u00e9", 3, kCFStringEncodingUTF8, true, "\xC3\xA9"},
      {"utf8 multibyte does not fit", u"\u00e9", 2, kCFStringEncodingUTF8, false, ""},
      {"no form in ascii", u"caf\u00e9", 100, kCFStringEncodingASCII, false, ""},
      {"mac roman", u"caf\u00e9", 100, kCFStringEncodingMacRoman, true, "caf\x8E"},
      {"lone surrogate has no utf8 form", u"a\xDC00", 100, kCFStringEncodingUTF8, false, ""},
      {"empty string", u"", 1, kCFStringEncodingUTF8, true, ""},
      {"zero-size buffer", u"", 0, kCFStringEncodingUTF8, false, "untouched"},
      {"300 characters in 256 bytes", std::u16string(300, u'x'), 256, kCFStringEncodingUTF8, false, ""},
      {"255 characters in 256 bytes", std::u16string(255, u'x'), 256, kCFStringEncodingUTF8, true,
       std::string(255, 'x')},
      {"1024 characters in 1024 bytes", std::u16string(1024, u'y'), 1024, kCFStringEncodingUTF8, false, ""},
  };
  for (const Case &c : cases) {
    CFStringRef s = MakeU16(c.text);
    // The 16 spare bytes serve two ends: the first of them shows an overrun, and together they
    // hold the text planted for the zero-size case.
    std::vector<char> buffer(static_cast<size_t>(c.bufferSize) + 16, 'Z');
    // Without this the zero-size buffer would hold only 'Z' and no NUL, and reading it as a C
    // string below would run past its end.
    if (c.bufferSize == 0) strcpy(buffer.data(), "untouched");
    Boolean ok = CFStringGetCString(s, buffer.data(), c.bufferSize, c.encoding);
    EXPECT_EQ(static_cast<bool>(ok), c.ok) << c.name;
    EXPECT_EQ(std::string(buffer.data()), c.expected) << c.name;
    if (c.bufferSize > 0) {
      EXPECT_EQ(buffer[static_cast<size_t>(c.bufferSize)], 'Z') << c.name << ": overrun";
    }
    CFRelease(s);
  }
}

TEST_F(StringEncoding, CreateWithCStringDecodesInTheGivenEncoding) {
  CFStringRef utf8 = CFStringCreateWithCString(kCFAllocatorDefault, "PrinterDriver___\xC3\xA9", kCFStringEncodingUTF8);
  EXPECT_EQ(Units(utf8), u"PrinterDriver___\u00e9");
  // The bytes C3 A9 that make one character in UTF-8 are two characters in Mac Roman, where each
  // byte stands alone.
  CFStringRef roman = CFStringCreateWithCString(kCFAllocatorDefault, "\xC3\xA9", kCFStringEncodingMacRoman);
  EXPECT_EQ(Units(roman), u"\u221a\u00a9");
  // "(" cannot continue the sequence opened by C3, so creation fails. The null result leaves
  // nothing to release.
  EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "\xC3(", kCFStringEncodingUTF8), nullptr);
  CFRelease(utf8);
  CFRelease(roman);
}

TEST_F(StringEncoding, CStringPointerOnlyForImmutableASCIIText) {
  // A pointer can be lent only where the stored bytes already are the text in the requested
  // encoding. ASCII text has the same bytes in UTF-8 and Mac Roman, but UTF-16LE needs two per
  // character, so that request gives null.
  EXPECT_STREQ(CFStringGetCStringPtr(CFSTR("plain"), kCFStringEncodingUTF8), "plain");
  EXPECT_STREQ(CFStringGetCStringPtr(CFSTR("plain"), kCFStringEncodingMacRoman), "plain");
  EXPECT_EQ(CFStringGetCStringPtr(CFSTR("plain"), kCFStringEncodingUTF16LE), nullptr);
  CFStringRef accented = MakeU16(u"caf\u00e9");
  EXPECT_EQ(CFStringGetCStringPtr(accented, kCFStringEncodingUTF8), nullptr);
  // The text is still plain ASCII, so the null result below comes from the string being mutable.
  // Null here is a normal answer, and callers need CFStringGetCString as a fallback.
  CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFSTR("plain"));
  EXPECT_EQ(CFStringGetCStringPtr(m, kCFStringEncodingUTF8), nullptr);
  CFRelease(m);
  CFRelease(accented);
}

TEST_F(StringEncoding, MaximumSizes) {
  // The bound is the worst case per UTF-16 unit: a unit such as U+20AC takes 3 bytes in UTF-8, so
  // 10 units need 30. A pair takes 4 bytes for two units and stays below that. No room for a
  // terminating NUL is included.
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF8), 30);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF16LE), 20);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF32), 40);
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingMacRoman), 10);
  // kCFNotFound is negative, so the result has to be checked before it is used as a buffer size.
  EXPECT_EQ(CFStringGetMaximumSizeForEncoding(10, 0x7777), kCFNotFound);
  EXPECT_TRUE(CFStringIsEncodingAvailable(kCFStringEncodingUTF16BE));
  EXPECT_FALSE(CFStringIsEncodingAvailable(0x7777));
}

}  // namespace
