// Job-parameters embedding filter for CUPS.
//
// Copies a PostScript job from the input to standard output and inserts,
// just before the job's first %%EndSetup comment, the external-parameters
// document carried by the job options as an embedded data section that a
// PostScript interpreter skips. A leading PJL header is removed from every
// job.
//
// Usage: paramsplice job-id user title copies options [file]

#include <cups/cups.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// One line of input, byte-counted data and the rest of the job all pass
// through the one buffer of this size.
const size_t kLineBufferSize = 8192;

// Size of the input's read-ahead and of standard output's buffer.
const size_t kStreamBufferSize = 128 * 1024;

// Option names are composed in buffers of this size.
const size_t kOptionNameSize = 1024;

// No job can carry more block options than this: every option takes several
// bytes of the job's option text, which the kernel limits to 128 KiB. A larger
// count is a damaged option and is not honoured.
const int kMaxBlockCount = 65536;

const char kKeyNameOption[] = "com.quon.print.PrintSettingsTicket.JTExtParams";
const char kBlockCountSuffix[] = "BlockCount..n.";
const char kBlockNameFormat[] = "%s_%d..D.";

const char kContainMarker[] = "%ContainKivJTData\r\n\n";
const char kSkipCommand[] = "currentfile 0 (%EndKivJTData) /SubFileDecode filter flushfile\r\n\n";
const char kEndMarker[] = "\r\n%EndKivJTData\r\n";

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
// 'ReadInput()' - Read up to bytes bytes of input; returns the number read,
// 0 at the end of the input.
//

size_t ReadInput(PSInput *in, char *buf, size_t bytes) {
  if (!FillInput(in))
    return 0;
  size_t n = in->end - in->pos < bytes ? in->end - in->pos : bytes;
  memcpy(buf, in->chunk + in->pos, n);
  in->pos += n;
  return n;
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

// The job's output: standard output, unbuffered, written in large chunks
// from this one buffer, so that all output goes out in order.
struct PSOutput {
  FILE *fp;
  char *chunk;  // kStreamBufferSize bytes
  size_t used;  // bytes waiting in chunk
};

//
// 'FlushOutput()' - Write the waiting bytes; false on a write error.
//

bool FlushOutput(PSOutput *out) {
  size_t written = out->used ? fwrite(out->chunk, 1, out->used, out->fp) : 0;
  bool ok = written == out->used;
  out->used = 0;
  return ok && fflush(out->fp) == 0;
}

//
// 'pswrite()' - Write bytes to the output unchanged.
//
// Returns the number of bytes written, which is less than bytes only on a
// write error.
//

size_t pswrite(const char *buf, size_t bytes, PSOutput *out) {
  size_t done = 0;
  while (done < bytes) {
    if (out->used == kStreamBufferSize && !FlushOutput(out))
      return done;
    size_t n = bytes - done < kStreamBufferSize - out->used ? bytes - done : kStreamBufferSize - out->used;
    memcpy(out->chunk + out->used, buf + done, n);
    out->used += n;
    done += n;
  }
  return done;
}

PSOutput *gOutput;  // standard output, set up by main()

//
// 'Fail()' - Report a fatal problem with the job and exit with status 1.
//

[[noreturn]] void Fail(const char *message, int error) {
  fprintf(stderr, "ERROR: %s: %s\n", message, strerror(error));
  exit(1);
}

//
// 'Output()' - Write bytes to standard output; a job that cannot be written
// whole fails.
//

void Output(const char *buf, size_t bytes) {
  // Most lines fit in the buffer's free space as they are.
  PSOutput *out = gOutput;
  if (bytes <= kStreamBufferSize - out->used) {
    memcpy(out->chunk + out->used, buf, bytes);
    out->used += bytes;
    return;
  }
  if (pswrite(buf, bytes, out) != bytes)
    Fail("Unable to write print data", errno);
}

//
// 'CheckInput()' - Tell a read error from the end of the input; a job that
// cannot be read whole fails instead of being cut short.
//

void CheckInput(const PSInput *in) {
  if (ferror(in->fp)) {
    int error = errno;
    FlushOutput(gOutput);
    Fail("Unable to read print data", error);
  }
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
// 'FindExtParams()' - Collect the external-parameters blocks from the job
// options. Leaves params->count 0 when the job carries none.
//

void FindExtParams(int num_options, cups_option_t *options, ExtParams *params) {
  char name[kOptionNameSize];

  params->count = 0;
  params->blocks = nullptr;

  // The key-name option names the ticket entries of the current printer.
  const char *keyName = cupsGetOption(kKeyNameOption, num_options, options);
  if (!keyName) {
    fputs("!!! no parameter found", stderr);
    return;
  }

  // A name that does not fit its buffer cannot be looked up. The block-count
  // name is the longest: a block's index has fewer digits than the suffix.
  int needed = snprintf(name, sizeof(name), "%s%s", keyName, kBlockCountSuffix);
  if (needed < 0 || static_cast<size_t>(needed) >= sizeof(name)) {
    fprintf(stderr, "ERROR: External parameters name is too long (%u characters), printing without them\n",
            static_cast<unsigned>(strlen(keyName)));
    return;
  }

  fputs(name, stderr);
  const char *countText = cupsGetOption(name, num_options, options);
  if (!countText)
    return;
  fputs("!!! ParamSplice. parameter was found:\n", stderr);

  // A decimal integer as "%d" reads it, but one beyond the range of int
  // counts as too large instead of wrapping round to a small count.
  char *end;
  long long value = strtoll(countText, &end, 10);
  if (end == countText || value <= 0)
    return;
  if (value > kMaxBlockCount) {
    fprintf(stderr, "ERROR: External parameters block count %lld is too large, printing without them\n", value);
    return;
  }
  int count = static_cast<int>(value);

  params->blocks = static_cast<Block *>(calloc(static_cast<size_t>(count), sizeof(Block)));
  if (!params->blocks)
    Fail("Unable to allocate memory for external parameters", errno);
  params->count = count;

  // A block whose option is missing stays empty.
  for (int i = 0; i < count; i++) {
    snprintf(name, sizeof(name), kBlockNameFormat, keyName, i);
    fputs(name, stderr);
    const char *value = cupsGetOption(name, num_options, options);
    if (!value)
      continue;
    params->blocks[i].length = strlen(value);
    params->blocks[i].text = strdup(value);
    if (!params->blocks[i].text)
      Fail("Unable to allocate memory for external parameters", errno);
  }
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
// 'WriteBlock()' - Decode one block of hexadecimal digit pairs to the output.
//
// Each pair gives one byte; a lone last digit gives a byte of its own, and a
// position that does not begin with a digit gives a 0 byte. The bytes go
// through standard output's buffer, so the line buffer keeps the %%EndSetup
// line that follows the section.
//

void WriteBlock(const Block *block) {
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
    Output(&byte, 1);
  }
}

//
// 'WriteSection()' - Write the embedded data section holding the document.
//

void WriteSection(const ExtParams *params) {
  // The header counts the decoded bytes: half the digits, rounded down.
  size_t digits = 0;
  for (int i = 0; i < params->count; i++)
    digits += params->blocks[i].length;

  Output(kSkipCommand, sizeof(kSkipCommand) - 1);
  char header[64];
  int length = snprintf(header, sizeof(header), "%%BeginKivJTData: %lu \r\n", static_cast<unsigned long>(digits / 2));
  Output(header, static_cast<size_t>(length));

  fputs("!!! Before start to insert KIV JT params", stderr);
  Output("\xFF\xFE", 2);
  for (int i = 0; i < params->count; i++)
    WriteBlock(&params->blocks[i]);
  fputs("!!! After start to insert KIV JT params", stderr);

  Output(kEndMarker, sizeof(kEndMarker) - 1);
}

//
// 'CopyBytes()' - Copy exactly count bytes of input to the output unseen.
//

void CopyBytes(PSInput *in, long long count, char *buf) {
  while (count > 0) {
    size_t want = count > static_cast<long long>(kLineBufferSize) ? kLineBufferSize : static_cast<size_t>(count);
    size_t got = ReadInput(in, buf, want);
    if (got == 0) {
      CheckInput(in);
      // What was copied so far stays on the output.
      int error = errno;
      FlushOutput(gOutput);
      errno = error;
      perror("ERROR: Early end-of-file while reading binary data");
      exit(1);
    }
    Output(buf, got);
    count -= static_cast<long long>(got);
  }
}

//
// 'CopyRest()' - Copy the rest of the input to the output unchanged.
//

void CopyRest(PSInput *in, char *buf) {
  size_t got;
  while ((got = ReadInput(in, buf, kLineBufferSize)) > 0)
    Output(buf, got);
  CheckInput(in);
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

}  // namespace

//
// 'main()' - Copy the job and embed the external parameters.
//

int main(int argc, char *argv[]) {
  static char line[kLineBufferSize];
  size_t length;

  // Messages go out at once, in order with what cupsd reads from us.
  setbuf(stderr, nullptr);

  // A vanished reader must fail the job with a message, not kill us unseen.
  signal(SIGPIPE, SIG_IGN);

  // Check the command line.
  if (argc < 6 || argc > 7) {
    fputs("ERROR: paramsplice job-id user title copies options [file]\n", stderr);
    return 1;
  }

  // Open the print file, or read the job from standard input.
  FILE *fp = stdin;
  if (argc == 7) {
    fp = fopen(argv[6], "rb");
    if (!fp) {
      fprintf(stderr, "ERROR: unable to open print file \"%s\" - %s\n", argv[6], strerror(errno));
      return 1;
    }
  }

  // Large reads and writes keep the system calls per job few; the job itself
  // passes through the line buffer.
  static char inChunk[kStreamBufferSize], outChunk[kStreamBufferSize];
  setvbuf(fp, nullptr, _IONBF, 0);
  setvbuf(stdout, nullptr, _IONBF, 0);
  PSInput input = {fp, inChunk, 0, 0, kUnknown};
  PSOutput output = {stdout, outChunk, 0};
  gOutput = &output;

  fputs("!!! ParamSplice. Start\n", stderr);

  // Find the external parameters among the job options.
  cups_option_t *options = nullptr;
  int num_options = cupsParseOptions(argv[5], 0, &options);
  ExtParams params;
  FindExtParams(num_options, options, &params);
  cupsFreeOptions(num_options, options);

  // Read the first line.
  length = sizeof(line);
  char *current = psgets(line, &length, &input);
  if (!current) {
    CheckInput(&input);
    fputs("ERROR: Empty print file!\n", stderr);
    return 1;
  }

  // Skip a leading PJL header, up to and including its ENTER LANGUAGE line.
  while (current && (StartsWith(line, length, "\033%-12345X") || StartsWith(line, length, "@PJL "))) {
    fputs("DEBUG: Skipping PJL header...\n", stderr);
    while (current && !Contains(line, length, "ENTER LANGUAGE")) {
      length = sizeof(line);
      current = psgets(line, &length, &input);
    }
    if (current) {
      length = sizeof(line);
      current = psgets(line, &length, &input);
    }
  }
  if (!current)
    CheckInput(&input);

  // Copy the first line; only a PostScript job that is not EPS gets a section.
  Output(line, length);
  if (StartsWith(line, length, "%!PS-Adobe-") && !Contains(line, length, "EPSF")) {
    // Copy line by line until the section is in place.
    for (;;) {
      length = sizeof(line);
      if (!psgets(line, &length, &input)) {
        CheckInput(&input);
        break;
      }

      // Ordinary lines are copied at once; only DSC comments matter here.
      if (!StartsWith(line, length, "%%")) {
        Output(line, length);
        continue;
      }

      fprintf(stderr, "DEBUG: %d %s", 0, line);

      if (StartsWith(line, length, "%%BeginSetup") && params.count > 0) {
        Output(line, length);
        Output(kContainMarker, sizeof(kContainMarker) - 1);
      } else if (StartsWith(line, length, "%%EndSetup") && params.count > 0) {
        WriteSection(&params);
        Output(line, length);
        break;
      } else if (StartsWith(line, length, "%%BeginBinary:") ||
                 (StartsWith(line, length, "%%BeginData:") && !Contains(line, length, "ASCII") &&
                  !Contains(line, length, "Hex"))) {
        // Byte-counted data is copied blind, whatever it looks like.
        long long count = ByteCount(line);
        Output(line, length);
        CopyBytes(&input, count, line);
      } else {
        Output(line, length);
      }
    }
  }

  FreeExtParams(&params);

  // Copy the rest of the job.
  CopyRest(&input, line);

  if (fp != stdin)
    fclose(fp);

  if (!FlushOutput(&output))
    Fail("Unable to write print data", errno);

  return 0;
}
