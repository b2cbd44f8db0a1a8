// Contract tests of CFURL: components of device URIs and file URLs,
// resolution against a base, file-system paths, path components and
// percent escapes.
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/LiveObjects.h"
#include "support/CFText.h"

namespace {

class URLTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = CFTestingLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(before_, CFTestingLiveObjectCount()) << "objects leaked"; }
  CFIndex before_ = 0;
};

using chroma_test::Text;
const char *const kNull = chroma_test::kNoText;

CFStringRef Str(const char *s) { return CFStringCreateWithCString(kCFAllocatorDefault, s, kCFStringEncodingUTF8); }

// The text of a new string, released; kNull for none.
std::string Take(CFStringRef s) {
  std::string text = Text(s);
  if (s) CFRelease(s);
  return text;
}

CFURLRef Make(const char *text, CFURLRef base = nullptr) {
  CFStringRef s = Str(text);
  CFURLRef u = CFURLCreateWithString(kCFAllocatorDefault, s, base);
  CFRelease(s);
  return u;
}

std::string AbsoluteText(CFURLRef u) {
  CFURLRef abs = CFURLCopyAbsoluteURL(u);
  std::string text = Text(CFURLGetString(abs));
  CFRelease(abs);
  return text;
}

TEST_F(URLTest, ComponentsOfDeviceURIsAndFileURLs) {
  struct Case {
    const char *url, *base;
    const char *scheme, *host, *path, *fsPath, *query, *resource, *last, *ext;
    SInt32 port;
    bool directory, decomposable;
  };
  const Case cases[] = {
      {"mdns://My%20Printer._pdl-datastream._tcp.local./?bidi", nullptr, "mdns",
       "My Printer._pdl-datastream._tcp.local.", "/", "/", "bidi", "?bidi", "/", kNull, -1, true, true},
      {"pap://*/Office_Laser_1/LaserWriter", nullptr, "pap", "*", "/Office_Laser_1/LaserWriter",
       "/Office_Laser_1/LaserWriter", kNull, kNull, "LaserWriter", kNull, -1, false, true},
      {"file:///tmp/My%20Folder/a%20b.txt", nullptr, "file", kNull, "/tmp/My%20Folder/a%20b.txt",
       "/tmp/My Folder/a b.txt", kNull, kNull, "a b.txt", "txt", -1, false, true},
      {"file://localhost/Library/Printers/PDEs/", nullptr, "file", "localhost", "/Library/Printers/PDEs/",
       "/Library/Printers/PDEs", kNull, kNull, "PDEs", kNull, -1, true, true},
      {"http://user:pw@example.com:8080/a/b/?q=1#frag", nullptr, "http", "example.com", "/a/b/", "/a/b", "q=1",
       "?q=1#frag", "b", kNull, 8080, true, true},
      {"ipp://[fe80::1]:631/printers/Lab.Printer", nullptr, "ipp", "fe80::1", "/printers/Lab.Printer",
       "/printers/Lab.Printer", kNull, kNull, "Lab.Printer", "Printer", 631, false, true},
      {"socket://10.0.0.5", nullptr, "socket", "10.0.0.5", "", "", kNull, kNull, "", kNull, -1, false, true},
      {"mailto:someone@example.com", nullptr, "mailto", kNull, kNull, kNull, kNull, "someone@example.com", kNull,
       kNull, -1, false, false},
      {"../c/d.plist", "file:///a/b/", "file", kNull, "../c/d.plist", "../c/d.plist", kNull, kNull, "d.plist",
       "plist", -1, false, true},
      {"/x/JA/Chromapane.app", nullptr, kNull, kNull, "/x/JA/Chromapane.app", "/x/JA/Chromapane.app", kNull, kNull,
       "Chromapane.app", "app", -1, false, true},
      {"file:///home/u/.profile", nullptr, "file", kNull, "/home/u/.profile", "/home/u/.profile", kNull, kNull,
       ".profile", kNull, -1, false, true},
  };
  for (const Case &c : cases) {
    CFURLRef base = c.base ? Make(c.base) : nullptr;
    CFURLRef u = Make(c.url, base);
    ASSERT_NE(nullptr, u) << c.url;
    EXPECT_EQ(c.url, Text(CFURLGetString(u))) << c.url;
    EXPECT_EQ(c.scheme, Take(CFURLCopyScheme(u))) << c.url;
    EXPECT_EQ(c.host, Take(CFURLCopyHostName(u))) << c.url;
    EXPECT_EQ(c.path, Take(CFURLCopyPath(u))) << c.url;
    EXPECT_EQ(c.fsPath, Take(CFURLCopyFileSystemPath(u, kCFURLPOSIXPathStyle))) << c.url;
    EXPECT_EQ(c.query, Take(CFURLCopyQueryString(u, nullptr))) << c.url;
    EXPECT_EQ(c.resource, Take(CFURLCopyResourceSpecifier(u))) << c.url;
    EXPECT_EQ(c.last, Take(CFURLCopyLastPathComponent(u))) << c.url;
    EXPECT_EQ(c.ext, Take(CFURLCopyPathExtension(u))) << c.url;
    EXPECT_EQ(c.port, CFURLGetPortNumber(u)) << c.url;
    EXPECT_EQ(c.directory, CFURLHasDirectoryPath(u) != 0) << c.url;
    EXPECT_EQ(c.decomposable, CFURLCanBeDecomposed(u) != 0) << c.url;
    EXPECT_EQ(base, CFURLGetBaseURL(u)) << c.url;
    CFRelease(u);
    if (base) CFRelease(base);
  }
}

TEST_F(URLTest, UserPasswordNetLocationAndFragment) {
  CFURLRef u = Make("ftp://J%20Doe:s%40cret@host.example:21/pub/a%23b#part%202");
  EXPECT_EQ("J Doe", Take(CFURLCopyUserName(u)));
  EXPECT_EQ("s@cret", Take(CFURLCopyPassword(u)));
  EXPECT_EQ("J%20Doe:s%40cret@host.example:21", Take(CFURLCopyNetLocation(u)));
  EXPECT_EQ("part%202", Take(CFURLCopyFragment(u, nullptr)));
  EXPECT_EQ("part 2", Take(CFURLCopyFragment(u, CFSTR(""))));
  EXPECT_EQ("a#b", Take(CFURLCopyLastPathComponent(u)));
  Boolean isAbsolute = false;
  EXPECT_EQ("pub/a%23b", Take(CFURLCopyStrictPath(u, &isAbsolute)));
  EXPECT_TRUE(isAbsolute);
  CFRelease(u);
}

TEST_F(URLTest, IllegalTextMakesNoURL) {
  for (const char *text : {"a b", "http://x/%zz", "http://x/%4", "http://x/\xc3\xbc", "a\"b", "a<b>", "x{y}"}) {
    CFURLRef u = Make(text);
    EXPECT_EQ(nullptr, u) << text;
    if (u) CFRelease(u);
  }
  EXPECT_EQ(nullptr, CFURLCreateWithString(kCFAllocatorDefault, nullptr, nullptr));
}

TEST_F(URLTest, RelativeReferencesResolveAsRFC3986Says) {
  struct Case {
    const char *reference, *expected;
  };
  const Case cases[] = {
      {"g", "http://a/b/c/g"},        {"./g", "http://a/b/c/g"},      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},           {"//g", "http://g"},            {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},    {"#s", "http://a/b/c/d;p?q#s"}, {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},         {"./", "http://a/b/c/"},        {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},       {"../..", "http://a/"},         {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},   {"g;x=1/../y", "http://a/b/c/y"}, {"g:h", "g:h"},
  };
  CFURLRef base = Make("http://a/b/c/d;p?q");
  for (const Case &c : cases) {
    CFURLRef u = Make(c.reference, base);
    ASSERT_NE(nullptr, u) << c.reference;
    EXPECT_EQ(c.expected, AbsoluteText(u)) << c.reference;
    CFRelease(u);
  }
  CFRelease(base);
}

TEST_F(URLTest, FileSystemPathsBecomeFileURLsAndBack) {
  struct Case {
    const char *path;
    bool isDirectory;
    const char *url, *back;
  };
  const Case cases[] = {
      {"/tmp/My Printer Folder/file.ppd", false, "file:///tmp/My%20Printer%20Folder/file.ppd",
       "/tmp/My Printer Folder/file.ppd"},
      {"/tmp/dir", true, "file:///tmp/dir/", "/tmp/dir"},
      {"/tmp/dir/", false, "file:///tmp/dir", "/tmp/dir"},
      {"/", true, "file:///", "/"},
      {"/tmp/100%/a#b?c;d", false, "file:///tmp/100%25/a%23b%3Fc;d", "/tmp/100%/a#b?c;d"},
      {"/tmp/Gr\xc3\xbc\xc3\x9f" "e", false, "file:///tmp/Gr%C3%BC%C3%9Fe", "/tmp/Gr\xc3\xbc\xc3\x9f" "e"},
  };
  for (const Case &c : cases) {
    CFStringRef path = Str(c.path);
    CFURLRef u = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, c.isDirectory);
    ASSERT_NE(nullptr, u) << c.path;
    EXPECT_EQ(c.url, Text(CFURLGetString(u))) << c.path;
    EXPECT_EQ(c.back, Take(CFURLCopyFileSystemPath(u, kCFURLPOSIXPathStyle))) << c.path;
    char buffer[256];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(u, true, reinterpret_cast<UInt8 *>(buffer), sizeof buffer));
    EXPECT_STREQ(c.back, buffer);
    EXPECT_EQ(c.isDirectory || std::string(c.path) == "/", CFURLHasDirectoryPath(u) != 0) << c.path;
    // The same URL from the file-system bytes.
    CFURLRef fromBytes = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(c.path), std::string(c.path).size(), c.isDirectory);
    EXPECT_TRUE(CFEqual(u, fromBytes)) << c.path;
    EXPECT_EQ(CFHash(u), CFHash(fromBytes)) << c.path;
    CFRelease(fromBytes);
    CFRelease(u);
    CFRelease(path);
  }
  EXPECT_EQ(nullptr, CFURLCreateWithFileSystemPath(kCFAllocatorDefault, nullptr, kCFURLPOSIXPathStyle, false));
}

TEST_F(URLTest, RelativePathsAreRelativeToTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  CFStringRef path = Str("sub dir/x.txt");
  CFURLRef u = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
  CFRelease(path);
  EXPECT_EQ("sub%20dir/x.txt", Text(CFURLGetString(u)));
  ASSERT_NE(nullptr, CFURLGetBaseURL(u));
  EXPECT_EQ("sub dir/x.txt", Take(CFURLCopyFileSystemPath(u, kCFURLPOSIXPathStyle)));
  char buffer[4200];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(u, true, reinterpret_cast<UInt8 *>(buffer), sizeof buffer));
  EXPECT_EQ(std::string(cwd) + "/sub dir/x.txt", buffer);
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(u, false, reinterpret_cast<UInt8 *>(buffer), sizeof buffer));
  EXPECT_STREQ("sub dir/x.txt", buffer);
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(u, true, reinterpret_cast<UInt8 *>(buffer), 5)) << "too small";
  std::string d = Take(CFCopyDescription(u));
  EXPECT_EQ(0u, d.find("sub%20dir/x.txt -- file://")) << d;
  CFRelease(u);

  CFURLRef http = Make("http://h/a");
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(http, true, reinterpret_cast<UInt8 *>(buffer), sizeof buffer));
  CFRelease(http);
}

TEST_F(URLTest, PathComponentsAndExtensions) {
  struct Case {
    const char *name, *url, *component;  // null component: delete the last one
    bool isDirectory;
    const char *expected;
  };
  const Case cases[] = {
      {"join two components", "file:///tmp/Chromapane.plugin/", "Contents/Info.plist", false,
       "file:///tmp/Chromapane.plugin/Contents/Info.plist"},
      {"slash added", "file:///tmp/Chromapane.plugin", "Contents", true, "file:///tmp/Chromapane.plugin/Contents/"},
      {"component escaped", "file:///tmp/", "a b%", false, "file:///tmp/a%20b%25"},
      {"host without path", "mdns://host", "x", false, "mdns://host/x"},
      {"query kept", "http://h/a?q=1", "b", false, "http://h/a/b?q=1"},
      {"delete file", "file:///a/b/c", nullptr, false, "file:///a/b/"},
      {"delete directory", "file:///a/b/c/", nullptr, false, "file:///a/b/"},
      {"delete to root", "file:///a", nullptr, false, "file:///"},
      {"root stays", "file:///", nullptr, false, "file:///"},
      {"relative single", "a", nullptr, false, "./"},
  };
  for (const Case &c : cases) {
    CFURLRef u = Make(c.url);
    CFStringRef component = c.component ? Str(c.component) : nullptr;
    CFURLRef r = component ? CFURLCreateCopyAppendingPathComponent(kCFAllocatorDefault, u, component, c.isDirectory)
                           : CFURLCreateCopyDeletingLastPathComponent(kCFAllocatorDefault, u);
    ASSERT_NE(nullptr, r) << c.name;
    EXPECT_EQ(c.expected, Text(CFURLGetString(r))) << c.name;
    CFRelease(r);
    if (component) CFRelease(component);
    CFRelease(u);
  }

  struct ExtCase {
    const char *url, *ext, *expected;  // null ext: delete it
  };
  const ExtCase extCases[] = {
      {"file:///a/b", "txt", "file:///a/b.txt"},
      {"file:///a/b/", "app", "file:///a/b.app/"},
      {"file:///a/b.tar.gz", nullptr, "file:///a/b.tar"},
      {"file:///a/Chromapane.plugin/", nullptr, "file:///a/Chromapane/"},
      {"file:///a.b/c", nullptr, "file:///a.b/c"},
  };
  for (const ExtCase &c : extCases) {
    CFURLRef u = Make(c.url);
    CFStringRef ext = c.ext ? Str(c.ext) : nullptr;
    CFURLRef r = ext ? CFURLCreateCopyAppendingPathExtension(kCFAllocatorDefault, u, ext)
                     : CFURLCreateCopyDeletingPathExtension(kCFAllocatorDefault, u);
    ASSERT_NE(nullptr, r) << c.url;
    EXPECT_EQ(c.expected, Text(CFURLGetString(r))) << c.url;
    CFRelease(r);
    if (ext) CFRelease(ext);
    CFRelease(u);
  }
}

TEST_F(URLTest, ReplacingPercentEscapes) {
  struct Case {
    const char *text, *leave, *expected;  // null leave: nothing decoded
  };
  const Case cases[] = {
      {"My%20Printer", "", "My Printer"},
      {"a%2Fb%20c", "/", "a%2Fb c"},
      {"a%2fb", "/", "a%2fb"},
      {"a%20b", nullptr, "a%20b"},
      {"%E2%82%AC 5", "", "\xe2\x82\xac 5"},
      {"100%25", "", "100%"},
      {"plain", "", "plain"},
      {"%zz", "", kNull},
      {"end%2", "", kNull},
      {"%FF", "", kNull},
      {"%C3", "", kNull},
  };
  for (const Case &c : cases) {
    CFStringRef text = Str(c.text);
    CFStringRef leave = c.leave ? Str(c.leave) : nullptr;
    EXPECT_EQ(c.expected, Take(CFURLCreateStringByReplacingPercentEscapes(kCFAllocatorDefault, text, leave)))
        << c.text;
    CFRelease(text);
    if (leave) CFRelease(leave);
  }
}

TEST_F(URLTest, AddingPercentEscapes) {
  struct Case {
    const char *text, *leaveUnescaped, *alsoEscape, *expected;
  };
  const Case cases[] = {
      {"a b/c?d", nullptr, nullptr, "a%20b/c?d"},
      {"a b/c?d", nullptr, "/?", "a%20b%2Fc%3Fd"},
      {"100%", nullptr, nullptr, "100%25"},
      {"x y", " ", nullptr, "x y"},
      {"\xe2\x82\xac<>\"", nullptr, nullptr, "%E2%82%AC%3C%3E%22"},
      {"Sales & Marketing", nullptr, "&", "Sales%20%26%20Marketing"},
  };
  for (const Case &c : cases) {
    CFStringRef text = Str(c.text);
    CFStringRef leave = c.leaveUnescaped ? Str(c.leaveUnescaped) : nullptr;
    CFStringRef also = c.alsoEscape ? Str(c.alsoEscape) : nullptr;
    CFStringRef escaped =
        CFURLCreateStringByAddingPercentEscapes(kCFAllocatorDefault, text, leave, also, kCFStringEncodingUTF8);
    // Decoding gives the text back.
    CFStringRef back = CFURLCreateStringByReplacingPercentEscapes(kCFAllocatorDefault, escaped, CFSTR(""));
    EXPECT_EQ(c.expected, Text(escaped)) << c.text;
    EXPECT_EQ(c.text, Take(back)) << c.text;
    for (CFStringRef s : {text, leave, also, escaped})
      if (s) CFRelease(s);
  }
}

// A resolved path that begins with "//" stays a path where there is no
// authority: it does not become the host of the absolute URL.
TEST_F(URLTest, ResolvedPathNeverBecomesAnAuthority) {
  const struct {
    const char *base, *relative, *absolute;
  } cases[] = {
      {"file:/a/b", "../..//evil.example/x", "file:/.//evil.example/x"},
      {"mailto:x", "/..//evil.example", "mailto:/.//evil.example"},
      {nullptr, "file:/..//evil.example/x", "file:/..//evil.example/x"},  // no base: the URL itself
      {"http://a/b/c", "/..//g", "http://a//g"},  // with an authority the path stays as it is
      {"../u://", "..", "./u:/"},  // a relative base: the colon does not make a scheme
  };
  for (const auto &c : cases) {
    CFURLRef base = c.base ? Make(c.base) : nullptr;
    CFURLRef url = Make(c.relative, base);
    ASSERT_NE(url, nullptr) << c.relative;
    CFURLRef absolute = CFURLCopyAbsoluteURL(url);
    EXPECT_EQ(c.absolute, Text(CFURLGetString(absolute))) << c.relative;
    CFStringRef scheme = CFURLCopyScheme(absolute);
    EXPECT_EQ(scheme != nullptr, std::string(c.absolute).find("./u:") != 0) << c.relative;
    if (scheme) CFRelease(scheme);
    CFStringRef host = CFURLCopyHostName(absolute);
    if (c.base && std::string(c.base).compare(0, 7, "http://") == 0) {
      EXPECT_EQ("a", Take(host));
    } else {
      EXPECT_EQ(host, nullptr) << c.relative;
      if (host) CFRelease(host);
    }
    CFRelease(absolute);
    CFRelease(url);
    if (base) CFRelease(base);
  }
}

// Text holding U+0000 is no URL: it is refused, not read up to the NUL.
TEST_F(URLTest, TextHoldingANulIsNoURL) {
  const UInt8 bytes[] = {'h', 't', 't', 'p', ':', '/', '/', 'a', '/', 0, 'b'};
  CFStringRef text = CFStringCreateWithBytes(kCFAllocatorDefault, bytes, sizeof bytes, kCFStringEncodingUTF8, false);
  EXPECT_EQ(CFURLCreateWithString(kCFAllocatorDefault, text, nullptr), nullptr);
  EXPECT_EQ(CFURLCreateWithBytes(kCFAllocatorDefault, bytes, sizeof bytes, kCFStringEncodingUTF8, nullptr), nullptr);
  // As a file-system path, the NUL is escaped like any other control character.
  CFStringRef path = CFStringCreateWithBytes(kCFAllocatorDefault, bytes + 8, 3, kCFStringEncodingUTF8, false);
  CFURLRef file = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ("file:///%00b", Text(CFURLGetString(file)));
  CFRelease(file);
  CFRelease(path);
  CFRelease(text);
}

// U+0000 is escaped like any control character; the text after it is kept.
TEST_F(URLTest, AddingPercentEscapesKeepsTheTextAfterANul) {
  const UInt8 bytes[] = {'a', 0, 'b', ' ', 'c'};
  CFStringRef text = CFStringCreateWithBytes(kCFAllocatorDefault, bytes, sizeof bytes, kCFStringEncodingUTF8, false);
  CFStringRef escaped =
      CFURLCreateStringByAddingPercentEscapes(kCFAllocatorDefault, text, nullptr, nullptr, kCFStringEncodingUTF8);
  EXPECT_EQ("a%00b%20c", Text(escaped));
  CFStringRef back = CFURLCreateStringByReplacingPercentEscapes(kCFAllocatorDefault, escaped, CFSTR(""));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(CFEqual(back, text));
  CFRelease(back);
  CFRelease(escaped);
  CFRelease(text);
}

TEST_F(URLTest, EqualityBasesAndAbsoluteURLs) {
  CFURLRef base = Make("file:///a/b/");
  CFURLRef otherBase = Make("file:///z/");
  CFURLRef r1 = Make("c.txt", base), r2 = Make("c.txt", base), r3 = Make("c.txt", otherBase);
  CFURLRef absolute = Make("file:///a/b/c.txt");
  EXPECT_TRUE(CFEqual(r1, r2));
  EXPECT_EQ(CFHash(r1), CFHash(r2));
  EXPECT_FALSE(CFEqual(r1, r3));
  EXPECT_FALSE(CFEqual(r1, absolute)) << "equality compares the text and the base, not the target";
  CFURLRef resolved = CFURLCopyAbsoluteURL(r1);
  EXPECT_TRUE(CFEqual(resolved, absolute));
  EXPECT_EQ(nullptr, CFURLGetBaseURL(resolved));
  CFURLRef same = CFURLCopyAbsoluteURL(absolute);
  EXPECT_EQ(absolute, same) << "an absolute URL is its own absolute URL";
  // A URL keeps its base alive.
  CFIndex baseCount = CFGetRetainCount(base);
  CFURLRef r4 = Make("d", base);
  EXPECT_EQ(baseCount + 1, CFGetRetainCount(base));
  CFRelease(r4);
  EXPECT_EQ(baseCount, CFGetRetainCount(base));
  // An absolute string does not keep a base.
  CFURLRef ignoresBase = Make("pap://*/x", base);
  EXPECT_EQ(nullptr, CFURLGetBaseURL(ignoresBase));
  EXPECT_EQ("file:///a/b/", Take(CFCopyDescription(base)));
  EXPECT_EQ(CFURLGetTypeID(), CFGetTypeID(base));
  for (CFURLRef u : {base, otherBase, r1, r2, r3, absolute, resolved, same, ignoresBase}) CFRelease(u);
}

}  // namespace
