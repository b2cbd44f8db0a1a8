// Core Foundation strings: formats. The printf conversions are each made by
// snprintf from the conversion's own flags, width and precision; %@ puts in
// the formatting description of a CF object (by default its description; a
// string's is its own text) and "(null)" for a null one.
//
// Conversions: d i o u x X (with hh h l ll q z t j), f F e E g G a A (and L),
// c (a byte), C (a UTF-16 unit), s (UTF-8 text; bytes that are not UTF-8
// count as Latin-1), S (NUL-terminated UTF-16), p ("0x" and hexadecimal
// digits, also for null), @, %%. %n is consumed and writes nothing.
// Arguments may be named by position ("%2$@ %1$d", "%1$*2$d"), up to 64.
#include "InlineVector.h"
#include "StringObject.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cf {
namespace {

// What an argument is read as from the variable arguments.
enum class ArgKind { kNone, kInt, kLong, kLongLong, kIntMax, kDouble, kLongDouble, kPointer };

struct Arg {
  ArgKind kind = ArgKind::kNone;
  long long integer = 0;  // kInt, kLong, kLongLong, kIntMax
  double real = 0;
  long double longReal = 0;
  const void *pointer = nullptr;
};

// One conversion of the format.
struct Spec {
  size_t begin = 0, end = 0;  // its text in the format
  char flags[8] = {};         // as written, NUL-terminated
  bool left = false;          // '-' among the flags
  int width = -1;             // -1: none
  int precision = -1;         // -1: none
  int widthArg = -1;          // argument index of a '*' width
  int precisionArg = -1;      // argument index of a '*' precision
  int valueArg = -1;          // argument index of the value; -1 for none
  char length[4] = {};        // as written, "q" taken as "ll"
  char conversion = 0;
  ArgKind kind = ArgKind::kNone;
  bool leftAlign() const { return left; }
  bool lengthIs(const char *l) const { return std::strcmp(length, l) == 0; }
};

bool IsDigit(UniChar c) { return c >= '0' && c <= '9'; }

// What the conversion reads, from its letter and length modifier.
ArgKind KindOf(const Spec &spec) {
  switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      if (spec.lengthIs("l") || spec.lengthIs("z") || spec.lengthIs("t")) return ArgKind::kLong;
      if (spec.lengthIs("ll")) return ArgKind::kLongLong;
      if (spec.lengthIs("j")) return ArgKind::kIntMax;
      return ArgKind::kInt;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': return spec.lengthIs("L") ? ArgKind::kLongDouble : ArgKind::kDouble;
    case 'c':
    case 'C': return ArgKind::kInt;
    case 's':
    case 'S':
    case 'p':
    case '@':
    case 'n': return ArgKind::kPointer;
    default: return ArgKind::kNone;
  }
}

// Digits at format[*i] followed by '$': the 1-based position, else 0 and
// *i unchanged. Positions above kMaxPosition are not positions (the text
// stays as written), so a format cannot make the reader walk far past the
// arguments.
constexpr int kMaxPosition = 64;

int ReadPosition(const UniString &format, size_t *i) {
  size_t j = *i;
  int value = 0;
  while (j < format.size() && IsDigit(format[j]) && value < 10000) value = value * 10 + (format[j++] - '0');
  if (j == *i || j >= format.size() || format[j] != '$' || value == 0 || value > kMaxPosition) return 0;
  *i = j + 1;
  return value;
}

int ReadNumber(const UniString &format, size_t *i) {
  int value = 0;
  while (*i < format.size() && IsDigit(format[*i])) {
    if (value < 100000) value = value * 10 + (format[*i] - '0');
    ++*i;
  }
  return value;
}

// Parse the conversion that starts at format[start] ('%'). False when the
// format ends inside it.
bool ParseSpec(const UniString &format, size_t start, int *nextArg, Spec *spec) {
  const size_t n = format.size();
  size_t i = start + 1;
  spec->begin = start;
  int position = ReadPosition(format, &i);
  size_t nflags = 0;
  while (i < n && (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '#' ||
                   format[i] == '0' || format[i] == '\'')) {
    if (format[i] == '-') spec->left = true;
    if (nflags + 1 < sizeof spec->flags) spec->flags[nflags++] = static_cast<char>(format[i]);
    ++i;
  }
  if (i < n && format[i] == '*') {
    ++i;
    int p = ReadPosition(format, &i);
    spec->widthArg = p ? p - 1 : (*nextArg)++;
  } else if (i < n && IsDigit(format[i])) {
    spec->width = ReadNumber(format, &i);
  }
  if (i < n && format[i] == '.') {
    ++i;
    if (i < n && format[i] == '*') {
      ++i;
      int p = ReadPosition(format, &i);
      spec->precisionArg = p ? p - 1 : (*nextArg)++;
    } else {
      spec->precision = ReadNumber(format, &i);
    }
  }
  size_t nlength = 0;
  while (i < n && (format[i] == 'h' || format[i] == 'l' || format[i] == 'q' || format[i] == 'L' ||
                   format[i] == 'z' || format[i] == 't' || format[i] == 'j')) {
    const char *add = format[i] == 'q' ? "ll" : (format[i] == 'l' ? "l" : nullptr);
    char one[2] = {static_cast<char>(format[i]), 0};
    for (const char *a = add ? add : one; *a; ++a) {
      if (nlength + 1 < sizeof spec->length) spec->length[nlength++] = *a;
    }
    ++i;
  }
  if (i >= n) return false;
  spec->conversion = format[i] < 0x80 ? static_cast<char>(format[i]) : '?';
  spec->end = ++i;
  spec->kind = KindOf(*spec);
  if (spec->kind != ArgKind::kNone) spec->valueArg = position ? position - 1 : (*nextArg)++;
  return true;
}

// The conversion rebuilt for snprintf, with width and precision resolved.
struct PrintfSpec {
  PrintfSpec(const Spec &spec, const char *length) {
    int n = std::snprintf(text, sizeof text, "%%%s", spec.flags);
    if (spec.width >= 0) n += std::snprintf(text + n, sizeof text - n, "%d", spec.width);
    if (spec.precision >= 0) n += std::snprintf(text + n, sizeof text - n, ".%d", spec.precision);
    std::snprintf(text + n, sizeof text - n, "%s%c", length, spec.conversion);
  }
  char text[48];
};

template <class T>
void AppendPrintf(const PrintfSpec &printfSpec, T value, UniString *out) {
  char small[128];
  int n = std::snprintf(small, sizeof small, printfSpec.text, value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    AppendUTF8Lenient(small, static_cast<size_t>(n), out);
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), printfSpec.text, value);
  AppendUTF8Lenient(big.data(), static_cast<size_t>(n), out);
}

// Append UTF-16 text padded with blanks to the width of the conversion.
void AppendPadded(const Spec &spec, const UniChar *text, size_t length, UniString *out) {
  size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > length ? spec.width - length : 0;
  if (pad == 0) {
    out->insert(out->end(), text, text + length);
    return;
  }
  if (!spec.leftAlign()) out->insert(out->end(), pad, ' ');
  out->insert(out->end(), text, text + length);
  if (spec.leftAlign()) out->insert(out->end(), pad, ' ');
}

const UniChar kNullText[] = {'(', 'n', 'u', 'l', 'l', ')'};

void AppendObject(const Spec &spec, CFTypeRef object, UniString *out) {
  if (String *direct = AsString(object)) {  // a string formats as its own text
    size_t length = direct->chars.size();
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < length) length = spec.precision;
    AppendPadded(spec, direct->data(), length, out);
    return;
  }
  CFStringRef text = object ? ToObject(object)->copyFormattingDescription() : nullptr;
  String *s = AsString(text);
  if (!s) {
    AppendPadded(spec, kNullText, 6, out);
  } else {
    size_t length = s->chars.size();
    if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < length) length = spec.precision;
    AppendPadded(spec, s->data(), length, out);
  }
  if (text) CFRelease(text);
}

// NUL-terminated UTF-16 text, at most precision units.
void AppendUniChars(const Spec &spec, const UniChar *text, UniString *out) {
  if (!text) {
    AppendPadded(spec, kNullText, 6, out);
    return;
  }
  size_t length = 0;
  while (text[length] && (spec.precision < 0 || length < static_cast<size_t>(spec.precision))) ++length;
  AppendPadded(spec, text, length, out);
}

// Whether the conversion has no flags, width or precision: its value is
// written as it is.
bool IsPlain(const Spec &spec) { return spec.flags[0] == '\0' && spec.width < 0 && spec.precision < 0; }

// The decimal digits of magnitude, after a minus sign when negative, as
// snprintf writes a plain %lld or %llu.
void AppendDecimal(unsigned long long magnitude, bool negative, UniString *out) {
  UniChar digits[24];
  size_t at = sizeof digits / sizeof digits[0];
  do {
    digits[--at] = static_cast<UniChar>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[--at] = '-';
  out->insert(out->end(), digits + at, digits + sizeof digits / sizeof digits[0]);
}

// %d and %i: a signed integer, narrowed as its length modifier says.
void RenderSigned(const Spec &spec, const Arg &arg, UniString *out) {
  long long v = arg.integer;
  if (arg.kind == ArgKind::kInt) {
    if (spec.lengthIs("hh")) v = static_cast<signed char>(v);
    if (spec.lengthIs("h")) v = static_cast<short>(v);
  }
  if (IsPlain(spec)) {
    // The magnitude of the most negative value too, in unsigned arithmetic.
    unsigned long long magnitude = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    AppendDecimal(magnitude, v < 0, out);
    return;
  }
  AppendPrintf(PrintfSpec(spec, "ll"), v, out);
}

// %o, %u, %x and %X: an unsigned integer, narrowed as its length modifier says.
void RenderUnsigned(const Spec &spec, const Arg &arg, UniString *out) {
  unsigned long long v = static_cast<unsigned long long>(arg.integer);
  if (arg.kind == ArgKind::kInt) {
    v = static_cast<unsigned>(v);
    if (spec.lengthIs("hh")) v = static_cast<unsigned char>(v);
    if (spec.lengthIs("h")) v = static_cast<unsigned short>(v);
  }
  if (spec.conversion == 'u' && IsPlain(spec)) {
    AppendDecimal(v, false, out);
    return;
  }
  AppendPrintf(PrintfSpec(spec, "ll"), v, out);
}

// %f, %e, %g, %a and their capitals: a double or a long double.
void RenderReal(const Spec &spec, const Arg &arg, UniString *out) {
  if (arg.kind == ArgKind::kLongDouble) {
    AppendPrintf(PrintfSpec(spec, "L"), arg.longReal, out);
  } else {
    AppendPrintf(PrintfSpec(spec, ""), arg.real, out);
  }
}

// %c (a byte, or with l a UTF-16 unit) and %C (a UTF-16 unit).
void RenderCharacter(const Spec &spec, const Arg &arg, UniString *out) {
  if (spec.conversion == 'C' || spec.lengthIs("l")) {
    UniChar u = static_cast<UniChar>(arg.integer);
    AppendPadded(spec, &u, 1, out);
  } else {
    AppendPrintf(PrintfSpec(spec, ""), static_cast<int>(arg.integer), out);
  }
}

// %s (C text, or with l UTF-16 text as %S) and %S (UTF-16 text).
void RenderText(const Spec &spec, const Arg &arg, UniString *out) {
  if (spec.conversion == 'S' || spec.lengthIs("l")) {
    AppendUniChars(spec, static_cast<const UniChar *>(arg.pointer), out);
  } else {
    const char *text = static_cast<const char *>(arg.pointer);
    AppendPrintf(PrintfSpec(spec, ""), text ? text : "(null)", out);
  }
}

// %p: the address in hexadecimal with 0x before it.
void RenderPointer(const Spec &spec, const Arg &arg, UniString *out) {
  char digits[32];
  int count = std::snprintf(digits, sizeof digits, "0x%llx",
                            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(arg.pointer)));
  UniString text(digits, digits + count);
  AppendPadded(spec, text.data(), text.size(), out);
}

// Append one conversion with its argument.
void Render(const Spec &spec, const Arg &arg, UniString *out) {
  switch (spec.conversion) {
    case 'd':
    case 'i': RenderSigned(spec, arg, out); break;
    case 'o':
    case 'u':
    case 'x':
    case 'X': RenderUnsigned(spec, arg, out); break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': RenderReal(spec, arg, out); break;
    case 'c':
    case 'C': RenderCharacter(spec, arg, out); break;
    case 's':
    case 'S': RenderText(spec, arg, out); break;
    case 'p': RenderPointer(spec, arg, out); break;
    case '@': AppendObject(spec, arg.pointer, out); break;
    default: break;  // %n: consumed, writes nothing
  }
}

// As many conversions and arguments as a format mostly has, kept without an
// allocation of their own.
constexpr size_t kFewConversions = 16;
using Specs = InlineVector<Spec, kFewConversions>;
using Args = InlineVector<Arg, kFewConversions>;

// The conversions of the format, each with the arguments it reads.
void FindConversions(const UniString &format, Specs &specs) {
  int nextArg = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    Spec spec;
    if (!ParseSpec(format, i, &nextArg, &spec)) break;  // a '%' that ends the format stays as text
    i = spec.end - 1;
    specs.push_back(spec);
  }
}

// The arguments in order, each read as the conversion that uses it says;
// one that no conversion names is read as a pointer-sized value.
void ReadArguments(const Specs &specs, va_list arguments, Args &args) {
  auto need = [&args](int index, ArgKind kind) {
    if (index < 0) return;
    if (static_cast<size_t>(index) >= args.size()) args.resize(static_cast<size_t>(index) + 1);
    if (args[index].kind == ArgKind::kNone) args[index].kind = kind;
  };
  for (const Spec &spec : specs) {
    need(spec.widthArg, ArgKind::kInt);
    need(spec.precisionArg, ArgKind::kInt);
    need(spec.valueArg, spec.kind);
  }
  va_list ap;
  va_copy(ap, arguments);
  for (Arg &arg : args) {
    switch (arg.kind) {
      case ArgKind::kInt: arg.integer = va_arg(ap, int); break;
      case ArgKind::kLong: arg.integer = va_arg(ap, long); break;
      case ArgKind::kLongLong: arg.integer = va_arg(ap, long long); break;
      case ArgKind::kIntMax: arg.integer = static_cast<long long>(va_arg(ap, intmax_t)); break;
      case ArgKind::kDouble: arg.real = va_arg(ap, double); break;
      case ArgKind::kLongDouble: arg.longReal = va_arg(ap, long double); break;
      case ArgKind::kPointer: arg.pointer = va_arg(ap, const void *); break;
      case ArgKind::kNone: (void)va_arg(ap, const void *); break;
    }
  }
  va_end(ap);
}

// A width or precision given as an argument ("*") put into the conversion:
// a negative width means left-aligned, a negative precision none; both are
// kept within 100000.
void ApplyStarArguments(const Args &args, Spec *spec) {
  if (spec->widthArg >= 0) {
    long long w = args[spec->widthArg].integer;
    if (w < 0 && !spec->left) {
      spec->left = true;
      size_t k = std::strlen(spec->flags);
      if (k + 1 < sizeof spec->flags) spec->flags[k] = '-';
    }
    w = w < 0 ? -w : w;
    spec->width = static_cast<int>(w > 100000 ? 100000 : w);
  }
  if (spec->precisionArg >= 0) {
    long long p = args[spec->precisionArg].integer;
    spec->precision = p < 0 ? -1 : static_cast<int>(p > 100000 ? 100000 : p);
  }
}

}  // namespace

// Whether formatting into the characters of target can change what the
// conversions read: the format is the target's own text, or a conversion
// reads text through a pointer or the description of an object that may be
// the target or hold it. Other strings give their own text.
bool MayReadTarget(const UniString &format, const Specs &specs, const Args &args, const String *target) {
  if (&format == &target->chars) return true;
  for (const Spec &spec : specs) {
    if (spec.valueArg < 0) continue;
    if (spec.conversion == 's' || spec.conversion == 'S') return true;
    if (spec.conversion != '@') continue;
    const void *object = args[static_cast<size_t>(spec.valueArg)].pointer;
    if (object != nullptr && (object == static_cast<const void *>(static_cast<const Object *>(target)) ||
                              !AsString(object)))
      return true;
  }
  return false;
}

void FormatAppend(UniString *out, const UniString &format, va_list arguments, const String *target) {
  // 1. Find the conversions and which argument each reads.
  Specs specs;
  FindConversions(format, specs);
  // 2. Read the arguments in order.
  Args args;
  ReadArguments(specs, arguments, args);
  // The text goes straight into the target's characters, unless the
  // conversions may read them: then it is made apart and added at the end.
  UniString apart;
  UniString *whole = out;
  if (target != nullptr && MayReadTarget(format, specs, args, target)) out = &apart;
  // 3. Write the text between conversions and each conversion.
  size_t copied = 0;
  for (Spec &spec : specs) {
    out->insert(out->end(), format.begin() + copied, format.begin() + spec.begin);
    copied = spec.end;
    if (spec.conversion == '%') {
      out->push_back('%');
    } else if (spec.valueArg < 0) {
      out->insert(out->end(), format.begin() + spec.begin, format.begin() + spec.end);  // not a conversion
    } else {
      ApplyStarArguments(args, &spec);
      Render(spec, args[static_cast<size_t>(spec.valueArg)], out);
    }
  }
  out->insert(out->end(), format.begin() + copied, format.end());
  if (out != whole) whole->insert(whole->end(), apart.begin(), apart.end());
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
  cf::FormatAppend(&text, f->chars, arguments, nullptr);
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
  cf::FormatAppend(&m->chars, f->chars, arguments, m);
}

// ---------------------------------------------------------------- CFStringAppendFormat
void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CFStringAppendFormatAndArguments(theString, formatOptions, format, arguments);
  va_end(arguments);
}
