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

  std::string text;
  OSStatus status = noErr;
  std::string failedName;
  size_t failedLength = 0;
  size_t scheduled = 0;  // the options as the scheduler hands them to the filter
  for (const auto &entry : ticket->items()) {
    std::string name = cf::UTF8(entry.first);
    std::string value;
    switch (entry.second.kind) {
      case pm::ItemKind::String:
        value = cf::UTF8(static_cast<CFStringRef>(entry.second.value));
        break;
      case pm::ItemKind::Number:
        name += kPMJobOptionNumberSuffix;
        value = pm::NumberText(static_cast<CFNumberRef>(entry.second.value));
        break;
      case pm::ItemKind::Bytes:
        name += kPMJobOptionBytesSuffix;
        value = pm::HexText(static_cast<CFDataRef>(entry.second.value));
        break;
      case pm::ItemKind::Rect:
        continue;  // rectangles do not travel as job options
    }
    if (status == noErr && (!pm::CanCarryName(name) || value.find('\0') != std::string::npos)) {
      status = kPMJobOptionUnrepresentable;
      failedName = name;
    }
    if (value.size() > kPMJobOptionValueLimit && status == noErr) {
      status = kPMJobOptionValueTooLong;
      failedName = name;
      failedLength = value.size();
    }
    if (!text.empty()) {
      text += ' ';
      ++scheduled;
    }
    scheduled += name.size() + 1 + pm::ScheduledValueSize(value);
    text += name;
    text += '=';
    pm::AppendValue(text, value);
  }
  if (size) *size = static_cast<CFIndex>(text.size());

  size_t needed = scheduled > text.size() ? scheduled : text.size();
  if (status == noErr && needed > kPMJobOptionsLimit) status = kPMJobOptionsTooLong;
  if (status == kPMJobOptionUnrepresentable) {
    if (why)
      *why = pm::Why("job option \"%s\" cannot reach a CUPS filter intact: its name is empty or holds a blank or "
                     "\"=\" (which end a name in CUPS job options), or it holds a NUL byte",
                     failedName, 0, 0);
    return status;
  }
  if (status == kPMJobOptionValueTooLong) {
    if (why)
      *why = pm::Why("job option \"%s\" holds %ld bytes; CUPS accepts at most %ld bytes in one option value",
                     failedName, static_cast<long>(failedLength), static_cast<long>(kPMJobOptionValueLimit));
    return status;
  }
  if (status == kPMJobOptionsTooLong) {
    if (why)
      *why = pm::Why("the job options%s take %ld bytes; at most %ld bytes reach a CUPS filter (the print "
                     "settings hold too much data, such as external parameters that are too large)",
                     std::string(), static_cast<long>(needed), static_cast<long>(kPMJobOptionsLimit));
    return status;
  }
  *options = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(text.data()),
                                     static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
  return noErr;
}
