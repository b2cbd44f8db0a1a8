// Job-parameters embedding filter for CUPS.
//
// Copies a PostScript job from the input to the output and inserts, just
// before the job's first %%EndSetup comment, the external-parameters
// document carried by the job options as an embedded data section that a
// PostScript interpreter skips. A leading PJL header is removed from every
// job.

#include "Paramsplice.h"

#include <cups/cups.h>

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "JobOptionNames.h"

namespace {

// One line of input, byte-counted data and the rest of the job all pass
// through the one buffer of this size.
const size_t kLineBufferSize = 8192;

// Size of the input's read-ahead and of the output's buffer.
const size_t kStreamBufferSize = 128 * 1024;

// Runs of at least this many bytes are written as they are, not through the
// output's buffer.
const size_t kDirectWriteSize = 32 * 1024;

// A line longer than this many characters continues as the next line.
const size_t kLongestLine = kLineBufferSize - 1;

// Option names are composed in buffers of this size.
const size_t kOptionNameSize = 1024;

// No job can carry more block options than this: every option takes several
// bytes of the job's option text, which the kernel limits to 128 KiB. A larger
// count is a damaged option and is not honoured.
const int kMaxBlockCount = 65536;

const char kKeyNameOption[] = PARAMSPLICE_KEY_NAME_OPTION;
const char kBlockCountSuffix[] = PARAMSPLICE_BLOCK_COUNT_SUFFIX;
const char kBlockNameFormat[] = PARAMSPLICE_BLOCK_NAME_FORMAT;

const char kContainMarker[] = "%ContainKivJTData\r\n\n";
const char kSkipCommand[] = "currentfile 0 (%EndKivJTData) /SubFileDecode filter flushfile\r\n\n";
const char kEndMarker[] = "\r\n%EndKivJTData\r\n";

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

// The job's input: the print file or standard input, read in large chunks
// so that line ends are found with memchr rather than one call per byte. The
// stream itself is unbuffered; this chunk is its only read-ahead.
struct PSInput {
  FILE *fp;
  char *chunk;  // kStreamBufferSize bytes
  size_t pos;   // next unread byte in chunk
  size_t end;   // bytes in chunk
  size_t cr;    // index of the first CR at or after pos (end: none), or kUnknown
};

const size_t kUnknown = static_cast<size_t>(-1);

// The job's output, written in large chunks from this one buffer, so that
// all output goes out in order. A write error sticks: later output is
// dropped and the job fails with it.
struct PSOutput {
  FILE *fp;
  char *chunk;  // kStreamBufferSize bytes
  size_t used;  // bytes waiting in chunk
  int error;    // errno of the first failed write, or 0
};

// What became of the document: not yet known, embedded, or why not.
enum Outcome { kPending, kEmbedded, kEndsInPJLHeader, kNotDSCPostScript, kEncapsulated, kNoEndSetup };

// One run of the filter.
struct Job {
  PSInput in;
  PSOutput out;
  ExtParams params;
  char *line;          // the line buffer, kLineBufferSize bytes
  size_t length;       // characters in line
  Outcome result;      // what became of the document
};

//
// 'gErrorAtLineStart' - Whether standard error's last text ended its line.
//

bool gErrorAtLineStart = true;

//
// 'Trace()' - Write trace text to standard error as it is.
//

void Trace(const char *text) {
  size_t length = strlen(text);
  fputs(text, stderr);
  if (length > 0)
    gErrorAtLineStart = text[length - 1] == '\n';
}

//
// 'Message()' - Write an ERROR:, WARNING: or DEBUG: message, on a line of its
// own: cupsd reads a message's kind only at the start of a line.
//

__attribute__((format(printf, 1, 2))) void Message(const char *format, ...) {
  char text[kLineBufferSize + 256];
  va_list ap;
  va_start(ap, format);
  int length = vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  if (length < 0)
    return;

  if (!gErrorAtLineStart)
    fputc('\n', stderr);
  if (static_cast<size_t>(length) < sizeof(text)) {
    Trace(text);
    return;
  }

  // Longer than any line: format it again into a buffer of its size.
  char *longText = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
  if (!longText) {
    Trace(text);
    return;
  }
  va_start(ap, format);
  vsnprintf(longText, static_cast<size_t>(length) + 1, format, ap);
  va_end(ap);
  Trace(longText);
  free(longText);
}

//
// 'Fail()' - Report a fatal problem with the job, in the system's
// error-message form; gives the status of a failed job.
//

int Fail(const char *message, int error) {
  Message("ERROR: %s: %s\n", message, strerror(error));
  return kJobFailed;
}

//
// 'FillInput()' - Make sure unread bytes are in the chunk; false at the end
// of the input (or on a read error, which CheckInput() tells apart).
//

bool FillInput(PSInput *in) {
  if (in->pos < in->end)
    return true;
  in->pos = 0;
  in->cr = kUnknown;
  in->end = fread(in->chunk, 1, kStreamBufferSize, in->fp);
  return in->end > 0;
}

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
// 'pswrite()' - Write bytes to the output unchanged, through its buffer.
//
// Returns the number of bytes taken, which is less than bytes only on a
// write error.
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
// 'Output()' - Write bytes to the job's output.
//

inline void Output(Job *job, const char *buf, size_t bytes) {
  // Most lines fit in the buffer's free space as they are.
  PSOutput *out = &job->out;
  if (bytes < kDirectWriteSize && bytes <= kStreamBufferSize - out->used) {
    memcpy(out->chunk + out->used, buf, bytes);
    out->used += bytes;
    return;
  }
  pswrite(buf, bytes, out);
}

//
// 'WriteFailed()' - Whether the output failed; reports it once.
//

bool WriteFailed(Job *job) {
  if (!job->out.error)
    return false;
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
  FlushOutput(&job->out);
  Fail("Unable to read print data", error);
  return true;
}

//
// 'ReadLine()' - Read the next line into the job's line buffer; false at the
// end of the input.
//

bool ReadLine(Job *job) {
  job->length = kLineBufferSize;
  return psgets(job->line, &job->length, &job->in) != nullptr;
}

//
// 'StartsWith()' - Whether the line begins with text.
//

bool StartsWith(const char *line, size_t length, const char *text) {
  size_t textLength = strlen(text);
  return length >= textLength && memcmp(line, text, textLength) == 0;
}

//
// 'Contains()' - Whether text occurs anywhere in the line's bytes.
//

bool Contains(const char *line, size_t length, const char *text) {
  return memmem(line, length, text, strlen(text)) != nullptr;
}

//
// 'HexValue()' - Value of one hexadecimal digit, or -1.
//

int HexValue(char ch) {
  if (ch >= '0' && ch <= '9')
    return ch - '0';
  if (ch >= 'A' && ch <= 'F')
    return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f')
    return ch - 'a' + 10;
  return -1;
}

//
// 'FreeExtParams()' - Release the blocks.
//

void FreeExtParams(ExtParams *params) {
  for (int i = 0; i < params->count; i++)
    free(params->blocks[i].text);
  free(params->blocks);
  params->blocks = nullptr;
  params->count = 0;
}

//
// 'CopyBlocks()' - Keep a copy of every block option's value; a block whose
// option is missing stays empty.
//

int CopyBlocks(int num_options, cups_option_t *options, const char *keyName, ExtParams *params) {
  char name[kOptionNameSize];

  for (int i = 0; i < params->count; i++) {
    snprintf(name, sizeof(name), kBlockNameFormat, keyName, i);
    Trace(name);
    const char *value = cupsGetOption(name, num_options, options);
    if (!value)
      continue;
    params->blocks[i].length = strlen(value);
    params->blocks[i].text = strdup(value);
    if (!params->blocks[i].text)
      return Fail("Unable to allocate memory for external parameters", errno);
  }
  return kJobDone;
}

//
// 'FindBlocks()' - Collect the external-parameters blocks from parsed job
// options. Leaves params->count 0 when the job carries none.
//

int FindBlocks(int num_options, cups_option_t *options, ExtParams *params) {
  char name[kOptionNameSize];

  // The key-name option names the ticket entries of the current printer.
  const char *keyName = cupsGetOption(kKeyNameOption, num_options, options);
  if (!keyName) {
    Trace("!!! no parameter found");
    return kJobDone;
  }

  // A name that does not fit its buffer cannot be looked up. The block-count
  // name is the longest: a block's index has fewer digits than the suffix.
  int needed = snprintf(name, sizeof(name), "%s%s", keyName, kBlockCountSuffix);
  if (needed < 0 || static_cast<size_t>(needed) >= sizeof(name)) {
    Message("ERROR: External parameters name is too long (%u characters), printing without them\n",
            static_cast<unsigned>(strlen(keyName)));
    return kJobDone;
  }

  Trace(name);
  const char *countText = cupsGetOption(name, num_options, options);
  if (!countText)
    return kJobDone;
  Trace("!!! ParamSplice. parameter was found:\n");

  // A decimal integer as "%d" reads it, but one beyond the range of int
  // counts as too large instead of wrapping round to a small count.
  char *end;
  long long value = strtoll(countText, &end, 10);
  if (end == countText || value <= 0)
    return kJobDone;
  if (value > kMaxBlockCount) {
    Message("ERROR: External parameters block count %lld is too large, printing without them\n", value);
    return kJobDone;
  }

  params->blocks = static_cast<Block *>(calloc(static_cast<size_t>(value), sizeof(Block)));
  if (!params->blocks)
    return Fail("Unable to allocate memory for external parameters", errno);
  params->count = static_cast<int>(value);
  return CopyBlocks(num_options, options, keyName, params);
}

//
// 'FindExtParams()' - Parse the job options and collect the external
// parameters from them.
//

int FindExtParams(const char *optionText, ExtParams *params) {
  cups_option_t *options = nullptr;
  int num_options = cupsParseOptions(optionText, 0, &options);
  int status = FindBlocks(num_options, options, params);
  cupsFreeOptions(num_options, options);
  return status;
}

//
// 'WriteBlock()' - Decode one block of hexadecimal digit pairs to the output.
//
// Each pair gives one byte; a lone last digit gives a byte of its own, and a
// position that does not begin with a digit gives a 0 byte. The bytes go
// through the output's buffer, so the line buffer keeps the %%EndSetup line
// that follows the section.
//

void WriteBlock(Job *job, const Block *block) {
  for (size_t pos = 0; pos < block->length; pos += 2) {
    int value = HexValue(block->text[pos]);
    if (value < 0) {
      value = 0;
    } else if (pos + 1 < block->length) {
      int low = HexValue(block->text[pos + 1]);
      if (low >= 0)
        value = value * 16 + low;
    }

    char byte = static_cast<char>(value);
    Output(job, &byte, 1);
  }
}

//
// 'WriteSection()' - Write the embedded data section holding the document.
//

void WriteSection(Job *job) {
  const ExtParams *params = &job->params;

  // The header counts the decoded bytes: half the digits, rounded down.
  size_t digits = 0;
  for (int i = 0; i < params->count; i++)
    digits += params->blocks[i].length;

  Output(job, kSkipCommand, sizeof(kSkipCommand) - 1);
  char header[64];
  int length = snprintf(header, sizeof(header), "%%BeginKivJTData: %lu \r\n", static_cast<unsigned long>(digits / 2));
  Output(job, header, static_cast<size_t>(length));

  Trace("!!! Before start to insert KIV JT params");
  Output(job, "\xFF\xFE", 2);
  for (int i = 0; i < params->count; i++)
    WriteBlock(job, &params->blocks[i]);
  Trace("!!! After start to insert KIV JT params");

  Output(job, kEndMarker, sizeof(kEndMarker) - 1);
}

//
// 'CopyBytes()' - Copy exactly count bytes of input to the output unseen.
//

int CopyBytes(Job *job, long long count) {
  PSInput *in = &job->in;

  // The message for an early end names the error that ended the data, if
  // any, not one left over from before.
  errno = 0;
  while (count > 0) {
    if (!FillInput(in)) {
      int error = errno;
      if (ReadFailed(job))
        return kJobFailed;
      // What was copied so far stays on the output.
      FlushOutput(&job->out);
      if (WriteFailed(job))
        return kJobFailed;
      return Fail("Early end-of-file while reading binary data", error);
    }
    size_t avail = in->end - in->pos;
    size_t n = count < static_cast<long long>(avail) ? static_cast<size_t>(count) : avail;
    Output(job, in->chunk + in->pos, n);
    in->pos += n;
    count -= static_cast<long long>(n);
  }
  return kJobDone;
}

//
// 'ByteCount()' - The decimal number after a line's first colon.
//

long long ByteCount(const char *line) {
  const char *colon = strchr(line, ':');
  if (!colon)
    return 0;
  return strtoll(colon + 1, nullptr, 10);
}

//
// 'IsPJLHeader()' - Whether the line opens a PJL header.
//

bool IsPJLHeader(const Job *job) {
  return StartsWith(job->line, job->length, "\033%-12345X") || StartsWith(job->line, job->length, "@PJL ");
}

//
// 'SkipPJLHeader()' - Discard leading PJL headers, each up to and including
// its ENTER LANGUAGE line; job->line holds the first line after them, empty
// when the input ended.
//

int SkipPJLHeader(Job *job) {
  bool more = true;
  while (more && IsPJLHeader(job)) {
    Message("DEBUG: Skipping PJL header...\n");
    while (more && !Contains(job->line, job->length, "ENTER LANGUAGE"))
      more = ReadLine(job);
    if (more)
      more = ReadLine(job);
  }
  if (!more) {
    job->result = kEndsInPJLHeader;
    return ReadFailed(job) ? kJobFailed : kJobDone;
  }
  return kJobDone;
}

//
// 'IsDSCPostScript()' - Whether the first line makes the job one that gets a
// section: PostScript with DSC comments that is not EPS.
//

bool IsDSCPostScript(Job *job) {
  if (!StartsWith(job->line, job->length, "%!PS-Adobe-")) {
    job->result = kNotDSCPostScript;
    return false;
  }
  if (Contains(job->line, job->length, "EPSF")) {
    job->result = kEncapsulated;
    return false;
  }
  return true;
}

//
// 'CopyComment()' - Copy one line that begins with "%%", acting on the DSC
// comments that matter; sets *done once the section is in place.
//

int CopyComment(Job *job, bool *done) {
  const char *line = job->line;
  size_t length = job->length;
  bool embed = job->params.count > 0;

  Message("DEBUG: %d %s", 0, line);

  if (embed && StartsWith(line, length, "%%BeginSetup")) {
    Output(job, line, length);
    Output(job, kContainMarker, sizeof(kContainMarker) - 1);
  } else if (embed && StartsWith(line, length, "%%EndSetup")) {
    WriteSection(job);
    Output(job, line, length);
    job->result = kEmbedded;
    *done = true;
  } else if (StartsWith(line, length, "%%BeginBinary:") ||
             (StartsWith(line, length, "%%BeginData:") && !Contains(line, length, "ASCII") &&
              !Contains(line, length, "Hex"))) {
    // Byte-counted data is copied blind, whatever it looks like.
    long long count = ByteCount(line);
    Output(job, line, length);
    return CopyBytes(job, count);
  } else {
    Output(job, line, length);
  }
  return kJobDone;
}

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
// 'SkipToPercentLine()' - Copy the input up to the next line that begins
// with "%", leaving the input there; false when the input ended first.
//
// Lines start where psgets() would start them: at the input's position, after
// every CR or LF, and every kLongestLine characters into a line without one.
// So a "%" starts a line when the distance from the last line end before it
// (or from the input's position) is a multiple of kLongestLine. Everything
// before such a line is copied straight from the input's chunk, in runs.
//

bool SkipToPercentLine(Job *job) {
  PSInput *in = &job->in;
  if (!FillInput(in))
    return false;

  size_t run = in->pos;             // first byte not yet copied
  size_t folded = in->pos;          // line ends before this are in lineStart
  long long lineStart = in->pos;    // where the current line began (may lie in an earlier chunk)
  size_t scan = in->pos;            // next byte to look for "%"
  for (;;) {
    const char *percent = static_cast<const char *>(memchr(in->chunk + scan, '%', in->end - scan));
    if (!percent) {
      // Nothing in this chunk: copy it, carry the line's start over.
      Output(job, in->chunk + run, in->end - run);
      long long end = LastLineEnd(in->chunk, folded, in->end);
      if (end >= 0)
        lineStart = end + 1;
      lineStart -= static_cast<long long>(in->end);
      in->pos = in->end;
      if (job->out.error || !FillInput(in))
        return false;
      run = folded = scan = 0;
      continue;
    }

    size_t at = static_cast<size_t>(percent - in->chunk);
    long long end = LastLineEnd(in->chunk, folded, at);
    if (end >= 0)
      lineStart = end + 1;
    folded = at;
    if ((static_cast<long long>(at) - lineStart) % static_cast<long long>(kLongestLine) == 0) {
      Output(job, in->chunk + run, at - run);
      in->pos = at;
      return true;
    }
    scan = at + 1;
  }
}

//
// 'CopyLines()' - Copy the job until the section is in place or the input
// ends. Only a line that begins with "%" can matter: it is read as psgets()
// reads it, and everything between such lines is copied as it is.
//

int CopyLines(Job *job) {
  job->result = kNoEndSetup;
  bool done = false;
  while (!done) {
    if (!SkipToPercentLine(job) || !ReadLine(job)) {
      if (WriteFailed(job))
        return kJobFailed;
      return ReadFailed(job) ? kJobFailed : kJobDone;
    }

    // Of those lines, only DSC comments matter here.
    if (!StartsWith(job->line, job->length, "%%")) {
      Output(job, job->line, job->length);
    } else if (int status = CopyComment(job, &done)) {
      return status;
    }
    if (WriteFailed(job))
      return kJobFailed;
  }
  return kJobDone;
}

//
// 'CopyRest()' - Copy the rest of the input to the output unchanged.
//

int CopyRest(Job *job) {
  PSInput *in = &job->in;
  while (FillInput(in)) {
    Output(job, in->chunk + in->pos, in->end - in->pos);
    in->pos = in->end;
    if (WriteFailed(job))
      return kJobFailed;
  }
  return ReadFailed(job) ? kJobFailed : kJobDone;
}

//
// 'WarnNotEmbedded()' - Say why a job that carries a document got no section.
//

void WarnNotEmbedded(const Job *job) {
  static const char *const kReasons[] = {
      "the job ended early",
      nullptr,
      "the job ends inside its PJL header",
      "the job is not PostScript with DSC comments (its first line does not begin with \"%!PS-Adobe-\")",
      "the job is Encapsulated PostScript (EPSF)",
      "the job has no %%EndSetup comment",
  };
  if (job->params.count > 0 && job->result != kEmbedded)
    Message("WARNING: The job parameters were not embedded: %s\n", kReasons[job->result]);
}

//
// 'FilterJob()' - Copy the job from its first line on, embedding the section.
//

int FilterJob(Job *job) {
  // Read the first line.
  if (!ReadLine(job)) {
    if (ReadFailed(job))
      return kJobFailed;
    Message("ERROR: Empty print file!\n");
    return kJobFailed;
  }

  // Skip a leading PJL header.
  if (int status = SkipPJLHeader(job))
    return status;

  // Copy the first line; only a PostScript job that is not EPS gets a section.
  Output(job, job->line, job->length);
  if (job->result == kPending && IsDSCPostScript(job)) {
    if (int status = CopyLines(job))
      return status;
  }

  // Copy the rest of the job.
  if (int status = CopyRest(job))
    return status;
  FlushOutput(&job->out);
  if (WriteFailed(job))
    return kJobFailed;

  WarnNotEmbedded(job);
  return kJobDone;
}

}  // namespace

//
// 'ParamspliceMain()' - Copy the job and embed the external parameters.
//

int ParamspliceMain(int argc, char *argv[], FILE *input, FILE *output) {
  static char line[kLineBufferSize];
  static char inChunk[kStreamBufferSize], outChunk[kStreamBufferSize];

  gErrorAtLineStart = true;

  // Check the command line.
  if (argc < 6 || argc > 7) {
    Message("ERROR: paramsplice job-id user title copies options [file]\n");
    return kJobFailed;
  }

  // Open the print file, or read the job from the given input.
  FILE *fp = input;
  if (argc == 7) {
    fp = fopen(argv[6], "rb");
    if (!fp) {
      Message("ERROR: unable to open print file \"%s\" - %s\n", argv[6], strerror(errno));
      return kJobFailed;
    }
    // The input's chunk is its only read-ahead.
    setvbuf(fp, nullptr, _IONBF, 0);
  }

  Job job = {{fp, inChunk, 0, 0, kUnknown}, {output, outChunk, 0, 0}, {0, nullptr}, line, 0, kPending};

  Trace("!!! ParamSplice. Start\n");

  // Find the external parameters among the job options, then copy the job.
  int status = FindExtParams(argv[5], &job.params);
  if (status == kJobDone)
    status = FilterJob(&job);

  // Release what the run made and close the print file.
  FreeExtParams(&job.params);
  if (fp != input)
    fclose(fp);
  return status;
}
