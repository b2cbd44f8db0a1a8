// Which PPD texts name a dialog extension, as the GTK module reads them
// for a job its dialog left nothing for.
#include <gtest/gtest.h>

#include "QueueExtension.h"

namespace {

TEST(PpdTextNamesExtension, OnlyTheKeywordAtALineStartWithAPath) {
  struct Case {
    const char *name;
    const char *text;
    bool names;
  } cases[] = {
      {"the keyword with a path", "*PPD-Adobe: \"4.3\"\n*APDialogExtension: \"/Library/Printers/PDEs/X.plugin\"\n", true},
      {"CR LF line ends", "*PPD-Adobe: \"4.3\"\r\n*APDialogExtension: \"/Library/X.plugin\"\r\n*End\r\n", true},
      {"the first line", "*APDialogExtension: \"/X.plugin\"", true},
      {"none", "*PPD-Adobe: \"4.3\"\n*ModelName: \"Sample\"\n", false},
      {"an empty path", "*APDialogExtension: \"\"\n", false},
      {"no closing quote on its line", "*APDialogExtension: \"/X.plugin\n\"\n", false},
      {"inside a line", "*% *APDialogExtension: \"/X.plugin\"\n", false},
      {"another keyword that begins alike", "*APDialogExtensionOther: \"/X.plugin\"\n", false},
      {"an empty text", "", false},
  };
  for (const Case &c : cases) EXPECT_EQ(c.names, PpdTextNamesExtension(c.text) != FALSE) << c.name;
}

}  // namespace
