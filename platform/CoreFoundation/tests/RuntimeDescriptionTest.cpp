// Contract tests of descriptions: CFCopyDescription, CFCopyTypeIDDescription
// and what CFShow writes to standard error.
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "CoreFoundation/Runtime.h"
#include "StringTestSupport.h"

namespace {

using cftest::MakeU16;
using cftest::Text;

class RuntimeDescription : public cftest::LiveObjectsTest {};

// Everything written to standard error while fn runs.
std::string CaptureStandardError(const std::function<void()> &fn) {
  // A writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/cfshow-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  // The open descriptor keeps the file usable without its name, and the file disappears once the
  // last descriptor to it is closed.
  unlink(path);
  // Text already buffered has to reach the real standard error before the switch, or it would be
  // captured as output of fn.
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  fn();
  // Flushed before the old descriptor returns; otherwise buffered text from fn would miss the file
  // and go to the real standard error.
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  char buffer[256];
  // The descriptor and its duplicate share one file offset, which the writes left at the end, so
  // reading has to start with a rewind.
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

TEST_F(RuntimeDescription, ShowWritesTheTextAndANewline) {
  // The last character lies outside the 16-bit range and takes two UTF-16 units, D83D and DE00.
  // Escaping works unit by unit, so the expected text has two escapes for it and one for the
  // accented letter.
  CFStringRef accented = MakeU16(u"caf\u00e9 \xD83D\xDE00");
  CFStringRef withNewline = MakeU16(u"line\n");
  CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFSTR("/tmp/config.plist"));
  struct Case {
    const char *name;
    CFTypeRef object;
    std::string expected;
  } cases[] = {
      {"constant string", CFSTR("com.quon.print.pde.QV850_V1"), "com.quon.print.pde.QV850_V1\n"},
      {"mutable string", m, "/tmp/config.plist\n"},
      {"non-ascii escaped", accented, "caf\\u00e9 \\ud83d\\ude00\n"},
      {"no second newline", withNewline, "line\n"},
      {"empty string", CFSTR(""), "\n"},
      {"null", nullptr, "(null)\n"},
      {"other object by its description", kCFNull, "<CFNull>\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CaptureStandardError([&] { CFShow(c.object); }), c.expected) << c.name;
  }
  CFRelease(m);
  CFRelease(withNewline);
  CFRelease(accented);
}

// Lines of every length around what CFShow keeps on its stack, with and
// without characters that are written as six, and from strings that lend
// their characters and mutable ones that do not: the whole line, once.
TEST_F(RuntimeDescription, ShowWritesLongLinesWhole) {
  for (size_t length : {1022u, 1023u, 1024u, 1025u, 5000u}) {
    for (bool accented : {false, true}) {
      std::u16string text(length, u'x');
      // Second from the end, so that the escape falls across the boundary. At length 1022 the
      // letter has index 1020 and its six characters fill positions 1020 to 1025, making 1027
      // characters before the newline.
      if (accented) text[length - 2] = u'\u00e9';
      std::string expected(length, 'x');
      if (accented) expected.replace(length - 2, 1, "\\u00e9");
      expected += "\n";
      CFStringRef s = MakeU16(text.c_str());
      CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, s);
      EXPECT_EQ(CaptureStandardError([&] { CFShow(s); }), expected) << length << (accented ? " accented" : "");
      EXPECT_EQ(CaptureStandardError([&] { CFShow(m); }), expected) << length << " mutable";
      CFRelease(m);
      CFRelease(s);
    }
  }
}

TEST_F(RuntimeDescription, AStringDescribesItselfByItsText) {
  CFStringRef s = MakeU16(u"text");
  CFStringRef d = CFCopyDescription(s);
  EXPECT_TRUE(CFEqual(d, s));
  CFRelease(d);
  CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, s);
  CFStringRef md = CFCopyDescription(m);
  // Changing the string after describing it tells a copy from a retained reference: a description
  // that was m itself would now read "text!".
  CFStringAppend(m, CFSTR("!"));
  EXPECT_EQ(Text(md), "text") << "a mutable string's description is a snapshot";
  CFRelease(md);
  CFRelease(m);
  CFRelease(s);
  // A null object has no description at all, whereas CFShow prints "(null)" for it.
  EXPECT_EQ(CFCopyDescription(nullptr), nullptr);
}

TEST_F(RuntimeDescription, TypeIDDescriptionsNameTheType) {
  struct Case {
    CFTypeID type;
    const char *expected;  // null: no type has the identifier
  } cases[] = {
      {CFStringGetTypeID(), "CFString"}, {CFNullGetTypeID(), "CFNull"}, {cf::kTypeArray, "CFArray"},
      {cf::kTypeDictionary, "CFDictionary"}, {cf::kTypeDate, "CFDate"}, {cf::kTypeNotAType, nullptr},
      {cf::kTypeFirstFree + 120, nullptr}, {100000, nullptr},
  };
  for (const Case &c : cases) {
    CFStringRef d = CFCopyTypeIDDescription(c.type);
    // Rows without a name stop here, because CFRelease must not be given null.
    if (!c.expected) {
      EXPECT_EQ(d, nullptr) << c.type;
      continue;
    }
    ASSERT_NE(d, nullptr) << c.type;
    EXPECT_EQ(Text(d), c.expected);
    CFRelease(d);
  }
}

TEST_F(RuntimeDescription, ModulesRegisterTheNamesOfTheirTypes) {
  // The registration is not undone, so this offset has to stay apart from the 120 that the
  // previous test expects to be nameless. That keeps the two tests independent of their order.
  const CFTypeID type = cf::kTypeFirstFree + 100;
  cf::RegisterTypeName(type, "PMTestTicket");
  CFStringRef d = CFCopyTypeIDDescription(type);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Text(d), "PMTestTicket");
  CFRelease(d);
  cf::RegisterTypeName(cf::kTypeString, "NotAString");  // fixed names cannot be replaced
  d = CFCopyTypeIDDescription(cf::kTypeString);
  EXPECT_EQ(Text(d), "CFString");
  CFRelease(d);
}

// The collections' descriptions byte for byte, the pointers as "%p" prints
// them, and CFShow of one (a non-ASCII value escaped).
TEST_F(RuntimeDescription, CollectionsDescribeTheirEntriesInOrder) {
  CFStringRef accented = MakeU16(u"caf\u00e9");
  const void *values[] = {CFSTR("NAME"), accented};
  CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, values, 2, &kCFTypeArrayCallBacks);
  const void *keys[] = {CFSTR("IT")};
  // Shares the values array but has a count of 1, so only the pair IT and NAME goes in and the
  // accented string is left out.
  CFDictionaryRef dict = CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks);
  char head[128];
  // Built at run time because the array's address is known only now, and because the text "%p"
  // gives for a null pointer depends on the C library.
  std::snprintf(head, sizeof head, "<CFArray %p [%p]>{type = immutable, count = 2, values = (\n",
                static_cast<const void *>(array), static_cast<const void *>(kCFAllocatorDefault));
  // Copied out because the buffer is reused for the dictionary below, while this prefix is needed
  // for two checks.
  const std::string arrayHead = head;
  CFStringRef d = CFCopyDescription(array);
  EXPECT_EQ(Text(d), arrayHead + "\t0 : NAME\n\t1 : caf\u00e9\n)}");
  CFRelease(d);
  // The description keeps the accented letter as it is; the escape appears only when CFShow writes
  // it. The text ends in ")}", so CFShow adds the newline.
  EXPECT_EQ(CaptureStandardError([&] { CFShow(array); }), arrayHead + "\t0 : NAME\n\t1 : caf\\u00e9\n)}\n");
  std::snprintf(head, sizeof head, "<CFDictionary %p [%p]>{type = immutable, count = 1, entries =>\n",
                static_cast<const void *>(dict), static_cast<const void *>(kCFAllocatorDefault));
  d = CFCopyDescription(dict);
  EXPECT_EQ(Text(d), std::string(head) + "\t0 : IT = NAME\n}");
  CFRelease(d);
  CFRelease(dict);
  CFRelease(array);
  CFRelease(accented);
}

}  // namespace
