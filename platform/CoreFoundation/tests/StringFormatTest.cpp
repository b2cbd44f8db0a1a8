// Contract tests of formatted strings: the printf conversions with flags,
// width and precision, %@ with CF objects and null, and appending formats.
#include <CoreFoundation/CFString.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "CoreFoundation/Runtime.h"
#include "StringTestSupport.h"

namespace {

using cftest::MakeU16;
using cftest::Units;
using cftest::Text;

// Formats strings and compares the results with literal expectations, as UTF-8 bytes through Text
// or, where surrogates matter, as UTF-16 units through Units. The large table and the object test
// go through Format, which passes its variable arguments on as a va_list; other tests call the
// create and append functions directly. The append tests also hand the changing string back in as
// format or argument, so they depend on when it is read. Strings obtained from a create or copy
// call belong to the test and are released by it.
class StringFormat : public cftest::LiveObjectsTest {};

// The caller owns the result and must release it. Nothing checks the arguments against the format,
// so each must already have the type its conversion reads: this is why the callers write LONG_MIN
// for %ld, -1LL for %lld and a cast null pointer for %s.
CFStringRef Format(CFStringRef format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CFStringRef s = CFStringCreateWithFormatAndArguments(kCFAllocatorDefault, nullptr, format, arguments);
  va_end(arguments);
  return s;
}

// Some expected values are arithmetic: %hd keeps the low 16 bits, so 70000 - 65536 gives 4464, and
// %hhd the low 8, so 300 - 256 gives 44. Exact halves round to the even digit: 2.25 with one
// decimal gives 2.2, while 9.5 with none gives 10. A sign counts towards the width, so -42 under
// %05d is -0042, and a negative * width aligns left. Text that is no valid conversion, such as %y
// or a final percent sign, is copied through unchanged.
TEST_F(StringFormat, Conversions) {
  CFStringRef name = CFSTR("com.quon.print.KivExternalParams");
  // Four units but five UTF-8 bytes. The %10@ row expects six spaces before it, 10 - 4, so the
  // width counts units and not bytes.
  CFStringRef accented = MakeU16(u"caf\u00e9");
  CFMutableStringRef mutableText = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFSTR("grow"));
  // The closing zero is needed: %S is given no length and reads up to it. The unit 0x263A comes
  // out as three bytes in the expected UTF-8.
  const UniChar wide[] = {'w', 0x263A, 0};
  struct Case {
    const char *name;
    // A callable and not a stored argument list, because the number and types of the arguments
    // differ from row to row. It runs only when the loop reaches its row, and the string it
    // returns is owned by the loop.
    std::function<CFStringRef()> make;
    std::string expected;
  } cases[] = {
      {"%d", [] { return Format(CFSTR("%d"), -42); }, "-42"},
      {"%i", [] { return Format(CFSTR("%i"), 7); }, "7"},
      {"%5d", [] { return Format(CFSTR("[%5d]"), 42); }, "[   42]"},
      {"%-5d", [] { return Format(CFSTR("[%-5d]"), 42); }, "[42   ]"},
      {"%05d", [] { return Format(CFSTR("%05d"), -42); }, "-0042"},
      {"%+d", [] { return Format(CFSTR("%+d"), 5); }, "+5"},
      {"% d", [] { return Format(CFSTR("% d"), 5); }, " 5"},
      {"%u of -1", [] { return Format(CFSTR("%u"), -1); }, "4294967295"},
      {"%x", [] { return Format(CFSTR("%x"), 255); }, "ff"},
      {"%X", [] { return Format(CFSTR("%X"), 0xFFFFFF); }, "FFFFFF"},
      {"%#x", [] { return Format(CFSTR("%#x"), 255); }, "0xff"},
      {"%08X", [] { return Format(CFSTR("%08X"), 0xBEEF); }, "0000BEEF"},
      {"%o", [] { return Format(CFSTR("%o"), 8); }, "10"},
      {"%ld", [] { return Format(CFSTR("%ld"), LONG_MIN); }, "-9223372036854775808"},
      {"%lu", [] { return Format(CFSTR("%lu"), ULONG_MAX); }, "18446744073709551615"},
      {"%lld", [] { return Format(CFSTR("%lld"), -1LL); }, "-1"},
      {"%qd", [] { return Format(CFSTR("%qd"), 1LL << 40); }, "1099511627776"},
      {"%lx", [] { return Format(CFSTR("%lx"), 0x123456789AUL); }, "123456789a"},
      {"%hd", [] { return Format(CFSTR("%hd"), 70000); }, "4464"},
      {"%hhd", [] { return Format(CFSTR("%hhd"), 300); }, "44"},
      {"%zu", [] { return Format(CFSTR("%zu"), sizeof(int)); }, "4"},
      {"%*d", [] { return Format(CFSTR("[%*d]"), 4, 7); }, "[   7]"},
      {"%*d negative width", [] { return Format(CFSTR("[%*d]"), -4, 7); }, "[7   ]"},
      {"%s", [] { return Format(CFSTR("%s"), "abc"); }, "abc"},
      {"%s utf8", [] { return Format(CFSTR("%s!"), "\xC3\xA9"); }, "\xC3\xA9!"},
      {"%s null", [] { return Format(CFSTR("%s"), static_cast<const char *>(nullptr)); }, "(null)"},
      {"%6s", [] { return Format(CFSTR("[%6s]"), "ab"); }, "[    ab]"},
      {"%-6s", [] { return Format(CFSTR("[%-6s]"), "ab"); }, "[ab    ]"},
      {"%.2s", [] { return Format(CFSTR("%.2s"), "abcdef"); }, "ab"},
      {"%c", [] { return Format(CFSTR("%c%c"), 'O', 'K'); }, "OK"},
      {"%C", [] { return Format(CFSTR("%C"), 0x263A); }, "\xE2\x98\xBA"},
      {"%S", [&] { return Format(CFSTR("%S"), wide); }, "w\xE2\x98\xBA"},
      {"%f", [] { return Format(CFSTR("%f"), 1.5); }, "1.500000"},
      {"%f of a negative", [] { return Format(CFSTR("%f"), -0.25); }, "-0.250000"},
      {"%.0f rounds", [] { return Format(CFSTR("%.0f"), 3.7); }, "4"},
      {"%.0f of 25.4", [] { return Format(CFSTR("%.0f"), 25.4); }, "25"},
      {"%.2f", [] { return Format(CFSTR("%.2f"), 2.345678); }, "2.35"},
      {"%8.3f", [] { return Format(CFSTR("[%8.3f]"), 3.14159); }, "[   3.142]"},
      {"%.*f", [] { return Format(CFSTR("%.*f"), 1, 2.25); }, "2.2"},
      {"%e", [] { return Format(CFSTR("%e"), 12345.0); }, "1.234500e+04"},
      {"%g", [] { return Format(CFSTR("%g"), 0.0001); }, "0.0001"},
      {"%p", [] { return Format(CFSTR("%p"), reinterpret_cast<void *>(0x1f)); }, "0x1f"},
      {"%p of null", [] { return Format(CFSTR("%p"), static_cast<void *>(nullptr)); }, "0x0"},
      {"%%", [] { return Format(CFSTR("100%% sure")); }, "100% sure"},
      {"%@ string", [&] { return Format(CFSTR("<%@>"), name); }, "<com.quon.print.KivExternalParams>"},
      {"%@ non-ascii", [&] { return Format(CFSTR("%@"), accented); }, "caf\xC3\xA9"},
      {"%@ mutable", [&] { return Format(CFSTR("%@!"), mutableText); }, "grow!"},
      {"%@ null", [] { return Format(CFSTR("[%@]"), static_cast<CFTypeRef>(nullptr)); }, "[(null)]"},
      {"%@ other object", [] { return Format(CFSTR("%@"), kCFNull); }, "<CFNull>"},
      {"%10@", [&] { return Format(CFSTR("[%10@]"), accented); }, "[      caf\xC3\xA9]"},
      {"%@_%d", [&] { return Format(CFSTR("%@_%d"), name, 3); }, "com.quon.print.KivExternalParams_3"},
      {"%@%@", [&] { return Format(CFSTR("%@%@"), name, CFSTR("BlockCount")); },
       "com.quon.print.KivExternalParamsBlockCount"},
      {"feature rectangle",
       [&] {
         // Without a precision %f prints six decimals. The four numbers are exact in binary, so no
         // rounding enters the expected text.
         return Format(CFSTR("Feature \"%@\" has value: top=%f left=%f bottom=%f right=%f"), CFSTR("Margins"), 1.0,
                       2.5, -3.0, 0.125);
       },
       "Feature \"Margins\" has value: top=1.000000 left=2.500000 bottom=-3.000000 right=0.125000"},
      {"param line",
       [] {
         // Without positions each %@ takes the next argument, so the tag name has to be passed
         // twice, first and last, to fill six conversions.
         return Format(CFSTR("<%@ %@=\"%@\" IT=\"%@\">%@</%@>\n"), CFSTR("PARAM"), CFSTR("NAME"), CFSTR("Copies"),
                       CFSTR("INT"), CFSTR("2"), CFSTR("PARAM"));
       },
       "<PARAM NAME=\"Copies\" IT=\"INT\">2</PARAM>\n"},
      {"mixed", [] { return Format(CFSTR("%s (%d) %X %.0f"), "n", -7, 171, 9.5); }, "n (-7) AB 10"},
      {"non-ascii format text", [] { return Format(CFSTR("\xC3\xA9%d\xF0\x9F\x98\x80"), 1); },
       "\xC3\xA9" "1\xF0\x9F\x98\x80"},
      {"positions reorder", [] { return Format(CFSTR("%2$@ %1$d"), 5, CFSTR("x")); }, "x 5"},
      {"position used twice", [] { return Format(CFSTR("%1$@-%1$@"), CFSTR("a")); }, "a-a"},
      {"positions of mixed kinds", [] { return Format(CFSTR("%3$s|%2$.1f|%1$ld"), 9L, 0.25, "s"); }, "s|0.2|9"},
      {"width by position", [] { return Format(CFSTR("[%1$*2$d]"), 7, 4); }, "[   7]"},
      {"position beyond the limit stays as text", [] { return Format(CFSTR("%65$d|%1$d"), 3); }, "%65$d|3"},
      {"unknown conversion stays", [] { return Format(CFSTR("a%yb")); }, "a%yb"},
      {"lone percent at end stays", [] { return Format(CFSTR("50%")); }, "50%"},
      {"%n writes nothing", [] {
         // A known starting value makes a store visible: the standard %n would put 2 here, the
         // number of characters written before it.
         int sink = 12345;
         CFStringRef s = Format(CFSTR("ab%ncd"), &sink);
         // A changed sink must fail the row, though the row can only return a string. So the good
         // result is released and replaced by a text that cannot equal "abcd", and the loop's
         // comparison reports it.
         return sink == 12345 ? s : (CFRelease(s), Format(CFSTR("%%n wrote")));
       }, "abcd"},
  };
  for (const Case &c : cases) {
    CFStringRef s = c.make();
    // Ends the test on null, before Text and CFRelease are given it. The comparison after it does
    // not end the test, so a wrong text is still released and the later rows still run.
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(Text(s), c.expected) << c.name;
    CFRelease(s);
  }
  // Released only after the loop, because the rows' lambdas capture these two by reference and use
  // them when called.
  CFRelease(mutableText);
  CFRelease(accented);
}

// An object whose formatting description differs from its description.
class Labelled final : public cf::Object {
 public:
  Labelled() : Object(cf::kTypeFirstFree + 101) {}
  const char *typeName() const override { return "Labelled"; }
  // Returns a new reference, as does the method below, so whoever asks must release it. The two
  // texts differ to show which method was called.
  CFStringRef copyDescription() const override { return CFStringCreateCopy(nullptr, CFSTR("<Labelled debug>")); }
  CFStringRef copyFormattingDescription() const override { return CFStringCreateCopy(nullptr, CFSTR("label")); }
};

TEST_F(StringFormat, ObjectsFormatByTheirFormattingDescription) {
  // The cast to the base comes first because CFTypeRef is an untyped pointer: the address stored
  // in it has to be that of the cf::Object part.
  CFTypeRef object = static_cast<cf::Object *>(new Labelled);
  CFStringRef s = Format(CFSTR("[%@]"), object);
  EXPECT_EQ(Text(s), "[label]");
  CFStringRef d = CFCopyDescription(object);
  EXPECT_EQ(Text(d), "<Labelled debug>");
  CFRelease(d);
  CFRelease(s);
  // Given back with CFRelease and not delete, although it came from new: the object is reference
  // counted.
  CFRelease(object);
}

TEST_F(StringFormat, SurrogatePairsInArgumentsSurvive) {
  CFStringRef pair = MakeU16(u"\xD83D\xDE00");
  // The same character arrives by two routes, as two UTF-16 units through %@ and as four UTF-8
  // bytes through %s, and both must end as D83D DE00.
  CFStringRef s = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("[%@|%s]"), pair, "\xF0\x9F\x98\x80");
  // Compared by units, so that the order and number of the surrogates are checked directly and not
  // through a conversion to UTF-8.
  EXPECT_EQ(Units(s), u"[\xD83D\xDE00|\xD83D\xDE00]");
  CFRelease(s);
  CFRelease(pair);
}

TEST_F(StringFormat, AppendFormatAddsToTheEnd) {
  CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFSTR("\t\t"));
  CFStringAppendFormat(m, nullptr, CFSTR("<%@ %@=\"%@\">\n"), CFSTR("GROUP"), CFSTR("NAME"), CFSTR("BODY"));
  CFStringAppendFormat(m, nullptr, CFSTR("%d"), 5);
  EXPECT_EQ(Text(m), "\t\t<GROUP NAME=\"BODY\">\n5");
  // The format may be the string appended to.
  CFStringAppendFormat(m, nullptr, m);
  // The string holds no percent sign, so used as its own format it yields itself and the text
  // doubles. That works only if the format is read as it stood before the append.
  EXPECT_EQ(Text(m), "\t\t<GROUP NAME=\"BODY\">\n5\t\t<GROUP NAME=\"BODY\">\n5");
  CFRelease(m);
}

TEST_F(StringFormat, AppendFormatReadsTheStringAsItWasBefore) {
  // The string itself as an argument, twice, after text of the format.
  CFMutableStringRef m = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFSTR("ab"));
  // Both arguments must read as "ab". If output went straight into the string, the first %@ would
  // already see "ab-", with the dash of the format in it.
  CFStringAppendFormat(m, nullptr, CFSTR("-%@+%@"), m, m);
  EXPECT_EQ(Text(m), "ab-ab+ab");
  // An object whose description holds it.
  CFMutableStringRef held = CFStringCreateMutableCopy(kCFAllocatorDefault, 0, CFSTR("in"));
  // The array refers to this very string and holds no copy, so its description changes when the
  // string does.
  const void *values[] = {held};
  CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks);
  // Taken before the append, while the string is still "in". Taken afterwards it would contain the
  // appended text, and the expectation would be wrong.
  CFStringRef description = CFCopyDescription(array);
  std::string expected = "in" + Text(description);
  CFStringAppendFormat(held, nullptr, CFSTR("%@"), array);
  EXPECT_EQ(Text(held), expected);
  CFRelease(description);
  CFRelease(array);
  CFRelease(held);
  CFRelease(m);
}

TEST_F(StringFormat, LongOutputIsComplete) {
  // With the two brackets the result has 5002 characters, so output cut off at a smaller buffer
  // would show in the comparison.
  std::string big(5000, 'q');
  CFStringRef s = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("<%s>"), big.c_str());
  EXPECT_EQ(Text(s), "<" + big + ">");
  CFRelease(s);
}

// A null format gives null and not an empty string, so there is nothing to release.
TEST_F(StringFormat, NullFormatGivesNull) {
  EXPECT_EQ(CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, nullptr), nullptr);
}

}  // namespace
