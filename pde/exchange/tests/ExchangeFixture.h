// An initialised pane context over a real bundle, PPD file and session, and
// a canonical form of documents whose sibling order is the writer's.
#ifndef CHROMA_TESTS_EXCHANGEFIXTURE_H
#define CHROMA_TESTS_EXCHANGEFIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ContextExchange.h"
#include "PDEFeature.h"
#include "PaneTestSupport.h"
#include "testing/LiveObjects.h"

namespace exchangetest {

using namespace panetest;

inline PDEFeature *Feature(CFDictionaryRef dict, CFStringRef key, CFIndex index) {
  CFArrayRef array = static_cast<CFArrayRef>(CFDictionaryGetValue(dict, key));
  return static_cast<PDEFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(array, index)));
}

// XML features by name: the common group's five, then the external one.
inline PDEFeature *XMLFeature(PDECustomContext context, const std::string &name) {
  if (name == "KivExternalParams") return Feature(context->xmlFeatures, kKIV_GROUP_EXTERNAL_PARAMS, 0);
  CFArrayRef array = static_cast<CFArrayRef>(CFDictionaryGetValue(context->xmlFeatures, kKIV_GROUP_COMMON_PARAMS));
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
    PDEFeature *f = static_cast<PDEFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(array, i)));
    if (Text(f->getXMLFeatureName()) == name) return f;
  }
  return nullptr;
}

// The document text with each group's children sorted, so that two texts
// compare equal when they differ only in sibling order. Every line must be
// an element line of the writer (no raw fragments).
inline std::string Canonical(const std::vector<std::string> &lines, size_t &i) {
  std::string head = lines[i++];
  if (head.find("<GROUP ") == std::string::npos) return head + "\n";
  std::vector<std::string> children;
  while (i < lines.size() && lines[i].find("</GROUP>") == std::string::npos) children.push_back(Canonical(lines, i));
  std::string tail = i < lines.size() ? lines[i++] : "<unclosed>";
  std::sort(children.begin(), children.end());
  std::string out = head + "\n";
  for (const std::string &c : children) out += c;
  return out + tail + "\n";
}

inline std::string Canonical(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string out;
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].find("<GROUP ") != std::string::npos) out += Canonical(lines, i);
    else out += lines[i++] + "\n";
  }
  return out;
}

// A context initialised for printer Office (server localhost, PPD with A4
// 1001 and Letter 1012), filled from the session's tickets, its application
// at /Library/Printers/Quon/JA/Chromapane.app.
class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = CFTestingLiveObjectCount();
    ppdPath_ = dir_.path + "/Office.ppd";
    WriteFile(ppdPath_, kPPD);
    std::string config = ConfigPlist("");
    bundle_ = MakeBundle(dir_.path, &config);
    ASSERT_NE(bundle_, nullptr);
  }
  void TearDown() override {
    if (context_) PDE_ReleaseCustomContext(context_);
    dialog_.reset();
    if (bundle_) CFRelease(bundle_);
    EXPECT_EQ(live_, CFTestingLiveObjectCount());
  }

  void MakeContext(const char *paperName = "A4", PMRect paperRect = {-18, -18, 824, 577}, bool withPPD = true) {
    dialog_ = std::make_unique<DialogSession>("Office", "Office_ID", "pap://Zone/localhost",
                                              withPPD ? ppdPath_ : "", paperName, paperRect);
    context_ = PDE_CreateCustomContext(bundle_);
    ASSERT_EQ(0, InitCustomContext(context_, dialog_->session));
    ASSERT_EQ(0, PDE_SyncPaneFromTicket(context_, dialog_->session));
    context_->jaPath = CFStringCreateWithCString(kCFAllocatorDefault, "/Library/Printers/Quon/JA/Chromapane.app",
                                                 kCFStringEncodingUTF8);
  }

  std::string RequestText() {
    CFStringRef text = CreateXMLStringFromContext(context_);
    std::string out = Text(text);
    if (text) CFRelease(text);
    return out;
  }

  CFIndex live_ = 0;
  ScratchDir dir_;
  std::string ppdPath_;
  CFBundleRef bundle_ = nullptr;
  std::unique_ptr<DialogSession> dialog_;
  PDECustomContext context_ = nullptr;
};

}  // namespace exchangetest

#endif
