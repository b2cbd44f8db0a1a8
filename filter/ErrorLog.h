// paramsplice's standard error, which cupsd reads into its error log: trace
// text and messages gathered in one fixed buffer and written in runs of
// whole lines. ERROR: and WARNING: messages go out at once, with everything
// before them; the rest waits for the buffer to fill or the run to end.
#ifndef CHROMA_FILTER_ERRORLOG_H
#define CHROMA_FILTER_ERRORLOG_H

#include <stddef.h>

// Starts a run of the filter: nothing waits, standard error is at a line
// start, and how it is written is taken from what it is (a pipe or not).
void StartErrorLog();

// Writes everything that waits; the end of every run calls it.
void FlushErrorLog();

// Trace text as it is, with no line end added.
void Trace(const char *text);

// The DEBUG: line of one DSC comment, as "DEBUG: %d %s" writes it with the
// number 0: textLength characters of the line, those before its first NUL.
void TraceComment(const char *line, size_t textLength);

// An ERROR:, WARNING: or DEBUG: message, on a line of its own: cupsd reads a
// message's kind only at the start of a line.
__attribute__((format(printf, 1, 2))) void Message(const char *format, ...);

// Reports a fatal problem with the job in the system's error-message form
// ("ERROR: message: system text"); gives the status of a failed job.
int Fail(const char *message, int error);

// Copies at most size - 1 characters of text to buf, each control character
// as "?", so that a value from the job options cannot end a message's line
// or start a line of its own. Returns buf.
const char *Printable(const char *text, char *buf, size_t size);

#endif
