// Contract tests of string creation, copies, substrings, character access,
// equality and hashing, and the constant strings of CFSTR.
#include <CoreFoundation/CFString.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "StringTestSupport.h"

namespace {

using cftest::MakeU16;
using cftest::Units;

class StringCreation : public cftest::LiveObjectsTest {};

TEST_F(StringCreation, CharactersAreStoredAsUTF16UnitsIncludingSurrogatePairs) {
  // "a", U+1F600 as a surrogate pair, an unpaired low surrogate, "z".
  const std::u16string text = u"a\xD83D\xDE00\xDC00z";
  CFStringRef s = MakeU16(text);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(CFGetTypeID(s), CFStringGetTypeID());
  // Length counts UTF-16 units, not characters: one for "a", two for the pair, one for the lone
  // surrogate and one for "z" make 5.
  EXPECT_EQ(CFStringGetLength(s), 5);
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 1), 0xD83D);
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 2), 0xDE00);
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 3), 0xDC00);
  // Valid indexes are 0 to 4. The nearest ones outside, 5 and -1, must read as 0, so a 0 alone
  // does not tell a caller whether the index was in range.
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 5), 0) << "index past the end";
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, -1), 0);
  EXPECT_EQ(Units(s), text);
  UniChar middle[2] = {0, 0};
  // Location 1 and length 2 cover just the surrogate pair. The destination needs room for as many
  // units as the range has, here two.
  CFStringGetCharacters(s, CFRangeMake(1, 2), middle);
  EXPECT_EQ(middle[0], 0xD83D);
  EXPECT_EQ(middle[1], 0xDE00);
  // The pointer is borrowed from the string's own storage, so it has to be read before s is
  // released.
  const UniChar *direct = CFStringGetCharactersPtr(s);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct[4], 'z');
  CFRelease(s);
}

TEST_F(StringCreation, EmptyAndInvalidArguments) {
  // A null pointer is acceptable only together with a zero length. With length 3, as below,
  // creation must return null instead of reading from it.
  CFStringRef empty = CFStringCreateWithCharacters(kCFAllocatorDefault, nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(CFStringGetLength(empty), 0);
  CFRelease(empty);
  EXPECT_EQ(CFStringCreateWithCharacters(kCFAllocatorDefault, nullptr, 3), nullptr);
  EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, nullptr, kCFStringEncodingUTF8), nullptr);
  EXPECT_EQ(CFStringGetLength(nullptr), 0);
}

TEST_F(StringCreation, CopyOfImmutableIsTheSameObjectCopyOfMutableIsNew) {
  CFStringRef s = MakeU16(u"text");
  CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, s);
  // Copying an immutable string only adds a reference, hence the count of 2. The caller still owes
  // one release for the copy and one for the original.
  EXPECT_EQ(copy, s);
  EXPECT_EQ(CFGetRetainCount(s), 2);
  CFRelease(copy);

  // A maximum length of 0 means no limit, so the append below has room to grow m.
  CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, s);
  CFStringRef frozen = CFStringCreateCopy(kCFAllocatorDefault, m);
  EXPECT_NE(frozen, static_cast<CFStringRef>(m));
  // After this m reads "texttext". A copy that shared storage with m would change as well, so the
  // frozen string has to be a separate object.
  CFStringAppend(m, s);
  EXPECT_EQ(Units(frozen), u"text") << "the copy does not follow later edits";
  EXPECT_EQ(CFStringGetCharactersPtr(m), nullptr) << "mutable storage is not lent out";
  CFRelease(frozen);
  CFRelease(m);
  CFRelease(s);
}

TEST_F(StringCreation, Substrings) {
  struct Case {
    const char *name;
    CFIndex location, length;
    // Separates a refused range from an empty result. Location 6 with length 0 ends exactly at the
    // length of 6 and gives an empty string, while 4 + 3 = 7 runs past it and gives null.
    bool made;
    std::u16string expected;
  } cases[] = {
      {"middle", 1, 3, true, u"bcd"},
      {"whole", 0, 6, true, u"abcdef"},
      {"empty at end", 6, 0, true, u""},
      {"past the end", 4, 3, false, u""},
      {"negative location", -1, 2, false, u""},
  };
  CFStringRef s = MakeU16(u"abcdef");
  for (const Case &c : cases) {
    // A range that does not fit is refused whole: location 4 with length 3 must not be shortened
    // to "ef".
    CFStringRef sub = CFStringCreateWithSubstring(kCFAllocatorDefault, s, CFRangeMake(c.location, c.length));
    EXPECT_EQ(sub != nullptr, c.made) << c.name;
    if (sub) {
      EXPECT_EQ(Units(sub), c.expected) << c.name;
      CFRelease(sub);
    }
  }
  CFRelease(s);
}

// Equal strings must have equal hashes, or hashed collections could not find one by the other. The
// three strings reach the same four units by different routes: UTF-16 units, UTF-8 bytes and an
// append to a mutable string.
TEST_F(StringCreation, EqualContentsAreEqualAndHashAlikeWhetherMutableOrNot) {
  CFStringRef a = MakeU16(u"Caf\u00e9");
  CFStringRef b = cftest::MakeUTF8("Caf\xC3\xA9");
  CFMutableStringRef m = CFStringCreateMutable(kCFAllocatorDefault, 0);
  CFStringAppend(m, a);
  CFStringRef other = MakeU16(u"cafe");
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_TRUE(CFEqual(a, m));
  EXPECT_EQ(CFHash(a), CFHash(b));
  EXPECT_EQ(CFHash(a), CFHash(m));
  EXPECT_FALSE(CFEqual(a, other));
  EXPECT_FALSE(CFEqual(a, kCFNull));
  CFRelease(a);
  CFRelease(b);
  CFRelease(m);
  CFRelease(other);
}

TEST_F(StringCreation, ConstantStringsAreSharedImmortalAndNotCounted) {
  // Taken before the first constant of this test is made, so a constant that was counted as a live
  // object would show up in the later comparison.
  const CFIndex liveBefore = CFTestingLiveObjectCount();
  CFStringRef one = CFSTR("com.quon.print.constant-test");
  // The std::string holds the same text at another address, so equal pointers can only come from
  // comparing the text and not from the compiler merging equal literals.
  std::string sameText = "com.quon.print.constant-test";
  CFStringRef two = __CFStringMakeConstantString(sameText.c_str());
  EXPECT_EQ(one, two) << "one object per distinct text";
  EXPECT_NE(one, CFSTR("com.quon.print.other"));
  EXPECT_EQ(CFTestingLiveObjectCount(), liveBefore);
  CFRetain(one);
  // One retain is followed by three releases, two more than an ordinary object with this single
  // retain would balance. Reading the length afterwards shows that the constant was not destroyed.
  CFRelease(one);
  CFRelease(one);
  CFRelease(one);
  EXPECT_EQ(CFStringGetLength(one), 28) << "still alive after extra releases";
  EXPECT_GT(CFGetRetainCount(one), 1000000);
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, so \x9F and "e" would otherwise form one escape.
  CFStringRef u = CFSTR("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");  // UTF-8 text
  EXPECT_EQ(Units(u), u"Gr\u00fc\u00dfe \xD83D\xDE00");
  CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, one);
  EXPECT_EQ(copy, one);
  CFRelease(copy);
}

TEST_F(StringCreation, ConstantStringsFollowTheTextNotItsAddress) {
  // One buffer is used for both texts. A lookup that remembered only the pointer would return the
  // first string again for the second text.
  char buffer[32];
  strcpy(buffer, "first-text");
  CFStringRef first = __CFStringMakeConstantString(buffer);
  EXPECT_EQ(__CFStringMakeConstantString(buffer), first);
  strcpy(buffer, "second-text");  // the same address, other text
  CFStringRef second = __CFStringMakeConstantString(buffer);
  EXPECT_NE(second, first);
  EXPECT_EQ(Units(second), u"second-text");
  EXPECT_EQ(Units(first), u"first-text");
}

TEST_F(StringCreation, ConstantStringsAreInternedOncePerTextAcrossThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized. Thread t writes only slots t * 50 to t * 50
  // + 49, for example slot 107 for thread 2 and text 7, so the vector needs no lock.
  std::vector<CFStringRef> seen(16 * 50);
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([t, &seen] {
      for (int i = 0; i < 50; ++i) {
        // The text is a temporary that ends with each iteration, while the constant made from it
        // is still compared after all threads are done.
        std::string text = "interned-" + std::to_string(i);
        seen[t * 50 + i] = __CFStringMakeConstantString(text.c_str());
      }
    });
  }
  // Joining makes every thread's writes to the vector visible here, so the comparison must come
  // after it.
  for (auto &th : threads) th.join();
  for (int i = 0; i < 50; ++i) {
    // Collects the 16 pointers obtained for one text. Equal pointers collapse in the set, so a
    // size of 1 means that no thread got an object of its own.
    std::set<CFStringRef> distinct;
    for (int t = 0; t < 16; ++t) distinct.insert(seen[t * 50 + i]);
    EXPECT_EQ(distinct.size(), 1u) << "text " << i;
  }
}

TEST_F(StringCreation, NoCopyVariantsTakeOverABufferOrLeaveIt) {
  // The array is on the stack and must not be freed, hence kCFAllocatorNull as the deallocator. It
  // also has to outlive the string, which may refer to it.
  UniChar fixed[] = {'h', 'i'};
  CFStringRef kept = CFStringCreateWithCharactersNoCopy(kCFAllocatorDefault, fixed, 2, kCFAllocatorNull);
  EXPECT_EQ(Units(kept), u"hi");
  CFRelease(kept);
  // Four bytes hold the three letters and the NUL that ends a C string. Once the buffer is handed
  // over the test must not free it, since the string's release does.
  char *owned = static_cast<char *>(malloc(4));
  memcpy(owned, "abc", 4);
  CFStringRef taken = CFStringCreateWithCStringNoCopy(kCFAllocatorDefault, owned, kCFStringEncodingASCII,
                                                      kCFAllocatorDefault);  // frees owned (checked by ASan)
  EXPECT_EQ(Units(taken), u"abc");
  CFRelease(taken);
}

}  // namespace
