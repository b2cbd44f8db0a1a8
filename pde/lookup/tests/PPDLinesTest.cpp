// PPD lines read in blocks: the same lines as LineFromFile gives, wherever
// the line ends fall against the blocks, and forms from blocks that straddle
// one.
#include "PPDLines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "PrinterWrapper.h"
#include "testing/LiveObjects.h"

namespace {

const size_t kBlock = 64 * 1024;

FILE *FileOf(const std::string &bytes) {
  FILE *file = tmpfile();
  if (file) {
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
  }
  return file;
}

// Every result of PPDLines::next until the end, as (whole, bytes).
std::vector<std::pair<bool, std::string>> BlockLines(const std::string &bytes) {
  std::vector<std::pair<bool, std::string>> out;
  FILE *file = FileOf(bytes);
  if (!file) return out;
  PPDLines lines(file);
  const char *text = nullptr;
  size_t length = 0;
  bool whole;
  do {
    whole = lines.next(&text, &length);
    out.emplace_back(whole, std::string(text, length));
  } while (whole);
  // Past the end it stays at the end.
  EXPECT_FALSE(lines.next(&text, &length));
  EXPECT_EQ(length, 0u);
  fclose(file);
  return out;
}

// The same through LineFromFile, each character back to its byte.
std::vector<std::pair<bool, std::string>> FileLines(const std::string &bytes) {
  std::vector<std::pair<bool, std::string>> out;
  FILE *file = FileOf(bytes);
  if (!file) return out;
  CFMutableStringRef line = CFStringCreateMutable(kCFAllocatorDefault, 0);
  bool whole;
  do {
    whole = LineFromFile(file, line);
    std::string text;
    for (CFIndex i = 0; i < CFStringGetLength(line); ++i)
      text += static_cast<char>(CFStringGetCharacterAtIndex(line, i));
    out.emplace_back(whole, text);
  } while (whole);
  CFRelease(line);
  fclose(file);
  return out;
}

std::string Line(size_t length, char fill, const char *end) { return std::string(length, fill) + end; }

struct LinesCase {
  const char *name;
  std::string bytes;
};

class PPDLinesCases : public ::testing::TestWithParam<LinesCase> {};

TEST_P(PPDLinesCases, SameLinesAsLineFromFile) {
  CFIndex live = CFTestingLiveObjectCount();
  const std::string &bytes = GetParam().bytes;
  std::vector<std::pair<bool, std::string>> block = BlockLines(bytes), file = FileLines(bytes);
  ASSERT_EQ(block.size(), file.size());
  for (size_t i = 0; i < block.size(); ++i) {
    EXPECT_EQ(block[i].first, file[i].first) << "line " << i;
    EXPECT_EQ(block[i].second, file[i].second) << "line " << i;
  }
  // Nothing is lost or added: the lines and their newlines make the file.
  std::string joined;
  for (const auto &l : block) joined += l.second + (l.first ? "\n" : "");
  EXPECT_EQ(joined, bytes);
  EXPECT_EQ(CFTestingLiveObjectCount(), live);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PPDLinesCases,
    ::testing::Values(LinesCase{"Empty", ""}, LinesCase{"OnlyNewlines", "\n\n\n"},
                      LinesCase{"NoFinalNewline", "a\r\nb\nlast"},
                      LinesCase{"NulAndHighBytes", std::string("x\0y\n\xE9\xFF\n", 7)},
                      LinesCase{"NewlineLastByteOfBlock", Line(kBlock - 1, 'a', "\n") + "next\n"},
                      LinesCase{"NewlineFirstByteOfBlock", Line(kBlock, 'b', "\n") + "next"},
                      LinesCase{"CRAtBlockEnd", Line(kBlock - 1, 'c', "\r\n") + "x\n"},
                      LinesCase{"LineLongerThanBlocks", "short\n" + Line(3 * kBlock + 17, 'd', "\n") + "tail"},
                      LinesCase{"UnterminatedAcrossBlocks", "s\n" + Line(2 * kBlock + 5, 'e', "")},
                      LinesCase{"ManyShortLines", [] {
                                  std::string s;
                                  for (int i = 0; s.size() < 3 * kBlock; ++i) s += std::to_string(i) + "\n";
                                  return s;
                                }()}),
    [](const ::testing::TestParamInfo<LinesCase> &info) { return std::string(info.param.name); });

// Page-size blocks whose lines cross the block boundary at each place still
// make their forms, and a block cut by the end of the file keeps its rule.
TEST(PPDLinesForms, BlocksAcrossReadBoundaries) {
  CFIndex live = CFTestingLiveObjectCount();
  const std::string block = "*PageSize A4/A4: \"\n<< /PageSize [595 842] >> setpagedevice\"\n"
                            "%QRTPPD: DFE OM_Paper_Size 77\r\n";
  for (size_t shift = 0; shift < block.size() + 2; ++shift) {
    std::string text = "*PPD-Adobe: \"4.3\"\n";
    // Filler so that the block starts `shift` bytes before the first boundary.
    size_t pad = kBlock - shift - text.size() - 1;
    text += std::string(pad, '%') + "\n" + block + "*PAGESIZE Last/Last: \"\n<< /pagesize [612 792]\n"
            "%qrtppd: dfe om_paper_size 99X";
    char path[] = "/tmp/ppdlines-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    CFStringRef ppd = CFStringCreateWithCString(kCFAllocatorDefault, path, kCFStringEncodingUTF8);
    {
      PrinterWrapper wrapper(CFSTR(""), ppd);
      ASSERT_EQ(wrapper.forms().size(), 2u) << "shift " << shift;
      const PaperForm *a4 = wrapper.forms()[0];
      const PaperForm *last = wrapper.forms()[1];
      EXPECT_TRUE(CFEqual(a4->paperName, CFSTR("A4")));
      EXPECT_TRUE(CFEqual(a4->paperID, CFSTR("77")));
      EXPECT_EQ(a4->paperWidth, 2100);
      EXPECT_EQ(a4->paperHeight, 2970);
      EXPECT_TRUE(CFEqual(last->paperName, CFSTR("Last")));
      EXPECT_TRUE(CFEqual(last->paperID, CFSTR("99")));  // the partial last line less its last character
      EXPECT_EQ(last->paperWidth, 2159);
    }
    CFRelease(ppd);
    unlink(path);
  }
  EXPECT_EQ(CFTestingLiveObjectCount(), live);
}

}  // namespace
