// The job-parameters filter, its options and its job. The input is the
// options text up to the first line feed, then the job. The filter's source
// is built into this target unchanged, with its entry point, exit and block
// allocation renamed (see CMakeLists.txt) so that the target runs it in
// process, keeps its output and sees what it leaves allocated:
//   - the filter ends with status 0 or 1, the same with and without the
//     options, and frees every block it allocated before it returns;
//   - without options its output is the job with at most a PJL header taken
//     from the front;
//   - with options its output is that same output with only the filter's
//     insertions: the contain marker after a %%BeginSetup line and one data
//     section, from the skip command to the end marker, before %%EndSetup.
#include <setjmp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "FuzzCheck.h"

int ParamspliceMain(int argc, char *argv[]);

namespace {

jmp_buf gExit;
int gExitStatus = 0;
std::set<void *> gBlocks;  // what the filter allocated and has not freed

const char kContainMarker[] = "%ContainKivJTData\r\n\n";
const char kSkipCommand[] = "currentfile 0 (%EndKivJTData) /SubFileDecode filter flushfile\r\n\n";
const char kEndMarker[] = "\r\n%EndKivJTData\r\n";

bool StartsAt(const std::string &s, size_t at, const char *text) {
  return s.compare(at, std::strlen(text), text) == 0;
}

// A memory file for standard input or output.
int MemoryFile(const char *name) {
  int fd = memfd_create(name, 0);
  FUZZ_CHECK(fd >= 0);
  return fd;
}

struct Run {
  bool exited = false;  // ended through exit() rather than a return
  int status = 0;
  std::string output;
};

// Runs the filter on the job with the options, as cupsd would with the job
// on standard input.
Run RunFilter(const std::string &options, const std::string &job) {
  static int in = MemoryFile("job"), out = MemoryFile("output");
  FUZZ_CHECK(ftruncate(in, 0) == 0 && ftruncate(out, 0) == 0);
  FUZZ_CHECK(pwrite(in, job.data(), job.size(), 0) == static_cast<ssize_t>(job.size()));
  std::fflush(stdout);
  int savedIn = dup(0), savedOut = dup(1);
  FUZZ_CHECK(savedIn >= 0 && savedOut >= 0);
  dup2(in, 0);
  dup2(out, 1);
  lseek(out, 0, SEEK_SET);
  std::rewind(stdin);

  char arg0[] = "paramsplice", id[] = "1", user[] = "u", title[] = "t", copies[] = "1";
  std::string optionsCopy = options;
  char *argv[] = {arg0, id, user, title, copies, &optionsCopy[0], nullptr};
  Run run;
  volatile bool exited = false;
  if (setjmp(gExit) == 0) {
    run.status = ParamspliceMain(6, argv);
  } else {
    exited = true;
    run.status = gExitStatus;
    // The process would end here, and its blocks with it.
    for (void *block : gBlocks) std::free(block);
    gBlocks.clear();
  }
  run.exited = exited;
  std::fflush(stdout);
  dup2(savedIn, 0);
  dup2(savedOut, 1);
  close(savedIn);
  close(savedOut);
  std::rewind(stdin);
  std::clearerr(stdout);

  off_t size = lseek(out, 0, SEEK_END);
  run.output.resize(static_cast<size_t>(size));
  if (size > 0) FUZZ_CHECK(pread(out, &run.output[0], run.output.size(), 0) == size);
  FUZZ_CHECK(run.status == 0 || run.status == 1);
  if (!run.exited) {
    if (!gBlocks.empty())
      std::fprintf(stderr, "the filter returned %d and left %zu blocks allocated\n", run.status, gBlocks.size());
    FUZZ_CHECK(gBlocks.empty());
  }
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

// Whether withOptions is plain with the filter's insertions only.
bool OnlyInsertions(const std::string &withOptions, const std::string &plain) {
  size_t i = 0, j = 0;
  while (i < withOptions.size()) {
    if (LineBefore(withOptions, i, "%%BeginSetup") && StartsAt(withOptions, i, kContainMarker) &&
        !StartsAt(plain, j, kContainMarker)) {
      i += sizeof kContainMarker - 1;
      continue;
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

}  // namespace

// The filter's exit, block allocation and release, renamed into these.
extern "C" [[noreturn]] void ParamspliceExit(int status) noexcept {
  gExitStatus = status;
  longjmp(gExit, 1);
}

extern "C" void *ParamspliceCalloc(size_t count, size_t size) noexcept {
  void *block = std::calloc(count, size);
  if (block) gBlocks.insert(block);
  return block;
}

extern "C" char *ParamspliceStrdup(const char *text) noexcept {
  char *copy = strdup(text);
  if (copy) gBlocks.insert(copy);
  return copy;
}

extern "C" void ParamspliceFree(void *block) noexcept {
  if (!block) return;
  FUZZ_CHECK(gBlocks.erase(block) == 1);  // only what it allocated, once
  std::free(block);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t newline = input.find('\n');
  std::string options = newline == std::string::npos ? input : input.substr(0, newline);
  std::string job = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  options = options.c_str();  // an argument ends at a NUL

  Run plain = RunFilter("", job);
  Run withOptions = RunFilter(options, job);
  FUZZ_CHECK(plain.status == withOptions.status && plain.exited == withOptions.exited);
  if (plain.exited || plain.status != 0) return 0;

  // Without options: the job, less a PJL header in front.
  FUZZ_CHECK(plain.output.size() <= job.size());
  size_t cut = job.size() - plain.output.size();
  FUZZ_CHECK(job.compare(cut, std::string::npos, plain.output) == 0);
  FUZZ_CHECK(cut == 0 || StartsAt(job, 0, "\033%-12345X") || StartsAt(job, 0, "@PJL "));

  FUZZ_CHECK(OnlyInsertions(withOptions.output, plain.output));
  return 0;
}
