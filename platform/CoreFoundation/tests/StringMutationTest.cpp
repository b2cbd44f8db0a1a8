// Contract tests of mutable strings: appending, inserting, deleting,
// replacing, find-and-replace, trimming and case mapping.
#include <CoreFoundation/CFString.h>
#include <gtest/gtest.h>

#include <string>

#include "StringTestSupport.h"

namespace {

using cftest::MakeU16;
using cftest::Units;

// Edits mutable CFStrings in place and compares the UTF-16 units left behind after each step. Text
// goes in through Mutable or CFSTR and comes back through Units, so positions and lengths count
// units and a surrogate pair counts as two. Several tests pass the edited string as its own
// source, search text or trim text, where the input changes during the edit. The fixture's count
// of live objects requires each created string to be released.
class StringMutation : public cftest::LiveObjectsTest {};

// The maximum length 0 leaves the copy free to grow. The intermediate string is released here, and
// the caller owns the returned one.
CFMutableStringRef Mutable(const std::u16string &text) {
  CFStringRef s = MakeU16(text);
  CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, s);
  CFRelease(s);
  return m;
}

// The steps build on each other: each edit starts from the text the previous one left, so moving
// one changes the ranges that follow.
TEST_F(StringMutation, AppendInsertDeleteReplace) {
  CFMutableStringRef m = CFStringCreateMutable(kCFAllocatorDefault, 0);
  EXPECT_EQ(CFStringGetLength(m), 0);
  CFStringAppend(m, CFSTR("Special"));
  CFStringAppendCString(m, " Feat", kCFStringEncodingASCII);
  // Six units, not five characters: four letters and the two halves of one surrogate pair.
  const UniChar tail[] = {'u', 'r', 'e', 's', 0xD83D, 0xDE00};
  CFStringAppendCharacters(m, tail, 6);
  EXPECT_EQ(Units(m), u"Special Features\xD83D\xDE00");
  // An empty range inserts. The delete below takes the same three units out again.
  CFStringReplace(m, CFRangeMake(0, 0), CFSTR(">> "));
  EXPECT_EQ(Units(m), u">> Special Features\xD83D\xDE00");
  CFStringDelete(m, CFRangeMake(0, 3));
  EXPECT_EQ(Units(m), u"Special Features\xD83D\xDE00");
  // "Special " fills units 0 to 7, so the range from 8 covers the eight letters of "Features" and
  // stops just before the surrogate pair.
  CFStringReplace(m, CFRangeMake(8, 8), CFSTR("Options"));
  EXPECT_EQ(Units(m), u"Special Options\xD83D\xDE00");
  CFStringReplaceAll(m, CFSTR("done"));
  EXPECT_EQ(Units(m), u"done");
  CFStringAppend(m, m);
  EXPECT_EQ(Units(m), u"donedone") << "appending a string to itself";
  // Inserts the string into its own middle. Making room at 4 moves the second half of the source,
  // so the source must be taken as it was before the edit: 8 units plus 8 give 16.
  CFStringReplace(m, CFRangeMake(4, 0), m);
  EXPECT_EQ(Units(m), u"donedonedonedone");
  CFRelease(m);
}

TEST_F(StringMutation, OutOfRangeEditsAndImmutableTargetsChangeNothing) {
  CFMutableStringRef m = Mutable(u"abc");
  // The length is 3, so location 3 would still be a valid place to insert, but 4 is past the end.
  CFStringReplace(m, CFRangeMake(4, 0), CFSTR("x"));
  // The range would end at 7. The whole edit is dropped, not clipped to the one unit that exists.
  CFStringDelete(m, CFRangeMake(2, 5));
  CFStringReplace(m, CFRangeMake(-1, 1), CFSTR("x"));
  // C3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so nothing is appended, not
  // even the valid "(".
  CFStringAppendCString(m, "\xC3(", kCFStringEncodingUTF8);
  EXPECT_EQ(Units(m), u"abc");
  CFStringRef frozen = MakeU16(u"fixed");
  // The cast only gets past the compiler. The object is still immutable, and the call must notice
  // that at run time.
  CFStringAppend(reinterpret_cast<CFMutableStringRef>(const_cast<__CFString *>(frozen)), CFSTR("!"));
  EXPECT_EQ(Units(frozen), u"fixed");
  CFRelease(frozen);
  CFRelease(m);
}

TEST_F(StringMutation, FindAndReplace) {
  // Matches do not overlap, and the search direction decides which are taken: backwards, "aa" in
  // "aaa" matches at 1 and leaves "ab". The range from 2 with length 3 covers "b.c", so only the
  // dot at 3 changes. An anchored search replaces one match and does not go on to the next.
  // Inserted text is not searched again, so "a" to "aa" ends after one replacement.
  struct Case {
    const char *name;
    std::u16string text, find, replacement;
    CFStringCompareFlags options;
    CFIndex location, length;  // length -1: to the end
    std::u16string expected;
    CFIndex count;
  } cases[] = {
      {"every occurrence", u"a%20b%20c", u"%20", u" ", 0, 0, -1, u"a b c", 2},
      {"case-sensitive by default", u"Aaa", u"a", u"x", 0, 0, -1, u"Axx", 2},
      {"case-insensitive", u"Aaa", u"a", u"x", kCFCompareCaseInsensitive, 0, -1, u"xxx", 3},
      {"non-overlapping", u"aaaa", u"aa", u"b", 0, 0, -1, u"bb", 2},
      {"non-overlapping from the end", u"aaa", u"aa", u"b", kCFCompareBackwards, 0, -1, u"ab", 1},
      {"replacement contains the text", u"ab", u"a", u"aa", 0, 0, -1, u"aab", 1},
      {"to empty", u"x-y-z", u"-", u"", 0, 0, -1, u"xyz", 2},
      {"only in range", u"a.b.c.d", u".", u"/", 0, 2, 3, u"a.b/c.d", 1},
      {"anchored", u"..a..", u".", u"_", kCFCompareAnchored, 0, -1, u"_.a..", 1},
      {"not found", u"abc", u"z", u"y", 0, 0, -1, u"abc", 0},
      {"pair replaced whole", u"\xD83D\xDE00!", u"\xD83D\xDE00", u":)", 0, 0, -1, u":)!", 1},
  };
  for (const Case &c : cases) {
    CFMutableStringRef m = Mutable(c.text);
    CFStringRef find = MakeU16(c.find);
    CFStringRef replacement = MakeU16(c.replacement);
    // Turns the table's -1 into the real length, as the function itself needs a range inside the
    // string.
    CFIndex length = c.length < 0 ? CFStringGetLength(m) : c.length;
    EXPECT_EQ(CFStringFindAndReplace(m, find, replacement, CFRangeMake(c.location, length), c.options), c.count)
        << c.name;
    EXPECT_EQ(Units(m), c.expected) << c.name;
    CFRelease(find);
    CFRelease(replacement);
    CFRelease(m);
  }
}

TEST_F(StringMutation, FindAndReplaceWithTheStringItself) {
  CFMutableStringRef m = Mutable(u"abab");
  // The search text is the string being edited, so its content must be kept from before the first
  // replacement. It matches as a whole, hence a count of 1.
  EXPECT_EQ(CFStringFindAndReplace(m, m, CFSTR("x"), CFRangeMake(0, 4), 0), 1);
  EXPECT_EQ(Units(m), u"x");
  CFRelease(m);
}

TEST_F(StringMutation, TrimAndCase) {
  // The no-break space U+00A0 counts as whitespace too, while the space between the words must
  // stay.
  CFMutableStringRef m = Mutable(u" \t\n\u00a0Mixed Case \u00e9\u0434\u03c3\r\n ");
  CFStringTrimWhitespace(m);
  EXPECT_EQ(Units(m), u"Mixed Case \u00e9\u0434\u03c3");
  CFStringUppercase(m, nullptr);
  EXPECT_EQ(Units(m), u"MIXED CASE \u00c9\u0414\u03a3");
  // The sigma ends its word, yet it comes back as the ordinary U+03C3, not the final form U+03C2.
  CFStringLowercase(m, nullptr);
  EXPECT_EQ(Units(m), u"mixed case \u00e9\u0434\u03c3");
  CFMutableStringRef quoted = Mutable(u"\"\"\"a\"b\"\"");
  // Three quotes in front hold one whole pair, so one quote stays. The two at the end go
  // completely.
  CFStringTrim(quoted, CFSTR("\"\""));
  EXPECT_EQ(Units(quoted), u"\"a\"b") << "whole occurrences only";
  CFStringTrim(quoted, quoted);
  EXPECT_EQ(CFStringGetLength(quoted), 0);
  CFRelease(quoted);
  CFMutableStringRef blank = Mutable(u"   ");
  // Here the trim from the front consumes everything, leaving nothing for the trim from the end.
  CFStringTrimWhitespace(blank);
  EXPECT_EQ(CFStringGetLength(blank), 0);
  CFRelease(blank);
  CFRelease(m);
}

// A string that has never held a unit has no storage at all: every edit
// must cope with that (the sanitizer build checks the calls underneath).
TEST_F(StringMutation, EditsOfAStringWithoutStorage) {
  CFMutableStringRef m = CFStringCreateMutable(kCFAllocatorDefault, 0);
  CFStringTrimWhitespace(m);
  CFStringTrim(m, CFSTR("x"));
  CFStringDelete(m, CFRangeMake(0, 0));
  CFStringAppend(m, m);
  CFStringReplace(m, CFRangeMake(0, 0), m);
  CFStringUppercase(m, nullptr);
  EXPECT_EQ(CFStringGetLength(m), 0);
  CFStringRef empty = CFStringCreateWithCharacters(kCFAllocatorDefault, nullptr, 0);
  // Equal strings must have equal hashes, however each of them represents having no units.
  EXPECT_TRUE(CFEqual(m, empty));
  EXPECT_EQ(CFHash(m), CFHash(empty));
  CFStringAppend(m, CFSTR("ab"));
  // Inserting "ab" into itself at 1 gives a + ab + b.
  CFStringReplace(m, CFRangeMake(1, 0), m);
  EXPECT_EQ(Units(m), u"aabb");
  CFRelease(empty);
  CFRelease(m);
}

}  // namespace
