// What the command-line programs say when a user gets something wrong, and
// the exit status that goes with it: chroma-lp, chroma-print, the printer
// utility and its opener, each run as a user runs them. The message is
// written out whole, with the paths of the case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "support/CupsServer.h"
#include "support/ScratchDir.h"
#include "support/Subprocess.h"

namespace {

using chroma_test::CupsServer;
using chroma_test::ProcessResult;
using chroma_test::RunOptions;
using chroma_test::ScratchDir;

// Runs one program for each row of a table and compares its exit status and standard error, and
// for some programs its standard output, with the text in the row. Rows are written with
// placeholders, and one filling step serves the arguments, the environment and the expected text,
// so both sides of a comparison carry the same temporary paths. The scratch folder is made once
// and shared by the suite's cases. A private scheduler is started by the first row that asks for
// one and kept until tear-down; it has to be up before a row is filled, because its socket path
// goes into the text.
const char kQueue[] = "Quon_Laser";

// Files the cases use, made once in a scratch folder: "{dir}" in a case
// stands for it, "{cups}" for the private scheduler's socket.
const char *const kFiles[][2] = {
    {"plain.txt", "Finishing: staple\n"},
    {"empty.xml", ""},
    {"blank.xml", "  \n\t\n"},
    {"mismatched.xml", "<GROUP NAME=\"Configuration\" >\n<PARAM NAME=\"Finishing\" IT=\"STR\" >Staple</PARAM>\n"
                       "</GRUOP>\n"},
    {"cut.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<DATADOC>\n<GROUP NAME=\"BODY\">\n"
                "<GROUP NAME=\"KivExternalParams\">\n<PARAM NAME=\"Finishing\" IT=\"STR\" >Sta"},
    {"no-group.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<DATADOC>\n<GROUP NAME=\"BODY\">\n</GROUP>\n"
                     "</DATADOC>\n"},
    {"empty-group.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<DATADOC>\n<GROUP NAME=\"BODY\">\n"
                        "<GROUP NAME=\"KivExternalParams\">\n</GROUP>\n</GROUP>\n</DATADOC>\n"},
    {"contents.xml", "<GROUP NAME=\"Configuration\" >\n<PARAM NAME=\"Copies\" IT=\"I32\" >2</PARAM>\n</GROUP>\n"},
};

// A document of external parameters too large for CUPS: 40,000 characters
// of them, in a document of 80,432 bytes.
std::string LargeParameters() {
  // The two tags take 17 and 8 characters, so 39,975 times 'x' between them bring the text to
  // exactly 40,000. The row lp_document_too_large expects a message that names 80432 bytes, so
  // this length and that text have to change together.
  const std::string open = "<GROUP NAME=\"C\" >", close = "</GROUP>";
  return open + std::string(40000 - open.size() - close.size(), 'x') + close;
}

// One run of a program and what it must produce. The last two fields have defaults, so a row may
// end after err; a row that gives out has to spell out needsScheduler first, as the
// --forget-parameters rows do with false.
struct Case {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, which is what googletest accepts there.
  const char *name;
  // argv[0] is the path of the program; it also decides whether standard output is compared.
  // Placeholders are filled in every element.
  std::vector<std::string> argv;  // the program and its arguments
  // Entries have the form NAME=value, with placeholders filled. "DISPLAY=" gives the variable an
  // empty value, which the cases use to run without a display.
  std::vector<std::string> env;   // on top of the test's environment
  // A process passes on only the low eight bits of its status: the 18 expected of the utility is
  // -5614, the status in its message, modulo 256 (-5614 + 22 * 256 = 18).
  int status;                     // the exit status
  // Compared for equality, not searched for, so one extra line from a library on standard error
  // fails the case as well.
  std::string err;                // the whole of standard error
  // Must be true for a row that uses "{cups}": without a running scheduler that placeholder is
  // filled with nothing.
  bool needsScheduler = false;    // a private cupsd with the queue kQueue
  std::string out = "";           // the whole of standard output (chroma-lp, chroma-print)
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Still holds its placeholder, so it works only in text that passes through Fill. It has to be
// defined above kCases, which copies it: globals of one file are initialised in the order of their
// definitions. Nothing in the set-up makes a file of this name, so connecting to it fails.
const std::string kMissingSocket = "{dir}/no-scheduler.sock";
// Expected after the message when an argument is missing or one too many; a bad value or an
// unreadable file gets its message alone.
const char kLpUsage[] =
    "Usage: chroma-lp -d queue -p parameters.xml [-h server] [-t title] [-n copies] [-o name=value]... [-v] file\n";
const char kPrintUsage[] =
    "Usage: chroma-print [--printer QUEUE] [--root DIR] FILE\n"
    "       chroma-print --forget-parameters [--printer QUEUE]\n";
// Expected only where a character of the name is refused; the messages for an empty or an overlong
// name go without it.
const char kCupsNameRule[] =
    "CUPS refuses spaces, control characters, slashes, quotes, question marks and the pound sign in a printer's "
    "name.";

const Case kCases[] = {
    // chroma-lp: the parameters file.
    {"lp_plain_text", {CHROMA_LP_PATH, "-d", kQueue, "-p", "{dir}/plain.txt", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: {dir}/plain.txt holds no XML element: it must hold a job-parameters document or the external "
     "parameters themselves\n"},
    {"lp_empty_file", {CHROMA_LP_PATH, "-d", kQueue, "-p", "{dir}/empty.xml", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: {dir}/empty.xml is empty: it must hold a job-parameters document or the external parameters "
     "themselves\n"},
    {"lp_blank_file", {CHROMA_LP_PATH, "-d", kQueue, "-p", "{dir}/blank.xml", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: {dir}/blank.xml is empty: it must hold a job-parameters document or the external parameters "
     "themselves\n"},
    {"lp_mismatched_tag", {CHROMA_LP_PATH, "-d", kQueue, "-p", "{dir}/mismatched.xml", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: {dir}/mismatched.xml is not well-formed XML: line 3: mismatched tag\n"},
    {"lp_cut_document", {CHROMA_LP_PATH, "-d", kQueue, "-p", "{dir}/cut.xml", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: {dir}/cut.xml is not well-formed XML: line 5: no element found\n"},
    {"lp_document_without_group", {CHROMA_LP_PATH, "-d", kQueue, "-p", "{dir}/no-group.xml", SAMPLE_JOB_PATH}, {},
     1,
     "chroma-lp: the job-parameters document {dir}/no-group.xml has no \"KivExternalParams\" group, which holds "
     "the external parameters\n"},
    {"lp_empty_group", {CHROMA_LP_PATH, "-d", kQueue, "-p", "{dir}/empty-group.xml", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: the job-parameters document {dir}/empty-group.xml holds no external parameters (no element in "
     "its \"KivExternalParams\" group)\n"},
    {"lp_parameters_folder", {CHROMA_LP_PATH, "-d", kQueue, "-p", "{dir}", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: cannot read {dir}: it is a folder, not a file\n"},
    // chroma-lp: the rest of the command line.
    {"lp_copies_not_a_number", {CHROMA_LP_PATH, "-d", kQueue, "-n", "abc", "-p", SAMPLE_PARAMS_PATH, SAMPLE_JOB_PATH},
     {}, 1, "chroma-lp: -n abc: the number of copies must be a whole number from 1 to 999999999\n"},
    {"lp_copies_zero", {CHROMA_LP_PATH, "-d", kQueue, "-n", "0", "-p", SAMPLE_PARAMS_PATH, SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: -n 0: the number of copies must be a whole number from 1 to 999999999\n"},
    {"lp_copies_too_many",
     {CHROMA_LP_PATH, "-d", kQueue, "-n", "99999999999", "-p", SAMPLE_PARAMS_PATH, SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: -n 99999999999: the number of copies must be a whole number from 1 to 999999999\n"},
    // (the scheduler's limit, 9999 unless its MaxCopies says otherwise: its words, as lp gives them)
    {"lp_copies_over_the_schedulers_limit",
     {CHROMA_LP_PATH, "-h", "{cups}", "-d", kQueue, "-n", "12000", "-p", SAMPLE_PARAMS_PATH, SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: not printed: Bad copies value 12000.\n", true},
    {"lp_no_queue", {CHROMA_LP_PATH, "-p", SAMPLE_PARAMS_PATH, SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: no queue given (-d queue)\n" + std::string(kLpUsage)},
    {"lp_no_parameters", {CHROMA_LP_PATH, "-d", kQueue, SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: no job-parameters file given (-p parameters.xml)\n" + std::string(kLpUsage)},
    {"lp_no_file", {CHROMA_LP_PATH, "-d", kQueue, "-p", SAMPLE_PARAMS_PATH}, {}, 1,
     "chroma-lp: no file to print given\n" + std::string(kLpUsage)},
    {"lp_two_files", {CHROMA_LP_PATH, "-d", kQueue, "-p", SAMPLE_PARAMS_PATH, SAMPLE_JOB_PATH, SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: more than one file to print given: chroma-lp prints one file at a time\n" + std::string(kLpUsage)},
    {"lp_missing_file", {CHROMA_LP_PATH, "-d", kQueue, "-p", SAMPLE_PARAMS_PATH, "{dir}/missing.ps"}, {}, 1,
     "chroma-lp: cannot read {dir}/missing.ps: No such file or directory\n"},
    {"lp_file_is_a_folder", {CHROMA_LP_PATH, "-d", kQueue, "-p", SAMPLE_PARAMS_PATH, "{dir}"}, {}, 1,
     "chroma-lp: cannot read {dir}: it is a folder, not a file\n"},
    // chroma-lp: too large for CUPS, in bytes of the document.
    {"lp_document_too_large", {CHROMA_LP_PATH, "-d", kQueue, "-p", "{dir}/large.xml", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: not printed: the job-parameters document takes 80432 bytes; at most 63270 bytes of it reach a "
     "CUPS filter beside this job's other options (the job options may take 126975 bytes in all, and each byte "
     "of the document takes two)\n"},
    // chroma-lp: the scheduler and the queue.
    {"lp_no_scheduler",
     {CHROMA_LP_PATH, "-h", kMissingSocket, "-d", kQueue, "-p", SAMPLE_PARAMS_PATH, SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: not printed: cannot reach the scheduler at " + kMissingSocket + ": Scheduler is not running.\n"},
    {"lp_unknown_host",
     {CHROMA_LP_PATH, "-h", "no-such-host.invalid", "-d", kQueue, "-p", SAMPLE_PARAMS_PATH, SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: not printed: cannot reach the scheduler at no-such-host.invalid: no host of that name is known\n"},
    {"lp_unknown_printer",
     {CHROMA_LP_PATH, "-h", "{cups}", "-d", "No_Such_Queue", "-p", SAMPLE_PARAMS_PATH, SAMPLE_JOB_PATH}, {}, 1,
     "chroma-lp: not printed: No_Such_Queue: The printer or class does not exist.\n", true},

    // chroma-print: refused at its start, before any window.
    {"print_file_is_a_folder", {CHROMA_PRINT_PATH, "{dir}"}, {}, 1,
     "chroma-print: cannot read {dir}: it is a folder, not a file\n"},
    {"print_missing_file", {CHROMA_PRINT_PATH, "{dir}/missing.ps"}, {}, 1,
     "chroma-print: cannot read {dir}/missing.ps: No such file or directory\n"},
    {"print_no_file", {CHROMA_PRINT_PATH, "--printer", kQueue}, {}, 1,
     "chroma-print: no file to print given\n" + std::string(kPrintUsage)},
    {"print_two_files", {CHROMA_PRINT_PATH, SAMPLE_JOB_PATH, SAMPLE_JOB_PATH}, {}, 1,
     "chroma-print: more than one file to print given: it prints one file at a time\n" + std::string(kPrintUsage)},
    {"print_unknown_option", {CHROMA_PRINT_PATH, "--copies", "2", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-print: unknown option --copies\n" + std::string(kPrintUsage)},
    {"print_printer_without_a_name", {CHROMA_PRINT_PATH, SAMPLE_JOB_PATH, "--printer"}, {}, 1,
     "chroma-print: --printer needs the name of a queue\n" + std::string(kPrintUsage)},
    {"print_root_missing", {CHROMA_PRINT_PATH, "--root", "{dir}/no-tree", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-print: --root {dir}/no-tree: No such file or directory\n"},
    {"print_root_is_a_file", {CHROMA_PRINT_PATH, "--root", "{dir}/plain.txt", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-print: --root {dir}/plain.txt: not a folder\n"},
    {"print_no_scheduler", {CHROMA_PRINT_PATH, "--printer", kQueue, SAMPLE_JOB_PATH}, {"CUPS_SERVER=" + kMissingSocket},
     1, "chroma-print: cannot reach the scheduler at " + kMissingSocket + ": Scheduler is not running.\n"},
    {"print_unknown_host", {CHROMA_PRINT_PATH, "--printer", kQueue, SAMPLE_JOB_PATH},
     {"CUPS_SERVER=no-such-host.invalid"}, 1,
     "chroma-print: cannot reach the scheduler at no-such-host.invalid: no host of that name is known\n"},
    {"print_unknown_printer", {CHROMA_PRINT_PATH, "--printer", "No_Such_Queue", SAMPLE_JOB_PATH},
     {"CUPS_SERVER={cups}"}, 1, "chroma-print: No_Such_Queue: The printer or class does not exist.\n", true},
    {"print_no_display", {CHROMA_PRINT_PATH, "--printer", kQueue, SAMPLE_JOB_PATH},
     {"CUPS_SERVER={cups}", "DISPLAY=", "WAYLAND_DISPLAY="}, 1, "chroma-print: cannot open the display\n", true},

    // chroma-print's kept parameters: forgotten on request, also when the
    // file holding them is damaged (told, and then replaced).
    {"print_forget_parameters", {CHROMA_PRINT_PATH, "--forget-parameters"}, {"XDG_CONFIG_HOME={dir}/config"}, 0, "",
     false, "chroma-print: the job parameters kept for every printer are forgotten\n"},
    {"print_forget_one_printer", {CHROMA_PRINT_PATH, "--forget-parameters", "--printer", kQueue},
     {"XDG_CONFIG_HOME={dir}/config"}, 0, "", false,
     "chroma-print: the job parameters kept for Quon_Laser are forgotten\n"},
    {"print_forget_damaged_file", {CHROMA_PRINT_PATH, "--forget-parameters"}, {"XDG_CONFIG_HOME={dir}/damaged"}, 0,
     "chroma-print: the kept job parameters are not used: {dir}/damaged/chroma/kept-parameters.plist is not a "
     "property list of printers and their parameters\n",
     false, "chroma-print: the job parameters kept for every printer are forgotten\n"},
    {"print_forget_with_a_file", {CHROMA_PRINT_PATH, "--forget-parameters", SAMPLE_JOB_PATH}, {}, 1,
     "chroma-print: --forget-parameters takes no file to print\n" + std::string(kPrintUsage)},

    // The utility and its opener without a display: the utility says why,
    // the opener how it ended.
    {"utility_no_display", {UTILITY_BUNDLE_PATH "/Contents/MacOS/Chromapane"},
     {"DISPLAY=", "CFProcessPath=" UTILITY_BUNDLE_PATH "/Contents/MacOS/Chromapane"}, 18,
     "PrinterUtility: cannot show its menu bar: no display (DISPLAY is not set) (status -5614)\n"},
    // The opener refuses, where the person reads it, a printer name the
    // utility would refuse (a running one tells only its own terminal).
    {"opener_name_with_a_space", {CHROMA_OPEN_UTILITY_PATH, UTILITY_BUNDLE_PATH, "Office Laser"}, {"DISPLAY="}, 2,
     "chroma-open-utility: the printer name \"Office Laser\" is refused: the name holds a space (U+0020 at character "
     "7); " + std::string(kCupsNameRule) + " The utility is not opened.\n"},
    {"opener_name_with_a_control_character", {CHROMA_OPEN_UTILITY_PATH, UTILITY_BUNDLE_PATH, "Office\tLaser"},
     {"DISPLAY="}, 2,
     "chroma-open-utility: the printer name \"Office\\x09Laser\" is refused: the name holds a control character "
     "(U+0009 at character 7); " + std::string(kCupsNameRule) + " The utility is not opened.\n"},
    {"opener_empty_name", {CHROMA_OPEN_UTILITY_PATH, UTILITY_BUNDLE_PATH, ""}, {"DISPLAY="}, 2,
     "chroma-open-utility: the printer name \"\" is refused: the name is empty. The utility is not opened.\n"},
    {"opener_name_too_long", {CHROMA_OPEN_UTILITY_PATH, UTILITY_BUNDLE_PATH, std::string(128, 'Q')}, {"DISPLAY="}, 2,
     "chroma-open-utility: the printer name \"" + std::string(128, 'Q') +
         "\" is refused: the name takes 128 bytes; CUPS takes at most 127. The utility is not opened.\n"},
    {"opener_utility_stops", {CHROMA_OPEN_UTILITY_PATH, UTILITY_BUNDLE_PATH, kQueue}, {"DISPLAY="}, 1,
     "PrinterUtility: cannot show its menu bar: no display (DISPLAY is not set) (status -5614)\n"
     "chroma-open-utility: the application " UTILITY_BUNDLE_PATH " stopped at its start, with exit status 18 (its "
     "own message is above)\n"},
};

// Replaces each occurrence of key and returns the changed copy. The key must not be empty, since
// an empty one is found at every position.
std::string Substitute(std::string text, const std::string &key, const std::string &value) {
  // The search goes on behind the inserted value, so a value that contains the key is not expanded
  // again and the loop ends. With "{dir}/plain.txt" and the value "/tmp/m", the five characters at
  // 0 are replaced and the next search starts at 6.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// The fixture keeps its state in static members, because googletest makes a new fixture object for
// each case while the folder and the scheduler have to outlast a single one.
class CommandLineMessages : public ::testing::TestWithParam<Case> {
 protected:
  // googletest calls this once, before the first case of the suite. The cases share what is made
  // here, so a new case should not alter a file that another one reads.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("messages");
    for (const auto &f : kFiles) chroma_test::WriteFile(dir_->file(f[0]), f[1]);
    chroma_test::WriteFile(dir_->file("large.xml"), LargeParameters());
    // mkdir makes one level at a time, so the outer folder comes first. No "config" folder is made
    // here, so the first row that names it as XDG_CONFIG_HOME finds none.
    mkdir(dir_->file("damaged").c_str(), 0700);
    mkdir(dir_->file("damaged/chroma").c_str(), 0700);
    // Cut off after a key, with no value and no closing tags, so that it cannot be read as a
    // property list.
    chroma_test::WriteFile(dir_->file("damaged/chroma/kept-parameters.plist"), "<plist><dict><key>Q</key>");
    // The utility's launch folder and registry stay in the test's own.
    mkdir(dir_->file("run").c_str(), 0700);
  }
  static void TearDownTestSuite() {
    // Deleting null does nothing, which covers a run in which no case started the scheduler.
    delete cups_;
    // Cleared so that a repeated run in the same process starts a new scheduler instead of using
    // the deleted one.
    cups_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }

  // The private scheduler with the queue, started for the first case that
  // needs it; "" or why there is none.
  static std::string Scheduler() {
    // A set pointer means that the scheduler is up and has its queue, since it is stored only
    // after every step has succeeded.
    if (cups_) return "";
    std::string why = CupsServer::Unavailable();
    if (!why.empty()) return why;
    // Owned locally until the set-up is complete: an early return deletes the half-made server and
    // leaves cups_ null, so the next case that needs a scheduler tries again.
    std::unique_ptr<CupsServer> cups(new CupsServer("warn"));
    std::string error;
    // The steps run in this order and stop at the first that does not return 0, so error holds the
    // words of the step that failed.
    if (cups->start(&error) != 0 || cups->installFilter(PARAMSPLICE_PATH, "paramsplice", &error) != 0 ||
        cups->addQueue(kQueue, SAMPLE_PPD_PATH, &error) != 0)
      return "the private cupsd did not start: " + error;
    // From here the static pointer owns the server, and TearDownTestSuite deletes it.
    cups_ = cups.release();
    return "";
  }

  // Fills both placeholders, "{dir}" first. The result depends on cups_ at the time of the call,
  // so a case that needs the scheduler has to call Scheduler() before this.
  std::string Fill(const std::string &text) const {
    return Substitute(Substitute(text, "{dir}", dir_->path()), "{cups}", cups_ ? cups_->socketPath() : "");
  }

  static ScratchDir *dir_;
  static CupsServer *cups_;
};

ScratchDir *CommandLineMessages::dir_ = nullptr;
CupsServer *CommandLineMessages::cups_ = nullptr;

TEST_P(CommandLineMessages, SaysWhatIsWrongAndFails) {
  const Case &c = GetParam();
  if (c.needsScheduler) {
    // Comes before the first Fill below, which reads the socket path from cups_.
    std::string why = Scheduler();
    // Without a private scheduler the case counts as skipped, not failed, also when cupsd is there
    // but did not start. Rows that need no scheduler still run.
    if (!why.empty()) GTEST_SKIP() << why;
  }
  std::vector<std::string> argv;
  for (const std::string &a : c.argv) argv.push_back(Fill(a));
  RunOptions options;
  // Points the programs at the suite's own runtime folder, so that they do not meet an instance
  // running in the user's session. The row's own variables are added after it.
  options.env.push_back("XDG_RUNTIME_DIR=" + dir_->file("run"));
  for (const std::string &e : c.env) options.env.push_back(Fill(e));
  options.timeoutSeconds = 60;
  ProcessResult result;
  // ASSERT ends the case here when the program could not be run, so the checks below never compare
  // a result that was not filled in.
  ASSERT_EQ(0, chroma_test::RunProcess(argv, options, &result));
  EXPECT_EQ(c.status, result.exitStatus) << chroma_test::Describe(result);
  // The expected text is filled from the same folder and socket as the arguments, so the paths in
  // the message match those the program was given.
  EXPECT_EQ(Fill(c.err), result.err);
  // Nothing is printed or claimed on standard output but the utility's own
  // trace of its arguments.
  if (c.argv[0].find("chroma-") != std::string::npos &&
      c.argv[0].find("chroma-open-utility") == std::string::npos) {
    EXPECT_EQ(Fill(c.out), result.out);
  }
}

// Names each test after its row instead of its index, as in
// Cases/CommandLineMessages.SaysWhatIsWrongAndFails/lp_plain_text, so a filter still selects the
// same case after rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineMessages, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
