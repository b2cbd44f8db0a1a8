// The pane's status line.
#include "PaneStatus.h"

#include <HIToolbox/Controls.h>

#include <cstring>
#include <string>
#include <vector>

#include "PDEFeature.h"
#include "PDEFeatureNames.h"
#include "PaneTexts.h"
#include "Trace.h"
#include "UTF8.h"

namespace {

// The widest detail the line shows whole (in Latin characters, an East
// Asian one counting two); a wider one has the middle of its paths left
// out, so that a path's end (the file it names) stays.
const size_t kDetailCharacters = 64;
// How many of the attached parameters the summary names.
const CFIndex kSummaryParameters = 3;

// The headline's key (its English text) for a state; a "%@" stands for the
// elapsed time of a wait.
CFStringRef HeadlineKey(UInt32 state, bool showElapsed) {
  switch (state) {
    case kPDEStatusOpening: return CFSTR("Opening the job-parameters application…");
    case kPDEStatusWaiting:
      return showElapsed ? CFSTR("Waiting for the job-parameters application (%@)…")
                         : CFSTR("Waiting for the job-parameters application…");
    case kPDEStatusStalled: return CFSTR("The job-parameters application has not answered for %@.");
    case kPDEStatusAttached: return CFSTR("Job parameters attached:");
    case kPDEStatusUnchanged: return CFSTR("No job parameters were changed.");
    case kPDEStatusStoppedWaiting: return CFSTR("Stopped waiting: the job parameters are unchanged.");
    case kPDEStatusNotStarted: return CFSTR("The job-parameters application could not be started:");
    case kPDEStatusNoPort: return CFSTR("The job-parameters application cannot publish its port:");
    case kPDEStatusUnreachable: return CFSTR("The job-parameters application cannot be reached:");
    case kPDEStatusBadAnswer: return CFSTR("The job-parameters application did not answer properly:");
    case kPDEStatusStopped: return CFSTR("The job-parameters application stopped before it answered.");
    default: return nullptr;
  }
}

// The detail a state shows when none was given.
CFStringRef DefaultDetailKey(UInt32 state) {
  switch (state) {
    case kPDEStatusWaiting: return CFSTR("Finish in its window, or cancel there.");
    case kPDEStatusAttached: return CFSTR("The answer holds no external parameters.");
    case kPDEStatusStalled: return CFSTR("Stop waiting, or finish in its window.");
    case kPDEStatusUnchanged: return CFSTR("The job-parameters window was cancelled or closed.");
    case kPDEStatusStoppedWaiting: return CFSTR("The job-parameters application is still open.");
    case kPDEStatusStopped: return CFSTR("Press the button to start it again.");
    default: return nullptr;
  }
}

CFStringRef Localized(PDECustomContext context, CFStringRef key) {
  if (!key) return CFSTR("");
  if (!context->bundle) return static_cast<CFStringRef>(CFRetain(key));
  return CFBundleCopyLocalizedString(context->bundle, key, key, kPDE_STATUS_TABLE);
}

// A duration as the line shows it: "45 s", "2 min 5 s".
CFStringRef CreateDuration(PDECustomContext context, long seconds) {
  CFStringRef format = Localized(context, seconds < 60 ? kPDE_TEXT_SECONDS : kPDE_TEXT_MINUTES_SECONDS);
  CFStringRef text = seconds < 60
                         ? CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, format, seconds)
                         : CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, format, seconds / 60, seconds % 60);
  CFRelease(format);
  return text;
}

long WaitedSeconds(PDECustomContext context) {
  return context->statusWaitingSince > 0
             ? static_cast<long>(GetCurrentEventTime() - context->statusWaitingSince)
             : 0;
}

// Writes the texts into the controls and has them drawn now.
void Render(PDECustomContext context) {
  CFStringRef headline = PDE_CopyPaneStatusHeadline(context);
  CFStringRef detail = PDE_CopyPaneStatusDetail(context);
  if (context->statusHeadlineText) {
    SetControlTitleWithCFString(context->statusHeadlineText, headline);
    Draw1Control(context->statusHeadlineText);
  }
  if (context->statusDetailText) {
    SetControlTitleWithCFString(context->statusDetailText, detail);
    Draw1Control(context->statusDetailText);
  }
  if (context->stopWaitingButton) {
    if (context->statusState == kPDEStatusStalled)
      ShowControl(context->stopWaitingButton);
    else
      HideControl(context->stopWaitingButton);
  }
  CFRelease(headline);
  CFRelease(detail);
}

void StopClock(PDECustomContext context) {
  if (context->statusTimer) RemoveEventLoopTimer(context->statusTimer);
  context->statusTimer = nullptr;
}

// Once a second while waiting: the elapsed time, and the offer to stop.
void Tick(EventLoopTimerRef, void *userData) {
  PDECustomContext context = static_cast<PDECustomContext>(userData);
  if (context->statusState == kPDEStatusWaiting && WaitedSeconds(context) >= kPDEStatusStallSeconds) {
    context->statusState = kPDEStatusStalled;
    PDE_DebugMessage("Pane status: the job-parameters application has not answered, seconds:",
                     static_cast<int>(WaitedSeconds(context)));
  }
  Render(context);
}

void StartClock(PDECustomContext context) {
  StopClock(context);
  context->statusWaitingSince = GetCurrentEventTime();
  InstallEventLoopTimer(GetMainEventLoop(), kEventDurationSecond, kEventDurationSecond, Tick, context,
                        &context->statusTimer);
}

// How wide a UTF-8 text is on the line, in Latin characters: a character
// of East Asian width (kana, CJK, full-width forms) counts two, UTF-8's
// continuation bytes nothing.
size_t DisplayWidth(const std::string &text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length && at + i < text.size(); ++i) code = (code << 6) | (text[at + i] & 0x3F);
    width += (code >= 0x3000 && code <= 0x9FFF) || (code >= 0xFF00 && code <= 0xFF60) ? 2 : 1;
    at += length;
  }
  return width;
}

// A path with components after its first left out, the first one after it
// becoming "…", until it is no wider than width or only its first and last
// two components are left: "/home/…/JA/Chromapane.app".
std::string ShortenPath(const std::string &path, size_t width) {
  std::vector<std::string> parts;
  for (size_t from = 1, slash; from <= path.size(); from = slash + 1) {
    slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(from, slash - from));
  }
  const std::string ellipsis = "\xE2\x80\xA6";
  std::string out = path;
  while (DisplayWidth(out) > width && parts.size() >= 4) {
    if (parts[1] == ellipsis)
      parts.erase(parts.begin() + 2);
    else
      parts[1] = ellipsis;
    out.clear();
    for (const std::string &p : parts) out += "/" + p;
  }
  return out;
}

// The detail with its path shortened from the middle until it fits:
// "/tmp/x/Library/Printers/JA/Chromapane.app not found" becomes
// "/tmp/…/JA/Chromapane.app not found". The path runs from a "/" that
// begins a word to the end of the last word with a "/" in it (a path may
// hold blanks).
std::string ShortenPaths(const std::string &text) {
  const size_t width = DisplayWidth(text);
  if (width <= kDetailCharacters) return text;
  size_t begin = std::string::npos;
  for (size_t at = text.find('/'); at != std::string::npos && begin == std::string::npos; at = text.find('/', at + 1))
    if (at == 0 || text[at - 1] == ' ') begin = at;
  if (begin == std::string::npos) return text;
  size_t end = text.find(' ', text.rfind('/'));
  if (end == std::string::npos) end = text.size();
  const std::string path = text.substr(begin, end - begin);
  const size_t rest = width - DisplayWidth(path);
  std::string out = text;
  out.replace(begin, end - begin, ShortenPath(path, rest < kDetailCharacters ? kDetailCharacters - rest : 0));
  return out;
}

// The attribute's value in a start tag ("" when absent).
std::string Attribute(const std::string &tag, const std::string &name) {
  const std::string key = name + "=\"";
  size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  size_t end = tag.find('"', at + key.size());
  return end == std::string::npos ? "" : tag.substr(at + key.size(), end - at - key.size());
}

// Text with the five predefined entities decoded.
std::string Decode(const std::string &text) {
  static const char *const kEntities[][2] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"},
                                             {"&amp;", "&"}};
  std::string out = text;
  for (const auto &e : kEntities)
    for (size_t at = out.find(e[0]); at != std::string::npos; at = out.find(e[0], at + 1))
      out.replace(at, std::char_traits<char>::length(e[0]), e[1]);
  return out;
}

// The external parameters' PARAM elements in document order, as name and value.
std::vector<std::pair<std::string, std::string>> ParamsOf(const std::string &xml) {
  std::vector<std::pair<std::string, std::string>> params;
  for (size_t at = xml.find("<PARAM"); at != std::string::npos; at = xml.find("<PARAM", at + 6)) {
    size_t close = xml.find('>', at);
    if (close == std::string::npos) break;
    const std::string tag = xml.substr(at, close - at);
    std::string value;
    if (tag.empty() || tag.back() != '/') {
      size_t end = xml.find("</PARAM>", close);
      if (end == std::string::npos) break;
      value = xml.substr(close + 1, end - close - 1);
    }
    const std::string name = Decode(Attribute(tag, "NAME"));
    if (!name.empty()) params.emplace_back(name, Decode(value));
  }
  return params;
}

// The length of the placeholder at a "%" of a format ("%@", "%s", "%d",
// "%u", "%ld"), 0 when none stands there.
size_t PlaceholderLength(const std::string &format, size_t at) {
  size_t i = at + 1;
  while (i < format.size() && format[i] == 'l') ++i;
  return i < format.size() && std::strchr("@sdui", format[i]) ? i + 1 - at : 0;
}

// The literal pieces around a format's placeholders: one more than them.
std::vector<std::string> PiecesOf(const std::string &format) {
  std::vector<std::string> pieces(1);
  for (size_t at = 0; at < format.size();) {
    size_t length = format[at] == '%' ? PlaceholderLength(format, at) : 0;
    if (length > 0) {
      pieces.emplace_back();
      at += length;
    } else {
      pieces.back() += format[at++];
    }
  }
  return pieces;
}

// The values of a text made from the format of these pieces (each at least
// one character), or false when the text is not of that form.
bool ValuesOf(const std::string &text, const std::vector<std::string> &pieces, std::vector<std::string> *values) {
  if (pieces.size() < 2 || text.compare(0, pieces.front().size(), pieces.front()) != 0) return false;
  size_t at = pieces.front().size();
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    size_t next = text.find(pieces[i], at + 1);
    if (next == std::string::npos) return false;
    values->push_back(text.substr(at, next - at));
    at = next + pieces[i].size();
  }
  const std::string &last = pieces.back();
  if (text.size() < at + 1 + last.size() || text.compare(text.size() - last.size(), last.size(), last) != 0)
    return false;
  values->push_back(text.substr(at, text.size() - last.size() - at));
  return true;
}

// A reason recorded from one of the reason formats, as the line shows it:
// the format in the user's language (English without a translation, or
// with one that lost a placeholder) with the recorded values, its paths
// shortened to what the rest of the line leaves. False for a reason of
// another form.
bool FitFormattedReason(PDECustomContext context, CFStringRef reason, std::string *shown) {
  const std::string text = UTF8(reason);
  const CFStringRef formats[] = kPDE_REASON_FORMATS;
  for (CFStringRef format : formats) {
    std::vector<std::string> values;
    if (!ValuesOf(text, PiecesOf(UTF8(format)), &values)) continue;
    CFStringRef translated = Localized(context, format);
    std::vector<std::string> pieces = PiecesOf(UTF8(translated));
    CFRelease(translated);
    if (pieces.size() != values.size() + 1) pieces = PiecesOf(UTF8(format));
    size_t rest = 0;
    for (const std::string &piece : pieces) rest += DisplayWidth(piece);
    for (const std::string &value : values)
      if (value.empty() || value[0] != '/') rest += DisplayWidth(value);
    const size_t room = rest < kDetailCharacters ? kDetailCharacters - rest : 0;
    *shown = pieces.front();
    for (size_t i = 0; i < values.size(); ++i)
      *shown += (!values[i].empty() && values[i][0] == '/' ? ShortenPath(values[i], room) : values[i]) + pieces[i + 1];
    return true;
  }
  return false;
}

// The one feature of a group of the XML features, or null.
PDEFeature *FeatureOf(PDECustomContext context, CFStringRef group) {
  CFArrayRef features = static_cast<CFArrayRef>(CFDictionaryGetValue(context->xmlFeatures, group));
  if (!features || CFArrayGetCount(features) < 1) return nullptr;
  return static_cast<PDEFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(features, 0)));
}

}  // namespace

// ---------------------------------------------------------------- PDE_SetPaneStatus
void PDE_SetPaneStatus(PDECustomContext context, UInt32 state, CFStringRef detail) {
  if (!context) return;
  if (context->statusDetail) CFRelease(context->statusDetail);
  context->statusDetail = detail ? CFStringCreateCopy(kCFAllocatorDefault, detail) : nullptr;
  context->statusState = state;
  if (state == kPDEStatusWaiting)
    StartClock(context);
  else if (state != kPDEStatusStalled) {
    StopClock(context);
    context->statusWaitingSince = 0;
  }
  Render(context);
}

// ---------------------------------------------------------------- PDE_StatusOfLaunchFailure
UInt32 PDE_StatusOfLaunchFailure(OSStatus launchStatus) {
  switch (launchStatus) {
    case 0: return kPDEStatusIdle;
    case 300: case 301: case 302: case 304: case 305: return kPDEStatusNotStarted;
    case 308: return kPDEStatusNoPort;
    default: return kPDEStatusUnreachable;  // no usable port, another user's, nobody listening, no thread
  }
}

// ---------------------------------------------------------------- PDE_CopyPaneStatusHeadline
CFStringRef PDE_CopyPaneStatusHeadline(PDECustomContext context) {
  const UInt32 state = context->statusState;
  const long waited = WaitedSeconds(context);
  CFStringRef format = Localized(context, HeadlineKey(state, waited >= kPDEStatusElapsedSeconds));
  if (state != kPDEStatusStalled && !(state == kPDEStatusWaiting && waited >= kPDEStatusElapsedSeconds))
    return format;
  CFStringRef duration = CreateDuration(context, waited);
  CFStringRef text = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, format, duration);
  CFRelease(duration);
  CFRelease(format);
  return text;
}

// ---------------------------------------------------------------- PDE_CopyPaneStatusDetail
CFStringRef PDE_CopyPaneStatusDetail(PDECustomContext context) {
  // A reason of the pane's own is a key of the table, or made from one with
  // a path or a number in it; its paths are shortened to fit the line.
  // (A summary is the parameters' own words.)
  CFStringRef detail = context->statusDetail;
  CFStringRef text = Localized(context, detail ? detail : DefaultDetailKey(context->statusState));
  std::string shown;
  const bool formatted = detail && context->statusState != kPDEStatusAttached && CFEqual(text, detail) &&
                         FitFormattedReason(context, detail, &shown);
  if (!formatted) shown = ShortenPaths(UTF8(text));
  CFRelease(text);
  return CFStringCreateWithCString(kCFAllocatorDefault, shown.c_str(), kCFStringEncodingUTF8);
}

// ---------------------------------------------------------------- PDE_CreateParametersSummary
CFStringRef PDE_CreateParametersSummary(PDECustomContext context) {
  PDEFeature *external = context ? FeatureOf(context, kKIV_GROUP_EXTERNAL_PARAMS) : nullptr;
  if (!external || !external->getXMLValue() || CFStringGetLength(external->getXMLValue()) == 0) return nullptr;
  const auto params = ParamsOf(UTF8(external->getXMLValue()));
  std::string text;
  for (size_t i = 0; i < params.size() && i < static_cast<size_t>(kSummaryParameters); ++i)
    text += (i ? ", " : "") + params[i].first + ": " + params[i].second;
  if (params.size() > static_cast<size_t>(kSummaryParameters))
    text += ", … (+" + std::to_string(params.size() - kSummaryParameters) + ")";
  if (params.empty()) text = "…";
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

// ---------------------------------------------------------------- PDE_ReleasePaneStatus
void PDE_ReleasePaneStatus(PDECustomContext context) {
  StopClock(context);
  if (context->statusDetail) CFRelease(context->statusDetail);
  context->statusDetail = nullptr;
  context->statusHeadlineText = nullptr;
  context->statusDetailText = nullptr;
  context->stopWaitingButton = nullptr;
}
