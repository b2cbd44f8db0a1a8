// paramsplice's line loop: only lines that begin with "%" are read as lines;
// everything between them, and every such line that is copied as it is,
// goes to the output straight from the input's chunk, in runs.

#include "FilterJob.h"

namespace {

//
// 'LastLineEnd()' - Index of the last CR or LF in chunk[from, to), or -1.
//

long long LastLineEnd(const char *chunk, size_t from, size_t to) {
  // Most line ends are LF: a CR can only be later than the last LF.
  const char *lf = static_cast<const char *>(memrchr(chunk + from, '\n', to - from));
  size_t after = lf ? static_cast<size_t>(lf - chunk) + 1 : from;
  const char *cr = static_cast<const char *>(memrchr(chunk + after, '\r', to - after));
  if (cr)
    return cr - chunk;
  return lf ? lf - chunk : -1;
}

//
// 'SkipToPercentLine()' - Pass the input on up to the next line that begins
// with "%", leaving the input there; false when the input ended first.
//
// Lines start where psgets() would start them: at the input's position, after
// every CR or LF, and every kLongestLine characters into a line without one.
// So a "%" starts a line when the distance from the last line end before it
// (or from the input's position) is a multiple of kLongestLine. Everything
// before such a line is passed on, to be written from the input's chunk.
//

bool SkipToPercentLine(Job *job) {
  PSInput *in = &job->in;
  if (!FillInput(in))
    return false;

  // The input's position starts a line: in a run of DSC comments, the next
  // one is already there.
  if (in->chunk[in->pos] == '%')
    return true;

  size_t folded = in->pos;          // line ends before this are in lineStart
  long long lineStart = in->pos;    // where the current line began (may lie in an earlier chunk)
  size_t scan = in->pos;            // next byte to look for "%"
  for (;;) {
    const char *percent = static_cast<const char *>(memchr(in->chunk + scan, '%', in->end - scan));
    if (!percent) {
      // Nothing in this chunk: pass it on, carry the line's start over.
      PassInput(in, in->end - in->pos);
      long long end = LastLineEnd(in->chunk, folded, in->end);
      if (end >= 0)
        lineStart = end + 1;
      lineStart -= static_cast<long long>(in->end);
      if (job->out.error || !FillInput(in))
        return false;
      folded = scan = 0;
      continue;
    }

    size_t at = static_cast<size_t>(percent - in->chunk);
    long long end = LastLineEnd(in->chunk, folded, at);
    if (end >= 0)
      lineStart = end + 1;
    folded = at;
    if ((static_cast<long long>(at) - lineStart) % static_cast<long long>(kLongestLine) == 0) {
      PassInput(in, at - in->pos);
      return true;
    }
    scan = at + 1;
  }
}

}  // namespace

//
// 'CopyLines()' - Copy the job until the section is in place or the input
// ends. Only a line that begins with "%" can matter: a run of comments that
// are only traced is traced and passed on at once, any other such line is
// read as psgets() reads it (where its line end is in the chunk, without
// moving it out), and everything between such lines is copied as it is.
//

int CopyLines(Job *job) {
  job->result = kNoEndSetup;
  bool done = false;
  while (!done) {
    if (!SkipToPercentLine(job)) {
      if (WriteFailed(job))
        return kJobFailed;
      return ReadFailed(job) ? kJobFailed : kJobDone;
    }
    if (PassComments(job)) {
      if (WriteFailed(job))
        return kJobFailed;
      continue;
    }
    if (!LineInChunk(job) && !ReadLine(job)) {
      if (WriteFailed(job))
        return kJobFailed;
      return ReadFailed(job) ? kJobFailed : kJobDone;
    }
    if (int status = CopyLine(job, &done))
      return status;
  }
  return kJobDone;
}
