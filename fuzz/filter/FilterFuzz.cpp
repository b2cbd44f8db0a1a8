// The job-parameters filter, its options and its job, through the entry
// point its program runs. The input is the options text up to the first
// line feed, then the job.
//   - the filter ends with status 0 or 1, and the options never make a job
//     fail that prints without them (what it made is released on every
//     path: the sanitizers and the fuzzer's leak check see to that);
//   - without options its output is the job with at most a PJL header taken
//     from the front;
//   - with options its output is that same output with only the filter's
//     insertions: the contain marker after a %%BeginSetup line and one data
//     section, from the skip command to the end marker, before %%EndSetup.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "Paramsplice.h"

namespace {

const char kContainMarker[] = "%ContainKivJTData\r\n\n";
const char kSkipCommand[] = "currentfile 0 (%EndKivJTData) /SubFileDecode filter flushfile\r\n\n";
const char kEndMarker[] = "\r\n%EndKivJTData\r\n";

bool StartsAt(const std::string &s, size_t at, const char *text) {
  return s.compare(at, std::strlen(text), text) == 0;
}

struct Run {
  int status = 0;
  std::string output;
};

// Runs the filter on the job with the options, as its program does with the
// job on standard input: unbuffered streams.
Run RunFilter(const std::string &options, const std::string &job) {
  static int in = memfd_create("job", 0);
  FUZZ_CHECK(in >= 0 && ftruncate(in, 0) == 0);
  FUZZ_CHECK(pwrite(in, job.data(), job.size(), 0) == static_cast<ssize_t>(job.size()));
  FUZZ_CHECK(lseek(in, 0, SEEK_SET) == 0);
  FILE *input = fdopen(dup(in), "rb");
  char *bytes = nullptr;
  size_t size = 0;
  FILE *output = open_memstream(&bytes, &size);
  FUZZ_CHECK(input && output);
  setvbuf(input, nullptr, _IONBF, 0);

  char arg0[] = "paramsplice", id[] = "1", user[] = "u", title[] = "t", copies[] = "1";
  std::string optionsCopy = options;
  char *argv[] = {arg0, id, user, title, copies, &optionsCopy[0], nullptr};
  Run run;
  run.status = ParamspliceMain(6, argv, input, output);
  std::fclose(input);
  std::fclose(output);
  run.output.assign(bytes, size);
  std::free(bytes);
  FUZZ_CHECK(run.status == 0 || run.status == 1);
  return run;
}

// Lines end in LF, CR or CR LF.
bool AtLineStart(const std::string &s, size_t at) { return at == 0 || s[at - 1] == '\n' || s[at - 1] == '\r'; }

// Whether the line that ends right before `at` begins with text.
bool LineBefore(const std::string &s, size_t at, const char *text) {
  if (at == 0 || !AtLineStart(s, at)) return false;
  size_t end = at - 1;
  if (s[end] == '\n' && end > 0 && s[end - 1] == '\r') --end;
  size_t start = end;
  while (start > 0 && s[start - 1] != '\n' && s[start - 1] != '\r') --start;
  return StartsAt(s, start, text);
}

// Whether withOptions, from i, is plain, from j, with the filter's
// insertions only. Where a job holds a marker of its own just where the
// filter puts one, both readings are tried.
bool OnlyInsertionsFrom(const std::string &withOptions, const std::string &plain, size_t i, size_t j) {
  const size_t marker = sizeof kContainMarker - 1;
  while (i < withOptions.size()) {
    // A job that ends in a %%BeginSetup line (with or without its line end)
    // gets the marker right after it.
    if (j == plain.size() && withOptions.compare(i, std::string::npos, kContainMarker) == 0) {
      size_t end = plain.size();
      if (end > 0 && plain[end - 1] == '\n') --end;
      if (end > 0 && plain[end - 1] == '\r') --end;
      size_t start = end == 0 ? std::string::npos : plain.find_last_of("\r\n", end - 1);
      return StartsAt(plain, start == std::string::npos ? 0 : start + 1, "%%BeginSetup");
    }
    // The marker follows a %%BeginSetup line.
    if (LineBefore(withOptions, i, "%%BeginSetup") && StartsAt(withOptions, i, kContainMarker)) {
      if (!StartsAt(plain, j, kContainMarker)) {
        i += marker;
        continue;
      }
      if (OnlyInsertionsFrom(withOptions, plain, i + marker, j)) return true;
    }
    if (AtLineStart(plain, j) && StartsAt(plain, j, "%%EndSetup") && StartsAt(withOptions, i, kSkipCommand)) {
      // The section, then the rest of the job unchanged.
      size_t rest = plain.size() - j;
      if (withOptions.size() - i < rest) return false;
      size_t after = withOptions.size() - rest;
      std::string section = withOptions.substr(i, after - i);
      return section.size() >= sizeof kSkipCommand - 1 + sizeof kEndMarker - 1 &&
             section.compare(section.size() - (sizeof kEndMarker - 1), std::string::npos, kEndMarker) == 0 &&
             withOptions.compare(after, std::string::npos, plain, j, std::string::npos) == 0;
    }
    if (j >= plain.size() || withOptions[i] != plain[j]) return false;
    ++i;
    ++j;
  }
  return j == plain.size();
}

bool OnlyInsertions(const std::string &withOptions, const std::string &plain) {
  return withOptions == plain || OnlyInsertionsFrom(withOptions, plain, 0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t newline = input.find('\n');
  std::string options = newline == std::string::npos ? input : input.substr(0, newline);
  std::string job = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  options = options.c_str();  // an argument ends at a NUL

  Run plain = RunFilter("", job);
  Run withOptions = RunFilter(options, job);
  // With parameters the scan ends at %%EndSetup and the rest is copied as
  // it is; without, it goes on to the end, so only then does byte-counted
  // data cut short after %%EndSetup fail the job. The options never make a
  // job fail that prints without them.
  FUZZ_CHECK(!(plain.status == 0 && withOptions.status != 0));
  if (plain.status != 0 || withOptions.status != 0) return 0;

  // Without options: the job, less a PJL header in front.
  FUZZ_CHECK(plain.output.size() <= job.size());
  size_t cut = job.size() - plain.output.size();
  FUZZ_CHECK(job.compare(cut, std::string::npos, plain.output) == 0);
  FUZZ_CHECK(cut == 0 || StartsAt(job, 0, "\033%-12345X") || StartsAt(job, 0, "@PJL "));

  if (!OnlyInsertions(withOptions.output, plain.output))
    std::fprintf(stderr, "output %zu bytes with the options, %zu without\n", withOptions.output.size(), plain.output.size());
  FUZZ_CHECK(OnlyInsertions(withOptions.output, plain.output));
  return 0;
}
