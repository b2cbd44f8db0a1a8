// Contract tests of CFLocale and CFNumberFormatter against real glibc locale
// data: en_US and de_DE are compiled with localedef into a private directory
// that LOCPATH points to.
#include <CoreFoundation/CFLocale.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFNumberFormatter.h>
#include <CoreFoundation/CFString.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "testing/LiveObjects.h"
#include "support/CFText.h"

// glibc's newlocale never frees the search path it builds from LOCPATH; the
// sanitizer build must not count that as a leak of ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

const char *const kNull = chroma_test::kNoText;
// SetUp saves these variables, Environment clears them and TearDown puts them back. A test that
// sets a variable outside this list would leave it set for the tests that follow, so a new name
// has to be added here first.
const char *const kVariables[] = {"LC_ALL", "LC_MEASUREMENT", "LC_NUMERIC", "LANG", "LOCPATH"};

// Filled once by SetUpTestSuite, then read by every call of Environment as the value of LOCPATH
// and by TearDownTestSuite to remove the directory.
std::string gLocaleDir;

using chroma_test::Text;

// The caller owns the returned string and must release it; a forgotten release shows up in the
// object count that TearDown compares.
CFStringRef Str(const char *s) { return CFStringCreateWithCString(kCFAllocatorDefault, s, kCFStringEncodingUTF8); }

// The compiled locales are shared by the whole suite, while the environment and the object count
// belong to each test. SetUp saves the variables before clearing them, and TearDown checks the
// count before it restores them.
class LocaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/cf-locale-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    gLocaleDir = dir;
    for (const char *name : {"en_US", "de_DE"}) {
      // The output path contains a slash, which makes localedef write a directory of its own
      // instead of adding to the system's locale archive. The directory is named en_US.UTF-8 or
      // de_DE.UTF-8, the name that glibc looks for below LOCPATH.
      std::string command = "localedef -i " + std::string(name) + " -f UTF-8 " + gLocaleDir + "/" + name +
                            ".UTF-8 >/dev/null 2>&1";
      // Output is discarded by the command, so the message names the locale and the package that
      // is probably missing.
      ASSERT_EQ(0, std::system(command.c_str())) << "localedef failed for " << name << " (package locales)";
    }
  }
  static void TearDownTestSuite() {
    std::string command = "rm -rf " + gLocaleDir;
    EXPECT_EQ(0, std::system(command.c_str()));
  }

  void SetUp() override {
    for (const char *v : kVariables) {
      // getenv returns null for an unset variable but an empty string for one set to nothing. The
      // second kind is stored, so TearDown can tell the two apart. The map holds a copy, because
      // the pointer may not survive the later setenv calls.
      const char *value = getenv(v);
      if (value) saved_[v] = value;
    }
    // This must follow the saving loop, since it clears what the loop reads. Each test then starts
    // with just LOCPATH set, whatever language the machine uses.
    Environment({});
    before_ = CFTestingLiveObjectCount();
  }
  void TearDown() override {
    // EXPECT and not ASSERT: after a leak the function must go on, or the variables below would
    // stay changed for the next test.
    EXPECT_EQ(before_, CFTestingLiveObjectCount()) << "objects leaked";
    for (const char *v : kVariables) {
      // A name missing from the map was unset before the test and is unset again, which differs
      // from setting it to an empty string.
      auto it = saved_.find(v);
      if (it == saved_.end())
        unsetenv(v);
      else
        setenv(v, it->second.c_str(), 1);
    }
  }

  // Sets exactly the given variables (and LOCPATH), clearing the others.
  static void Environment(std::map<std::string, std::string> values) {
    // Clearing comes first so that nothing is left from the case before. An LC_ALL of de_DE that
    // stayed behind would win over the LANG of the next case.
    for (const char *v : kVariables) unsetenv(v);
    // LOCPATH is in the list just cleared, so it is set again here; without it glibc would not
    // find the private locales.
    setenv("LOCPATH", gLocaleDir.c_str(), 1);
    for (const auto &kv : values) setenv(kv.first.c_str(), kv.second.c_str(), 1);
  }

  // Values from before the test, by variable name; a variable that was unset has no entry.
  std::map<std::string, std::string> saved_;
  CFIndex before_ = 0;
};

TEST_F(LocaleTest, CurrentLocaleFollowsTheEnvironment) {
  struct Case {
    const char *name;
    std::map<std::string, std::string> env;
    // Expected results. The three can come from different variables: LANG en_US with LC_NUMERIC
    // de_DE gives the identifier en_US, the measurement system U.S. and the decimal separator ",".
    const char *identifier, *measurement, *decimal;
  };
  // The rows fix the precedence: a non-empty LC_ALL, then the variable of the category, then LANG.
  // For xx_US and zz_FR no locale data was compiled, so the identifier is taken from the name, the
  // measurement system from the country part and the separator is a plain ".".
  const Case cases[] = {
      {"German by LANG", {{"LANG", "de_DE.UTF-8"}}, "de_DE", "Metric", ","},
      {"US by LANG", {{"LANG", "en_US.UTF-8"}}, "en_US", "U.S.", "."},
      {"LC_ALL wins over LANG", {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}, "de_DE", "Metric", ","},
      {"LC_ALL wins over LC_MEASUREMENT",
       {{"LC_MEASUREMENT", "de_DE.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}},
       "en_US",
       "U.S.",
       "."},
      {"LC_MEASUREMENT metric in a US locale",
       {{"LANG", "en_US.UTF-8"}, {"LC_MEASUREMENT", "de_DE.UTF-8"}},
       "en_US",
       "Metric",
       "."},
      {"LC_MEASUREMENT US in a German locale",
       {{"LANG", "de_DE.UTF-8"}, {"LC_MEASUREMENT", "en_US.UTF-8"}},
       "de_DE",
       "U.S.",
       ","},
      {"LC_NUMERIC gives the separators", {{"LANG", "en_US.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}}, "en_US", "U.S.",
       ","},
      {"empty LC_ALL is not set", {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, "en_US", "U.S.", "."},
      {"C.UTF-8", {{"LC_ALL", "C.UTF-8"}}, "en_US_POSIX", "Metric", "."},
      {"nothing set", {}, "en_US_POSIX", "Metric", "."},
      {"unknown locale of the US falls back to the country", {{"LANG", "xx_US.UTF-8"}}, "xx_US", "U.S.", "."},
      {"unknown locale of France falls back to the country", {{"LANG", "zz_FR.UTF-8"}}, "zz_FR", "Metric", "."},
  };
  for (const Case &c : cases) {
    // The environment changes before each copy of the current locale. A locale cached from the
    // first row would still say de_DE in the second and fail there.
    Environment(c.env);
    CFLocaleRef locale = CFLocaleCopyCurrent();
    ASSERT_NE(nullptr, locale) << c.name;
    EXPECT_EQ(CFLocaleGetTypeID(), CFGetTypeID(locale));
    EXPECT_EQ(c.identifier, Text(CFLocaleGetIdentifier(locale))) << c.name;
    // The identifier is reachable by its own getter and by key, and both have to agree.
    EXPECT_EQ(c.identifier, Text(CFLocaleGetValue(locale, kCFLocaleIdentifier))) << c.name;
    EXPECT_EQ(c.measurement, Text(CFLocaleGetValue(locale, kCFLocaleMeasurementSystem))) << c.name;
    CFTypeRef metric = CFLocaleGetValue(locale, kCFLocaleUsesMetricSystem);
    // The expected boolean is derived from the measurement column, so the two keys cannot
    // contradict each other: "Metric" needs kCFBooleanTrue, "U.S." needs kCFBooleanFalse. The
    // std::string makes this a comparison of text, where two char pointers would compare
    // addresses. The booleans are single objects, so comparing pointers is enough.
    EXPECT_EQ(std::string(c.measurement) == "Metric" ? kCFBooleanTrue : kCFBooleanFalse, metric) << c.name;
    EXPECT_EQ(c.decimal, Text(CFLocaleGetValue(locale, kCFLocaleDecimalSeparator))) << c.name;
    // Values from the Get functions are borrowed from the locale, so the locale is the one object
    // to release here.
    CFRelease(locale);
  }
}

TEST_F(LocaleTest, KeysAreComparedByContent) {
  Environment({{"LANG", "de_DE.UTF-8"}});
  CFLocaleRef locale = CFLocaleCopyCurrent();
  // A string built at run time with the text of the constant. A lookup that compared addresses
  // would not find it.
  CFStringRef key = Str("kCFLocaleMeasurementSystemKey");
  EXPECT_TRUE(CFEqual(key, kCFLocaleMeasurementSystem));
  EXPECT_TRUE(CFEqual(CFLocaleGetValue(locale, key), CFSTR("Metric")));
  // The identifier de_DE is split at the underscore into language "de" and country "DE".
  EXPECT_EQ("de", Text(CFLocaleGetValue(locale, kCFLocaleLanguageCode)));
  EXPECT_EQ("DE", Text(CFLocaleGetValue(locale, kCFLocaleCountryCode)));
  EXPECT_EQ(".", Text(CFLocaleGetValue(locale, kCFLocaleGroupingSeparator)));
  // An unknown key and a null key both give null, so a caller can tell a missing value without
  // checking the key first.
  EXPECT_EQ(nullptr, CFLocaleGetValue(locale, CFSTR("no such key")));
  EXPECT_EQ(nullptr, CFLocaleGetValue(locale, nullptr));
  CFRelease(key);
  CFRelease(locale);
}

TEST_F(LocaleTest, LocalesByIdentifier) {
  struct Case {
    const char *identifier, *expectedIdentifier, *measurement, *decimal, *grouping;
  };
  // The environment holds just LOCPATH here, so every value has to come from the identifier. The
  // last row shows that an encoding suffix is dropped: de_DE.UTF-8 becomes de_DE.
  const Case cases[] = {
      {"de_DE", "de_DE", "Metric", ",", "."},
      {"en_US", "en_US", "U.S.", ".", ","},
      {"en_US_POSIX", "en_US_POSIX", "Metric", ".", ","},
      {"de_DE.UTF-8", "de_DE", "Metric", ",", "."},
  };
  for (const Case &c : cases) {
    CFStringRef id = Str(c.identifier);
    CFLocaleRef locale = CFLocaleCreate(kCFAllocatorDefault, id);
    // The string is released before the locale is used, so the checks below also prove that the
    // locale does not depend on the caller's reference.
    CFRelease(id);
    ASSERT_NE(nullptr, locale) << c.identifier;
    EXPECT_EQ(c.expectedIdentifier, Text(CFLocaleGetIdentifier(locale))) << c.identifier;
    EXPECT_EQ(c.measurement, Text(CFLocaleGetValue(locale, kCFLocaleMeasurementSystem))) << c.identifier;
    EXPECT_EQ(c.decimal, Text(CFLocaleGetValue(locale, kCFLocaleDecimalSeparator))) << c.identifier;
    EXPECT_EQ(c.grouping, Text(CFLocaleGetValue(locale, kCFLocaleGroupingSeparator))) << c.identifier;
    CFRelease(locale);
  }
}

// The caller owns the result. It is not checked for null here, and a formatter takes a null locale
// as the root locale, so a failed creation would show as root separators and not as a missing
// formatter.
CFLocaleRef LocaleFor(const char *identifier) {
  CFStringRef id = Str(identifier);
  CFLocaleRef locale = CFLocaleCreate(kCFAllocatorDefault, id);
  CFRelease(id);
  return locale;
}

TEST_F(LocaleTest, DecimalFormatterParsesIntegers) {
  // Both markers are negative, so they cannot collide with a real start position in the text.
  const CFIndex kWhole = -1;  // the whole text as the range
  // Passes a null range pointer, which changes the rule: "2.5" read as an integer gives 2 with a
  // range, but fails without one.
  const CFIndex kNoRange = -2;
  struct Case {
    const char *name, *locale, *text;
    // The length counts just when the location is a real position, as in 2, 2 for the "42" inside
    // "ab42cd".
    CFIndex location, length;  // kWhole / kNoRange in location
    bool integersOnly;
    bool parses;
    // Compared as a double. For the largest integer, both the literal and the converted number
    // round to 2^63, so that row relies on the type and the used length as well to tell a correct
    // read.
    double value;
    // Characters consumed, expected in range.length after the call. German "1,5" read as an
    // integer stops at the comma and uses 1; read as a decimal it uses all 3. Rows that fail to
    // parse carry 0, which is not checked.
    CFIndex used;
  };
  const Case cases[] = {
      {"one digit", "en_US", "2", kWhole, 0, true, true, 2, 1},
      {"tenths of a millimetre", "en_US", "2970", kWhole, 0, true, true, 2970, 4},
      {"negative", "en_US", "-5", kWhole, 0, true, true, -5, 2},
      {"plus sign", "en_US", "+7", kWhole, 0, true, true, 7, 2},
      {"US grouping", "en_US", "1,234", kWhole, 0, true, true, 1234, 5},
      {"German grouping", "de_DE", "1.234", kWhole, 0, true, true, 1234, 5},
      {"German decimal stops an integer", "de_DE", "1,5", kWhole, 0, true, true, 1, 1},
      {"German decimal", "de_DE", "1,5", kWhole, 0, false, true, 1.5, 3},
      {"US decimal stops an integer", "en_US", "2.5", kWhole, 0, true, true, 2, 1},
      {"without a range the whole text must parse", "en_US", "2.5", kNoRange, 0, true, false, 0, 0},
      {"without a range, a whole number", "en_US", "42", kNoRange, 0, true, true, 42, 2},
      {"US decimal", "en_US", "2.5", kWhole, 0, false, true, 2.5, 3},
      {"fraction only", "en_US", ".5", kWhole, 0, false, true, 0.5, 2},
      {"trailing text with a range", "en_US", "12abc", kWhole, 0, true, true, 12, 2},
      {"range inside the text", "en_US", "ab42cd", 2, 2, true, true, 42, 2},
      {"letters", "en_US", "abc", kWhole, 0, true, false, 0, 0},
      {"yes is not a number", "en_US", "yes", kWhole, 0, true, false, 0, 0},
      {"empty", "en_US", "", kWhole, 0, true, false, 0, 0},
      {"sign only", "en_US", "-", kWhole, 0, true, false, 0, 0},
      {"leading blank", "en_US", " 2", kWhole, 0, true, false, 0, 0},
      {"double separator", "en_US", "1,,2", kWhole, 0, true, true, 1, 1},
      {"separator first", "en_US", ",5", kWhole, 0, true, false, 0, 0},
      {"largest integer", "en_US", "9223372036854775807", kWhole, 0, true, true, 9223372036854775807.0, 19},
      {"too large", "en_US", "9223372036854775808", kWhole, 0, true, false, 0, 0},
  };
  for (const Case &c : cases) {
    CFLocaleRef locale = LocaleFor(c.locale);
    CFNumberFormatterRef f = CFNumberFormatterCreate(kCFAllocatorDefault, locale, kCFNumberFormatterDecimalStyle);
    ASSERT_NE(nullptr, f) << c.name;
    CFStringRef text = Str(c.text);
    // kWhole is resolved here because the length is known once the string exists. For kNoRange the
    // range built here is not handed over.
    CFRange range = c.location == kWhole ? CFRangeMake(0, CFStringGetLength(text)) : CFRangeMake(c.location, c.length);
    // The range goes in as the part to read and comes back with its length cut to the part that
    // was read.
    CFNumberRef n = CFNumberFormatterCreateNumberFromString(kCFAllocatorDefault, f, text,
                                                            c.location == kNoRange ? nullptr : &range,
                                                            c.integersOnly ? kCFNumberFormatterParseIntegersOnly : 0);
    // A wrong outcome is recorded without leaving the loop body, so the objects of this row are
    // still released.
    EXPECT_EQ(c.parses, n != nullptr) << c.name;
    if (n) {
      // The option decides the type of the number: integers only gives a 64-bit integer, otherwise
      // even a short fraction such as .5 is a 64-bit float.
      EXPECT_EQ(c.integersOnly ? kCFNumberSInt64Type : kCFNumberFloat64Type, CFNumberGetType(n)) << c.name;
      double v = 0;
      CFNumberGetValue(n, kCFNumberDoubleType, &v);
      EXPECT_EQ(c.value, v) << c.name;
      // Without a range the call has no place to report a length, so there is nothing to compare.
      if (c.location != kNoRange) {
        EXPECT_EQ(c.used, range.length) << c.name;
      }
      CFRelease(n);
    }
    CFRelease(text);
    CFRelease(f);
    CFRelease(locale);
  }
}

TEST_F(LocaleTest, NumberFeatureParsingWithTheCurrentLocale) {
  // As a number feature parses its XML value: current locale, decimal style,
  // the whole text, integers only, then read as a 32-bit integer.
  Environment({{"LANG", "de_DE.UTF-8"}});
  CFLocaleRef locale = CFLocaleCopyCurrent();
  CFNumberFormatterRef f = CFNumberFormatterCreate(kCFAllocatorDefault, locale, kCFNumberFormatterDecimalStyle);
  // A comparison of pointers: the formatter gives back the very locale it was created with.
  EXPECT_EQ(locale, CFNumberFormatterGetLocale(f));
  EXPECT_EQ(kCFNumberFormatterDecimalStyle, CFNumberFormatterGetStyle(f));
  CFStringRef text = Str("2100");
  CFRange range = CFRangeMake(0, CFStringGetLength(text));
  CFNumberRef n = CFNumberFormatterCreateNumberFromString(kCFAllocatorDefault, f, text, &range,
                                                          kCFNumberFormatterParseIntegersOnly);
  ASSERT_NE(nullptr, n);
  int value = 0;
  // CFNumberGetValue returns true when the value fits the requested type without loss; 2100 fits
  // an int although the parser made a 64-bit number.
  EXPECT_TRUE(CFNumberGetValue(n, kCFNumberIntType, &value));
  EXPECT_EQ(2100, value);
  SInt32 direct = 0;
  // The previous call has written its consumed length into the range, so the range is set afresh
  // before it is used again.
  range = CFRangeMake(0, CFStringGetLength(text));
  // The direct route puts the value into a C integer, with no CFNumber to release.
  EXPECT_TRUE(CFNumberFormatterGetValueFromString(f, text, &range, kCFNumberSInt32Type, &direct));
  EXPECT_EQ(2100, direct);
  // The casts give the list one element type; without them the loop could not deduce it from four
  // different reference types.
  for (CFTypeRef cf : {(CFTypeRef)n, (CFTypeRef)text, (CFTypeRef)f, (CFTypeRef)locale}) CFRelease(cf);
}

TEST_F(LocaleTest, FormatterStylesAndLocales) {
  CFLocaleRef us = LocaleFor("en_US");
  // Without a style the comma is no grouping separator, so "1,234" ends after the first digit and
  // yields 1.
  CFNumberFormatterRef plain = CFNumberFormatterCreate(kCFAllocatorDefault, us, kCFNumberFormatterNoStyle);
  CFStringRef text = Str("1,234");
  CFRange range = CFRangeMake(0, 5);
  CFNumberRef n = CFNumberFormatterCreateNumberFromString(kCFAllocatorDefault, plain, text, &range,
                                                          kCFNumberFormatterParseIntegersOnly);
  ASSERT_NE(nullptr, n);
  EXPECT_EQ(1, range.length) << "no grouping without the decimal style";
  CFRelease(n);
  // The spell-out style is refused with null, so there is nothing to release.
  EXPECT_EQ(nullptr, CFNumberFormatterCreate(kCFAllocatorDefault, us, kCFNumberFormatterSpellOutStyle));
  // A null locale is the root locale.
  CFNumberFormatterRef root = CFNumberFormatterCreate(kCFAllocatorDefault, nullptr, kCFNumberFormatterDecimalStyle);
  EXPECT_EQ("en_US_POSIX", Text(CFLocaleGetIdentifier(CFNumberFormatterGetLocale(root))));
  // The plain formatter left the length at 1. Without this reset the root formatter would see just
  // "1" and the value 1234 below could not come out.
  range = CFRangeMake(0, 5);
  n = CFNumberFormatterCreateNumberFromString(kCFAllocatorDefault, root, text, &range,
                                              kCFNumberFormatterParseIntegersOnly);
  SInt64 v = 0;
  ASSERT_NE(nullptr, n);
  CFNumberGetValue(n, kCFNumberSInt64Type, &v);
  EXPECT_EQ(1234, v);
  // The formatter keeps its locale alive.
  CFIndex count = CFGetRetainCount(us);
  // This is the last reference to the formatter, so it is destroyed and gives up its one reference
  // to the locale. The count therefore drops by exactly one; the root formatter uses another
  // locale and does not disturb it.
  CFRelease(plain);
  EXPECT_EQ(count - 1, CFGetRetainCount(us));
  for (CFTypeRef cf : {(CFTypeRef)n, (CFTypeRef)text, (CFTypeRef)root, (CFTypeRef)us}) CFRelease(cf);
}

}  // namespace
