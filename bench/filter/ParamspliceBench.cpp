// paramsplice against cat on the same job, as cupsd runs a filter: the job
// file as the last argument, standard output and standard error on pipes
// that are drained (cupsd reads every message line).
//
//   paramsplice_bench [pairs [text]]     (default 7 pairs; only the rows whose name holds text)
//
// Jobs of 64 MiB and 512 MiB, generated in a private temporary directory,
// each run with and without job options that carry a document:
//   - %%EndSetup early: with a document the rest is copied in blocks;
//   - no %%EndSetup: every line is scanned;
//   - 1,000,000 %% lines after %%EndSetup: without a document every one of
//     them is scanned and echoed as a DEBUG: line (some 80 MB of them).
// And a job of 1 MiB with 10,000 %% lines against a filter that does no
// more than link libcups, parse its options and copy its file: the fixed
// cost of starting a CUPS filter.
//
// The comment-heavy jobs run a second time with standard error on /dev/null:
// the filter's own cost, without the kernel's copy of its DEBUG: lines into
// a pipe (which it writes at most PIPE_BUF bytes at a time, so that no line
// of another filter on cupsd's pipe lands inside one of its own). Without a
// document they also run against the trace floor (trace_floor), which
// writes the job and the filter's own standard error, taken from a first
// run, with no reading of lines: the filter against the floor is its own
// cost, the floor against cat what any filter that echoes those lines can
// reach on those pipes.
//
// Each row gives the median of alternating pairs (filter, cat, filter, ...)
// of the throughput ratio with its spread, the goal and the filter's peak
// resident set size.
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../support/PairedRuns.h"

extern char **environ;

namespace {

const char kKey[] = "com.quon.print.PrintSettingsTicket.JTExtParams";
const int kDefaultPairs = 7;
const size_t kLineBytes = 80;         // every line of page content, with its LF
const size_t kCommentBytes = 64;      // every DSC comment of the comment-heavy jobs, with its LF
const double kGoal = 0.85;            // throughput against the baseline, every job
const double kBlockCopyGoal = 0.95;   // %%EndSetup early with a document: the rest is copied in blocks

const char kHead[] =
    "%!PS-Adobe-3.0\n%%Title: benchmark job\n%%Creator: paramsplice_bench\n%%Pages: (atend)\n%%EndComments\n"
    "%%BeginProlog\n/mm {72 mul 25.4 div} def\n%%EndProlog\n%%BeginSetup\n"
    "<< /PageSize [595 842] >> setpagedevice\n";

// One MiB of page content: lines of 80 bytes that draw text.
std::string PageContent() {
  std::string chunk;
  char line[128];
  for (int i = 0; chunk.size() < (1u << 20); i++) {
    int n = snprintf(line, sizeof(line), "%d mm %d mm moveto (Line %d of the benchmark page", 10 + i % 180,
                     20 + i % 250, i);
    std::string text(line, static_cast<size_t>(n));
    text.append(kLineBytes - 7 - text.size(), ' ');
    chunk += text + ") show\n";
  }
  return chunk;
}

// A DSC comment of kCommentBytes bytes.
std::string Comment(long i) {
  char line[128];
  int n = snprintf(line, sizeof(line), "%%%%PageResources: font Helvetica-%ld", i);
  std::string text(line, static_cast<size_t>(n));
  text.append(kCommentBytes - 1 - text.size(), ' ');
  return text + "\n";
}

// The shapes of job the filter meets.
enum Shape { kEndSetupEarly, kNoEndSetup, kComments };

// Writes a job of about size bytes: DSC header and setup (with or without
// %%EndSetup), then page content; a kComments job spreads `comments` DSC
// comments evenly over its content.
bool WriteJob(const std::string &path, size_t size, Shape shape, long comments) {
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp)
    return false;
  std::string head = kHead;
  if (shape != kNoEndSetup)
    head += "%%EndSetup\n";
  bool ok = fputs(head.c_str(), fp) >= 0;
  size_t written = head.size();

  const std::string page = PageContent();
  if (shape != kComments) {
    for (; ok && written < size; written += page.size())
      ok = fwrite(page.data(), 1, page.size(), fp) == page.size();
  } else {
    // After comment i the job has reached i + 1 parts of its size.
    size_t pageAt = 0;
    double step = static_cast<double>(size - written) / static_cast<double>(comments);
    double target = static_cast<double>(written);
    for (long i = 0; ok && i < comments; i++) {
      std::string text = Comment(i);
      ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
      written += text.size();
      target += step;
      while (ok && static_cast<double>(written + kLineBytes) <= target) {
        ok = fwrite(page.data() + pageAt, 1, kLineBytes, fp) == kLineBytes;
        pageAt = (pageAt + kLineBytes) % (page.size() - page.size() % kLineBytes);
        written += kLineBytes;
      }
    }
  }
  ok = ok && fputs("showpage\n%%Trailer\n%%EOF\n", fp) >= 0;
  // On the disk before it is read, so that no write-back runs beside the timing.
  ok = ok && fflush(fp) == 0 && fsync(fileno(fp)) == 0;
  return fclose(fp) == 0 && ok;
}

// Job options of a 6 KB external-parameters document in one block.
std::string ExtParamsOptions() {
  const std::string name = std::string(kKey) + "Bench_Laser";
  std::string hex;
  for (int i = 0; i < 3000; i++)
    hex += (i % 2) ? "3E00" : "3C00";
  return std::string(kKey) + "=" + name + " " + name + "BlockCount..n.=1 " + name + "_0..D." + "=" + hex;
}

// What one run of a program gave.
struct Run {
  long maxRssKiB = 0;
  unsigned long long bytesOut = 0, bytesErr = 0;
  int status = -1;
};

// Runs the program with standard output and standard error on pipes that
// this process drains, as cupsd drains a filter's; standard error on
// /dev/null when errToNull.
bool RunOnce(const std::vector<std::string> &argv, bool errToNull, Run *run) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    return false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (errToNull)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    fprintf(stderr, "cannot start %s: %s\n", args[0], strerror(rc));
    return false;
  }

  // Drain both pipes until the program closes them.
  static char buf[1 << 20];
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  unsigned long long *counts[2] = {&run->bytesOut, &run->bytesErr};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t n = read(fds[i].fd, buf, sizeof(buf));
      if (n > 0) {
        *counts[i] += static_cast<unsigned long long>(n);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open--;
      }
    }
  }
  for (struct pollfd &p : fds)
    if (p.fd >= 0)
      close(p.fd);

  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  run->maxRssKiB = usage.ru_maxrss;
  run->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

// Runs the program once with its standard error to the file at path (and
// standard output to /dev/null); false when it could not run or failed.
bool WriteTrace(const std::vector<std::string> &argv, const std::string &path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One row: the filter against its baseline in alternating pairs.
struct Row {
  std::string what;
  std::vector<std::string> filter, baseline;
  const char *baselineName;
  double goal;
  bool errToNull;
};

// Times the row and prints its line; false when a program failed.
bool Measure(const Row &row, int pairs, bool *met) {
  bool failed = false;
  Run last, worst;
  auto timed = [&](const std::vector<std::string> &argv, bool isFilter) {
    Run run;
    if (!RunOnce(argv, row.errToNull && isFilter, &run) || run.status != 0) {
      fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), run.status);
      failed = true;
      return;
    }
    if (isFilter) {
      last = run;
      if (run.maxRssKiB > worst.maxRssKiB)
        worst.maxRssKiB = run.maxRssKiB;
    }
  };
  PairedRuns r = RunPaired([&] { timed(row.filter, true); }, [&] { timed(row.baseline, false); }, pairs);
  if (failed)
    return false;
  *met = PrintRatio(stdout, row.what.c_str(), row.baselineName, r, r.throughputRatio(), AtLeast(row.goal)) && *met;
  if (row.errToNull)
    printf("  %-40s peak RSS %ld KiB, standard error on /dev/null\n", "", worst.maxRssKiB);
  else
    printf("  %-40s peak RSS %ld KiB, %.1f MB to standard error\n", "", worst.maxRssKiB,
           static_cast<double>(last.bytesErr) / 1e6);
  return true;
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

}  // namespace

int main(int argc, char *argv[]) {
  int pairs = PairsFromArguments(argc, argv, kDefaultPairs);
  const std::string only = argc > 2 ? argv[2] : "";
  auto wanted = [&](const std::string &what) { return what.find(only) != std::string::npos; };
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/paramsplice-bench-XXXXXX";
  std::vector<char> dir(pattern.begin(), pattern.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data())) {
    perror("mkdtemp");
    return 1;
  }
  const std::string base = dir.data();
  const std::string job = base + "/job.ps";
  const std::string options = ExtParamsOptions();
  auto filter = [&](const std::string &opts) {
    return std::vector<std::string>{PARAMSPLICE_PATH, "1", "bench", "benchmark job", "1", opts, job};
  };
  const std::vector<std::string> cat = {"cat", job};
  const std::string trace = base + "/trace.txt";
  const std::vector<std::string> traceFloor = {TRACE_FLOOR_PATH, job, trace};

  printf("paramsplice against cat: throughput of the filter over cat's, standard output and error drained from "
         "pipes\n");
  bool met = true, ok = true;
  size_t measured = 0;
  struct Job {
    const char *name;
    Shape shape;
  } jobs[] = {{"%%EndSetup early", kEndSetupEarly}, {"no %%EndSetup", kNoEndSetup},
              {"1M %% lines after %%EndSetup", kComments}};
  for (size_t mib : {64, 512}) {
    for (const Job &j : jobs) {
      // The rows of this job: with and without a document, and the
      // comment-heavy ones again with standard error on /dev/null.
      std::vector<Row> rows;
      for (bool errToNull : {false, true}) {
        for (bool withDocument : {true, false}) {
          if (errToNull && j.shape != kComments)
            continue;
          std::string what = std::to_string(mib) + " MiB, " + j.name + (withDocument ? ", document" : ", none") +
                             (errToNull ? ", err null" : "");
          double goal = j.shape == kEndSetupEarly && withDocument ? kBlockCopyGoal : kGoal;
          if (wanted(what))
            rows.push_back({what, filter(withDocument ? options : ""), cat, "cat", goal, errToNull});
        }
      }
      if (j.shape == kComments) {
        const std::string what = std::to_string(mib) + " MiB, " + j.name + ", none";
        if (wanted(what + ", trace floor"))
          rows.push_back({what + ", trace floor", traceFloor, cat, "cat", kGoal, false});
        if (wanted(what + ", against the floor"))
          rows.push_back({what + ", against the floor", filter(""), traceFloor, "floor", kGoal, false});
      }
      measured += rows.size();
      if (!ok || rows.empty())
        continue;
      if (!WriteJob(job, mib << 20, j.shape, 1000000) ||
          (j.shape == kComments && !WriteTrace(filter(""), trace))) {
        fprintf(stderr, "cannot write %s or its trace\n", job.c_str());
        ok = false;
        break;
      }
      for (const Row &row : rows)
        ok = ok && Measure(row, pairs, &met);
    }
  }

  // The fixed cost of a filter: a small job against the least a CUPS filter does.
  const std::vector<std::string> floor = {CUPS_FLOOR_PATH, "1", "bench", "benchmark job", "1", options, job};
  std::vector<Row> floorRows;
  for (bool withDocument : {true, false}) {
    std::string what = std::string("1 MiB, 10,000 %% lines") + (withDocument ? ", document" : ", none");
    if (wanted(what))
      floorRows.push_back({what, filter(withDocument ? options : ""), floor, "floor", kGoal, false});
  }
  measured += floorRows.size();
  if (ok && !floorRows.empty() && WriteJob(job, 1u << 20, kComments, 10000)) {
    for (const Row &row : floorRows)
      ok = ok && Measure(row, pairs * 5, &met);
  }
  if (measured == 0) {
    fprintf(stderr, "no row's name holds \"%s\" (rows are named like \"64 MiB, %%%%EndSetup early, document\")\n",
            only.c_str());
    nftw(base.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
    return 1;
  }
  PrintSpreadLegend(stdout, pairs);
  printf("  (floor: a program that links libcups, parses the options and copies the job; 1 MiB rows over %d pairs)\n",
         pairs * 5);

  nftw(base.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  return ok ? 0 : 1;
}
