// Conversions between CF strings, standard strings and document bytes, and a
// live-object check, for the document tests.
#ifndef CHROMA_TESTS_DOCTEXT_H
#define CHROMA_TESTS_DOCTEXT_H

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DataDoc.h"
#include "testing/LiveObjects.h"
#include "support/CFText.h"

using chroma_test::Text;

// A new CF string from UTF-8 text (never a constant, so it is counted live).
inline CFStringRef NewString(const std::string &text) {
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(text.data()),
                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// The text as bytes in one encoding, without a byte-order mark.
inline CFDataRef NewData(CFStringRef text, CFStringEncoding encoding) {
  CFIndex length = CFStringGetLength(text), used = 0;
  CFStringGetBytes(text, CFRangeMake(0, length), encoding, 0, false, nullptr, 0, &used);
  std::vector<UInt8> bytes(static_cast<size_t>(used));
  CFStringGetBytes(text, CFRangeMake(0, length), encoding, 0, false, bytes.data(), used, &used);
  return CFDataCreate(kCFAllocatorDefault, bytes.data(), used);
}

inline CFDataRef NewUTF16LEData(CFStringRef text) { return NewData(text, kCFStringEncodingUTF16LE); }

inline CFDataRef NewUTF8Data(const std::string &text) {
  return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(text.data()),
                      static_cast<CFIndex>(text.size()));
}

// Splits text after every line feed (each line keeps its line end).
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Adds a parameter whose name and value are given as UTF-8.
inline void AddParam(DataGroup *group, const std::string &name, SInt16 type, const std::string &value) {
  CFStringRef n = NewString(name), v = NewString(value);
  AddParamFromData(group, n, type, v);
  CFRelease(n);
  CFRelease(v);
}

// Adds a new group named in UTF-8 and returns it; the parent holds it.
inline DataGroup *AddGroup(DataGroup *parent, const std::string &name) {
  CFStringRef n = NewString(name);
  DataGroup *group = CreateDataGroup(n);
  CFRelease(n);
  AddGroupFromGroup(parent, group);
  ReleaseDataGroup(group);
  return group;  // held by the parent
}

// Every test leaves as many CF objects alive as it found.
class LiveObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = CFTestingLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(CFTestingLiveObjectCount(), live_) << "CF objects leaked"; }

 private:
  CFIndex live_ = 0;
};

#endif
