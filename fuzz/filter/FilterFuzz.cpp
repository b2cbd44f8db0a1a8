// The job-parameters filter, its options and its job, through the entry
// point its program runs. The input is the options text up to the first
// line feed, then the job.
//   - the filter ends with status 0 or 1, and the options never make a job
//     fail that prints without them (what it made is released on every
//     path: the sanitizers and the fuzzer's leak check see to that);
//   - without options its output is the job with at most a PJL header taken
//     from the front;
//   - with options its output is that same output with insertions only
//     (every byte of it in order), with at most one data section added.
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

// Whether every byte of plain stands in withOptions, in order: the filter
// only inserts.
bool OnlyInsertions(const std::string &withOptions, const std::string &plain) {
  size_t j = 0;
  for (size_t i = 0; i < withOptions.size() && j < plain.size(); ++i)
    if (withOptions[i] == plain[j]) ++j;
  return j == plain.size();
}

size_t Occurrences(const std::string &s, const char *text) {
  size_t n = 0;
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
  return n;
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

  FUZZ_CHECK(OnlyInsertions(withOptions.output, plain.output));
  // At most one data section (an insertion may split a job's own copy of
  // such text, so only the upper bound is sure).
  long sections = static_cast<long>(Occurrences(withOptions.output, kSkipCommand)) -
                  static_cast<long>(Occurrences(plain.output, kSkipCommand));
  FUZZ_CHECK(sections <= 1);
  return 0;
}
