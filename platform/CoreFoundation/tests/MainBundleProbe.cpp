// Prints what CFBundleGetMainBundle finds for this process, for the bundle tests.
#include <CoreFoundation/CFBundle.h>

#include <climits>
#include <cstdio>

namespace {

// Takes over the caller's reference and releases it, so the result of a Copy function can be
// passed straight in.
void PrintPath(const char *label, CFURLRef url) {
  // The initial text stays in the buffer when there is no URL and is printed as the answer.
  char path[PATH_MAX] = "(none)";
  if (url) CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(path), sizeof path);
  std::printf("%s=%s\n", label, path);
  if (url) CFRelease(url);
}

}  // namespace

int main() {
  CFBundleRef main = CFBundleGetMainBundle();
  if (!main) {
    std::printf("bundle=(none)\n");
    // Having no bundle is a valid answer, so the exit status is still 0.
    return 0;
  }
  PrintPath("bundle", CFBundleCopyBundleURL(main));
  PrintPath("exe", CFBundleCopyExecutableURL(main));
  char id[256] = "(none)";
  if (CFStringRef s = CFBundleGetIdentifier(main)) CFStringGetCString(s, id, sizeof id, kCFStringEncodingUTF8);
  std::printf("id=%s\n", id);
  // The first operand keeps a null identifier out of the lookup. Prints 1 when the lookup gives
  // back the same bundle object.
  std::printf("byid=%d\n", CFBundleGetIdentifier(main) && CFBundleGetBundleWithIdentifier(CFBundleGetIdentifier(main)) == main);
  return 0;
}
