// Text buffer of the document writers.
#include "XMLText.h"

#include <cstring>

// characters: a string's storage, or a copy of it in the scratch buffer.
const UniChar *XMLText::characters(CFStringRef text, CFIndex length) {
  const UniChar *direct = CFStringGetCharactersPtr(text);
  if (direct != NULL) return direct;
  scratch_.resize(static_cast<size_t>(length));
  CFStringGetCharacters(text, CFRangeMake(0, length), scratch_.data());
  return scratch_.data();
}

// append: the characters as they are.
void XMLText::append(CFStringRef text) {
  if (text == NULL) return;
  CFIndex length = CFStringGetLength(text);
  if (length <= 0) return;
  size_t at = chars_.size();
  chars_.resize(at + static_cast<size_t>(length));
  CFStringGetCharacters(text, CFRangeMake(0, length), chars_.data() + at);
}

void XMLText::appendEscaped(CFStringRef text) { appendEscaped(text, false); }

void XMLText::appendEscapedAttribute(CFStringRef text) { appendEscaped(text, true); }

// appendEscaped: one pass, copying runs between the characters that need a
// reference.
void XMLText::appendEscaped(CFStringRef text, bool attribute) {
  if (text == NULL) return;
  const CFIndex length = CFStringGetLength(text);
  if (length <= 0) return;
  const UniChar *chars = characters(text, length);
  CFIndex run = 0;
  for (CFIndex i = 0; i < length; ++i) {
    const char *entity;
    switch (chars[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\r': entity = "&#13;"; break;
      case '\t':
        if (!attribute) continue;
        entity = "&#9;";
        break;
      case '\n':
        if (!attribute) continue;
        entity = "&#10;";
        break;
      default: continue;
    }
    chars_.insert(chars_.end(), chars + run, chars + i);
    appendASCII(entity);
    run = i + 1;
  }
  chars_.insert(chars_.end(), chars + run, chars + length);
}

// appendASCII: each byte is one character.
void XMLText::appendASCII(const char *text) {
  for (; *text != '\0'; ++text) chars_.push_back(static_cast<UniChar>(static_cast<unsigned char>(*text)));
}

// appendTabs: count tab characters.
void XMLText::appendTabs(int count) {
  if (count > 0) chars_.insert(chars_.end(), static_cast<size_t>(count), static_cast<UniChar>('\t'));
}

// createString: an immutable string of the text.
CFStringRef XMLText::createString() const {
  return CFStringCreateWithCharacters(kCFAllocatorDefault, chars_.data(), static_cast<CFIndex>(chars_.size()));
}

// createMutableString: a new mutable string of the text, in one append.
CFMutableStringRef XMLText::createMutableString() const {
  CFMutableStringRef out = CFStringCreateMutable(kCFAllocatorDefault, 0);
  if (!chars_.empty()) CFStringAppendCharacters(out, chars_.data(), static_cast<CFIndex>(chars_.size()));
  return out;
}
