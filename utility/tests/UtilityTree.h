// The utility as the printing system installs it, in a scratch tree of its
// own: R/Utility/PrinterUtility.app (copied from the build's staged tree)
// beside R/PDEs/Chromapane.plugin, whose Config.plist the utility edits.
#ifndef CHROMA_UTILITY_TESTS_UTILITYTREE_H
#define CHROMA_UTILITY_TESTS_UTILITYTREE_H

#include <string>

#include "support/ScratchDir.h"

class UtilityTree {
 public:
  UtilityTree();
  bool ok() const { return ok_; }

  const std::string &root() const { return scratch_.path(); }
  std::string app() const { return root() + "/Utility/PrinterUtility.app"; }
  std::string executable() const { return app() + "/Contents/MacOS/Chromapane"; }
  std::string plugin() const { return root() + "/PDEs/Chromapane.plugin"; }
  std::string resources() const { return plugin() + "/Contents/Resources"; }
  std::string config() const { return resources() + "/Config.plist"; }

  // Replaces Config.plist with the text (none when empty).
  bool writeConfig(const std::string &text) const;

 private:
  chroma_test::ScratchDir scratch_;
  bool ok_ = false;
};

// The staged utility bundle of this build.
std::string StagedUtilityBundle();

// Config.plist as Python's plistlib reads it: one line per printer and key,
// "<printer>\t<key>\t<repr of the value>", sorted; "ERROR ..." when plistlib
// cannot read it.
std::string ConfigListing(const std::string &path);

#endif
