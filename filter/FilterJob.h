// One run of paramsplice: its streams, the external parameters it found and
// the steps its line loop is made of. The line loop itself (CopyLines) is
// the one step with two versions: the filter's, which reads only lines that
// begin with "%", and the tests' reference, which reads every line.
#ifndef CHROMA_FILTER_FILTERJOB_H
#define CHROMA_FILTER_FILTERJOB_H

#include <stdio.h>
#include <string.h>

// One line of input, byte-counted data and the rest of the job all pass
// through the one buffer of this size.
const size_t kLineBufferSize = 8192;

// A line longer than this many characters continues as the next line.
const size_t kLongestLine = kLineBufferSize - 1;

// Size of the input's read-ahead and of the output's buffer.
const size_t kStreamBufferSize = 128 * 1024;

// Runs of at least this many bytes are written as they are, not through the
// output's buffer.
const size_t kDirectWriteSize = 32 * 1024;

// Exit statuses of the filter.
const int kJobDone = 0;
const int kJobFailed = 1;

// One block of the external-parameters document, as hexadecimal digits.
struct Block {
  char *text;     // copy of the option's value, or nullptr when missing
  size_t length;  // characters in text
};

// The external parameters found among the job options.
struct ExtParams {
  int count;      // number of blocks; 0 means none
  Block *blocks;  // count blocks in index order
};

// The job's output, written in large chunks from this one buffer, so that
// all output goes out in order. A write error sticks: later output is
// dropped and the job fails with it.
struct PSOutput {
  FILE *fp;
  char *chunk;  // kStreamBufferSize bytes
  size_t used;  // bytes waiting in chunk
  int error;    // errno of the first failed write, or 0
};

// The job's input: the print file or standard input, read in large chunks
// so that line ends are found with memchr rather than one call per byte. The
// stream itself is unbuffered; this chunk is its only read-ahead.
//
// Input that goes to the output as it is stays where it was read: it is
// only marked as passed on (PassInput), and written straight from the chunk
// before anything else is output and before the chunk is read again.
struct PSInput {
  FILE *fp;
  char *chunk;     // kStreamBufferSize bytes
  size_t pos;      // next unread byte in chunk
  size_t end;      // bytes in chunk
  size_t cr;       // index of the first CR at or after pos (end: none), or kUnknown
  size_t nul;      // the same for the first NUL
  size_t passed;   // chunk[passed, pos) is passed on and not yet written, or kUnknown
  PSOutput *out;   // where passed input goes
};

const size_t kUnknown = static_cast<size_t>(-1);

// What became of the document: not yet known, embedded, or why not.
enum Outcome { kPending, kEmbedded, kEndsInPJLHeader, kNotDSCPostScript, kEncapsulated, kNoEndSetup };

// One run of the filter.
struct Job {
  PSInput in;
  PSOutput out;
  ExtParams params;
  char *lineBuffer;    // kLineBufferSize bytes
  const char *line;    // the current line: in lineBuffer, or still in the input's chunk
  size_t length;       // characters in line
  size_t textLength;   // characters before the line's first NUL (length when it has none)
  bool lineInInput;    // line lies in the input's chunk, not yet taken from it
  Outcome result;      // what became of the document
};

// Makes sure unread bytes are in the input's chunk, writing what was passed
// on before the chunk is read again; false at the end of the input or on a
// read error (ReadFailed tells them apart).
bool FillInput(PSInput *in);

// Writes the input passed on so far, in order after what waits in the
// output's buffer.
void WritePassed(PSInput *in);

// Passes the next count unread bytes of the chunk on to the output as they
// are (count at most end - pos).
inline void PassInput(PSInput *in, size_t count) {
  if (in->passed == kUnknown)
    in->passed = in->pos;
  in->pos += count;
}

// Reads one line into buf as psgets() does (see PSStreams.cpp).
char *psgets(char *buf, size_t *bufsize, PSInput *in);

// Writes bytes to the output unchanged, through its buffer; returns the
// number taken, less than bytes only on a write error.
size_t pswrite(const char *buf, size_t bytes, PSOutput *out);

// Writes the bytes waiting in the output's buffer.
void FlushOutput(PSOutput *out);

// Writes everything the job's output holds: what waits in its buffer, then
// the input passed on.
void FlushJobOutput(Job *job);

// Writes bytes to the job's output.
inline void Output(Job *job, const char *buf, size_t bytes) {
  if (job->in.passed != kUnknown)
    WritePassed(&job->in);
  // Most lines fit in the buffer's free space as they are.
  PSOutput *out = &job->out;
  if (bytes < kDirectWriteSize && bytes <= kStreamBufferSize - out->used) {
    memcpy(out->chunk + out->used, buf, bytes);
    out->used += bytes;
    return;
  }
  pswrite(buf, bytes, out);
}

// Reads the next line into the job's line buffer; false at the end of the
// input.
bool ReadLine(Job *job);

// Makes the next line the current one where it lies whole in the input's
// chunk, ended there by its line end, as ReadLine would read it; false,
// nothing taken, when ReadLine must read it.
bool LineInChunk(Job *job);

// Traces and passes on the DSC comments at the input's position that need
// nothing more than that, up to the first line that does (see PSStreams.cpp);
// false when there was none.
bool PassComments(Job *job);

// Writes the current line to the output as it is (from the input's chunk
// when it still lies there, taking it from the input).
inline void OutputLine(Job *job) {
  if (job->lineInInput) {
    PassInput(&job->in, job->length);
    job->lineInInput = false;
  } else {
    Output(job, job->line, job->length);
  }
}

// Reports a failed output; true.
bool ReportWriteFailed(Job *job);

// Whether the output failed, or the input could not be read; each reports
// the failure.
inline bool WriteFailed(Job *job) { return job->out.error != 0 && ReportWriteFailed(job); }
bool ReadFailed(Job *job);

// Whether the line begins with text.
inline bool StartsWith(const char *line, size_t length, const char *text) {
  size_t textLength = strlen(text);
  return length >= textLength && memcmp(line, text, textLength) == 0;
}

// Copies the line in the line buffer, acting on the DSC comments that
// matter; sets *done once the section is in place. kJobFailed when the job
// cannot go on (the failure reported).
int CopyLine(Job *job, bool *done);

// The line loop: copies the job from its second line on until the section is
// in place or the input ends.
int CopyLines(Job *job);

#endif
