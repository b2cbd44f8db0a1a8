// What the job watcher knows of one job on the scheduler.
#ifndef CHROMA_TOOLS_JOBWATCH_HELDJOB_H
#define CHROMA_TOOLS_JOBWATCH_HELDJOB_H

#include <string>

struct HeldJob {
  int id = 0;
  std::string queue;      // the printer's queue name (from job-printer-uri)
  std::string printerName;  // the queue's description (printer-info), else ""
  std::string name;       // job-name
  std::string user;       // job-originating-user-name
  int state = 0;          // job-state (IPP: 4 pending-held)
  bool holdSpecified = false;  // job-state-reasons holds job-hold-until-specified, and no job-incoming
  bool carriesParameters = false;  // the external parameters' key-name option is set
  std::string holdUntil;  // job-hold-until
  std::string heldForParameters;  // why a sender of ours held it waiting for parameters ("" when none did)
  std::string answered;   // how the watcher released it after asking ("" when it did not)
  int copies = 1;
  int orientation = 3;    // orientation-requested: 3 portrait, 4 landscape, 5 reverse landscape, 6 reverse portrait
  std::string media;      // media (or PageSize) as the application sent it; "" when none
  int pages = 0;          // the document's pages; 0 when not known
};

// IPP job states the watcher tells apart.
enum { kJobStatePending = 3, kJobStateHeld = 4, kJobStateProcessing = 5, kJobStateStopped = 6 };

#endif
