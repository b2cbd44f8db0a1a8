// paramsplice's standard error: trace text and messages in runs of whole lines.

#include "ErrorLog.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "FilterJob.h"

namespace {

// What waits to be written; a job of a million DSC comments writes some
// 90 MB of DEBUG: lines, so they go out in runs, not one write each.
const size_t kErrorBufferSize = 64 * 1024;

char gText[kErrorBufferSize];
size_t gUsed = 0;

// Whether the last text ended its line.
bool gAtLineStart = true;

// The most one write may hold. cupsd gives every filter of a job, and the
// backend, one pipe for their messages; the kernel writes at most PIPE_BUF
// bytes into a pipe whole, so a write no larger never meets another
// process's line in its middle. Elsewhere a run goes out in one write.
size_t gWriteLimit = kErrorBufferSize;

//
// 'UpToLastLineEnd()' - Length of text[0, length) up to and including its last
// line feed, or 0 when it has none.
//

size_t UpToLastLineEnd(const char *text, size_t length) {
  const char *lf = static_cast<const char *>(memrchr(text, '\n', length));
  return lf ? static_cast<size_t>(lf - text) + 1 : 0;
}

//
// 'WritePieces()' - Write text to standard error in writes of at most
// gWriteLimit bytes, each ending at a line end where one is in reach.
//

void WritePieces(const char *text, size_t length) {
  while (length > 0) {
    size_t n = length;
    if (n > gWriteLimit) {
      // Whole lines that fit; a line longer than a write goes out alone.
      n = UpToLastLineEnd(text, gWriteLimit);
      if (n == 0) {
        const char *lf = static_cast<const char *>(memchr(text + gWriteLimit, '\n', length - gWriteLimit));
        n = lf ? static_cast<size_t>(lf - text) + 1 : length;
      }
    }
    // Standard error is unbuffered: this is one write (a failed one is lost,
    // as any message that cannot reach cupsd is).
    fwrite(text, 1, n, stderr);
    text += n;
    length -= n;
  }
}

//
// 'WriteWaiting()' - Write the waiting text: all of it, or only its whole
// lines, keeping a last line that has not ended yet.
//

void WriteWaiting(bool all) {
  size_t n = all ? gUsed : UpToLastLineEnd(gText, gUsed);
  // A line that fills the whole buffer cannot wait for its end.
  if (n == 0)
    n = gUsed;
  WritePieces(gText, n);
  memmove(gText, gText + n, gUsed - n);
  gUsed -= n;
}

//
// 'Append()' - Add text to what waits.
//

void Append(const char *text, size_t length) {
  while (length > 0) {
    if (gUsed == kErrorBufferSize)
      WriteWaiting(false);
    size_t n = length < kErrorBufferSize - gUsed ? length : kErrorBufferSize - gUsed;
    memcpy(gText + gUsed, text, n);
    gUsed += n;
    text += n;
    length -= n;
  }
}

//
// 'AppendText()' - Add text that may end a line, keeping gAtLineStart.
//

void AppendText(const char *text, size_t length) {
  if (length == 0)
    return;
  Append(text, length);
  gAtLineStart = text[length - 1] == '\n';
}

//
// 'StartLine()' - End the current line if it has not ended.
//

void StartLine() {
  if (!gAtLineStart)
    AppendText("\n", 1);
}

}  // namespace

//
// 'StartErrorLog()' - Begin a run with nothing waiting.
//

void StartErrorLog() {
  gUsed = 0;
  gAtLineStart = true;
  struct stat st;
  bool pipe = fstat(fileno(stderr), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
  gWriteLimit = pipe ? PIPE_BUF : kErrorBufferSize;
}

//
// 'FlushErrorLog()' - Write everything that waits.
//

void FlushErrorLog() {
  if (gUsed > 0)
    WriteWaiting(true);
}

//
// 'Trace()' - Add trace text as it is.
//

void Trace(const char *text) {
  AppendText(text, strlen(text));
}

//
// 'TraceComment()' - Add the DEBUG: line of one DSC comment.
//

void TraceComment(const char *line, size_t textLength) {
  static const char kPrefix[] = "DEBUG: 0 ";
  const size_t prefix = sizeof(kPrefix) - 1;
  const size_t n = textLength;

  // Most lines fit in the buffer as they are: one line end, the prefix, the text.
  if (kErrorBufferSize - gUsed < 1 + prefix + n)
    WriteWaiting(false);
  if (kErrorBufferSize - gUsed < 1 + prefix + n) {
    StartLine();
    Append(kPrefix, prefix);
    Append(line, n);
  } else {
    char *at = gText + gUsed;
    if (!gAtLineStart)
      *at++ = '\n';
    memcpy(at, kPrefix, prefix);
    memcpy(at + prefix, line, n);
    gUsed = static_cast<size_t>(at + prefix + n - gText);
  }
  gAtLineStart = n > 0 && line[n - 1] == '\n';
}

//
// 'Message()' - Add a message on a line of its own; an ERROR: or WARNING:
// goes out at once.
//

void Message(const char *format, ...) {
  char text[kLineBufferSize + 256];
  va_list ap;
  va_start(ap, format);
  int length = vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  if (length < 0)
    return;

  StartLine();
  if (static_cast<size_t>(length) < sizeof(text)) {
    AppendText(text, static_cast<size_t>(length));
  } else {
    // Longer than any line: format it again into a buffer of its size.
    char *longText = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    if (longText) {
      va_start(ap, format);
      vsnprintf(longText, static_cast<size_t>(length) + 1, format, ap);
      va_end(ap);
      AppendText(longText, static_cast<size_t>(length));
      free(longText);
    } else {
      AppendText(text, sizeof(text) - 1);
    }
  }

  // What cupsd shows or acts on must not wait behind the trace.
  if (strncmp(text, "DEBUG:", 6) != 0)
    FlushErrorLog();
}

//
// 'Fail()' - Report a fatal problem with the job.
//

int Fail(const char *message, int error) {
  Message("ERROR: %s: %s\n", message, strerror(error));
  return kJobFailed;
}

//
// 'Printable()' - A value from the options, safe inside a message line.
//

const char *Printable(const char *text, char *buf, size_t size) {
  size_t n = 0;
  for (; n + 1 < size && text[n]; n++)
    buf[n] = static_cast<unsigned char>(text[n]) < 0x20 || text[n] == 0x7F ? '?' : text[n];
  buf[n] = '\0';
  return buf;
}
