// The least any filter that echoes a job's DSC comments on standard error
// does: the job's bytes to standard output and the same trace text as the
// filter's to standard error, with no reading of lines at all. The job is
// copied in reads and writes of 128 KiB; after each piece of it, as much of
// the trace text as the job has reached in proportion goes out in writes of
// whole lines, each at most PIPE_BUF bytes when standard error is a pipe (as
// the filter writes them, so that cupsd never meets another process's line
// inside one of them).
//
//   trace_floor job-file trace-file
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The filter's buffer of trace text.
const size_t kTraceBufferSize = 64 * 1024;

// Writes all of text to fd; false on an error.
bool WriteAll(int fd, const char *text, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n <= 0)
      return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Writes text[0, length) to standard error in writes of whole lines of at
// most limit bytes (a longer line alone); returns the bytes written, which
// end at a line end unless all of text was asked for.
size_t WriteLines(const char *text, size_t length, size_t limit, bool all) {
  size_t done = 0;
  while (done < length) {
    size_t n = length - done;
    if (n > limit) {
      const char *lf = static_cast<const char *>(memrchr(text + done, '\n', limit));
      if (!lf)
        lf = static_cast<const char *>(memchr(text + done + limit, '\n', n - limit));
      if (lf)
        n = static_cast<size_t>(lf - (text + done)) + 1;
    }
    if (!all && n == length - done && text[done + n - 1] != '\n')
      break;  // the rest waits for its line end
    if (!WriteAll(2, text + done, n))
      return length;
    done += n;
  }
  return done;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc != 3) {
    fputs("usage: trace_floor job-file trace-file\n", stderr);
    return 1;
  }
  int job = open(argv[1], O_RDONLY);
  int trace = open(argv[2], O_RDONLY);
  struct stat jobStat, traceStat;
  if (job < 0 || trace < 0 || fstat(job, &jobStat) != 0 || fstat(trace, &traceStat) != 0) {
    perror("trace_floor");
    return 1;
  }
  struct stat errStat;
  const bool pipe = fstat(2, &errStat) == 0 && (S_ISFIFO(errStat.st_mode) || S_ISSOCK(errStat.st_mode));
  const size_t limit = pipe ? PIPE_BUF : kTraceBufferSize;
  const double share =
      jobStat.st_size > 0 ? static_cast<double>(traceStat.st_size) / static_cast<double>(jobStat.st_size) : 0;

  // The trace text passes through one buffer of the filter's size, as the
  // filter's does: read in as the job goes, written in whole lines.
  static char text[kTraceBufferSize];
  size_t waiting = 0;
  unsigned long long taken = 0;
  auto pump = [&](unsigned long long due) {
    while (taken < due) {
      size_t room = sizeof(text) - waiting;
      unsigned long long want = due - taken;
      ssize_t n = read(trace, text + waiting, want < room ? static_cast<size_t>(want) : room);
      if (n <= 0)
        break;
      waiting += static_cast<size_t>(n);
      taken += static_cast<unsigned long long>(n);
      // A line that fills the whole buffer cannot wait for its end.
      size_t done = WriteLines(text, waiting, limit, waiting == sizeof(text));
      memmove(text, text + done, waiting - done);
      waiting -= done;
    }
  };

  static char buffer[128 * 1024];
  unsigned long long copied = 0;
  ssize_t n;
  while ((n = read(job, buffer, sizeof(buffer))) > 0) {
    if (!WriteAll(1, buffer, static_cast<size_t>(n)))
      return 1;
    copied += static_cast<unsigned long long>(n);
    pump(static_cast<unsigned long long>(static_cast<double>(copied) * share));
  }
  pump(static_cast<unsigned long long>(traceStat.st_size));
  WriteLines(text, waiting, limit, true);
  return n < 0 ? 1 : 0;
}
