// paramsplice's input and output: large reads into the input's chunk,
// psgets() lines out of it, and writes through the output's one buffer.

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ErrorLog.h"
#include "FilterJob.h"

//
// 'FillInput()' - Make sure unread bytes are in the chunk; false at the end
// of the input (or on a read error, which ReadFailed() tells apart).
//

bool FillInput(PSInput *in) {
  if (in->pos < in->end)
    return true;
  // What was passed on leaves the chunk before the chunk is read again.
  if (in->passed != kUnknown)
    WritePassed(in);
  in->pos = 0;
  in->cr = kUnknown;
  in->nul = kUnknown;
  in->end = fread(in->chunk, 1, kStreamBufferSize, in->fp);
  return in->end > 0;
}

//
// 'WritePassed()' - Write the input passed on, straight from the chunk when
// it is a large run.
//

void WritePassed(PSInput *in) {
  size_t start = in->passed;
  in->passed = kUnknown;
  if (start != kUnknown && start < in->pos)
    pswrite(in->chunk + start, in->pos - start, in->out);
}

namespace {

//
// 'NextCR()' - Index of the next CR in the chunk, or its end when there is
// none. Jobs with LF line ends have no CR at all: one search per chunk.
//

size_t NextCR(PSInput *in) {
  if (in->cr == kUnknown || in->cr < in->pos) {
    const char *cr = static_cast<const char *>(memchr(in->chunk + in->pos, '\r', in->end - in->pos));
    in->cr = cr ? static_cast<size_t>(cr - in->chunk) : in->end;
  }
  return in->cr;
}

//
// 'NextNUL()' - The same for the next NUL, which ends a line's trace text.
//

size_t NextNUL(PSInput *in) {
  if (in->nul == kUnknown || in->nul < in->pos) {
    const char *nul = static_cast<const char *>(memchr(in->chunk + in->pos, '\0', in->end - in->pos));
    in->nul = nul ? static_cast<size_t>(nul - in->chunk) : in->end;
  }
  return in->nul;
}

}  // namespace

//
// 'psgets()' - Read one line of PostScript into buf, keeping its line end.
//
// A line ends with LF, CR LF or CR alone. At most *bufsize - 1 characters are
// stored, followed by a NUL; *bufsize is set to the number stored. Returns
// nullptr at the end of the input when nothing was read.
//

char *psgets(char *buf, size_t *bufsize, PSInput *in) {
  size_t capacity = *bufsize;
  size_t length = 0;

  *bufsize = 0;
  if (capacity == 0)
    return nullptr;
  buf[0] = '\0';
  if (capacity == 1)
    return nullptr;

  while (length < capacity - 1 && FillInput(in)) {
    const char *start = in->chunk + in->pos;
    size_t avail = in->end - in->pos;
    size_t room = capacity - 1 - length;
    size_t span = avail < room ? avail : room;

    // The line ends at the first LF or CR within reach.
    const char *lf = static_cast<const char *>(memchr(start, '\n', span));
    size_t upto = lf ? static_cast<size_t>(lf - start) + 1 : span;
    size_t crIndex = NextCR(in);
    bool cr = crIndex < in->pos + upto;
    if (cr)
      upto = crIndex - in->pos + 1;

    memcpy(buf + length, start, upto);
    length += upto;
    in->pos += upto;

    if (cr) {
      // CR LF stays one line end; a CR alone ends the line by itself and
      // whatever follows starts the next line. A LF that no longer fits
      // comes as a line of its own.
      if (length < capacity - 1 && FillInput(in) && in->chunk[in->pos] == '\n') {
        buf[length++] = '\n';
        in->pos++;
      }
      break;
    }
    if (lf)
      break;
  }

  buf[length] = '\0';
  *bufsize = length;
  return length > 0 ? buf : nullptr;
}

//
// 'FlushOutput()' - Write the waiting bytes.
//

void FlushOutput(PSOutput *out) {
  if (out->used && !out->error && fwrite(out->chunk, 1, out->used, out->fp) != out->used)
    out->error = errno ? errno : EIO;
  out->used = 0;
  if (!out->error && fflush(out->fp) != 0)
    out->error = errno ? errno : EIO;
}

//
// 'FlushJobOutput()' - Write what waits in the output's buffer and the input
// passed on after it.
//

void FlushJobOutput(Job *job) {
  if (job->in.passed != kUnknown)
    WritePassed(&job->in);
  FlushOutput(&job->out);
}

//
// 'pswrite()' - Write bytes to the output unchanged, through its buffer.
//

size_t pswrite(const char *buf, size_t bytes, PSOutput *out) {
  // A large run goes out at once, after what waits in the buffer.
  if (bytes >= kDirectWriteSize) {
    FlushOutput(out);
    if (!out->error && fwrite(buf, 1, bytes, out->fp) != bytes)
      out->error = errno ? errno : EIO;
    return out->error ? 0 : bytes;
  }

  size_t done = 0;
  while (done < bytes && !out->error) {
    if (out->used == kStreamBufferSize)
      FlushOutput(out);
    size_t n = bytes - done < kStreamBufferSize - out->used ? bytes - done : kStreamBufferSize - out->used;
    memcpy(out->chunk + out->used, buf + done, n);
    out->used += n;
    done += n;
  }
  return done;
}

//
// 'ReadLine()' - Read the next line into the job's line buffer.
//

bool ReadLine(Job *job) {
  // The input passed on ends where this line begins.
  if (job->in.passed != kUnknown)
    WritePassed(&job->in);
  job->length = kLineBufferSize;
  job->line = job->lineBuffer;
  job->lineInInput = false;
  bool read = psgets(job->lineBuffer, &job->length, &job->in) != nullptr;
  const char *nul = static_cast<const char *>(memchr(job->lineBuffer, '\0', job->length));
  job->textLength = nul ? static_cast<size_t>(nul - job->lineBuffer) : job->length;
  return read;
}

//
// 'LineInChunk()' - Make the next line the current one, left in the chunk,
// where its line end is in the chunk too.
//
// The line is the one psgets() would read: up to the first LF or CR within
// kLongestLine characters, a CR followed by LF ending it with both while the
// LF still fits. A line that reaches the chunk's end, a CR whose next byte is
// not read yet, and a line split at kLongestLine are left to psgets().
//

bool LineInChunk(Job *job) {
  PSInput *in = &job->in;
  if (in->pos >= in->end)
    return false;
  const char *start = in->chunk + in->pos;
  size_t avail = in->end - in->pos;
  size_t span = avail < kLongestLine ? avail : kLongestLine;
  const char *lf = static_cast<const char *>(memchr(start, '\n', span));
  size_t upto = lf ? static_cast<size_t>(lf - start) + 1 : span;
  size_t crIndex = NextCR(in);
  if (crIndex < in->pos + upto) {
    upto = crIndex - in->pos + 1;
    if (upto < kLongestLine) {
      if (crIndex + 1 >= in->end)
        return false;
      if (in->chunk[crIndex + 1] == '\n')
        upto++;
    }
  } else if (!lf) {
    return false;
  }

  job->line = start;
  job->length = upto;
  job->lineInInput = true;
  size_t nulIndex = NextNUL(in);
  job->textLength = nulIndex < in->pos + upto ? nulIndex - in->pos : upto;
  return true;
}

//
// 'PassComments()' - Trace and pass on, one after another, the DSC comments
// at the input's position that ask for nothing more.
//
// Those are the lines that begin with "%%" but not with "%%B" or "%%E" (no
// "%%Begin..." or "%%End..." comment), ended by a LF in the chunk with no CR
// before it: each is the line psgets() would read, and CopyLine() would only
// trace it and copy it as it is.
//

bool PassComments(Job *job) {
  PSInput *in = &job->in;
  bool passed = false;
  while (in->end - in->pos > 3) {
    const char *line = in->chunk + in->pos;
    if (line[0] != '%' || line[1] != '%' || line[2] == 'B' || line[2] == 'E')
      break;
    size_t avail = in->end - in->pos;
    const char *lf = static_cast<const char *>(memchr(line, '\n', avail < kLongestLine ? avail : kLongestLine));
    if (!lf)
      break;
    size_t length = static_cast<size_t>(lf - line) + 1;
    if (NextCR(in) < in->pos + length)
      break;
    size_t nul = NextNUL(in);
    TraceComment(line, nul < in->pos + length ? nul - in->pos : length);
    PassInput(in, length);
    passed = true;
  }
  return passed;
}

//
// 'ReportWriteFailed()' - Report the output's failure.
//

bool ReportWriteFailed(Job *job) {
  Fail("Unable to write print data", job->out.error);
  return true;
}

//
// 'ReadFailed()' - Tell a read error from the end of the input; a job that
// cannot be read whole fails instead of being cut short.
//

bool ReadFailed(Job *job) {
  if (!ferror(job->in.fp))
    return false;
  int error = errno ? errno : EIO;
  FlushJobOutput(job);
  Fail("Unable to read print data", error);
  return true;
}
