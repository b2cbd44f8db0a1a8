// Contract tests of strings as data and arrays: external representations,
// separating into pieces and combining pieces.
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFString.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StringTestSupport.h"

namespace {

using Bytes = std::vector<UInt8>;
using cftest::Hex;
using cftest::MakeU16;
using cftest::Units;

class StringCollections : public cftest::LiveObjectsTest {};

// True where the compiler's predefined macros report little-endian byte order. Expected bytes that
// follow the machine's order are chosen with it, so the same table holds on either kind of host.
constexpr bool kLittleHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Copies the bytes into a vector, so the result stays valid after the data object is released. The
// argument must not be null, which is why the caller tests it first.
Bytes BytesOf(CFDataRef data) {
  const UInt8 *p = CFDataGetBytePtr(data);
  return Bytes(p, p + CFDataGetLength(data));
}

TEST_F(StringCollections, ExternalRepresentation) {
  struct Case {
    const char *name;
    std::u16string text;
    CFStringEncoding encoding;
    UInt8 lossByte;
    // Kept apart from the expected bytes because an empty result is not a failure: u"" must give a
    // data object of length 0, while a lone surrogate in UTF-8 must give null.
    bool made;
    Bytes expected;
  } cases[] = {
      {"utf8 has no bom", u"<a>\u00e9", kCFStringEncodingUTF8, 0, true, {'<', 'a', '>', 0xC3, 0xA9}},
      {"utf16le has no bom", u"<\xD83D\xDE00", kCFStringEncodingUTF16LE, 0, true, {'<', 0, 0x3D, 0xD8, 0x00, 0xDE}},
      {"utf16 has a host-order bom",
       u"a",
       kCFStringEncodingUTF16,
       0,
       true,
       kLittleHost ? Bytes{0xFF, 0xFE, 'a', 0} : Bytes{0xFE, 0xFF, 0, 'a'}},
      {"ascii without loss byte fails", u"caf\u00e9", kCFStringEncodingASCII, 0, false, {}},
      {"ascii with loss byte", u"caf\u00e9", kCFStringEncodingASCII, '?', true, {'c', 'a', 'f', '?'}},
      {"utf8 lone surrogate fails", u"\xDC00", kCFStringEncodingUTF8, 0, false, {}},
      {"empty", u"", kCFStringEncodingUTF8, 0, true, {}},
  };
  for (const Case &c : cases) {
    CFStringRef s = MakeU16(c.text);
    CFDataRef data = CFStringCreateExternalRepresentation(kCFAllocatorDefault, s, c.encoding, c.lossByte);
    EXPECT_EQ(data != nullptr, c.made) << c.name;
    if (data) {
      EXPECT_EQ(Hex(BytesOf(data)), Hex(c.expected)) << c.name;
      if (c.lossByte == 0) {
        CFStringRef back = CFStringCreateFromExternalRepresentation(kCFAllocatorDefault, data, c.encoding);
        EXPECT_TRUE(CFEqual(back, s)) << c.name << ": round trip";
        if (back) CFRelease(back);
      }
      CFRelease(data);
    }
    CFRelease(s);
  }
}

// The number of pieces is the number of separators plus one, with nothing dropped: "/a/" holds two
// separators and gives "", "a", "". Even an empty string gives one piece, which is empty.
TEST_F(StringCollections, SeparatingKeepsEmptyPieces) {
  struct Case {
    const char *name;
    std::u16string text, separator;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {"simple", u"a/b/c", u"/", {u"a", u"b", u"c"}},
      {"empty piece in the middle", u"a//b", u"/", {u"a", u"", u"b"}},
      {"leading and trailing separators", u"/a/", u"/", {u"", u"a", u""}},
      {"device uri path", u"/Office_Laser_1/LaserWriter", u"/", {u"", u"Office_Laser_1", u"LaserWriter"}},
      {"no separator", u"abc", u"/", {u"abc"}},
      {"empty string", u"", u"/", {u""}},
      {"only the separator", u"/", u"/", {u"", u""}},
      {"longer separator", u"a::b:c", u"::", {u"a", u"b:c"}},
      {"non-ascii", u"\u00e9 \xD83D\xDE00", u" ", {u"\u00e9", u"\xD83D\xDE00"}},
  };
  for (const Case &c : cases) {
    CFStringRef s = MakeU16(c.text);
    CFStringRef sep = MakeU16(c.separator);
    CFArrayRef pieces = CFStringCreateArrayBySeparatingStrings(kCFAllocatorDefault, s, sep);
    // Both checks are fatal because the loop below indexes the array by the expected count. A null
    // or shorter array would otherwise be read out of bounds.
    ASSERT_NE(pieces, nullptr) << c.name;
    ASSERT_EQ(CFArrayGetCount(pieces), static_cast<CFIndex>(c.pieces.size())) << c.name;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      // The array owns its pieces and this pointer is borrowed, so it is not released here.
      CFStringRef piece = static_cast<CFStringRef>(CFArrayGetValueAtIndex(pieces, static_cast<CFIndex>(i)));
      EXPECT_EQ(CFGetTypeID(piece), CFStringGetTypeID()) << c.name;
      EXPECT_EQ(Units(piece), c.pieces[i]) << c.name << " piece " << i;
    }
    // Joining is the exact inverse only because empty pieces are kept: "a", "", "b" joined with
    // "/" gives "a//b", whereas "a", "b" would give "a/b".
    CFStringRef joined = CFStringCreateByCombiningStrings(kCFAllocatorDefault, pieces, sep);
    EXPECT_TRUE(CFEqual(joined, s)) << c.name << ": combining gives the string back";
    CFRelease(joined);
    CFRelease(pieces);
    CFRelease(sep);
    CFRelease(s);
  }
}

TEST_F(StringCollections, PiecesOutliveTheString) {
  CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFSTR("x,y"));
  CFArrayRef pieces = CFStringCreateArrayBySeparatingStrings(kCFAllocatorDefault, m, CFSTR(","));
  // The source is edited after the split and then released before the array is read. The array
  // must still hold two pieces, not three, and "y" must not depend on the storage of m.
  CFStringAppend(m, CFSTR(",z"));
  CFRelease(m);
  ASSERT_EQ(CFArrayGetCount(pieces), 2);
  EXPECT_EQ(Units(static_cast<CFStringRef>(CFArrayGetValueAtIndex(pieces, 1))), u"y");
  CFRelease(pieces);
}

}  // namespace
