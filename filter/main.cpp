// Job-parameters embedding filter for CUPS: the program.
//
// Usage: paramsplice job-id user title copies options [file]

#include <signal.h>
#include <stdio.h>

#include "Paramsplice.h"

//
// 'main()' - Set up the process's streams and run the filter.
//

int main(int argc, char *argv[]) {
  // Messages go out at once, in order with what cupsd reads from us.
  setbuf(stderr, nullptr);

  // A vanished reader must fail the job with a message, not kill us unseen.
  signal(SIGPIPE, SIG_IGN);

  // The filter does its own large reads and writes.
  setvbuf(stdin, nullptr, _IONBF, 0);
  setvbuf(stdout, nullptr, _IONBF, 0);

  return ParamspliceMain(argc, argv, stdin, stdout);
}
