// paramsplice against cat on the same job, as cupsd runs a filter: the job
// file as the last argument, standard output on a pipe that is drained.
//
//   paramsplice_bench [size-in-MiB]     (default 1024)
//
// Two jobs are generated in a private temporary directory: one whose
// %%EndSetup comes early (the rest is copied in blocks) and one without
// %%EndSetup (every line is scanned). For each, the best of five alternating
// runs of cat and of paramsplice is reported with the throughput ratio and the
// children's peak resident set size; a small job shows whether the peak
// grows with the job.
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

const char kKey[] = "com.quon.print.PrintSettingsTicket.JTExtParams";
const int kRepeats = 5;
const size_t kLineBytes = 80;  // every line of page content, with its LF

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Writes a job of about size bytes: DSC header, setup (with or without
// %%EndSetup), then page descriptions of ordinary PostScript lines.
bool WriteJob(const std::string &path, size_t size, bool endSetup) {
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp)
    return false;
  std::string head =
      "%!PS-Adobe-3.0\n%%Title: benchmark job\n%%Creator: paramsplice_bench\n%%Pages: (atend)\n%%EndComments\n"
      "%%BeginProlog\n/mm {72 mul 25.4 div} def\n%%EndProlog\n%%BeginSetup\n"
      "<< /PageSize [595 842] >> setpagedevice\n";
  if (endSetup)
    head += "%%EndSetup\n";
  fputs(head.c_str(), fp);

  // One MiB of page content, drawing lines of 80 bytes, written over and over.
  std::string chunk;
  char line[128];
  for (int i = 0; chunk.size() < (1u << 20); i++) {
    int n = snprintf(line, sizeof(line), "%d mm %d mm moveto (Line %d of the benchmark page", 10 + i % 180,
                     20 + i % 250, i);
    std::string text(line, static_cast<size_t>(n));
    text.append(kLineBytes - 8 - text.size(), ' ');
    chunk += text + ") show\n";
  }
  size_t written = head.size();
  while (written < size) {
    if (fwrite(chunk.data(), 1, chunk.size(), fp) != chunk.size()) {
      fclose(fp);
      return false;
    }
    written += chunk.size();
  }
  fputs("showpage\n%%Trailer\n%%EOF\n", fp);
  return fclose(fp) == 0;
}

// Job options of a 6 KB external-parameters document in one block.
std::string ExtParamsOptions() {
  const std::string name = std::string(kKey) + "Bench_Laser";
  std::string hex;
  for (int i = 0; i < 3000; i++)
    hex += (i % 2) ? "3E00" : "3C00";
  return std::string(kKey) + "=" + name + " " + name + "BlockCount..n.=1 " + name + "_0..D." + "=" + hex;
}

struct Run {
  double seconds = 0;
  double cpuSeconds = 0;  // user + system time of the child
  long maxRssKiB = 0;
  unsigned long long bytesOut = 0;
  int status = -1;
};

// Runs the program with stdout on a pipe that this process drains.
bool RunOnce(const std::vector<std::string> &argv, Run *run) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  double start = Now();
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    fprintf(stderr, "cannot start %s: %s\n", args[0], strerror(rc));
    return false;
  }
  static char buf[1 << 20];
  ssize_t n;
  run->bytesOut = 0;
  while ((n = read(out[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))
    if (n > 0)
      run->bytesOut += static_cast<unsigned long long>(n);
  close(out[0]);
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  run->seconds = Now() - start;
  run->maxRssKiB = usage.ru_maxrss;
  run->cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                    usage.ru_stime.tv_usec / 1e6;
  run->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

bool Keep(const std::vector<std::string> &argv, bool first, Run *best) {
  Run run;
  if (!RunOnce(argv, &run) || run.status != 0) {
    fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), run.status);
    return false;
  }
  if (first || run.seconds < best->seconds) {
    long rss = first ? 0 : best->maxRssKiB;
    *best = run;
    best->maxRssKiB = rss > run.maxRssKiB ? rss : run.maxRssKiB;
  } else if (run.maxRssKiB > best->maxRssKiB) {
    best->maxRssKiB = run.maxRssKiB;
  }
  return true;
}

// Runs the two programs alternately, so that both see the same machine load,
// and keeps the fastest run of each (with the highest peak RSS of all runs).
bool Compare(const std::vector<std::string> &a, const std::vector<std::string> &b, int repeats, Run *bestA,
             Run *bestB) {
  for (int i = 0; i < repeats; i++) {
    if (!Keep(a, i == 0, bestA) || !Keep(b, i == 0, bestB))
      return false;
  }
  return true;
}

bool Best(const std::vector<std::string> &argv, int repeats, Run *best) {
  for (int i = 0; i < repeats; i++) {
    if (!Keep(argv, i == 0, best))
      return false;
  }
  return true;
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

}  // namespace

int main(int argc, char *argv[]) {
  size_t mib = argc > 1 ? strtoul(argv[1], nullptr, 10) : 1024;
  if (mib == 0) {
    fprintf(stderr, "usage: %s [size-in-MiB]\n", argv[0]);
    return 1;
  }
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/paramsplice-bench-XXXXXX";
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data())) {
    perror("mkdtemp");
    return 1;
  }
  const std::string base = dir.data();
  const std::string options = ExtParamsOptions();
  int result = 0;

  // The throughput the filter must keep against cat's on each job.
  struct Variant {
    const char *name;
    bool endSetup;
    double goal;
  } variants[] = {{"%%EndSetup early", true, 0.95}, {"no %%EndSetup", false, 0.85}};

  printf("job size %zu MiB, best of %d alternating runs, output drained from a pipe\n", mib, kRepeats);
  printf("%-18s %10s %13s %6s %6s %10s %10s %9s %11s %14s\n", "job", "cat MiB/s", "filter MiB/s", "ratio", "goal",
         "cat CPU s", "filter CPU s", "CPU ratio", "cat RSS KiB", "filter RSS KiB");
  for (const Variant &v : variants) {
    const std::string job = base + "/job.ps";
    if (!WriteJob(job, mib << 20, v.endSetup)) {
      fprintf(stderr, "cannot write %s\n", job.c_str());
      result = 1;
      break;
    }
    Run cat, filter;
    if (!Compare({"cat", job}, {PARAMSPLICE_PATH, "1", "bench", "benchmark job", "1", options, job}, kRepeats, &cat,
                 &filter)) {
      result = 1;
      break;
    }
    double size = static_cast<double>(cat.bytesOut) / (1 << 20);
    double ratio = cat.seconds / filter.seconds;
    printf("%-18s %10.0f %13.0f %5.2fx %s%4.2fx %10.2f %12.2f %8.2fx %11ld %14ld%s\n", v.name, size / cat.seconds,
           static_cast<double>(filter.bytesOut) / (1 << 20) / filter.seconds, ratio, ">=", v.goal, cat.cpuSeconds,
           filter.cpuSeconds, cat.cpuSeconds / filter.cpuSeconds, cat.maxRssKiB, filter.maxRssKiB,
           ratio < v.goal ? "  (below the goal)" : "");
    remove(job.c_str());
  }

  // Peak memory on a small job: the filter's must not depend on the job's size.
  if (result == 0) {
    const std::string job = base + "/small.ps";
    Run small;
    if (WriteJob(job, 16u << 20, false) &&
        Best({PARAMSPLICE_PATH, "1", "bench", "benchmark job", "1", options, job}, 1, &small))
      printf("filter peak RSS on a 16 MiB job without %%%%EndSetup: %ld KiB\n", small.maxRssKiB);
  }

  nftw(base.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  return result;
}
