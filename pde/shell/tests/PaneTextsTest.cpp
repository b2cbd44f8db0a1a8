// The pane's texts in its five languages: every language's tables have
// every key of the English ones with the same placeholders in the same
// order, the layer reads each table whole, and the status line shows each
// state and each recorded reason in the user's language (a reason with a
// path or a number by its format's translation, the values kept).
#include "PaneStatus.h"
#include "PaneTexts.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "support/CFText.h"
#include "support/ScratchDir.h"

namespace {

const char *const kLanguages[] = {"de", "fr", "es", "ja"};
const char *const kTables[] = {"Localizable", "Chromapane"};

// The text of a new string, which it releases.
std::string Take(CFStringRef s) {
  std::string text = chroma_test::Text(s);
  if (s) CFRelease(s);
  return text;
}

std::string TablePath(const std::string &language, const std::string &table) {
  return std::string(CHROMA_PANE_RESOURCES) + "/" + language + ".lproj/" + table + ".strings";
}

// A strings table as its file says: "key" = "value"; pairs, comments and
// blank space between them. *error tells the first thing that is not.
std::map<std::string, std::string> ParseTable(const std::string &text, std::string *error) {
  std::map<std::string, std::string> table;
  size_t at = 0;
  auto skip = [&] {
    for (;;) {
      while (at < text.size() && isspace(static_cast<unsigned char>(text[at]))) ++at;
      if (text.compare(at, 2, "/*") != 0) return;
      size_t end = text.find("*/", at + 2);
      at = end == std::string::npos ? text.size() : end + 2;
    }
  };
  auto quoted = [&](std::string *out) {
    if (at >= text.size() || text[at] != '"') return false;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
      if (text[at] == '\\' && at + 1 < text.size()) ++at;
      *out += text[at];
    }
    return at++ < text.size();
  };
  for (skip(); at < text.size(); skip()) {
    std::string key, value;
    size_t line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n');
    bool ok = quoted(&key);
    skip();
    ok = ok && at < text.size() && text[at++] == '=';
    skip();
    ok = ok && quoted(&value);
    skip();
    ok = ok && at < text.size() && text[at++] == ';';
    if (!ok) {
      *error = "line " + std::to_string(line) + " is not \"key\" = \"value\";";
      return table;
    }
    if (table.count(key)) *error = "line " + std::to_string(line) + " repeats the key \"" + key + "\"";
    table[key] = value;
  }
  return table;
}

std::map<std::string, std::string> ReadTable(const std::string &language, const std::string &table,
                                             std::string *error) {
  std::string text;
  if (chroma_test::ReadFile(TablePath(language, table), &text) != 0) {
    *error = "cannot read " + TablePath(language, table);
    return {};
  }
  return ParseTable(text, error);
}

// The placeholders of a text in order ("%@", "%ld", ...).
std::vector<std::string> Placeholders(const std::string &text) {
  std::vector<std::string> found;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
    size_t end = at + 1;
    while (end < text.size() && (isdigit(static_cast<unsigned char>(text[end])) || text[end] == '$' || text[end] == 'l'))
      ++end;
    if (end < text.size()) found.push_back(text.substr(at, end + 1 - at));
    at = end;
  }
  return found;
}

std::string Joined(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &item : items) out += (out.empty() ? "" : " ") + item;
  return "[" + out + "]";
}

// The pane's resources copied into a bundle of the test's own, read with
// the user's language set to one of the five (the layer picks a bundle's
// languages when it first opens it).
class LanguageBundle {
 public:
  LanguageBundle(const std::string &folder, const std::string &language) {
    const std::string plugin = folder + "/" + language + "/Chromapane.plugin";
    const std::string resources = plugin + "/Contents/Resources";
    const std::string command = "mkdir -p '" + resources + "' && cp -R '" + CHROMA_PANE_RESOURCES + "/" +
                                language + ".lproj' '" + CHROMA_PANE_RESOURCES + "/en.lproj' '" + resources + "/'";
    if (system(command.c_str()) != 0) return;
    chroma_test::WriteFile(plugin + "/Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>com.quon.test.texts." +
                               language + "</string></dict></plist>\n");
    setenv("LANGUAGE", language.c_str(), 1);
    CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, plugin.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
    bundle_ = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    CFRelease(path);
    unsetenv("LANGUAGE");
  }
  ~LanguageBundle() {
    if (bundle_) CFRelease(bundle_);
  }
  CFBundleRef get() const { return bundle_; }

  std::string text(const std::string &key, const std::string &table) const {
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8);
    CFStringRef t = CFStringCreateWithCString(kCFAllocatorDefault, table.c_str(), kCFStringEncodingUTF8);
    CFStringRef value = CFBundleCopyLocalizedString(bundle_, k, k, t);
    std::string out = chroma_test::Text(value);
    CFRelease(value);
    CFRelease(t);
    CFRelease(k);
    return out;
  }

 private:
  CFBundleRef bundle_ = nullptr;
};

class PaneTextsTest : public ::testing::TestWithParam<const char *> {
 protected:
  chroma_test::ScratchDir scratch_{"pane-texts"};
};

// Every key of the English tables, no other, each with the English
// placeholders in their order; translated (only a time's units may read as
// in English); and the layer reads the language's table as the file says.
TEST_P(PaneTextsTest, EveryKeyWithTheSamePlaceholders) {
  const std::string language = GetParam();
  ASSERT_TRUE(scratch_.ok());
  LanguageBundle bundle(scratch_.path(), language);
  ASSERT_NE(nullptr, bundle.get());
  for (const char *table : kTables) {
    SCOPED_TRACE(table);
    std::string error;
    const auto english = ReadTable("en", table, &error);
    ASSERT_EQ("", error) << "en";
    const auto translated = ReadTable(language, table, &error);
    ASSERT_EQ("", error) << language;
    for (const auto &entry : english) {
      SCOPED_TRACE(entry.first);
      EXPECT_EQ(entry.first, entry.second) << "the English value is its key";
      auto found = translated.find(entry.first);
      if (found == translated.end()) {
        ADD_FAILURE() << language << " lacks the key";
        continue;
      }
      EXPECT_EQ(Joined(Placeholders(entry.first)), Joined(Placeholders(found->second))) << found->second;
      const bool units = entry.first == "%ld s" || entry.first == "%ld min %ld s";
      if (!units) {
        EXPECT_NE(entry.second, found->second) << "not translated";
      }
      EXPECT_EQ(found->second, bundle.text(entry.first, table)) << "the layer reads another value";
    }
    for (const auto &entry : translated)
      EXPECT_EQ(1u, english.count(entry.first)) << language << " has a key English has not: " << entry.first;
  }
}

// The keys the code names are in the English table.
TEST(PaneTextsKeys, TheCodesKeysAreInTheEnglishTable) {
  std::string error;
  const auto localizable = ReadTable("en", "Localizable", &error);
  ASSERT_EQ("", error);
  const auto nib = ReadTable("en", "Chromapane", &error);
  ASSERT_EQ("", error);
  const CFStringRef reasons[] = kPDE_REASON_FORMATS;
  std::vector<CFStringRef> keys(std::begin(reasons), std::end(reasons));
  for (CFStringRef key :
       {kPDE_TITLE_KEY, kPDE_TEXT_SECONDS, kPDE_TEXT_MINUTES_SECONDS, kPDE_TEXT_PRINT_WAITS,
        kPDE_TEXT_PRINT_WAITS_DETAIL, kPDE_REASON_ENDED_EARLY, kPDE_REASON_NO_MARKER, kPDE_REASON_NO_PORT,
        kPDE_REASON_PORT_NOT_A_NUMBER, kPDE_REASON_NO_CONNECTION_THREAD, kPDE_REASON_NO_CONNECTION,
        kPDE_REASON_ANSWER_CUT_SHORT, kPDE_REASON_ANSWER_NOT_XML, kPDE_REASON_ANSWER_NO_EXIT_STATUS})
    keys.push_back(key);
  for (CFStringRef key : keys) EXPECT_EQ(1u, localizable.count(chroma_test::Text(key))) << chroma_test::Text(key);
  EXPECT_EQ(1u, nib.count(chroma_test::Text(kPDE_TEXT_STOP_WAITING)));
}

// The status line in each language: no state's lines are left in English,
// and a recorded reason reads in the language with its path or numbers.
TEST_P(PaneTextsTest, TheStatusLineSpeaksTheLanguage) {
  const std::string language = GetParam();
  ASSERT_TRUE(scratch_.ok());
  LanguageBundle bundle(scratch_.path(), language);
  ASSERT_NE(nullptr, bundle.get());
  PDECustomContext english = PDE_CreateCustomContext(nullptr);
  PDECustomContext context = PDE_CreateCustomContext(bundle.get());
  ASSERT_NE(nullptr, context);
  for (UInt32 state = kPDEStatusOpening; state <= kPDEStatusStopped; ++state) {
    for (long waited : {0L, 10L, 130L}) {
      SCOPED_TRACE("state " + std::to_string(state) + ", waited " + std::to_string(waited));
      for (PDECustomContext c : {english, context}) {
        c->statusState = state;
        c->statusWaitingSince = waited ? GetCurrentEventTime() - waited : 0;
      }
      const std::string headline = Take(PDE_CopyPaneStatusHeadline(context));
      EXPECT_FALSE(headline.empty());
      EXPECT_NE(Take(PDE_CopyPaneStatusHeadline(english)), headline);
      EXPECT_EQ(std::string::npos, headline.find('%')) << headline;
      const std::string detail = Take(PDE_CopyPaneStatusDetail(context));
      const std::string englishDetail = Take(PDE_CopyPaneStatusDetail(english));
      if (!englishDetail.empty()) {
        EXPECT_NE(englishDetail, detail);
      }
    }
  }
  for (PDECustomContext c : {english, context}) {
    c->statusState = kPDEStatusIdle;
    c->statusWaitingSince = 0;
  }
  struct Reason {
    CFStringRef recorded;  // as the pane records it
    CFStringRef format;    // its key
    std::vector<std::string> values;
  };
  const Reason reasons[] = {
      {CFSTR("/q/JA/Q.app not found"), kPDE_REASON_NOT_FOUND, {"/q/JA/Q.app"}},
      {CFSTR("/q/JA/Q.app could not be started (status -10810)"), kPDE_REASON_NOT_STARTED,
       {"/q/JA/Q.app", "-10810"}},
      {CFSTR("port 40123 belongs to another user's process (user id 1001)"), kPDE_REASON_FOREIGN_LISTENER,
       {"40123", "1001"}},
      {CFSTR("the executable of /Q.app may not be run"), kPDE_REASON_MAY_NOT_RUN, {"/Q.app"}},
      {CFSTR("it ended before it was up"), kPDE_REASON_ENDED_EARLY, {}},
  };
  for (const Reason &r : reasons) {
    SCOPED_TRACE(chroma_test::Text(r.recorded));
    PDE_SetPaneStatus(context, kPDEStatusNotStarted, r.recorded);
    // The translated format with the recorded values in its placeholders.
    std::string expected = bundle.text(chroma_test::Text(r.format), "Localizable");
    size_t next = 0;
    for (const std::string &value : r.values) {
      size_t at = expected.find('%', next);
      ASSERT_NE(std::string::npos, at);
      size_t end = at + 1;
      while (end < expected.size() && expected[end] == 'l') ++end;
      expected.replace(at, end + 1 - at, value);
      next = at + value.size();
    }
    EXPECT_EQ(expected, Take(PDE_CopyPaneStatusDetail(context)));
    EXPECT_NE(chroma_test::Text(r.recorded), expected);
  }
  PDE_ReleaseCustomContext(context);
  PDE_ReleaseCustomContext(english);
}

// How wide a text is on the line, in characters of a Latin script: a
// character of East Asian width counts two. The line is 462 pixels wide
// and cuts a longer text short; German, the widest, takes up to about seven
// pixels a character, so 64 of them fit (as many as the pane allows a
// detail before it shortens its paths).
size_t LineWidth(const std::string &text) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length && at + i < text.size(); ++i) code = (code << 6) | (text[at + i] & 0x3F);
    // Kana, CJK, full-width forms.
    width += (code >= 0x3000 && code <= 0x9FFF) || (code >= 0xFF00 && code <= 0xFF60) ? 2 : 1;
    at += length;
  }
  return width;
}
const size_t kLineCharacters = 64;

// Every line the pane can show fits it whole in every language: each
// state's headline (a wait at its longest, 1 min 59 s, or stalled at
// 2 min 5 s) and its own detail, and each recorded reason with a path of a
// user's home (its middle left out as the line does) and the numbers it has.
class LineFitTest : public ::testing::TestWithParam<const char *> {
 protected:
  chroma_test::ScratchDir scratch_{"pane-line-fit"};
};

TEST_P(LineFitTest, EveryLineFitsThePane) {
  const std::string language = GetParam();
  ASSERT_TRUE(scratch_.ok());
  LanguageBundle bundle(scratch_.path(), language);
  ASSERT_NE(nullptr, bundle.get());
  PDECustomContext context = PDE_CreateCustomContext(bundle.get());
  ASSERT_NE(nullptr, context);
  for (UInt32 state = kPDEStatusOpening; state <= kPDEStatusStopped; ++state) {
    context->statusState = state;
    context->statusWaitingSince = GetCurrentEventTime() - (state == kPDEStatusStalled ? 125 : 119);
    const std::string headline = Take(PDE_CopyPaneStatusHeadline(context));
    const std::string detail = Take(PDE_CopyPaneStatusDetail(context));
    EXPECT_LE(LineWidth(headline), kLineCharacters) << headline;
    EXPECT_LE(LineWidth(detail), kLineCharacters) << detail;
  }
  context->statusWaitingSince = 0;
  const std::string app = "/home/anna.maria/Library/Printers/JA/Chromapane.app";
  const std::vector<std::string> recorded = {
      app + " is not a usable path",
      app + " not found",
      app + " has no executable in Contents/MacOS",
      "the executable of " + app + " may not be run",
      app + " is not an application (no Info.plist)",
      app + " could not be started (status -10810)",
      "it ended before it was up",
      "it ended with exit status 127 before it was up",
      "it was ended by signal 11 (SIGSEGV) before it was up",
      "/home/anna.maria/jdk/bin/java not found (it ended with exit status 127)",
      "/home/anna.maria/jdk/bin/java: cannot run (it was ended by signal 6, SIGABRT)",
      "it did not take its marker within 48 seconds",
      app + "/Contents is not writable and no private folder exists",
      "it published no port",
      "port 40123 belongs to another user's process (user id 1001)",
      "nothing listens on port 40123",
      "the port it published is not a number",
      "the connection could not be started",
      "no connection to its port",
      "its answer was cut short",
      "its answer is not well-formed XML",
      "its answer has no ExitStatus",
  };
  for (const std::string &reason : recorded) {
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, reason.c_str(), kCFStringEncodingUTF8);
    PDE_SetPaneStatus(context, kPDEStatusNotStarted, text);
    CFRelease(text);
    const std::string shown = Take(PDE_CopyPaneStatusDetail(context));
    EXPECT_LE(LineWidth(shown), kLineCharacters) << reason << "\nshown: " << shown;
    if (language != "en") {
      EXPECT_NE(reason, shown) << "left in English";
    }
  }
  PDE_SetPaneStatus(context, kPDEStatusIdle, nullptr);
  PDE_ReleaseCustomContext(context);
}

INSTANTIATE_TEST_SUITE_P(Languages, LineFitTest, ::testing::Values("en", "de", "fr", "es", "ja"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Languages, PaneTextsTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
