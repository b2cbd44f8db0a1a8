// The filter's copy of the job-option naming against the pane's and the
// printing system's: the options the pane's entries become are exactly the
// names the filter looks up.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include <PrintCoreHost/PMJobOptionNames.h>

#include "JobOptionNames.h"
#include "JobParams.h"
#include "PDEDataFeature.h"

namespace {

std::string Text(CFStringRef s) {
  char text[4096] = "";
  if (s)
    CFStringGetCString(s, text, sizeof(text), kCFStringEncodingUTF8);
  return text;
}

// Each of the filter's names, spelled from the header the pane and the host
// share.
TEST(JobOptionNames, SameAsTheSharedHeader) {
  struct Case {
    const char *name;
    std::string filter;
    std::string shared;
  } cases[] = {
      {"key name option", PARAMSPLICE_KEY_NAME_OPTION, kPMExternalParamsKey},
      {"block count key suffix", PARAMSPLICE_BLOCK_COUNT_KEY_SUFFIX, kPMBlockCountSuffix},
      {"number option suffix", PARAMSPLICE_NUMBER_OPTION_SUFFIX, kPMJobOptionNumberSuffix},
      {"bytes option suffix", PARAMSPLICE_BYTES_OPTION_SUFFIX, kPMJobOptionBytesSuffix},
      {"block count option suffix", PARAMSPLICE_BLOCK_COUNT_SUFFIX, kPMBlockCountSuffix kPMJobOptionNumberSuffix},
      {"block option format", PARAMSPLICE_BLOCK_NAME_FORMAT, "%s" kPMBlockIndexSeparator "%d" kPMJobOptionBytesSuffix},
      {"the pane's key", PARAMSPLICE_KEY_NAME_OPTION, Text(kPDEExternalParamsKey)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.shared, c.filter) << c.name;
}

// A document of three blocks, stored by the pane's feature and converted by
// the printing system: every option it makes is one the filter composes.
TEST(JobOptionNames, PaneOptionsAreTheFiltersNames) {
  std::string external = "<GROUP NAME=\"Configuration\" >\n";
  while (external.size() < 20000)
    external += "\t<PARAM NAME=\"Finishing\" IT=\"STR\" >Staple</PARAM>\n";
  external += "</GROUP>\n";
  CFStringRef params = CFStringCreateWithCString(kCFAllocatorDefault, external.c_str(), kCFStringEncodingUTF8);
  CFStringRef options = nullptr, why = nullptr;
  testing::internal::CaptureStdout();
  OSStatus status = CreateJobOptionsForExternalParams(params, CFSTR("Office"), &options, &why);
  testing::internal::GetCapturedStdout();
  CFRelease(params);
  ASSERT_EQ(noErr, status) << Text(why);

  CFIndex length = CFStringGetLength(options);
  std::string text(static_cast<size_t>(length), '\0');
  CFStringGetBytes(options, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8 *>(&text[0]), length, nullptr);
  CFRelease(options);
  cups_option_t *list = nullptr;
  int count = cupsParseOptions(text.c_str(), 0, &list);

  const std::string name = PARAMSPLICE_KEY_NAME_OPTION "Office";
  std::vector<std::string> expected = {PARAMSPLICE_KEY_NAME_OPTION, name + PARAMSPLICE_BLOCK_COUNT_SUFFIX};
  char block[1024];
  for (int i = 0; i < 3; i++) {
    snprintf(block, sizeof(block), PARAMSPLICE_BLOCK_NAME_FORMAT, name.c_str(), i);
    expected.push_back(block);
  }
  std::vector<std::string> names;
  for (int i = 0; i < count; i++)
    names.push_back(list[i].name);
  for (const std::string &option : expected)
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), option)) << option << " not in " << text.substr(0, 400);
  EXPECT_STREQ(name.c_str(), cupsGetOption(PARAMSPLICE_KEY_NAME_OPTION, count, list));
  EXPECT_STREQ("3", cupsGetOption((name + PARAMSPLICE_BLOCK_COUNT_SUFFIX).c_str(), count, list));
  cupsFreeOptions(count, list);
}

}  // namespace
