// Helpers shared by the feature tests: text of CF strings, and the path the
// external parameters take from the pane's features to the job options.
#ifndef CHROMA_PDE_FEATURES_TESTS_PRINTPATH_H
#define CHROMA_PDE_FEATURES_TESTS_PRINTPATH_H

#include <CoreFoundation/CoreFoundation.h>

#include <string>
#include "support/CFText.h"

namespace feature_test {

using chroma_test::Text;

// What the pane stores for one external-parameters text and what the
// printing system makes of the print-settings ticket.
struct StoredJob {
  OSStatus status = 0;     // of the job-options conversion
  CFIndex optionsSize = 0; // bytes of job options produced
  std::string options;     // the options text, empty when refused
  std::string why;         // the reason for a refusal
  std::string document;    // the stored document's bytes (UTF-16LE)
};

// Fills the pane's feature table, names the external-parameters entries for
// the printer, gives them the text, syncs toward a new session's
// print-settings ticket and converts that ticket into job options. Releases
// everything it made.
StoredJob StoreExternalParams(const std::string &external, const std::string &printer = "Office");

}  // namespace feature_test

#endif
