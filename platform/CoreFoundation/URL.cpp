// Core Foundation URLs: the text as given, its RFC 3986 components, and the
// resolution of a relative URL against its base. Work is done on the UTF-8
// bytes; a legal URL is ASCII.
#include "Runtime.h"
#include "UTF8Text.h"

#include <CoreFoundation/CFURL.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace cf {
namespace {

// ---------------------------------------------------------------- character classes
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || std::strchr("-._~", c); }
// The characters that may stand unescaped in a URL (RFC 3986 reserved and unreserved).
bool IsLegal(char c) { return c && (IsUnreserved(c) || std::strchr(":/?#[]@!$&'()*+,;=", c)); }
// Those that may stand unescaped in a path built from file-system text.
bool IsPathLegal(char c) { return c && (IsUnreserved(c) || std::strchr("/!$&'()*+,;=:@", c)); }

bool IsValidUTF8(const std::string &s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    unsigned int cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const unsigned int kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Decodes %XX escapes except those giving a character of `leave`; false on a
// malformed escape.
bool Unescape(const std::string &in, const std::string &leave, std::string *out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    if (i + 2 >= in.size() || !IsHex(in[i + 1]) || !IsHex(in[i + 2])) return false;
    char c = static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
    if (c && static_cast<unsigned char>(c) < 0x80 && leave.find(c) != std::string::npos)
      out->append(in, i, 3);
    else
      *out += c;
    i += 2;
  }
  return true;
}

// Decoded text that must be UTF-8; false otherwise.
bool UnescapeText(const std::string &in, const std::string &leave, std::string *out) {
  return Unescape(in, leave, out) && IsValidUTF8(*out);
}

void AppendEscaped(std::string *out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += '%';
  *out += kHex[c >> 4];
  *out += kHex[c & 15];
}

// Escapes a file-system path (bytes) for the path of a URL.
std::string EscapePath(const std::string &path) {
  std::string out;
  for (char c : path) {
    if (IsPathLegal(c))
      out += c;
    else
      AppendEscaped(&out, static_cast<unsigned char>(c));
  }
  return out;
}

// Whether text may be the text of a URL.
bool IsLegalURLText(const std::string &text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return false;
      i += 2;
    } else if (!IsLegal(c)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- components
struct Parts {
  bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
  std::string scheme, authority, path, query, fragment;

  std::string compose() const {
    std::string s;
    if (hasScheme) s += scheme + ":";
    if (hasAuthority) s += "//" + authority;
    s += path;
    if (hasQuery) s += "?" + query;
    if (hasFragment) s += "#" + fragment;
    return s;
  }
  std::string suffix() const {
    std::string s;
    if (hasQuery) s += "?" + query;
    if (hasFragment) s += "#" + fragment;
    return s;
  }
  // Scheme and authority: what comes before the path.
  std::string prefix() const {
    std::string s;
    if (hasScheme) s += scheme + ":";
    if (hasAuthority) s += "//" + authority;
    return s;
  }
};

Parts Parse(const std::string &s) {
  Parts p;
  size_t pos = 0;
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (!s.empty() && IsAlpha(s[0])) {
    size_t i = 1;
    while (i < s.size() && (IsAlpha(s[i]) || IsDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
    if (i < s.size() && s[i] == ':') {
      p.hasScheme = true;
      p.scheme = s.substr(0, i);
      pos = i + 1;
    }
  }
  if (s.compare(pos, 2, "//") == 0) {
    size_t end = s.find_first_of("/?#", pos + 2);
    if (end == std::string::npos) end = s.size();
    p.hasAuthority = true;
    p.authority = s.substr(pos + 2, end - pos - 2);
    pos = end;
  }
  size_t pathEnd = s.find_first_of("?#", pos);
  if (pathEnd == std::string::npos) pathEnd = s.size();
  p.path = s.substr(pos, pathEnd - pos);
  pos = pathEnd;
  if (pos < s.size() && s[pos] == '?') {
    size_t end = s.find('#', pos);
    if (end == std::string::npos) end = s.size();
    p.hasQuery = true;
    p.query = s.substr(pos + 1, end - pos - 1);
    pos = end;
  }
  if (pos < s.size() && s[pos] == '#') {
    p.hasFragment = true;
    p.fragment = s.substr(pos + 1);
  }
  return p;
}

// RFC 3986 5.2.4.
std::string RemoveDotSegments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.compare(0, 3, "../") == 0) {
      in.erase(0, 3);
    } else if (in.compare(0, 2, "./") == 0) {
      in.erase(0, 2);
    } else if (in.compare(0, 3, "/./") == 0) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
      in = in.size() == 3 ? "/" : in.substr(3);
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// A target without an authority whose path begins with "//" would read back
// as a URL whose authority is the path's first segment ("file:" and
// "/..//host/x" would make "file://host/x"); "/." in front keeps it a path
// (the same one once its dot segments are removed). So would a target
// without a scheme whose first segment holds a colon ("u:/" read as scheme
// "u"), which "./" in front keeps a path.
void KeepPathOutOfAuthority(Parts *t) {
  if (!t->hasAuthority && t->path.compare(0, 2, "//") == 0) t->path.insert(0, "/.");
  if (!t->hasScheme && !t->hasAuthority && t->path.find(':') < t->path.find('/')) t->path.insert(0, "./");
}

// RFC 3986 5.2.2: the target of reference r against base b (absolute).
Parts Resolve(const Parts &r, const Parts &b) {
  if (r.hasScheme) {
    Parts t = r;
    t.path = RemoveDotSegments(r.path);
    KeepPathOutOfAuthority(&t);
    return t;
  }
  Parts t;
  if (r.hasAuthority) {
    t.hasAuthority = true;
    t.authority = r.authority;
    t.path = RemoveDotSegments(r.path);
    t.hasQuery = r.hasQuery;
    t.query = r.query;
  } else {
    if (r.path.empty()) {
      t.path = b.path;
      t.hasQuery = r.hasQuery || b.hasQuery;
      t.query = r.hasQuery ? r.query : b.query;
    } else {
      if (r.path[0] == '/') {
        t.path = RemoveDotSegments(r.path);
      } else {
        std::string merged;
        if (b.hasAuthority && b.path.empty()) {
          merged = "/" + r.path;
        } else {
          size_t slash = b.path.rfind('/');
          merged = (slash == std::string::npos ? "" : b.path.substr(0, slash + 1)) + r.path;
        }
        t.path = RemoveDotSegments(merged);
      }
      t.hasQuery = r.hasQuery;
      t.query = r.query;
    }
    t.hasAuthority = b.hasAuthority;
    t.authority = b.authority;
  }
  t.hasScheme = b.hasScheme;
  t.scheme = b.scheme;
  t.hasFragment = r.hasFragment;
  t.fragment = r.fragment;
  KeepPathOutOfAuthority(&t);
  return t;
}

// Authority = [ userinfo "@" ] host [ ":" port ]
struct Authority {
  bool hasUser = false, hasPassword = false, hasPort = false;
  std::string user, password, host, port;
};

Authority SplitAuthority(const std::string &a) {
  Authority out;
  std::string rest = a;
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string info = rest.substr(0, at);
    rest = rest.substr(at + 1);
    size_t colon = info.find(':');
    out.hasUser = true;
    out.user = info.substr(0, colon);
    if (colon != std::string::npos) {
      out.hasPassword = true;
      out.password = info.substr(colon + 1);
    }
  }
  size_t colon = rest.rfind(':');
  size_t bracket = rest.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    out.hasPort = true;
    out.port = rest.substr(colon + 1);
    rest = rest.substr(0, colon);
  }
  // An IPv6 literal's brackets are not part of the host name.
  if (rest.size() >= 2 && rest.front() == '[' && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
  out.host = rest;
  return out;
}

// The last path component's range in a path, ignoring one trailing slash.
void LastComponent(const std::string &path, size_t *start, size_t *end) {
  *end = path.size();
  if (*end > 1 && path[*end - 1] == '/') --*end;
  size_t slash = *end ? path.rfind('/', *end - 1) : std::string::npos;
  *start = slash == std::string::npos ? 0 : slash + 1;
  if (*start > *end) *start = *end;
}

// ---------------------------------------------------------------- the URL object
class URL final : public Object {
 public:
  URL(const std::string &text, CFStringRef string, URL *base)
      : Object(kTypeURL), text_(text), string_(string), own_(Parse(text)) {
    // An absolute URL has no use for a base.
    if (base && !own_.hasScheme) {
      base->retain();
      base_ = base;
      abs_ = Resolve(own_, base->absolute());
    } else {
      abs_ = own_.hasScheme ? Resolve(own_, Parts()) : own_;
    }
  }
  ~URL() override {
    CFRelease(string_);
    if (base_) base_->release();
  }

  const char *typeName() const override { return "CFURL"; }
  const std::string &text() const { return text_; }
  CFStringRef string() const { return string_; }
  URL *base() const { return base_; }
  const Parts &own() const { return own_; }
  const Parts &absolute() const { return abs_; }

  bool decomposable() const {
    return !abs_.hasScheme || abs_.hasAuthority || (!abs_.path.empty() && abs_.path[0] == '/') ||
           (base_ && !own_.hasScheme);
  }
  bool isFileURL() const { return !abs_.hasScheme || EqualsIgnoringCase(abs_.scheme, "file"); }

  bool equals(const Object *other) const override {
    const URL *u = static_cast<const URL *>(other);
    if (text_ != u->text_) return false;
    if (!base_ || !u->base_) return base_ == u->base_;
    return base_->equals(u->base_);
  }
  CFHashCode hash() const override { return std::hash<std::string>()(text_); }

  // As the platform shows a URL: its text, and " -- " and the base's for a relative one.
  CFStringRef copyDescription() const override {
    std::string d = text_;
    if (base_) d += " -- " + UTF8(base_->string());
    return CreateStringFromUTF8(d);
  }

  static bool EqualsIgnoringCase(const std::string &a, const char *b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
  }

 private:
  const std::string text_;
  const CFStringRef string_;
  URL *base_ = nullptr;
  const Parts own_;
  Parts abs_;
};

URL *AsURL(CFURLRef ref) { return As<URL>(ref, kTypeURL); }

CFURLRef ToRef(URL *u) { return reinterpret_cast<CFURLRef>(static_cast<Object *>(u)); }

// A new URL from legal text; null for text that is not a URL.
CFURLRef CreateFromText(const std::string &text, URL *base) {
  if (!IsLegalURLText(text)) return nullptr;
  CFStringRef string = CreateStringFromUTF8(text);
  if (!string) return nullptr;
  return ToRef(new URL(text, string, base));
}

// The same URL with another path (the rest of its own text kept).
CFURLRef WithPath(URL *u, const std::string &path) {
  const Parts &p = u->own();
  return CreateFromText(p.prefix() + path + p.suffix(), u->base());
}

CFStringRef CopyDecoded(const std::string &text) {
  std::string decoded;
  if (!UnescapeText(text, "", &decoded)) return nullptr;
  return CreateStringFromUTF8(decoded);
}

// A component decoded except charactersToLeaveEscaped; as it stands for null.
CFStringRef CopyComponent(const std::string &text, CFStringRef charactersToLeaveEscaped) {
  if (!charactersToLeaveEscaped) return CreateStringFromUTF8(text);
  std::string decoded;
  if (!UnescapeText(text, UTF8(charactersToLeaveEscaped), &decoded)) return nullptr;
  return CreateStringFromUTF8(decoded);
}

// The decoded file-system path of a URL path; false when it cannot be one.
bool FileSystemPath(const std::string &path, std::string *out) {
  if (!UnescapeText(path, "", out)) return false;
  if (out->find('\0') != std::string::npos) return false;
  if (out->size() > 1 && out->back() == '/') out->pop_back();
  return true;
}

// A file URL for a path in file-system bytes.
CFURLRef CreateForPath(const std::string &path, bool isDirectory, URL *base) {
  if (path.empty()) return nullptr;
  std::string p = path;
  if (isDirectory && p.back() != '/') p += '/';
  while (!isDirectory && p.size() > 1 && p.back() == '/') p.pop_back();
  if (p[0] == '/') return CreateFromText("file://" + EscapePath(p), nullptr);
  // Relative: against the given base, else the current directory.
  CFURLRef cwd = nullptr;
  if (!base) {
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
      if (errno != ERANGE) return nullptr;
      buffer.resize(buffer.size() * 2);
    }
    std::string dir = buffer.data();
    if (dir.back() != '/') dir += '/';
    cwd = CreateFromText("file://" + EscapePath(dir), nullptr);
    base = AsURL(cwd);
  }
  CFURLRef url = CreateFromText(EscapePath(p), base);
  if (cwd) CFRelease(cwd);
  return url;
}

}  // namespace
}  // namespace cf

using cf::AsURL;
using cf::URL;

// ---------------------------------------------------------------- CFURLGetTypeID
CFTypeID CFURLGetTypeID(void) { return cf::kTypeURL; }

// ---------------------------------------------------------------- CFURLCreateWithString
CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
  std::string text;
  if (!cf::GetUTF8(URLString, &text)) return nullptr;
  return cf::CreateFromText(text, AsURL(baseURL));
}

// ---------------------------------------------------------------- CFURLCreateWithBytes
CFURLRef CFURLCreateWithBytes(CFAllocatorRef allocator, const UInt8 *URLBytes, CFIndex length,
                              CFStringEncoding encoding, CFURLRef baseURL) {
  if (!URLBytes || length < 0) return nullptr;
  CFStringRef s = CFStringCreateWithBytes(allocator, URLBytes, length, encoding, false);
  if (!s) return nullptr;
  CFURLRef url = CFURLCreateWithString(allocator, s, baseURL);
  CFRelease(s);
  return url;
}

// ---------------------------------------------------------------- CFURLCreateWithFileSystemPath
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
  return CFURLCreateWithFileSystemPathRelativeToBase(allocator, filePath, pathStyle, isDirectory, nullptr);
}

// ---------------------------------------------------------------- CFURLCreateWithFileSystemPathRelativeToBase
CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef, CFStringRef filePath,
                                                     CFURLPathStyle pathStyle, Boolean isDirectory,
                                                     CFURLRef baseURL) {
  std::string path;
  if (pathStyle != kCFURLPOSIXPathStyle || !cf::GetUTF8(filePath, &path)) return nullptr;
  return cf::CreateForPath(path, isDirectory, AsURL(baseURL));
}

// ---------------------------------------------------------------- CFURLCreateFromFileSystemRepresentation
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8 *buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
  if (!buffer || bufLen < 0) return nullptr;
  std::string path(reinterpret_cast<const char *>(buffer), static_cast<size_t>(bufLen));
  path = path.substr(0, path.find('\0'));
  return cf::CreateForPath(path, isDirectory, nullptr);
}

// ---------------------------------------------------------------- CFURLGetFileSystemRepresentation
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8 *buffer,
                                         CFIndex maxBufLen) {
  URL *u = AsURL(url);
  if (!u || !buffer || maxBufLen <= 0 || !u->isFileURL()) return false;
  std::string path;
  if (!cf::FileSystemPath(resolveAgainstBase ? u->absolute().path : u->own().path, &path)) return false;
  if (static_cast<CFIndex>(path.size()) + 1 > maxBufLen) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

// ---------------------------------------------------------------- CFURLCopyAbsoluteURL
CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
  URL *u = AsURL(relativeURL);
  if (!u) return nullptr;
  if (!u->base()) return static_cast<CFURLRef>(CFRetain(relativeURL));
  return cf::CreateFromText(u->absolute().compose(), nullptr);
}

// ---------------------------------------------------------------- CFURLGetString
CFStringRef CFURLGetString(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  return u ? u->string() : nullptr;
}

// ---------------------------------------------------------------- CFURLGetBaseURL
CFURLRef CFURLGetBaseURL(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  return (u && u->base()) ? cf::ToRef(u->base()) : nullptr;
}

// ---------------------------------------------------------------- CFURLCanBeDecomposed
Boolean CFURLCanBeDecomposed(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  return u && u->decomposable();
}

// ---------------------------------------------------------------- CFURLCopyScheme
CFStringRef CFURLCopyScheme(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  if (!u || !u->absolute().hasScheme) return nullptr;
  return cf::CreateStringFromUTF8(u->absolute().scheme);
}

// ---------------------------------------------------------------- CFURLCopyNetLocation
CFStringRef CFURLCopyNetLocation(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  if (!u || !u->absolute().hasAuthority) return nullptr;
  return cf::CreateStringFromUTF8(u->absolute().authority);
}

// ---------------------------------------------------------------- CFURLCopyHostName
CFStringRef CFURLCopyHostName(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  if (!u || !u->absolute().hasAuthority) return nullptr;
  cf::Authority a = cf::SplitAuthority(u->absolute().authority);
  if (a.host.empty()) return nullptr;
  return cf::CopyDecoded(a.host);
}

// ---------------------------------------------------------------- CFURLGetPortNumber
SInt32 CFURLGetPortNumber(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  if (!u || !u->absolute().hasAuthority) return -1;
  cf::Authority a = cf::SplitAuthority(u->absolute().authority);
  if (!a.hasPort || a.port.empty() || a.port.size() > 5) return -1;
  SInt32 port = 0;
  for (char c : a.port) {
    if (!cf::IsDigit(c)) return -1;
    port = port * 10 + (c - '0');
  }
  return port;
}

// ---------------------------------------------------------------- CFURLCopyUserName
CFStringRef CFURLCopyUserName(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  if (!u || !u->absolute().hasAuthority) return nullptr;
  cf::Authority a = cf::SplitAuthority(u->absolute().authority);
  return a.hasUser ? cf::CopyDecoded(a.user) : nullptr;
}

// ---------------------------------------------------------------- CFURLCopyPassword
CFStringRef CFURLCopyPassword(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  if (!u || !u->absolute().hasAuthority) return nullptr;
  cf::Authority a = cf::SplitAuthority(u->absolute().authority);
  return a.hasPassword ? cf::CopyDecoded(a.password) : nullptr;
}

// ---------------------------------------------------------------- CFURLCopyPath
CFStringRef CFURLCopyPath(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  if (!u || !u->decomposable()) return nullptr;
  return cf::CreateStringFromUTF8(u->own().path);
}

// ---------------------------------------------------------------- CFURLCopyStrictPath
CFStringRef CFURLCopyStrictPath(CFURLRef anURL, Boolean *isAbsolute) {
  URL *u = AsURL(anURL);
  if (!u || !u->decomposable()) return nullptr;
  std::string path = u->own().path;
  bool absolute = !path.empty() && path[0] == '/';
  if (isAbsolute) *isAbsolute = absolute;
  return cf::CreateStringFromUTF8(absolute ? path.substr(1) : path);
}

// ---------------------------------------------------------------- CFURLCopyFileSystemPath
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  URL *u = AsURL(anURL);
  if (!u || pathStyle != kCFURLPOSIXPathStyle || !u->decomposable()) return nullptr;
  std::string path;
  if (!cf::FileSystemPath(u->own().path, &path)) return nullptr;
  return cf::CreateStringFromUTF8(path);
}

// ---------------------------------------------------------------- CFURLHasDirectoryPath
Boolean CFURLHasDirectoryPath(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  if (!u) return false;
  const std::string &path = u->absolute().path;
  return !path.empty() && path.back() == '/';
}

// ---------------------------------------------------------------- CFURLCopyResourceSpecifier
CFStringRef CFURLCopyResourceSpecifier(CFURLRef anURL) {
  URL *u = AsURL(anURL);
  if (!u) return nullptr;
  const cf::Parts &p = u->own();
  if (!u->decomposable()) {
    std::string rest = p.path + p.suffix();
    return cf::CreateStringFromUTF8(rest);
  }
  std::string suffix = p.suffix();
  return suffix.empty() ? nullptr : cf::CreateStringFromUTF8(suffix);
}

// ---------------------------------------------------------------- CFURLCopyQueryString
CFStringRef CFURLCopyQueryString(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
  URL *u = AsURL(anURL);
  if (!u || !u->own().hasQuery) return nullptr;
  return cf::CopyComponent(u->own().query, charactersToLeaveEscaped);
}

// ---------------------------------------------------------------- CFURLCopyFragment
CFStringRef CFURLCopyFragment(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
  URL *u = AsURL(anURL);
  if (!u || !u->own().hasFragment) return nullptr;
  return cf::CopyComponent(u->own().fragment, charactersToLeaveEscaped);
}

// ---------------------------------------------------------------- CFURLCopyLastPathComponent
// Decoded; "/" for the root.
CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  URL *u = AsURL(url);
  if (!u || !u->decomposable()) return nullptr;
  const std::string &path = u->absolute().path;
  if (path == "/") return cf::CreateStringFromUTF8(path);
  size_t start, end;
  cf::LastComponent(path, &start, &end);
  return cf::CopyDecoded(path.substr(start, end - start));
}

// ---------------------------------------------------------------- CFURLCopyPathExtension
// The text after the last '.' of the last component; null when there is none
// (a leading dot, as in ".profile", starts a name, not an extension).
CFStringRef CFURLCopyPathExtension(CFURLRef url) {
  URL *u = AsURL(url);
  if (!u || !u->decomposable()) return nullptr;
  const std::string &path = u->absolute().path;
  size_t start, end;
  cf::LastComponent(path, &start, &end);
  std::string last = path.substr(start, end - start);
  size_t dot = last.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return nullptr;
  return cf::CopyDecoded(last.substr(dot + 1));
}

// ---------------------------------------------------------------- CFURLCreateCopyAppendingPathComponent
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory) {
  URL *u = AsURL(url);
  std::string component;
  if (!u || !u->decomposable() || !cf::GetUTF8(pathComponent, &component)) return nullptr;
  std::string path = u->own().path;
  if (path.empty() ? u->own().hasAuthority : path.back() != '/') path += '/';
  path += cf::EscapePath(component);
  if (isDirectory && path.back() != '/') path += '/';
  return cf::WithPath(u, path);
}

// ---------------------------------------------------------------- CFURLCreateCopyDeletingLastPathComponent
// "/a/b/c" and "/a/b/c/" give "/a/b/"; the root stays the root; a single
// relative component gives "./" and an empty relative path "../".
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  URL *u = AsURL(url);
  if (!u || !u->decomposable()) return nullptr;
  std::string path = u->own().path;
  if (path.empty()) return cf::WithPath(u, u->own().hasAuthority ? "/" : "../");
  if (path == "/") return cf::WithPath(u, path);
  size_t start, end;
  cf::LastComponent(path, &start, &end);
  std::string kept = path.substr(0, start);
  return cf::WithPath(u, kept.empty() ? "./" : kept);
}

// ---------------------------------------------------------------- CFURLCreateCopyAppendingPathExtension
CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef, CFURLRef url, CFStringRef extension) {
  URL *u = AsURL(url);
  std::string ext;
  if (!u || !u->decomposable() || !cf::GetUTF8(extension, &ext)) return nullptr;
  std::string path = u->own().path;
  size_t start, end;
  cf::LastComponent(path, &start, &end);
  if (start == end) return nullptr;
  path.insert(end, "." + cf::EscapePath(ext));
  return cf::WithPath(u, path);
}

// ---------------------------------------------------------------- CFURLCreateCopyDeletingPathExtension
CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef, CFURLRef url) {
  URL *u = AsURL(url);
  if (!u || !u->decomposable()) return nullptr;
  std::string path = u->own().path;
  size_t start, end;
  cf::LastComponent(path, &start, &end);
  size_t dot = path.rfind('.', end ? end - 1 : 0);
  if (dot != std::string::npos && dot > start && dot < end) path.erase(dot, end - dot);
  return cf::WithPath(u, path);
}

// ---------------------------------------------------------------- CFURLCreateStringByReplacingPercentEscapes
CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                       CFStringRef charactersToLeaveEscaped) {
  std::string text;
  if (!cf::GetUTF8(originalString, &text)) return nullptr;
  if (!charactersToLeaveEscaped) return cf::CreateStringFromUTF8(text);
  std::string decoded;
  if (!cf::UnescapeText(text, cf::UTF8(charactersToLeaveEscaped), &decoded)) return nullptr;
  return cf::CreateStringFromUTF8(decoded);
}

// ---------------------------------------------------------------- CFURLCreateStringByAddingPercentEscapes
CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef, CFStringRef originalString,
                                                    CFStringRef charactersToLeaveUnescaped,
                                                    CFStringRef legalURLCharactersToBeEscaped,
                                                    CFStringEncoding encoding) {
  if (!originalString) return nullptr;
  // The bytes of the text in the requested encoding, U+0000 included.
  CFRange all = CFRangeMake(0, CFStringGetLength(originalString));
  CFIndex size = 0;
  if (CFStringGetBytes(originalString, all, encoding, 0, false, nullptr, 0, &size) != all.length) return nullptr;
  std::string bytes(static_cast<size_t>(size), '\0');
  CFStringGetBytes(originalString, all, encoding, 0, false, reinterpret_cast<UInt8 *>(&bytes[0]), size, &size);
  std::string leave = cf::UTF8(charactersToLeaveUnescaped);
  std::string escapeToo = cf::UTF8(legalURLCharactersToBeEscaped);
  std::string out;
  for (char c : bytes) {
    bool escape = cf::IsLegal(c) ? escapeToo.find(c) != std::string::npos
                                 : !(static_cast<unsigned char>(c) < 0x80 && leave.find(c) != std::string::npos);
    if (escape)
      cf::AppendEscaped(&out, static_cast<unsigned char>(c));
    else
      out += c;
  }
  return cf::CreateStringFromUTF8(out);
}
