// Contract tests of comparison, search, prefixes and suffixes, and numbers
// read from text.
#include <CoreFoundation/CFString.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "StringTestSupport.h"

namespace {

using cftest::MakeU16;

// Checks how strings are ordered, where one is found in another, and which number is read from the
// start of a text. Compare, Find and the two number tests walk tables: the loop turns a row's
// UTF-16 text into CF strings, makes the call, checks the answer and releases the strings, so a
// new case needs only a new row. The other tests use fixed texts, and those that pass ranges rely
// on offsets counted by hand, which must be recounted if the text changes.
class StringSearch : public cftest::LiveObjectsTest {};

// Without options the order is that of the UTF-16 units: "file10" sorts before "file9" because 1
// is below 9, and the surrogate D83D sorts before FF21 although its character has the higher code
// point. The row with signs beside the letters guards the case folding: @ (0x40) and ` (0x60)
// differ by 0x20, just as A and a do, yet must stay different. In "ABCDEFGHIjKL" the difference is
// the tenth unit, past the first block of eight.
TEST_F(StringSearch, Compare) {
  struct Case {
    const char *name;
    std::u16string a, b;
    CFStringCompareFlags options;
    // The result for a against b. The loop derives the opposite direction from it, so a row states
    // only one.
    CFComparisonResult expected;
  } cases[] = {
      {"equal", u"abc", u"abc", 0, kCFCompareEqualTo},
      {"less", u"abc", u"abd", 0, kCFCompareLessThan},
      {"prefix is less", u"ab", u"abc", 0, kCFCompareLessThan},
      {"longer is greater", u"abc", u"ab", 0, kCFCompareGreaterThan},
      {"upper before lower when literal", u"ABC", u"abc", 0, kCFCompareLessThan},
      {"case-insensitive ascii", u"ABC", u"abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"case-insensitive latin1", u"\u00c9T\u00c9", u"\u00e9t\u00e9", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"case-insensitive greek", u"\u03a3\u039f\u03a6", u"\u03c3\u03bf\u03c6", kCFCompareCaseInsensitive,
       kCFCompareEqualTo},
      {"case-insensitive cyrillic", u"\u041f\u0440\u0418", u"\u043f\u0420\u0438", kCFCompareCaseInsensitive,
       kCFCompareEqualTo},
      {"case-insensitive still orders", u"apple", u"BANANA", kCFCompareCaseInsensitive, kCFCompareLessThan},
      // Texts longer than eight units, compared eight at a time where they are ASCII.
      {"case-insensitive long ascii", u"%QRTPPD: DFE OM_Paper_Size A4", u"%qrtppd: dfe om_paper_size a4",
       kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"case-insensitive differs after eight", u"ABCDEFGHIjKL", u"abcdefghixkl", kCFCompareCaseInsensitive,
       kCFCompareLessThan},
      {"case-insensitive signs beside the letters", u"ABCDEFGH@[", u"abcdefgh`{", kCFCompareCaseInsensitive,
       kCFCompareLessThan},
      {"case-insensitive latin1 in a long text", u"PAPIERGR\u00d6SSE A4", u"papiergr\u00f6sse a4",
       kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"case-insensitive full-width in a long text", u"ABCDEFG\uff21", u"abcdefg\uff41", kCFCompareCaseInsensitive,
       kCFCompareEqualTo},
      {"case-insensitive longer after a long prefix", u"abcdefghij", u"ABCDEFGHIJK", kCFCompareCaseInsensitive,
       kCFCompareLessThan},
      {"literal digits", u"file10", u"file9", 0, kCFCompareLessThan},
      {"numerically", u"file10", u"file9", kCFCompareNumerically, kCFCompareGreaterThan},
      {"numerically leading zeros", u"v007", u"v7", kCFCompareNumerically, kCFCompareEqualTo},
      {"surrogates by unit", u"\xD83D\xDE00", u"\xFF21", 0, kCFCompareLessThan},
      {"empty with empty", u"", u"", 0, kCFCompareEqualTo},
  };
  for (const Case &c : cases) {
    CFStringRef a = MakeU16(c.a);
    CFStringRef b = MakeU16(c.b);
    EXPECT_EQ(CFStringCompare(a, b, c.options), c.expected) << c.name;
    // The results are -1, 0 and 1, so swapping the operands must negate them. This catches a
    // comparison that treats its two sides differently.
    EXPECT_EQ(CFStringCompare(b, a, c.options), -c.expected) << c.name << " (swapped)";
    CFRelease(a);
    CFRelease(b);
  }
}

// The range cuts only the first string; the second is always used whole.
TEST_F(StringSearch, CompareWithOptionsComparesARangeOfTheFirst) {
  CFStringRef a = MakeU16(u"xxHELLOxx");
  EXPECT_EQ(CFStringCompareWithOptions(a, CFSTR("hello"), CFRangeMake(2, 5), kCFCompareCaseInsensitive),
            kCFCompareEqualTo);
  // Four units from offset 2 are "HELL", a prefix of "HELLO", and a prefix sorts as less.
  EXPECT_EQ(CFStringCompareWithOptions(a, CFSTR("HELLO"), CFRangeMake(2, 4), 0), kCFCompareLessThan);
  CFRelease(a);
}

TEST_F(StringSearch, Find) {
  struct Case {
    const char *name;
    std::u16string hay, needle;
    CFStringCompareFlags options;
    // Counted in UTF-16 units from the start of the text, for backward searches too: the last
    // "abc" in "abcxabc" is at 7 - 3 = 4.
    CFIndex location;  // kCFNotFound when absent
  } cases[] = {
      {"first occurrence", u"a-b-c", u"-", 0, 1},
      {"backwards finds the last", u"a-b-c", u"-", kCFCompareBackwards, 3},
      {"case-sensitive miss", u"Hello", u"hello", 0, kCFNotFound},
      {"case-insensitive hit", u"say HeLLo", u"hello", kCFCompareCaseInsensitive, 4},
      {"anchored at the start", u"abcabc", u"abc", kCFCompareAnchored, 0},
      {"anchored miss", u"xabc", u"abc", kCFCompareAnchored, kCFNotFound},
      {"anchored backwards at the end", u"abcxabc", u"abc", kCFCompareAnchored | kCFCompareBackwards, 4},
      {"anchored backwards miss", u"abcx", u"abc", kCFCompareAnchored | kCFCompareBackwards, kCFNotFound},
      {"whole string", u"abc", u"abc", 0, 0},
      {"needle longer than text", u"ab", u"abc", 0, kCFNotFound},
      {"empty needle", u"abc", u"", 0, kCFNotFound},
      {"surrogate pair", u"x\xD83D\xDE00y", u"\xD83D\xDE00", 0, 1},
  };
  for (const Case &c : cases) {
    CFStringRef hay = MakeU16(c.hay);
    CFStringRef needle = MakeU16(c.needle);
    CFRange r = CFStringFind(hay, needle, c.options);
    EXPECT_EQ(r.location, c.location) << c.name;
    // A miss has length 0, an empty needle included. A hit has the needle's length in units, so
    // the surrogate pair, one character, gives 2.
    EXPECT_EQ(r.length, c.location == kCFNotFound ? 0 : static_cast<CFIndex>(c.needle.size())) << c.name;
    CFRelease(hay);
    CFRelease(needle);
  }
}

TEST_F(StringSearch, FindWithOptionsSearchesOnlyTheRange) {
  CFStringRef hay = MakeU16(u"[width height]");
  // Values no search here can return, so the checks below pass only if the call really stores its
  // match.
  CFRange found = CFRangeMake(99, 99);
  // The text has 14 units, so this range is all of it; the space follows the bracket and the five
  // letters of "width".
  EXPECT_TRUE(CFStringFindWithOptions(hay, CFSTR(" "), CFRangeMake(0, 14), 0, &found));
  EXPECT_EQ(found.location, 6);
  EXPECT_EQ(found.length, 1);
  // The word starts at offset 1 and the range at 2, so a match that begins before the range does
  // not count.
  EXPECT_FALSE(CFStringFindWithOptions(hay, CFSTR("width"), CFRangeMake(2, 12), 0, &found));
  // Anchored means at the start of the range, here offset 7, and not of the text. The location
  // reported is still counted from the start of the text.
  EXPECT_TRUE(CFStringFindWithOptions(hay, CFSTR("height"), CFRangeMake(7, 6), kCFCompareAnchored, &found));
  EXPECT_EQ(found.location, 7);
  // The bracket is at 13, inside the range, but 10 + 10 goes past the 14 units, and such a range
  // finds nothing.
  EXPECT_FALSE(CFStringFindWithOptions(hay, CFSTR("]"), CFRangeMake(10, 10), 0, &found)) << "range past the end";
  CFRelease(hay);
}

TEST_F(StringSearch, PrefixAndSuffix) {
  CFStringRef s = CFSTR("<< /PageSize [595 842] >>");
  EXPECT_TRUE(CFStringHasPrefix(s, CFSTR("<< /PageSize")));
  EXPECT_FALSE(CFStringHasPrefix(s, CFSTR("<< /pagesize")));
  // An empty prefix does not count as present, in line with the empty needle in Find.
  EXPECT_FALSE(CFStringHasPrefix(s, CFSTR("")));
  EXPECT_FALSE(CFStringHasPrefix(CFSTR("<<"), CFSTR("<< /PageSize")));
  EXPECT_TRUE(CFStringHasSuffix(s, CFSTR("] >>")));
  // The bracket occurs in the text but not at its end, so finding it somewhere is not enough.
  EXPECT_FALSE(CFStringHasSuffix(s, CFSTR("]")));
}

// Leading white space and one sign are accepted, then digits up to the first other character, so "
// -17xyz" gives -17. In "- 3" the space after the sign ends the number before any digit, which
// gives 0. Values out of range stop at the nearest limit and do not wrap. A result of 0 may
// therefore mean either a zero or no number.
TEST_F(StringSearch, IntValue) {
  struct Case {
    std::u16string text;
    SInt32 expected;
  } cases[] = {
      {u"42", 42},          {u"  -17xyz", -17},        {u"+8", 8},           {u"abc", 0},
      {u"", 0},             {u"2147483647", INT32_MAX}, {u"99999999999", INT32_MAX},
      {u"-99999999999", INT32_MIN}, {u"\t7", 7},     {u"- 3", 0},
  };
  for (const Case &c : cases) {
    CFStringRef s = MakeU16(c.text);
    EXPECT_EQ(CFStringGetIntValue(s), c.expected) << cftest::Text(s);
    CFRelease(s);
  }
}

// The longest valid decimal start is used: "7e" has no exponent digits and gives 7, and "3,5"
// stops at the comma. Unlike strtod, which reads "0x1p3" as 8 and accepts "inf", hexadecimal and
// named values are not recognised, so both give 0.
TEST_F(StringSearch, DoubleValue) {
  struct Case {
    std::u16string text;
    double expected;
  } cases[] = {
      {u"595", 595.0},      {u"841.89", 841.89},   {u" -2.5", -2.5},     {u"1e3", 1000.0},
      {u"1.5E-1", 0.15},    {u"7e", 7.0},          {u".5", 0.5},         {u"12abc", 12.0},
      {u"abc", 0.0},        {u"", 0.0},            {u".", 0.0},          {u"0x1p3", 0.0},
      {u"inf", 0.0},        {u"3,5", 3.0},
  };
  for (const Case &c : cases) {
    CFStringRef s = MakeU16(c.text);
    // Allows a few units in the last place, since values such as 841.89 and 0.15 have no exact
    // binary form.
    EXPECT_DOUBLE_EQ(CFStringGetDoubleValue(s), c.expected) << cftest::Text(s);
    CFRelease(s);
  }
}

}  // namespace
