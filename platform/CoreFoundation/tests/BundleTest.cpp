// Contract tests of bundles: info dictionary, resource lookup, localized
// strings tables, lookup by identifier, code loading and the main bundle.
#include <CoreFoundation/CFBundle.h>

#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFPlugIn.h>

#include <gtest/gtest.h>

#include <cctype>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/LiveObjects.h"
#include "support/CFText.h"

namespace {

using chroma_test::Text;

// The URL's path; takes over (releases) the URL.
std::string PathOf(CFURLRef url) {
  // Null becomes "(none)", so a failed lookup can be compared as text in the same tables as a
  // found path. A URL whose path cannot be written into the buffer gives "(bad)", which keeps the
  // two outcomes apart.
  if (!url) return "(none)";
  char path[PATH_MAX];
  bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(path), sizeof path);
  // The path is already copied into the local buffer, so the URL can go before the result is
  // built. Callers may therefore pass the result of a Copy call directly and must not use that URL
  // again.
  CFRelease(url);
  return ok ? path : "(bad)";
}

std::string UTF16LEWithBOM(const std::u16string &text) {
  // The length is given explicitly because these two bytes are raw data, the byte order mark for
  // little endian.
  std::string out("\xFF\xFE", 2);
  for (char16_t c : text) {
    // Low byte first, to agree with the mark: U+20AC is written as AC 20. Code units are written
    // as they come, so a surrogate pair would simply take four bytes.
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// Six top-level keys, a number ReadsTheInfoDictionary checks, so adding a key here means changing
// that test. The factory UUID stands both in the type's array and as a key of the factories
// dictionary; the two must agree for the plug-in tests to get from type to function name. Two
// tests write altered copies of this text over the file.
const char kInfo[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>com.example.bundletest.pde</string>\n"
    "\t<key>CFBundleExecutable</key>\n\t<string>BundleTestPlugIn</string>\n"
    "\t<key>CFBundleDevelopmentRegion</key>\n\t<string>English</string>\n"
    "\t<key>CFPlugInTypes</key>\n\t<dict>\n\t\t<key>BCB3F2A1-5F1E-4E8B-9C2F-6A7C0E1D2F30</key>\n"
    "\t\t<array>\n\t\t\t<string>1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9</string>\n\t\t</array>\n\t</dict>\n"
    "\t<key>CFPlugInFactories</key>\n\t<dict>\n\t\t<key>1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9</key>\n"
    "\t\t<string>BundleTestFactory</string>\n\t</dict>\n"
    "\t<key>PDE_PORT</key>\n\t<integer>4711</integer>\n"
    "</dict>\n</plist>\n";

// Builds a fresh bundle tree on disk for each test, with the locale set to C so that the English
// folder is the one expected unless a test changes LANG. It also compares the count of live
// objects before and after the test body, so a missing CFRelease in a test fails that test.
class Bundles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/cf_bundle.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    char real[PATH_MAX];
    // The tests compare paths as exact strings, so symbolic links are resolved once here.
    // Otherwise a path reported in resolved form, such as one from /proc/self/exe, could differ
    // from dir_.
    ASSERT_NE(::realpath(pattern, real), nullptr);
    dir_ = real;
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "C", 1);
    plugin_ = dir_ + "/PDEs/Chromapane.plugin";
    std::string res = plugin_ + "/Contents/Resources";
    // Parents come before children, since mkdir makes one level at a time. The JA folder is left
    // out on purpose of the tests: MissingOrOddBundles needs it absent and MainBundleRule makes it
    // itself.
    for (const std::string &d : {dir_ + "/PDEs", plugin_, plugin_ + "/Contents", plugin_ + "/Contents/MacOS", res,
                                 res + "/English.lproj", res + "/de.lproj", res + "/sub", res + "/Chromapane.nib"})
      ASSERT_EQ(::mkdir(d.c_str(), 0755), 0) << d;
    put(plugin_ + "/Contents/Info.plist", kInfo);
    // The built plug-in is copied under the name that CFBundleExecutable gives, because the
    // executable is looked up by that name inside Contents/MacOS.
    put(plugin_ + "/Contents/MacOS/BundleTestPlugIn", get(BUNDLE_TEST_PLUGIN_PATH));
    put(res + "/Config.plist", "<plist><dict/></plist>");
    // This table is UTF-16 while the others are plain bytes, so both encodings get parsed. The
    // doubled backslash leaves the U00e9 escape for the strings parser to decode, whereas the euro
    // sign is already a real character in the file. The last entry has a key and no value.
    put(res + "/English.lproj/Localizable.strings",
        UTF16LEWithBOM(u"/* Title of the pane */\n\"Special Features\" = \"Special Features (en)\";\n"
                       u"\"Quote\" = \"say \\\"hi\\\"\\n\"; // a line comment\n"
                       u"\"Accent\" = \"caf\\U00e9 \u20ac\";\n\"Self\";\n"));
    put(res + "/English.lproj/Other.strings", "Key = Value.1;\n");
    // The closing semicolon is left out, which makes the whole table unreadable for the
    // BrokenTableIsNoTable case.
    put(res + "/English.lproj/Broken.strings", "\"a\" = \"b\"\n");
    put(res + "/de.lproj/Localizable.strings", "\"Special Features\" = \"Sonderfunktionen\";\n");
    put(res + "/de.lproj/Only.txt", "nur deutsch");
    put(res + "/sub/Thing.txt", "thing");
    // Taken last, so objects that exist before the test body starts are part of the baseline.
    live_ = CFTestingLiveObjectCount();
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body before its releases, so a mismatch here may only be the
    // result of an earlier failure in the same test.
    EXPECT_EQ(CFTestingLiveObjectCount(), live_);
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  static void put(const std::string &path, const std::string &bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the next call reads them. An existing file is truncated, which the tests that rewrite
    // Info.plist rely on.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string get(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static CFURLRef URLFor(const std::string &path, bool isDirectory = true) {
    return CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(path.data()),
                                                   static_cast<CFIndex>(path.size()), isDirectory);
  }
  // The caller owns the result and must release it. Null comes back when the path is not a folder,
  // and tests use that directly as the expected value.
  static CFBundleRef Open(const std::string &path) {
    CFURLRef url = URLFor(path);
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    return bundle;
  }

  std::string dir_, plugin_;
  // Baseline for the leak check. A test may set it again when a lookup creates an object that
  // stays alive for the rest of the process.
  CFIndex live_ = 0;
};

TEST_F(Bundles, ReadsTheInfoDictionary) {
  CFBundleRef b = Open(plugin_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(CFGetTypeID(b), CFBundleGetTypeID());
  EXPECT_EQ(Text(CFBundleGetIdentifier(b)), "com.example.bundletest.pde");
  CFTypeRef exe = CFBundleGetValueForInfoDictionaryKey(b, kCFBundleExecutableKey);
  ASSERT_NE(exe, nullptr);
  EXPECT_EQ(Text(static_cast<CFStringRef>(exe)), "BundleTestPlugIn");
  CFTypeRef types = CFBundleGetValueForInfoDictionaryKey(b, CFSTR("CFPlugInTypes"));
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(CFGetTypeID(types), CFDictionaryGetTypeID());
  // Borrowed from the info dictionary, as are the values read before it, so nothing but the bundle
  // is released at the end.
  CFArrayRef factories = static_cast<CFArrayRef>(
      CFDictionaryGetValue(static_cast<CFDictionaryRef>(types), CFSTR("BCB3F2A1-5F1E-4E8B-9C2F-6A7C0E1D2F30")));
  ASSERT_NE(factories, nullptr);
  EXPECT_EQ(Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(factories, 0))),
            "1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9");
  EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(b, CFSTR("NoSuchKey")), nullptr);
  EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(b)), 6);
  EXPECT_EQ(Text(CFBundleGetDevelopmentRegion(b)), "English");
  CFRelease(b);
}

TEST_F(Bundles, CopiesItsURLs) {
  // A URL made from the bare path, as the pane makes it from a bundle path.
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, plugin_.c_str(), kCFStringEncodingUTF8);
  // The string has no scheme and there is no base URL, so this is a relative URL holding just a
  // path. The bundle must still report its full path below.
  CFURLRef bare = CFURLCreateWithString(kCFAllocatorDefault, path, nullptr);
  CFRelease(path);
  ASSERT_NE(bare, nullptr);
  CFBundleRef b = CFBundleCreate(kCFAllocatorDefault, bare);
  CFRelease(bare);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(PathOf(CFBundleCopyBundleURL(b)), plugin_);
  CFURLRef bundleURL = CFBundleCopyBundleURL(b);
  CFStringRef posix = CFURLCopyFileSystemPath(bundleURL, kCFURLPOSIXPathStyle);
  EXPECT_EQ(Text(posix), plugin_);  // no trailing slash: callers cut the path at its last "/"
  CFRelease(posix);
  CFRelease(bundleURL);
  EXPECT_EQ(PathOf(CFBundleCopyExecutableURL(b)), plugin_ + "/Contents/MacOS/BundleTestPlugIn");
  EXPECT_EQ(PathOf(CFBundleCopyResourcesDirectoryURL(b)), plugin_ + "/Contents/Resources");
  CFRelease(b);
}

TEST_F(Bundles, FindsResources) {
  // A null type means the extension, if there is one, is part of the resource name. A null subdir
  // means the search starts at the Resources folder and its language folders.
  struct Case {
    const char *name;
    CFStringRef resource, type, subdir;
    const char *expected;  // below Contents/Resources, or "(none)"
  };
  const Case cases[] = {
      {"NameAndType", CFSTR("Config"), CFSTR("plist"), nullptr, "Config.plist"},
      {"NameWithTypeInIt", CFSTR("Config.plist"), nullptr, nullptr, "Config.plist"},
      {"TypeWithDot", CFSTR("Config"), CFSTR(".plist"), nullptr, "Config.plist"},
      {"Subfolder", CFSTR("Thing"), CFSTR("txt"), CFSTR("sub"), "sub/Thing.txt"},
      {"Localized", CFSTR("Localizable"), CFSTR("strings"), nullptr, "English.lproj/Localizable.strings"},
      {"FolderResource", CFSTR("Chromapane"), CFSTR("nib"), nullptr, "Chromapane.nib"},
      {"OtherLanguageOnly", CFSTR("Only"), CFSTR("txt"), nullptr, "(none)"},
      {"Missing", CFSTR("Missing"), CFSTR("txt"), nullptr, "(none)"},
  };
  CFBundleRef b = Open(plugin_);
  ASSERT_NE(b, nullptr);
  for (const Case &c : cases) {
    // PathOf releases the URL, so the loop has nothing to clean up, even for the cases that find
    // nothing.
    std::string got = PathOf(CFBundleCopyResourceURL(b, c.resource, c.type, c.subdir));
    std::string want = std::string(c.expected) == "(none)" ? "(none)" : plugin_ + "/Contents/Resources/" + c.expected;
    EXPECT_EQ(got, want) << c.name;
  }
  CFRelease(b);
}

TEST_F(Bundles, LocalizedStringsWithDefaults) {
  struct Case {
    const char *name;
    CFStringRef key, value, table;
    const char *expected;
  };
  // The order of fallback is the table's entry, then a non-empty default value, then the key
  // itself. "Nope" with "Default" gives "Default", but with null or an empty string it gives
  // "Nope". In the broken table key "a" gives "a" and not "b", which shows that no entry was taken
  // from it.
  const Case cases[] = {
      {"Found", CFSTR("Special Features"), CFSTR("Special Features"), CFSTR("Localizable"), "Special Features (en)"},
      {"DefaultTableName", CFSTR("Special Features"), nullptr, nullptr, "Special Features (en)"},
      {"Escapes", CFSTR("Quote"), nullptr, nullptr, "say \"hi\"\n"},
      {"UnicodeEscape", CFSTR("Accent"), nullptr, nullptr, "caf\xC3\xA9 \xE2\x82\xAC"},
      {"KeyIsItsOwnValue", CFSTR("Self"), nullptr, nullptr, "Self"},
      {"MissingKeyGivesValue", CFSTR("Nope"), CFSTR("Default"), CFSTR("Localizable"), "Default"},
      {"MissingKeyWithoutValueGivesKey", CFSTR("Nope"), nullptr, nullptr, "Nope"},
      {"EmptyValueGivesKey", CFSTR("Nope"), CFSTR(""), nullptr, "Nope"},
      {"OtherTableUnquoted", CFSTR("Key"), nullptr, CFSTR("Other"), "Value.1"},
      {"MissingTable", CFSTR("Key"), CFSTR("fallback"), CFSTR("NoTable"), "fallback"},
      {"BrokenTableIsNoTable", CFSTR("a"), nullptr, CFSTR("Broken"), "a"},
  };
  CFBundleRef b = Open(plugin_);
  ASSERT_NE(b, nullptr);
  for (const Case &c : cases) {
    CFStringRef s = CFBundleCopyLocalizedString(b, c.key, c.value, c.table);
    EXPECT_EQ(Text(s), c.expected) << c.name;
    // The string is owned by the caller even when it is the key or the default value handed back.
    if (s) CFRelease(s);
  }
  // Without a bundle the default rule still holds.
  CFStringRef s = CFBundleCopyLocalizedString(nullptr, CFSTR("Special Features"), CFSTR("Special Features"), nullptr);
  EXPECT_EQ(Text(s), "Special Features");
  CFRelease(s);
  CFRelease(b);
}

TEST_F(Bundles, LocaleChoosesTheLanguage) {
  ::setenv("LANG", "de_DE.UTF-8", 1);
  // Opened after LANG is set, so the test does not depend on whether the language is chosen at
  // creation or at lookup. The value de_DE.UTF-8 has to lead to the folder named de.lproj.
  CFBundleRef b = Open(plugin_);
  ASSERT_NE(b, nullptr);
  CFStringRef s = CFBundleCopyLocalizedString(b, CFSTR("Special Features"), nullptr, nullptr);
  EXPECT_EQ(Text(s), "Sonderfunktionen");
  CFRelease(s);
  // A key the German table lacks is not taken from the English one.
  s = CFBundleCopyLocalizedString(b, CFSTR("Quote"), CFSTR("d"), nullptr);
  EXPECT_EQ(Text(s), "d");
  CFRelease(s);
  // The same file that FindsResources expects to be missing under the C locale.
  EXPECT_EQ(PathOf(CFBundleCopyResourceURL(b, CFSTR("Only"), CFSTR("txt"), nullptr)),
            plugin_ + "/Contents/Resources/de.lproj/Only.txt");
  CFRelease(b);
  ::setenv("LANG", "C", 1);
}

TEST_F(Bundles, FoundByIdentifierWhileAlive) {
  CFStringRef id = CFSTR("com.example.bundletest.pde");
  // The lookup also creates the main bundle, so it has to run before the baseline is taken again.
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(id), nullptr);
  live_ = CFTestingLiveObjectCount();  // the main bundle is made by the first lookup
  CFBundleRef b = Open(plugin_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(id), b);
  CFBundleRef second = Open(plugin_);
  EXPECT_NE(second, b);  // every create reads the bundle anew
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(id), b);  // the oldest first
  CFRelease(b);
  // With the first bundle released, the lookup moves on to the second one. The list of known
  // bundles must not keep them alive, or this would still return the first and the last check
  // below would not get null.
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(id), second);
  CFRelease(second);
  EXPECT_EQ(CFBundleGetBundleWithIdentifier(id), nullptr);
}

TEST_F(Bundles, EachCreateReadsInfoPlistAnew) {
  CFBundleRef before = Open(plugin_);
  ASSERT_NE(before, nullptr);
  std::string info = kInfo;
  // The digits 4711 occur once in the text, and the replacement has the same length.
  info.replace(info.find("4711"), 4, "5000");
  put(plugin_ + "/Contents/Info.plist", info);
  CFBundleRef after = Open(plugin_);
  ASSERT_NE(after, nullptr);
  SInt32 port = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(CFBundleGetValueForInfoDictionaryKey(after, CFSTR("PDE_PORT"))),
                   kCFNumberSInt32Type, &port);
  EXPECT_EQ(port, 5000);
  // The older bundle keeps the dictionary it read at creation, although the file has changed
  // since. The variable still holds 5000 here, so a call that wrote nothing would fail the check
  // too.
  CFNumberGetValue(static_cast<CFNumberRef>(CFBundleGetValueForInfoDictionaryKey(before, CFSTR("PDE_PORT"))),
                   kCFNumberSInt32Type, &port);
  EXPECT_EQ(port, 4711);
  CFRelease(after);
  CFRelease(before);
}

TEST_F(Bundles, MissingOrOddBundles) {
  EXPECT_EQ(Open(dir_ + "/JA/Nothing.app"), nullptr);
  EXPECT_EQ(Open(plugin_ + "/Contents/Info.plist"), nullptr);  // a file, not a folder
  EXPECT_EQ(CFBundleCreate(kCFAllocatorDefault, nullptr), nullptr);
  // A folder without Info.plist is a bundle with an empty info dictionary.
  CFBundleRef bare = Open(dir_ + "/PDEs");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bare)), 0);
  EXPECT_EQ(CFBundleGetIdentifier(bare), nullptr);
  EXPECT_EQ(CFBundleCopyExecutableURL(bare), nullptr);
  // Without an executable name there is nothing to load, and the call reports that with false.
  EXPECT_FALSE(CFBundleLoadExecutable(bare));
  CFRelease(bare);
}

TEST_F(Bundles, LoadsTheExecutable) {
  CFBundleRef b = Open(plugin_);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(CFBundleIsExecutableLoaded(b));
  typedef int (*Answer)(void);
  // Asking for a function loads the code as a side effect: the loaded state is false before this
  // line and true after it, with no explicit load call between them.
  Answer answer = reinterpret_cast<Answer>(CFBundleGetFunctionPointerForName(b, CFSTR("BundleTestAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_TRUE(CFBundleIsExecutableLoaded(b));
  EXPECT_EQ(CFBundleGetFunctionPointerForName(b, CFSTR("NoSuchFunction")), nullptr);
  CFRelease(b);
  // The code stays loaded after the bundle object is gone.
  EXPECT_EQ(answer(), 42);
}

TEST_F(Bundles, PlugInHostFindsAndCallsTheFactory) {
  // Written in lower case while the info dictionary uses upper case, so the match has to be made
  // on UUID values.
  CFUUIDRef type = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("bcb3f2a1-5f1e-4e8b-9c2f-6a7c0e1d2f30"));
  // With no match the result is an empty array rather than null, and the caller still has to
  // release it.
  CFArrayRef none = CFPlugInFindFactoriesForPlugInType(type);
  EXPECT_EQ(CFArrayGetCount(none), 0);  // no plug-in made yet
  CFRelease(none);
  CFURLRef url = URLFor(plugin_);
  CFPlugInRef plugIn = CFPlugInCreate(kCFAllocatorDefault, url);
  CFRelease(url);
  ASSERT_NE(plugIn, nullptr);
  // A plug-in and its bundle are one object, which is why plugIn is passed to the CFBundle
  // functions below without a cast and released once.
  EXPECT_EQ(CFPlugInGetBundle(plugIn), plugIn);
  CFArrayRef factories = CFPlugInFindFactoriesForPlugInType(type);
  ASSERT_EQ(CFArrayGetCount(factories), 1);
  // Borrowed from the array, so the array is not released until after the last call that uses this
  // factory.
  CFUUIDRef factory = static_cast<CFUUIDRef>(CFArrayGetValueAtIndex(factories, 0));
  CFUUIDRef expected = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9"));
  EXPECT_TRUE(CFEqual(factory, expected));
  // The path runs from the factory UUID to the function name in CFPlugInFactories, then to loading
  // the code and calling that function. The test plug-in's factory returns a pointer to an int
  // holding 7.
  void *instance = CFPlugInInstanceCreate(kCFAllocatorDefault, factory, type);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(*static_cast<int *>(instance), 7);
  EXPECT_TRUE(CFBundleIsExecutableLoaded(plugIn));
  // Loaded by the factory lookup, the plug-in could find its own bundle.
  typedef int (*Found)(void);
  Found found = reinterpret_cast<Found>(CFBundleGetFunctionPointerForName(plugIn, CFSTR("BundleTestFoundItselfWhenLoaded")));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found(), 1);
  // This UUID is absent from the info dictionary. It serves first as an unknown factory and then
  // as an unknown type.
  CFUUIDRef other = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9"));
  EXPECT_EQ(CFPlugInInstanceCreate(kCFAllocatorDefault, other, type), nullptr);
  // A type the plug-in does not list for the factory is not served: the
  // factory is not called.
  EXPECT_EQ(CFPlugInInstanceCreate(kCFAllocatorDefault, factory, other), nullptr);
  CFRelease(other);
  CFRelease(expected);
  CFRelease(factories);
  CFRelease(plugIn);
  CFRelease(type);
}

// Info dictionaries may name UUIDs in lower case: they are UUIDs, not texts.
TEST_F(Bundles, PlugInUUIDsMatchInEitherCase) {
  std::string info = kInfo;
  for (const std::string &uuid : {std::string("BCB3F2A1-5F1E-4E8B-9C2F-6A7C0E1D2F30"),
                                  std::string("1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9")}) {
    std::string lower = uuid;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The search starts over after each replacement because the factory UUID occurs twice. It ends
    // since the lower-case form no longer matches the upper-case one.
    for (size_t at = info.find(uuid); at != std::string::npos; at = info.find(uuid)) info.replace(at, uuid.size(), lower);
  }
  put(plugin_ + "/Contents/Info.plist", info);
  CFUUIDRef type = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("BCB3F2A1-5F1E-4E8B-9C2F-6A7C0E1D2F30"));
  CFUUIDRef factory = CFUUIDCreateFromString(kCFAllocatorDefault, CFSTR("1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9"));
  // Opened as an ordinary bundle, not through CFPlugInCreate: creating the bundle is enough to
  // make its factories known.
  CFPlugInRef plugIn = Open(plugin_);
  ASSERT_NE(plugIn, nullptr);
  CFArrayRef factories = CFPlugInFindFactoriesForPlugInType(type);
  ASSERT_EQ(CFArrayGetCount(factories), 1);
  EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(factories, 0), factory));
  void *instance = CFPlugInInstanceCreate(kCFAllocatorDefault, factory, type);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(*static_cast<int *>(instance), 7);
  CFRelease(factories);
  CFRelease(plugIn);
  CFRelease(factory);
  CFRelease(type);
}

// Runs the probe program with the given CFProcessPath (null: unset) and
// returns its report.
std::string Probe(const std::string &program, const char *processPath) {
  // The variable is set for the child process alone. An empty string sets it to empty, whereas
  // null removes a value inherited from the test's own environment; MainBundleRule treats these as
  // separate cases.
  std::string command = processPath ? "CFProcessPath='" + std::string(processPath) + "' '" + program + "'"
                                    : "env -u CFProcessPath '" + program + "'";
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "(popen failed)";
  std::string out;
  char buffer[1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST_F(Bundles, MainBundleRule) {
  std::string app = dir_ + "/JA/Chromapane.app";
  for (const std::string &d : {dir_ + "/JA", app, app + "/Contents", app + "/Contents/MacOS", dir_ + "/tools"})
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  // No CFBundleExecutable is given, so the executable path expected in the report has to come from
  // the process path.
  put(app + "/Contents/Info.plist",
      "<plist><dict><key>CFBundleIdentifier</key><string>com.example.bundletest.ja</string></dict></plist>");
  // A copy of the probe inside a bundle, found through /proc/self/exe.
  std::string copy = app + "/Contents/MacOS/probe";
  put(copy, get(MAIN_BUNDLE_PROBE_PATH));
  // Files written by put are not executable, and the shell must be able to run this one. The
  // plug-in copy is loaded as a library, so it gets no such step.
  ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
  std::string probe = MAIN_BUNDLE_PROBE_PATH;
  // Outside a bundle layout, the folder that holds the executable is itself expected as the main
  // bundle.
  std::string probeDir = probe.substr(0, probe.rfind('/'));

  struct Case {
    const char *name;
    std::string program;
    // Points into the strings below, which must outlive the loop.
    const char *processPath;
    std::string expected;
  };
  // Neither this file nor the tool below is created; their paths are enough for the rule. Here
  // app/Contents/MacOS/JavaApplicationStub leads up to app, while tools/paramsplice has no
  // Contents/MacOS above it and gives the tools folder.
  std::string launched = app + "/Contents/MacOS/JavaApplicationStub";
  std::string tool = dir_ + "/tools/paramsplice";
  const Case cases[] = {
      {"ProcessPathInsideBundle", probe, launched.c_str(),
       "bundle=" + app + "\nexe=" + launched + "\nid=com.example.bundletest.ja\nbyid=1\n"},
      {"ProcessPathOutsideBundle", probe, tool.c_str(), "bundle=" + dir_ + "/tools\nexe=" + tool + "\nid=(none)\n"
                                                        "byid=0\n"},
      {"EmptyProcessPathUsesExecutable", copy, "",
       "bundle=" + app + "\nexe=" + copy + "\nid=com.example.bundletest.ja\nbyid=1\n"},
      {"NoProcessPathUsesExecutable", probe, nullptr, "bundle=" + probeDir + "\nexe=" + probe + "\nid=(none)\nbyid=0\n"},
  };
  // A new process for each case, because the main bundle is made once by the first lookup and
  // could not be chosen again within this one.
  for (const Case &c : cases) EXPECT_EQ(Probe(c.program, c.processPath), c.expected) << c.name;
}

}  // namespace
