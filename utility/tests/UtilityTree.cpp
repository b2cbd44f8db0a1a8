// The utility's scratch tree.
#include "UtilityTree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/Subprocess.h"

namespace {

// Plug-in bundle property list: the bundle the pane loads from.
const char kPlugInInfo[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "<key>CFBundleIdentifier</key><string>com.quon.print.pde.QV850_V1</string>\n"
    "<key>CFBundleExecutable</key><string>Chromapane</string>\n"
    "<key>CFBundlePackageType</key><string>BNDL</string>\n"
    "</dict>\n</plist>\n";

const char kListing[] =
    "import plistlib, sys\n"
    "try:\n"
    "    d = plistlib.load(open(sys.argv[1], 'rb'))\n"
    "except Exception as e:\n"
    "    print('ERROR', type(e).__name__); sys.exit(0)\n"
    "for p in sorted(d):\n"
    "    for k in sorted(d[p]):\n"
    "        print('%s\\t%s\\t%r' % (p, k, d[p][k]))\n";

}  // namespace

std::string StagedUtilityBundle() {
  const char *build = std::getenv("CHROMA_BUILD_DIR");
  return std::string(build ? build : ".") + "/stage/Library/Printers/Utility/PrinterUtility.app";
}

UtilityTree::UtilityTree() : scratch_("printer-utility", 0755) {
  if (!scratch_.ok()) return;
  chroma_test::ProcessResult result;
  chroma_test::RunOptions run;
  if (mkdir((root() + "/Utility").c_str(), 0755) != 0) return;
  if (chroma_test::RunProcess({"cp", "-R", StagedUtilityBundle(), app()}, run, &result) != 0 || result.exitStatus != 0)
    return;
  for (const std::string &dir : {root() + "/PDEs", plugin(), plugin() + "/Contents", resources()})
    if (mkdir(dir.c_str(), 0755) != 0) return;
  ok_ = chroma_test::WriteFile(plugin() + "/Contents/Info.plist", kPlugInInfo) == 0;
}

bool UtilityTree::writeConfig(const std::string &text) const {
  unlink(config().c_str());
  return text.empty() || chroma_test::WriteFile(config(), text) == 0;
}

std::string ConfigListing(const std::string &path) {
  chroma_test::ProcessResult result;
  chroma_test::RunOptions run;
  if (chroma_test::RunProcess({"python3", "-c", kListing, path}, run, &result) != 0 || result.exitStatus != 0)
    return "ERROR python3: " + chroma_test::Describe(result);
  return result.out;
}
