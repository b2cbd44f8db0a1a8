// Reading the paper forms of a 2 MiB PPD file, beside a plain line count of
// the same file.
#include "PrinterWrapper.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const size_t kFileSize = 2 * 1024 * 1024;

// A PPD of kFileSize bytes: option lines as a driver has them, with a
// page-size block and its paper ID every so often.
std::string MakePPD() {
  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/chroma-bench-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) std::abort();
  std::string text = "*PPD-Adobe: \"4.3\"\n*OpenUI *PageSize/Media Size: PickOne\n";
  int n = 0;
  while (text.size() < kFileSize) {
    if (n % 40 == 0) {
      int w = 200 + n % 700, h = 300 + n % 900;
      text += "*PageSize Size" + std::to_string(n) + "/Size " + std::to_string(n) + ": \"\n";
      text += "<< /PageSize [" + std::to_string(w) + " " + std::to_string(h) + "] /ImagingBBox null >> setpagedevice\"\n";
      text += "%QRTPPD: DFE OM_Paper_Size " + std::to_string(10000 + n) + "\r\n*End\n";
    } else {
      text += "*Resolution " + std::to_string(n) + "dpi/" + std::to_string(n) +
              " dpi: \"<< /HWResolution [600 600] >> setpagedevice\"\n";
    }
    ++n;
  }
  text.resize(kFileSize);
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  return path;
}

const std::string &PPDPath() {
  static const std::string path = MakePPD();
  return path;
}

// The trace lines go nowhere while the benchmark runs.
struct QuietOutput {
  QuietOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    out = dup(1);
    err = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
  }
  int out, err;
};

void BM_PrinterWrapperReadPPD(benchmark::State &state) {
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, PPDPath().c_str(), kCFStringEncodingUTF8);
  size_t forms = 0;
  {
    QuietOutput quiet;
    for (auto _ : state) {
      PrinterWrapper wrapper(CFSTR(""), path);
      forms = wrapper.forms().size();
      benchmark::DoNotOptimize(forms);
    }
  }
  CFRelease(path);
  state.counters["forms"] = static_cast<double>(forms);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_PrinterWrapperReadPPD)->Unit(benchmark::kMillisecond);

// The same file's lines counted byte by byte through stdio, as the reader
// takes its bytes.
void BM_PlainLineCount(benchmark::State &state) {
  size_t lines = 0;
  for (auto _ : state) {
    FILE *file = std::fopen(PPDPath().c_str(), "r");
    lines = 0;
    for (int c; (c = std::getc(file)) != EOF;)
      if (c == '\n') ++lines;
    std::fclose(file);
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_PlainLineCount)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(PPDPath().c_str());
  return 0;
}
