// The paramsplice filter as a function: what the program's main() runs.
#ifndef CHROMA_FILTER_PARAMSPLICE_H
#define CHROMA_FILTER_PARAMSPLICE_H

#include <stdio.h>

// Runs the filter on one job with the CUPS filter arguments
// (job-id user title copies options [file]): the job comes from the file
// named in argv[6], or from input when there is none, and goes to output;
// messages go to standard error. Returns the filter's exit status (0, or 1
// when the job failed). Everything the run makes is released before it
// returns, on every path; the streams given stay open.
int ParamspliceMain(int argc, char *argv[], FILE *input, FILE *output);

#endif
