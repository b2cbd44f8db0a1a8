// paramsplice against the line-by-line reference on generated jobs: the same
// standard output, standard error and exit status, byte for byte. The jobs
// mix every boundary the line scan must keep: long lines split at 8191
// characters, CR, LF and CR LF ends (also across the 128 KiB reads), lines
// that begin with "%" or "%%", byte-counted sections (some cut short), PJL
// headers, NUL bytes, and documents of one to three blocks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/Subprocess.h"

using chroma_test::Describe;
using chroma_test::ProcessResult;
using chroma_test::RunOptions;
using chroma_test::RunProcess;

namespace {

const int kJobs = 300;
const std::string kKey = "com.quon.print.PrintSettingsTicket.JTExtParams";

// One generated job: its options argument and its bytes.
struct Job {
  std::string options;
  std::string data;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  Job Make() {
    Job job;
    job.options = Pick(10) < 7 ? Options() : (Pick(2) ? "" : "media=A4");
    if (Pick(10) == 0)
      job.data += "\x1B%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n";
    static const char *const kFirstLines[] = {"%!PS-Adobe-3.0", "%!PS-Adobe-3.0", "%!PS-Adobe-3.0",
                                              "%!PS-Adobe-3.0", "%!PS-Adobe-3.0 EPSF-3.0", "%!"};
    job.data += kFirstLines[Pick(6)];
    job.data += LineEnd();

    int pieces = 5 + Pick(150);
    bool filler = Pick(5) == 0;
    for (int i = 0; i < pieces; i++) {
      if (filler && i == pieces / 2)
        job.data += Filler();
      AddPiece(&job.data);
    }
    if (Pick(4) == 0 && !job.data.empty())
      job.data.resize(job.data.size() - 1 - Pick(3) % job.data.size());
    return job;
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  std::string LineEnd() {
    static const char *const kEnds[] = {"\n", "\n", "\n", "\r\n", "\r", ""};
    return kEnds[Pick(6)];
  }

  // Text of a line: mostly drawing code, with "%" here and there.
  std::string Text(size_t length) {
    static const char kAlphabet[] = "0123456789 abcdefghmoprstvw()/{}[]<>.-%%\t";
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; i++)
      text.push_back(Pick(500) == 0 ? '\0' : kAlphabet[Pick(sizeof(kAlphabet) - 1)]);
    return text;
  }

  size_t LineLength() {
    switch (Pick(12)) {
      case 0: return 8188 + Pick(8);                // around the split
      case 1: return 2 * 8191 - 3 + Pick(6);        // around the second split
      case 2: return Pick(20000);
      default: return Pick(100);
    }
  }

  void AddPiece(std::string *data) {
    static const char *const kComments[] = {
        "%%BeginSetup", "%%EndSetup", "%%EndSetup: done", "%%Page: 1 1", "%%Title: generated", "%%EndComments",
        "%%BeginData: 10 Hex Bytes", "%%BeginData: 10 ASCII Lines", "%%BeginData:", "% a comment", "%!", "%",
        "%%"};
    switch (Pick(10)) {
      case 0:
      case 1:
        *data += kComments[Pick(sizeof(kComments) / sizeof(kComments[0]))];
        *data += LineEnd();
        break;
      case 2: {
        // A byte-counted section, of data that may look like lines.
        size_t count = Pick(8) == 0 ? 130000 + Pick(5000) : Pick(300);
        *data += Pick(2) ? "%%BeginBinary: " : "%%BeginData: ";
        *data += std::to_string(count) + (Pick(2) ? " Binary Bytes" : "") + LineEnd();
        for (size_t i = 0; i < count; i++)
          data->push_back(Pick(20) == 0 ? (Pick(2) ? '\r' : '\n') : static_cast<char>(Pick(256)));
        break;
      }
      case 3:
        // A comment right after a long line, where the split may start it.
        *data += Text(8191 * (1 + Pick(2)) - 1 + Pick(3)) + "%%EndSetup" + LineEnd();
        break;
      default:
        *data += Text(LineLength()) + LineEnd();
        break;
    }
  }

  // Short lines of some 128 KiB, so that what follows meets the reads' ends.
  std::string Filler() {
    std::string filler;
    size_t size = 131072 - 200 + Pick(400);
    while (filler.size() < size)
      filler += Text(Pick(80)) + "\n";
    return filler;
  }

  std::string Hex(size_t bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (size_t i = 0; i < 2 * bytes; i++)
      hex.push_back(digits[Pick(16)]);
    return hex;
  }

  std::string Options() {
    const std::string name = kKey + "Gen_" + std::to_string(Pick(100));
    int count = 1 + static_cast<int>(Pick(3));
    std::string options = kKey + "=" + name + " " + name + "BlockCount..n.=" + std::to_string(count);
    for (int i = 0; i < count; i++)
      options += " " + name + "_" + std::to_string(i) + "..D.=" + Hex(1 + Pick(200));
    return options;
  }

  std::mt19937 random_;
};

ProcessResult RunFilter(const char *program, const Job &job) {
  RunOptions run;
  run.input = job.data;
  ProcessResult result;
  EXPECT_EQ(0, RunProcess({program, "7", "gen", "generated", "1", job.options}, run, &result));
  return result;
}

TEST(ParamspliceGeneratedJobs, SameAsLineByLine) {
  size_t sections = 0, bytes = 0;
  for (int i = 0; i < kJobs; i++) {
    Job job = Generator(static_cast<unsigned>(i) + 1).Make();
    ProcessResult expected = RunFilter(REFERENCE_PATH, job);
    ProcessResult result = RunFilter(PARAMSPLICE_PATH, job);
    ASSERT_EQ(expected.exitStatus, result.exitStatus) << "job " << i << ": " << Describe(result);
    ASSERT_EQ(0, result.termSignal) << "job " << i;
    ASSERT_TRUE(expected.out == result.out)
        << "job " << i << ": standard output differs (" << result.out.size() << " bytes, expected "
        << expected.out.size() << ")";
    ASSERT_EQ(expected.err, result.err) << "job " << i;
    sections += result.out.find("%BeginKivJTData: ") != std::string::npos;
    bytes += job.data.size();
  }
  // The generator must reach the cases that matter.
  EXPECT_GT(sections, static_cast<size_t>(kJobs) / 5);
  printf("%d jobs, %zu bytes, %zu with a section\n", kJobs, bytes, sections);
}

}  // namespace
