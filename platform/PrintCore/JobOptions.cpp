// The printing system's side of a print job: the entries of a print-settings
// ticket become CUPS job options.
#include <PrintCoreHost/PMHostSession.h>
#include <PrintCoreHost/PMJobOptionNames.h>

#include "CoreFoundation/UTF8Text.h"
#include "Ticket.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace pm {
namespace {

// The characters cupsParseOptions takes for blanks between options.
bool IsCupsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Appends a value so that cupsParseOptions gives it back unchanged: plain
// values as they are, others in double quotes with \ and " escaped.
void AppendValue(std::string &out, const std::string &value) {
  bool plain = !value.empty();
  for (char c : value)
    if (IsCupsSpace(c) || c == '"' || c == '\'' || c == '\\' || c == '{' || c == '}' || c == ',') plain = false;
  if (plain) {
    out += value;
    return;
  }
  out += '"';
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// cupsParseOptions ends a name at a blank or "=" and stops at an empty one;
// no option carries a NUL. Such an entry would reach the filter as other
// options than the ticket holds.
bool CanCarryName(const std::string &name) {
  if (name.empty()) return false;
  for (char c : name)
    if (IsCupsSpace(c) || c == '=' || c == '\0') return false;
  return true;
}

// Bytes of one value as the scheduler writes it into the filter's options
// argument: it puts a backslash before blanks, quotes and backslashes.
size_t ScheduledValueSize(const std::string &value) {
  size_t size = value.size();
  for (char c : value)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\' || c == '\'' || c == '"') ++size;
  return size;
}

std::string NumberText(CFNumberRef number) {
  char text[64];
  if (CFNumberIsFloatType(number)) {
    double d = 0;
    CFNumberGetValue(number, kCFNumberDoubleType, &d);
    std::snprintf(text, sizeof text, "%.17g", d);
  } else {
    SInt64 v = 0;
    CFNumberGetValue(number, kCFNumberSInt64Type, &v);
    std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(v));
  }
  return text;
}

std::string HexText(CFDataRef data) {
  static const char kDigits[] = "0123456789ABCDEF";
  const UInt8 *bytes = CFDataGetBytePtr(data);
  CFIndex length = CFDataGetLength(data);
  std::string out;
  out.reserve(static_cast<size_t>(length) * 2);
  for (CFIndex i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0f];
  }
  return out;
}

CFStringRef Why(const char *format, const std::string &a, long b, long c) {
  char text[1024];
  std::snprintf(text, sizeof text, format, a.c_str(), b, c);
  return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

// One entry as a job option: its name with its kind's suffix, and its value
// as text. False for entries that do not travel as job options (rectangles).
bool OptionOf(const std::pair<CFStringRef, Item> &entry, std::string *name, std::string *value) {
  *name = cf::UTF8(entry.first);
  switch (entry.second.kind) {
    case ItemKind::String:
      *value = cf::UTF8(static_cast<CFStringRef>(entry.second.value));
      return true;
    case ItemKind::Number:
      *name += kPMJobOptionNumberSuffix;
      *value = NumberText(static_cast<CFNumberRef>(entry.second.value));
      return true;
    case ItemKind::Bytes:
      *name += kPMJobOptionBytesSuffix;
      *value = HexText(static_cast<CFDataRef>(entry.second.value));
      return true;
    case ItemKind::Rect:
      break;
  }
  return false;
}

// Why options cannot reach a filter intact: the status, and the option and
// value length it concerns.
struct Refusal {
  OSStatus status = noErr;
  std::string name;
  size_t length = 0;
};

// What keeps one option from reaching a filter intact, if anything.
Refusal CheckOption(const std::string &name, const std::string &value) {
  Refusal refusal;
  if (!CanCarryName(name) || value.find('\0') != std::string::npos) {
    refusal.status = kPMJobOptionUnrepresentable;
    refusal.name = name;
  } else if (value.size() > kPMJobOptionValueLimit) {
    refusal.status = kPMJobOptionValueTooLong;
    refusal.name = name;
    refusal.length = value.size();
  }
  return refusal;
}

// The options text, and its size as the scheduler hands it to the filter.
struct OptionsText {
  std::string text;
  size_t scheduled = 0;

  void append(const std::string &name, const std::string &value) {
    if (!text.empty()) {
      text += ' ';
      ++scheduled;
    }
    scheduled += name.size() + 1 + ScheduledValueSize(value);
    text += name;
    text += '=';
    AppendValue(text, value);
  }
  size_t needed() const { return scheduled > text.size() ? scheduled : text.size(); }
};

// The refusal in words an administrator can act on (caller releases).
CFStringRef CreateWhy(const Refusal &refusal, size_t needed) {
  switch (refusal.status) {
    case kPMJobOptionUnrepresentable:
      return Why("job option \"%s\" cannot reach a CUPS filter intact: its name is empty or holds a blank or "
                 "\"=\" (which end a name in CUPS job options), or it holds a NUL byte",
                 refusal.name, 0, 0);
    case kPMJobOptionValueTooLong:
      return Why("job option \"%s\" holds %ld bytes; CUPS accepts at most %ld bytes in one option value",
                 refusal.name, static_cast<long>(refusal.length), static_cast<long>(kPMJobOptionValueLimit));
    default:
      return Why("the job options%s take %ld bytes; at most %ld bytes reach a CUPS filter (the print "
                 "settings hold too much data, such as external parameters that are too large)",
                 std::string(), static_cast<long>(needed), static_cast<long>(kPMJobOptionsLimit));
  }
}

}  // namespace
}  // namespace pm

// ---------------------------------------------------------------- PMHostCreateJobOptions
OSStatus PMHostCreateJobOptions(PMTicketRef printSettings, CFStringRef *options, CFIndex *size, CFStringRef *why) {
  if (options) *options = nullptr;
  if (why) *why = nullptr;
  if (size) *size = 0;
  pm::Ticket *ticket = pm::TicketFromRef(printSettings);
  if (!ticket) return kPMInvalidTicket;
  if (!options) return kPMInvalidParameter;

  // Every option is written, so that the size counts them all; the first
  // one that cannot travel is the one reported.
  pm::OptionsText out;
  pm::Refusal refusal;
  for (const auto &entry : ticket->items()) {
    std::string name, value;
    if (!pm::OptionOf(entry, &name, &value)) continue;
    if (refusal.status == noErr) refusal = pm::CheckOption(name, value);
    out.append(name, value);
  }
  if (size) *size = static_cast<CFIndex>(out.text.size());

  if (refusal.status == noErr && out.needed() > kPMJobOptionsLimit) refusal.status = kPMJobOptionsTooLong;
  if (refusal.status != noErr) {
    if (why) *why = pm::CreateWhy(refusal, out.needed());
    return refusal.status;
  }
  *options = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(out.text.data()),
                                     static_cast<CFIndex>(out.text.size()), kCFStringEncodingUTF8, false);
  return noErr;
}
