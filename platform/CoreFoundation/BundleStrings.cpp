// Strings tables of bundles: "key" = "value"; pairs in UTF-8 or UTF-16, or a
// property-list dictionary.
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/CFString.h>

#include <string>
#include <vector>

namespace cf {
namespace {

// Decodes the table's bytes into UTF-16 code units.
bool DecodeTable(const std::string &bytes, std::vector<UniChar> *out) {
  const UInt8 *b = reinterpret_cast<const UInt8 *>(bytes.data());
  size_t n = bytes.size();
  // UTF-8 holds unless a byte order mark or the zero pattern of the first two bytes says
  // otherwise.
  CFStringEncoding encoding = kCFStringEncodingUTF8;
  size_t skip = 0;
  // The mark picks the byte order and is skipped, so it does not reach the parser as a character
  // of the text.
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    encoding = kCFStringEncodingUTF16LE;
    skip = 2;
  } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    encoding = kCFStringEncodingUTF16BE;
    skip = 2;
  } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    skip = 3;
  } else if (n >= 2 && n % 2 == 0 && b[0] != 0 && b[1] == 0) {
    // Without a mark, a zero in just one of the first two bytes gives the order away: a table
    // starting with a quote is 22 00 in little-endian and 00 22 in big-endian. An odd length rules
    // UTF-16 out.
    encoding = kCFStringEncodingUTF16LE;
  } else if (n >= 2 && n % 2 == 0 && b[0] == 0 && b[1] != 0) {
    encoding = kCFStringEncodingUTF16BE;
  }
  CFStringRef text = CFStringCreateWithBytes(kCFAllocatorDefault, b + skip, static_cast<CFIndex>(n - skip), encoding,
                                             false);
  // Bytes that do not decode in the chosen encoding end here, and the caller then returns no
  // table.
  if (!text) return false;
  CFIndex length = CFStringGetLength(text);
  out->resize(static_cast<size_t>(length));
  if (length > 0) CFStringGetCharacters(text, CFRangeMake(0, length), out->data());
  CFRelease(text);
  return true;
}

// A slash is allowed inside a bare word, so a//b is one token; comments are recognised only where
// skipBlanks runs, between tokens.
bool IsUnquotedChar(UniChar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// The -1 for a non-hex character is what ends the digit loop of the \U escape in token.
int HexValue(UniChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Single-use, forward-only parser: at_ only moves ahead through the text. It keeps a reference to
// the vector, which must outlive it.
class TableParser {
 public:
  explicit TableParser(const std::vector<UniChar> &text) : t_(text) {}

  // Fills table; false on a syntax error (what was read stays).
  bool parse(CFMutableDictionaryRef table) {
    for (;;) {
      skipBlanks();
      // The end of the text is accepted only here, between pairs; anywhere later in the round it
      // is a syntax error.
      if (at_ >= t_.size()) return true;
      std::vector<UniChar> key, value;
      if (!token(&key)) return false;
      skipBlanks();
      if (at_ < t_.size() && t_[at_] == ';') {
        value = key;  // "key"; is its own value
      } else {
        if (at_ >= t_.size() || t_[at_] != '=') return false;
        ++at_;
        skipBlanks();
        if (!token(&value)) return false;
        skipBlanks();
        if (at_ >= t_.size() || t_[at_] != ';') return false;
      }
      ++at_;
      CFStringRef k = CFStringCreateWithCharacters(kCFAllocatorDefault, key.data(), static_cast<CFIndex>(key.size()));
      CFStringRef v =
          CFStringCreateWithCharacters(kCFAllocatorDefault, value.data(), static_cast<CFIndex>(value.size()));
      // Setting replaces, so the last of several pairs with the same key wins. The table retains
      // both strings, hence the releases that follow.
      if (k && v) CFDictionarySetValue(table, k, v);
      if (k) CFRelease(k);
      if (v) CFRelease(v);
    }
  }

 private:
  // Skips white space and comments.
  void skipBlanks() {
    while (at_ < t_.size()) {
      UniChar c = t_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xFEFF) {
        ++at_;
      } else if (c == '/' && at_ + 1 < t_.size() && t_[at_ + 1] == '/') {
        while (at_ < t_.size() && t_[at_] != '\n') ++at_;
      } else if (c == '/' && at_ + 1 < t_.size() && t_[at_ + 1] == '*') {
        at_ += 2;
        while (at_ + 1 < t_.size() && !(t_[at_] == '*' && t_[at_ + 1] == '/')) ++at_;
        // An unclosed comment swallows the rest of the text, which is no error if it began between
        // pairs.
        at_ = at_ + 1 < t_.size() ? at_ + 2 : t_.size();
      } else {
        return;
      }
    }
  }

  // Reads one quoted or bare token and leaves at_ just past it. A bare token must have at least
  // one character, while "" is a valid empty one. The quoted path appends, so out has to come in
  // empty.
  bool token(std::vector<UniChar> *out) {
    if (at_ >= t_.size()) return false;
    if (t_[at_] != '"') {
      size_t start = at_;
      while (at_ < t_.size() && IsUnquotedChar(t_[at_])) ++at_;
      out->assign(t_.begin() + static_cast<long>(start), t_.begin() + static_cast<long>(at_));
      return at_ > start;
    }
    ++at_;
    while (at_ < t_.size() && t_[at_] != '"') {
      UniChar c = t_[at_++];
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at_ >= t_.size()) return false;
      UniChar e = t_[at_++];
      switch (e) {
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        case 'r': out->push_back('\r'); break;
        case 'a': out->push_back('\a'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'v': out->push_back('\v'); break;
        case 'U':
        case 'u': {
          unsigned value = 0;
          int digits = 0;
          // Takes one to four hex digits and stops at the first other character: \U00e9 gives
          // 0xE9. Four digits fill one UTF-16 unit, so a character beyond U+FFFF needs two
          // escapes, one per surrogate.
          while (digits < 4 && at_ < t_.size() && HexValue(t_[at_]) >= 0) {
            value = value * 16 + static_cast<unsigned>(HexValue(t_[at_++]));
            ++digits;
          }
          if (digits == 0) return false;
          out->push_back(static_cast<UniChar>(value));
          break;
        }
        default:
          if (e >= '0' && e <= '7') {  // octal, up to three digits
            // \101 runs 1, then 1*8+0 = 8, then 8*8+1 = 65, the letter A. The largest value, \777,
            // is 511 and fits a UniChar.
            unsigned value = static_cast<unsigned>(e - '0');
            for (int i = 0; i < 2 && at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '7'; ++i)
              value = value * 8 + static_cast<unsigned>(t_[at_++] - '0');
            out->push_back(static_cast<UniChar>(value));
          } else {
            out->push_back(e);  // \" \\ \' and anything else stand for themselves
          }
      }
    }
    if (at_ >= t_.size()) return false;  // unterminated
    ++at_;
    return true;
  }

  const std::vector<UniChar> &t_;
  size_t at_ = 0;
};

bool LooksLikePropertyList(const std::string &bytes) {
  // Short input is fine: i never passes the size, so compare sees fewer characters and reports a
  // mismatch instead of throwing. The binary signature is tested at offset 0 only, with no mark or
  // blanks before it.
  size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  return bytes.compare(i, 5, "<?xml") == 0 || bytes.compare(i, 6, "<plist") == 0 || bytes.compare(0, 8, "bplist00") == 0;
}

}  // namespace

// Returns a dictionary the caller must release, or null when the bytes cannot be read as a table.
// Text with only blanks and comments gives an empty dictionary, not null.
CFDictionaryRef CreateStringsTableFromBytes(const std::string &bytes) {
  if (LooksLikePropertyList(bytes)) {
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(bytes.data()),
                                  static_cast<CFIndex>(bytes.size()));
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, kCFPropertyListImmutable,
                                                             nullptr);
    CFRelease(data);
    // The reference from the create call passes to the caller. A property list whose root is
    // another type, such as an array, is released and counts as failure.
    if (list && CFGetTypeID(list) == CFDictionaryGetTypeID()) return static_cast<CFDictionaryRef>(list);
    if (list) CFRelease(list);
    return nullptr;
  }
  std::vector<UniChar> text;
  if (!DecodeTable(bytes, &text)) return nullptr;
  // The CFType callbacks make the dictionary retain its strings and compare keys by content, so a
  // lookup works with any equal string.
  CFMutableDictionaryRef table = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                           &kCFTypeDictionaryValueCallBacks);
  TableParser parser(text);
  if (!parser.parse(table)) {
    // A broken table is no table, as on the Mac.
    CFRelease(table);
    return nullptr;
  }
  return table;
}

}  // namespace cf
