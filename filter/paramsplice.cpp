// Job-parameters embedding filter for CUPS.
//
// Copies a PostScript job from the input to the output and inserts, just
// before the job's first %%EndSetup comment, the external-parameters
// document carried by the job options as an embedded data section that a
// PostScript interpreter skips. A leading PJL header is removed from every
// job.

#include "Paramsplice.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ErrorLog.h"
#include "ExtParams.h"
#include "FilterJob.h"

namespace {

const char kContainMarker[] = "%ContainKivJTData\r\n\n";
const char kSkipCommand[] = "currentfile 0 (%EndKivJTData) /SubFileDecode filter flushfile\r\n\n";
const char kEndMarker[] = "\r\n%EndKivJTData\r\n";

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
  long long announced = count;

  while (count > 0) {
    if (!FillInput(in)) {
      if (ReadFailed(job))
        return kJobFailed;
      // What was copied so far stays on the output.
      FlushJobOutput(job);
      if (WriteFailed(job))
        return kJobFailed;
      Message("ERROR: Early end-of-file while reading binary data: %lld of its %lld bytes are missing\n", count,
              announced);
      return kJobFailed;
    }
    size_t avail = in->end - in->pos;
    size_t n = count < static_cast<long long>(avail) ? static_cast<size_t>(count) : avail;
    PassInput(in, n);
    count -= static_cast<long long>(n);
  }
  return kJobDone;
}

//
// 'ByteCount()' - The decimal number after a line's first colon, read as
// from the line alone up to its first NUL.
//

long long ByteCount(const char *line, size_t length) {
  char text[kLineBufferSize];
  size_t n = length < sizeof(text) - 1 ? length : sizeof(text) - 1;
  memcpy(text, line, n);
  text[n] = '\0';
  const char *colon = strchr(text, ':');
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

  TraceComment(line, job->textLength);

  // Only comments that begin with "%%Begin" or "%%End" are acted on.
  if (length < 3 || (line[2] != 'B' && line[2] != 'E')) {
    OutputLine(job);
  } else if (embed && StartsWith(line, length, "%%BeginSetup")) {
    OutputLine(job);
    Output(job, kContainMarker, sizeof(kContainMarker) - 1);
  } else if (embed && StartsWith(line, length, "%%EndSetup")) {
    WriteSection(job);
    OutputLine(job);
    job->result = kEmbedded;
    *done = true;
  } else if (StartsWith(line, length, "%%BeginBinary:") ||
             (StartsWith(line, length, "%%BeginData:") && !Contains(line, length, "ASCII") &&
              !Contains(line, length, "Hex"))) {
    // Byte-counted data is copied blind, whatever it looks like.
    long long count = ByteCount(line, length);
    OutputLine(job);
    return CopyBytes(job, count);
  } else {
    OutputLine(job);
  }
  return kJobDone;
}

}  // namespace

//
// 'CopyLine()' - Copy the line in the line buffer: a DSC comment as it
// demands, any other line as it is.
//

int CopyLine(Job *job, bool *done) {
  if (!StartsWith(job->line, job->length, "%%"))
    OutputLine(job);
  else if (int status = CopyComment(job, done))
    return status;
  return WriteFailed(job) ? kJobFailed : kJobDone;
}

namespace {

//
// 'CopyRest()' - Copy the rest of the input to the output unchanged.
//

int CopyRest(Job *job) {
  PSInput *in = &job->in;
  while (FillInput(in)) {
    PassInput(in, in->end - in->pos);
    if (WriteFailed(job))
      return kJobFailed;
  }
  return ReadFailed(job) ? kJobFailed : kJobDone;
}

//
// 'ReportNotEmbedded()' - Say why a job that carries a document got no section.
//

void ReportNotEmbedded(const Job *job) {
  static const char *const kReasons[] = {
      "the job ended early",
      nullptr,
      "the job ends inside its PJL header",
      "the job is not PostScript with DSC comments (its first line does not begin with \"%!PS-Adobe-\")",
      "the job is Encapsulated PostScript (EPSF)",
      "the job has no %%EndSetup comment",
  };
  if (job->params.count > 0 && job->result != kEmbedded)
    WarnNotEmbedded("%s", kReasons[job->result]);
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
  OutputLine(job);
  if (job->result == kPending && IsDSCPostScript(job)) {
    if (int status = CopyLines(job))
      return status;
  }

  // Copy the rest of the job.
  if (int status = CopyRest(job))
    return status;
  FlushJobOutput(job);
  if (WriteFailed(job))
    return kJobFailed;

  ReportNotEmbedded(job);
  return kJobDone;
}

//
// 'RunFilter()' - Check the command line, open the job and filter it.
//

int RunFilter(int argc, char *argv[], FILE *input, FILE *output, char *line, char *inChunk, char *outChunk) {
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

  Job job = {{fp, inChunk, 0, 0, kUnknown, kUnknown, kUnknown, nullptr},
             {output, outChunk, 0, 0},
             {0, nullptr},
             line,
             line,
             0,
             0,
             false,
             kPending};
  job.in.out = &job.out;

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

}  // namespace

//
// 'ParamspliceMain()' - Copy the job and embed the external parameters.
//

int ParamspliceMain(int argc, char *argv[], FILE *input, FILE *output) {
  static char line[kLineBufferSize];
  static char inChunk[kStreamBufferSize], outChunk[kStreamBufferSize];

  // Messages of this run start on a line of their own.
  StartErrorLog();

  // Run the filter, then write what of its messages still waits.
  int status = RunFilter(argc, argv, input, output, line, inChunk, outChunk);
  FlushErrorLog();
  return status;
}
