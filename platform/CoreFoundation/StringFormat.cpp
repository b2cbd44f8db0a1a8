// Core Foundation strings: formats. The printf conversions are each made by
// vsnprintf from the conversion's own flags, width and precision; %@ puts in
// the description of a CF object (a string's is its own text) and "(null)"
// for a null one.
//
// Conversions: d i o u x X (with hh h l ll q z t j), f F e E g G a A (and L),
// c (a byte), C (a UTF-16 unit), s (UTF-8 text; bytes that are not UTF-8
// count as Latin-1), S (NUL-terminated UTF-16), p ("0x" and hexadecimal
// digits, also for null), @, %%. %n is consumed and writes nothing.
// Argument positions ("%1$@") are not supported.
#include "StringObject.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cf {
namespace {

struct Spec {
  std::string flags;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
  std::string length;  // as written, "q" taken as "ll"
  char conversion = 0;
  bool leftAlign() const { return flags.find('-') != std::string::npos; }
};

// The conversion rebuilt for vsnprintf, with width and precision resolved.
std::string PrintfSpec(const Spec &spec, const char *length, char conversion) {
  std::string s = "%" + spec.flags;
  if (spec.width >= 0) s += std::to_string(spec.width);
  if (spec.precision >= 0) s += "." + std::to_string(spec.precision);
  s += length;
  s += conversion;
  return s;
}

template <class T>
void AppendPrintf(const std::string &printfSpec, T value, UniString *out) {
  char small[128];
  int n = std::snprintf(small, sizeof small, printfSpec.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    AppendUTF8Lenient(small, static_cast<size_t>(n), out);
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), printfSpec.c_str(), value);
  AppendUTF8Lenient(big.data(), static_cast<size_t>(n), out);
}

// Append UTF-16 text padded with blanks to the width of the conversion.
void AppendPadded(const Spec &spec, const UniChar *text, size_t length, UniString *out) {
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > length ? spec.width - length : 0;
  if (!spec.leftAlign()) out->insert(out->end(), pad, ' ');
  out->insert(out->end(), text, text + length);
  if (spec.leftAlign()) out->insert(out->end(), pad, ' ');
}

void AppendObject(const Spec &spec, CFTypeRef object, UniString *out) {
  static const UniChar kNull[] = {'(', 'n', 'u', 'l', 'l', ')'};
  CFStringRef text = object ? CFCopyDescription(object) : nullptr;
  String *s = AsString(text);
  if (!s) {
    AppendPadded(spec, kNull, 6, out);
  } else {
    size_t length = s->chars.size();
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < length) length = spec.precision;
    AppendPadded(spec, s->data(), length, out);
  }
  if (text) CFRelease(text);
}

// NUL-terminated UTF-16 text, at most precision units.
void AppendUniChars(const Spec &spec, const UniChar *text, UniString *out) {
  static const UniChar kNull[] = {'(', 'n', 'u', 'l', 'l', ')'};
  if (!text) {
    AppendPadded(spec, kNull, 6, out);
    return;
  }
  size_t length = 0;
  while (text[length] && (spec.precision < 0 || length < static_cast<size_t>(spec.precision))) ++length;
  AppendPadded(spec, text, length, out);
}

bool IsDigit(UniChar c) { return c >= '0' && c <= '9'; }

}  // namespace

void FormatAppend(UniString *out, const UniString &format, va_list arguments) {
  va_list ap;
  va_copy(ap, arguments);
  const size_t n = format.size();
  size_t i = 0;
  while (i < n) {
    UniChar c = format[i];
    if (c != '%') {
      out->push_back(c);
      ++i;
      continue;
    }
    const size_t start = i++;
    Spec spec;
    while (i < n && (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '#' ||
                     format[i] == '0' || format[i] == '\'')) {
      spec.flags += static_cast<char>(format[i++]);
    }
    if (i < n && format[i] == '*') {
      int w = va_arg(ap, int);
      if (w < 0) {
        spec.flags += '-';
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      spec.width = w;
      ++i;
    } else {
      while (i < n && IsDigit(format[i])) {
        int digit = format[i++] - '0';
        spec.width = spec.width < 0 ? digit : (spec.width > 99999 ? spec.width : spec.width * 10 + digit);
      }
    }
    if (i < n && format[i] == '.') {
      ++i;
      spec.precision = 0;
      if (i < n && format[i] == '*') {
        int p = va_arg(ap, int);
        spec.precision = p < 0 ? -1 : p;
        ++i;
      } else {
        while (i < n && IsDigit(format[i])) {
          int digit = format[i++] - '0';
          spec.precision = spec.precision > 99999 ? spec.precision : spec.precision * 10 + digit;
        }
      }
    }
    while (i < n && (format[i] == 'h' || format[i] == 'l' || format[i] == 'q' || format[i] == 'L' ||
                     format[i] == 'z' || format[i] == 't' || format[i] == 'j')) {
      if (format[i] == 'q') {
        spec.length += "ll";
      } else {
        spec.length += static_cast<char>(format[i]);
      }
      ++i;
    }
    if (i >= n) {
      out->insert(out->end(), format.begin() + start, format.end());  // a lone '%' at the end stays
      break;
    }
    spec.conversion = format[i] < 0x80 ? static_cast<char>(format[i]) : '?';
    ++i;
    const std::string &len = spec.length;
    switch (spec.conversion) {
      case '%': out->push_back('%'); break;
      case 'd':
      case 'i':
        if (len == "hh" || len == "h" || len.empty()) {
          int v = va_arg(ap, int);
          if (len == "hh") v = static_cast<signed char>(v);
          if (len == "h") v = static_cast<short>(v);
          AppendPrintf(PrintfSpec(spec, "", spec.conversion), v, out);
        } else if (len == "l" || len == "z" || len == "t") {
          AppendPrintf(PrintfSpec(spec, "l", spec.conversion), va_arg(ap, long), out);
        } else if (len == "j") {
          AppendPrintf(PrintfSpec(spec, "j", spec.conversion), va_arg(ap, intmax_t), out);
        } else {
          AppendPrintf(PrintfSpec(spec, "ll", spec.conversion), va_arg(ap, long long), out);
        }
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (len == "hh" || len == "h" || len.empty()) {
          unsigned v = va_arg(ap, unsigned);
          if (len == "hh") v = static_cast<unsigned char>(v);
          if (len == "h") v = static_cast<unsigned short>(v);
          AppendPrintf(PrintfSpec(spec, "", spec.conversion), v, out);
        } else if (len == "l" || len == "z" || len == "t") {
          AppendPrintf(PrintfSpec(spec, "l", spec.conversion), va_arg(ap, unsigned long), out);
        } else if (len == "j") {
          AppendPrintf(PrintfSpec(spec, "j", spec.conversion), va_arg(ap, uintmax_t), out);
        } else {
          AppendPrintf(PrintfSpec(spec, "ll", spec.conversion), va_arg(ap, unsigned long long), out);
        }
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (len == "L") {
          AppendPrintf(PrintfSpec(spec, "L", spec.conversion), va_arg(ap, long double), out);
        } else {
          AppendPrintf(PrintfSpec(spec, "", spec.conversion), va_arg(ap, double), out);
        }
        break;
      case 'c':
        if (len == "l") {
          UniChar u = static_cast<UniChar>(va_arg(ap, int));
          AppendPadded(spec, &u, 1, out);
        } else {
          AppendPrintf(PrintfSpec(spec, "", 'c'), va_arg(ap, int), out);
        }
        break;
      case 'C': {
        UniChar u = static_cast<UniChar>(va_arg(ap, int));
        AppendPadded(spec, &u, 1, out);
        break;
      }
      case 's':
        if (len == "l") {
          AppendUniChars(spec, va_arg(ap, const UniChar *), out);  // %ls: UTF-16 text, as %S
        } else {
          const char *text = va_arg(ap, const char *);
          AppendPrintf(PrintfSpec(spec, "", 's'), text ? text : "(null)", out);
        }
        break;
      case 'S': AppendUniChars(spec, va_arg(ap, const UniChar *), out); break;
      case 'p': {
        char digits[32];
        int count = std::snprintf(digits, sizeof digits, "0x%lx",
                                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(va_arg(ap, void *))));
        UniString text(digits, digits + count);
        AppendPadded(spec, text.data(), text.size(), out);
        break;
      }
      case '@': AppendObject(spec, va_arg(ap, CFTypeRef), out); break;
      case 'n': (void)va_arg(ap, void *); break;
      default:
        // Not a conversion: the text stays as written.
        out->insert(out->end(), format.begin() + start, format.begin() + i);
        break;
    }
  }
  va_end(ap);
}

}  // namespace cf

using cf::AsString;
using cf::UniString;

// ---------------------------------------------------------------- CFStringCreateWithFormatAndArguments
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format,
                                                 va_list arguments) {
  cf::String *f = AsString(format);
  if (!f) return nullptr;
  UniString text;
  cf::FormatAppend(&text, f->chars, arguments);
  return cf::NewString(std::move(text));
}

// ---------------------------------------------------------------- CFStringCreateWithFormat
CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CFStringRef s = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, arguments);
  va_end(arguments);
  return s;
}

// ---------------------------------------------------------------- CFStringAppendFormatAndArguments
void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef, CFStringRef format,
                                      va_list arguments) {
  cf::String *m = cf::AsMutableString(theString);
  cf::String *f = AsString(format);
  if (!m || !f) return;
  UniString text;  // made apart: the format may be the string itself
  cf::FormatAppend(&text, f->chars, arguments);
  m->chars.insert(m->chars.end(), text.begin(), text.end());
}

// ---------------------------------------------------------------- CFStringAppendFormat
void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CFStringAppendFormatAndArguments(theString, formatOptions, format, arguments);
  va_end(arguments);
}
