// The job options of an external-parameters document, made as the pane makes
// them: the pane's feature table and ticket sync write the entries into a
// print-settings ticket, and the printing system's conversion turns that
// ticket into CUPS job options.
#ifndef CHROMA_TOOLS_LPPARAMS_JOBPARAMS_H
#define CHROMA_TOOLS_LPPARAMS_JOBPARAMS_H

#include <CoreFoundation/CoreFoundation.h>

// The external parameters a user keeps in a file: either a job-parameters
// document (root element DATADOC) whose "KivExternalParams" group holds
// them, or the external parameters themselves. The file is UTF-8, or
// UTF-16LE with a byte-order mark. Returns a new string, or null with *why
// (a new string) saying what is wrong.
CFStringRef CreateExternalParamsFromFile(const char *path, CFStringRef *why);

// The job options for printing on the printer (its queue name) with the
// external parameters. Returns 0 and *options (a new string the caller
// releases), or the conversion's status with *why (a new string) when CUPS
// could not carry them. The pane's trace lines go to standard output and
// standard error, as they do in the pane.
OSStatus CreateJobOptionsForExternalParams(CFStringRef externalParams, CFStringRef printer, CFStringRef *options,
                                           CFStringRef *why);

#endif
