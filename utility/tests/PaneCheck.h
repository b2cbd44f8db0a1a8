// What the pane makes of the configuration file the utility wrote: its
// initialisation for one printer, as the print dialog runs it.
#ifndef CHROMA_UTILITY_TESTS_PANECHECK_H
#define CHROMA_UTILITY_TESTS_PANECHECK_H

#include <MacTypes.h>

#include <string>

struct PaneAnswer {
  OSStatus status = 0;  // InitCustomContext's answer
  std::string server;   // the server name it settled on, "<none>" without one
};

// InitCustomContext for the printer (name and identifier alike) in a print
// session, with the plug-in bundle at pluginPath.
PaneAnswer InitializePane(const std::string &pluginPath, const std::string &printer);

#endif
