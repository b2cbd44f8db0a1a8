// chroma-open-utility against a real bundle: the event recorder.
#include "LaunchTestSupport.h"

#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using chroma_test::ProcessResult;
using chroma_test::RunOptions;
using chroma_test::ScratchDir;
using namespace launch_test;

// Runs the command; its standard output goes to a file, since the
// application it starts keeps what it inherited.
ProcessResult RunCommand(const ScratchDir &dir, const std::vector<std::string> &args) {
  std::vector<std::string> argv{CHROMA_OPEN_UTILITY_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.stdoutPath = dir.file("command.out");
  options.timeoutSeconds = 60;
  ProcessResult result;
  EXPECT_EQ(chroma_test::RunProcess(argv, options, &result), 0);
  return result;
}

TEST(ChromaOpenUtility, OpensThenReopensForEachPrinter) {
  PrivateRuntime runtime;
  ScratchDir dir("openapp");
  const std::string bundle = MakeRecorderBundle(dir.path(), "Utility");
  // Names as CUPS takes them (no blank), one beyond ASCII.
  const std::string first = "Halle_3\xe2\x80\x93" "Farbe", second = "Empfang";

  ProcessResult result = RunCommand(dir, {bundle, first});
  ASSERT_EQ(result.exitStatus, 0) << chroma_test::Describe(result);
  std::vector<std::string> lines = WaitForLines(dir.file("events.log"), 2);
  ASSERT_EQ(lines.size(), 2u);
  const std::string start = lines[0];
  RecorderGuard guard{bundle, static_cast<pid_t>(std::stoi(start.substr(start.find("pid=") + 4)))};
  EXPECT_EQ(lines[1], "oapp main=1 type=utf8 prdt=" + Hex(first));

  result = RunCommand(dir, {bundle, second});
  ASSERT_EQ(result.exitStatus, 0) << chroma_test::Describe(result);
  lines = WaitForLines(dir.file("events.log"), 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], start);  // the same process
  EXPECT_EQ(lines[2], "rapp main=1 type=utf8 prdt=" + Hex(second));
}

TEST(ChromaOpenUtility, RefusesBadCommandLines) {
  PrivateRuntime runtime;
  ScratchDir dir("openapp-bad");
  const std::string bundle = MakeRecorderBundle(dir.path(), "Utility");
  struct Case {
    const char *label;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // The printer alone names the utility installed beside the program,
  // which the build folder does not have.
  std::string program = CHROMA_OPEN_UTILITY_PATH;
  std::string installed = program.substr(0, program.rfind('/'));
  installed = installed.substr(0, installed.rfind('/')) + "/Library/Printers/Utility/PrinterUtility.app";
  const Case cases[] = {
      {"no arguments", {}, 2, "Usage: chroma-open-utility [BUNDLE] PRINTER-NAME\n"},
      {"printer alone, no installed utility", {"P"}, 1,
       "chroma-open-utility: cannot find the application " + installed + " (-43)\n"},
      {"three arguments", {bundle, "a", "b"}, 2, "Usage: chroma-open-utility [BUNDLE] PRINTER-NAME\n"},
      {"name not UTF-8", {bundle, "caf\xe9"}, 2, "chroma-open-utility: the printer name is not UTF-8 text\n"},
      {"missing bundle", {dir.file("Missing.app"), "P"}, 1,
       "chroma-open-utility: cannot find the application " + dir.file("Missing.app") + " (-43)\n"},
      {"not an application", {dir.path(), "P"}, 1,
       "chroma-open-utility: cannot open the application " + dir.path() + " (-10811)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    ProcessResult result = RunCommand(dir, c.args);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, c.message);
  }
  // Nothing was started.
  EXPECT_TRUE(ReadLines(dir.file("events.log")).empty());
}

}  // namespace
