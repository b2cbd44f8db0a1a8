// paramsplice run as a program on literal jobs, the way cupsd runs it:
// options in the fifth argument, the job on standard input or in a file.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/ScratchDir.h"
#include "support/Subprocess.h"

using namespace std::string_literals;
using chroma_test::Describe;
using chroma_test::ProcessResult;
using chroma_test::RunOptions;
using chroma_test::RunProcess;

namespace {

// Runs the filter as a separate process on jobs held in strings and compares its exit status,
// standard output and standard error with what was worked out by hand. ExtOptions composes the
// options argument, and Section and Embedded compose the output it should lead to, so that input
// and expectation are built from the same pieces of kJob. Most jobs are rows of Cases, run by one
// parameterized test through RunFilter; the tests below it cover exact message order, arguments,
// files, failing devices and large data. The constants are built in the order they stand in, so
// each must follow the ones it uses.
const std::string kKey = "com.quon.print.PrintSettingsTicket.JTExtParams";
const std::string kName = kKey + "Office_Laser";

// A small DSC-conforming job, in pieces so that expectations can be put together.
const std::string kHead =
    "%!PS-Adobe-3.0\n"
    "%%Title: sample\n"
    "%%EndComments\n"
    "%%BeginProlog\n"
    "/inch {72 mul} def\n"
    "%%EndProlog\n";
// The setup pieces stay apart because the filter writes at their edges: the marker goes directly
// after the open line and the section directly before the close line. An expectation can then
// insert text at the exact byte.
const std::string kSetupOpen = "%%BeginSetup\n";
const std::string kSetupBody = "<< /PageSize [595 842] >> setpagedevice\n";
const std::string kSetupClose = "%%EndSetup\n";
const std::string kPages =
    "%%Page: 1 1\n"
    "1 inch 1 inch moveto (Hello) show\n"
    "showpage\n"
    "%%Trailer\n"
    "%%EOF\n";
const std::string kJob = kHead + kSetupOpen + kSetupBody + kSetupClose + kPages;

// The marker keeps its CR LF LF end whatever line ends the job has: the row cr_line_ends expects
// it unchanged between lines that end in a lone CR. It follows each %%BeginSetup line that comes
// before the section, so two_begin_setup expects it twice.
const std::string kMarker = "%ContainKivJTData\r\n\n";

// The job options of an external-parameters document: key name, block count
// and the given blocks (index, hexadecimal digits).
std::string ExtOptions(const std::string &count, const std::vector<std::pair<int, std::string>> &blocks) {
  // The count is text, not a number, so that rows can pass "many", "-2" or a value beyond int. It
  // is also independent of how many blocks follow.
  std::string options = kKey + "=" + kName + " " + kName + "BlockCount..n.=" + count;
  // Each block carries its own index, which lets a row leave gaps: count 3 with blocks 0 and 2
  // gives a document whose block 1 is missing and is taken as empty.
  for (const auto &block : blocks)
    options += " " + kName + "_" + std::to_string(block.first) + "..D.=" + block.second;
  return options;
}

// The embedded data section for a header count and the decoded bytes.
std::string Section(const std::string &count, const std::string &bytes) {
  // The count is given apart from the bytes because the two can differ. Each block adds half its
  // digits, rounded down, while a last digit on its own still makes a byte: "3C00" and "3E0" give
  // 2 + 1 = 3 in the header but four bytes of data. The two bytes FF FE in front are not counted
  // either.
  return "currentfile 0 (%EndKivJTData) /SubFileDecode filter flushfile\r\n\n"
         "%BeginKivJTData: " + count + " \r\n"
         "\xFF\xFE"s + bytes + "\r\n%EndKivJTData\r\n";
}

// The bytes of hexadecimal digit pairs.
std::string Decoded(const std::string &hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// kJob with the marker after %%BeginSetup and the section before %%EndSetup.
std::string Embedded(const std::string &section) {
  return kHead + kSetupOpen + kMarker + kSetupBody + section + kSetupClose + kPages;
}

const std::string kTwoBlocks = ExtOptions("2", {{0, "3C00"}, {1, "3E00"}});

// What the filter says when the options' document is not embedded.
const std::string kNotEmbedded = "WARNING: The job parameters were not embedded: ";

// A block of the pane's full size, 16000 bytes as hexadecimal digits.
const std::string kFullBlock = [] {
  std::string hex;
  for (int i = 0; i < 16000; i++)
    hex += i % 2 ? "3E" : "3C";
  return hex;
}();
const std::string kTwoBlocksSection = Section("4", "<\0>\0"s);

// 100 bytes of binary data that look like DSC lines.
std::string Binary100() {
  // The pieces are 11 + 40 + 28 = 79 bytes long, so 21 letters B fill it up to 100. Together they
  // must stay at or below 100, as the subtraction on the next line is unsigned and would wrap to a
  // huge length. The data ends without a line end, so a %%EndSetup placed right after it is found
  // only if the filter starts a new line at the end of the counted bytes.
  std::string data = "%%EndSetup\n"s + std::string(40, '\0') + "\r\n%%EndSetup\r%%BeginSetup\n\xFF\x1B"s;
  data += std::string(100 - data.size(), 'B');
  return data;
}

std::vector<std::string> FilterArgs(const std::string &options) {
  // Program, job id, user, title, copies and options, six entries in all. Without a seventh the
  // filter reads standard input; tests that want a named file append it to this list.
  return {PARAMSPLICE_PATH, "17", "alice", "Quarterly report", "1", options};
}

ProcessResult RunArgs(const std::vector<std::string> &argv, const RunOptions &options) {
  ProcessResult result;
  // A function that returns a value cannot use the ASSERT macros, so a failed start is recorded
  // here and the caller goes on to compare the result as it stands.
  EXPECT_EQ(0, RunProcess(argv, options, &result)) << "cannot start " << argv[0];
  return result;
}

ProcessResult RunFilter(const std::string &options, const std::string &input) {
  RunOptions run;
  run.input = input;
  return RunArgs(FilterArgs(options), run);
}

// One job and all that is expected of it. Output is compared whole, while standard error is only
// searched for fragments; the tests that follow the table pin down its full text.
struct Case {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits and underscores.
  const char *name;
  std::string options;
  std::string input;
  std::string expectedOut;
  int expectedStatus;
  std::vector<std::string> errContains;
  // Has a default so that a row can leave it out. It serves to show that a message is absent, for
  // instance that a job without parameters gets no warning about them.
  std::vector<std::string> errLacks = {};
};

std::vector<Case> Cases() {
  const std::string pjl = "\x1B%-12345X@PJL JOB NAME=\"report\"\r\n@PJL SET RESOLUTION=600\r\n"
                          "@PJL ENTER LANGUAGE = POSTSCRIPT\r\n";
  const std::string x8190(8190, 'x');
  const std::string x8191(8191, 'x');
  // 131015 bytes of short lines: the filter reads its input 128 KiB at a time,
  // so what follows straddles the first read's end at 131072.
  std::string filler = "%!PS-Adobe-3.0\n";
  for (int i = 0; i < 1310; i++)
    filler += std::string(99, 'x') + "\n";
  return {
      // Jobs without (usable) external parameters pass through.
      {"no_key_option", "", kJob, kJob, 0, {"!!! no parameter found"}},
      {"other_options_only", "media=A4 sides=two-sided-long-edge", kJob, kJob, 0, {"!!! no parameter found"}},
      // A count that does not announce blocks: a warning, the job as it is.
      {"count_option_missing", kKey + "=" + kName + " " + kName + "_0..D.=3C00", kJob, kJob, 0,
       {kName + "BlockCount..n.\n" + kNotEmbedded + "the job options have no block count (no option \"" + kName +
        "BlockCount..n.\")\n"},
       {"ERROR:"}},
      {"count_not_a_number", ExtOptions("many", {{0, "3C00"}}), kJob, kJob, 0,
       {"!!! ParamSplice. parameter was found:\n" + kNotEmbedded + "the block count \"many\" is not a positive number\n"},
       {"ERROR:"}},
      {"count_abc", ExtOptions("abc", {{0, "3C00"}}), kJob, kJob, 0,
       {kNotEmbedded + "the block count \"abc\" is not a positive number\n"}},
      {"count_zero", ExtOptions("0", {{0, "3C00"}}), kJob, kJob, 0,
       {kNotEmbedded + "the block count \"0\" is not a positive number\n"}},
      {"count_zero_without_blocks", ExtOptions("0", {}), kJob, kJob, 0,
       {kNotEmbedded + "the block count \"0\" is not a positive number\n"}},
      {"count_minus_one", ExtOptions("-1", {{0, "3C00"}}), kJob, kJob, 0,
       {kNotEmbedded + "the block count \"-1\" is not a positive number\n"}},
      {"count_negative", ExtOptions("-2", {{0, "3C00"}}), kJob, kJob, 0,
       {kNotEmbedded + "the block count \"-2\" is not a positive number\n"}},
      {"count_text_cannot_forge_a_line", ExtOptions("'x\nERROR: forged\r'", {{0, "3C00"}}), kJob, kJob, 0,
       {kNotEmbedded + "the block count \"x?ERROR: forged?\" is not a positive number\n"}, {"\nERROR:"}},
      {"count_too_large", ExtOptions("100000", {{0, "3C00"}}), kJob, kJob, 0,
       {"WARNING: External parameters block count 100000 is too large, printing without them\n"}, {"ERROR:"}},
      {"count_beyond_int", ExtOptions("4294967297", {{0, "3C00"}, {1, "3E00"}}), kJob, kJob, 0,
       {"WARNING: External parameters block count 4294967297 is too large, printing without them\n"}, {"ERROR:"}},
      {"count_below_int", ExtOptions("-4294967294", {{0, "3C00"}, {1, "3E00"}}), kJob, kJob, 0,
       {kNotEmbedded + "the block count \"-4294967294\" is not a positive number\n"}},
      {"count_with_blanks_and_sign", ExtOptions("\" +2x\"", {{0, "3C00"}, {1, "3E00"}}), kJob,
       Embedded(kTwoBlocksSection), 0, {}},
      {"name_too_long", kKey + "=" + std::string(1010, 'N') + " " + std::string(1010, 'N') + "BlockCount..n.=1", kJob,
       kJob, 0, {"WARNING: External parameters name is too long (1010 characters), printing without them\n"}, {"ERROR:"}},
      {"longest_name_that_fits",
       kKey + "=" + std::string(1009, 'N') + " " + std::string(1009, 'N') + "BlockCount..n.=1 " + std::string(1009, 'N') +
           "_0..D.=3C00",
       kJob, Embedded(Section("2", "<\0"s)), 0, {}},

      // The embedded section and its decoding.
      {"two_blocks", kTwoBlocks, kJob, Embedded(kTwoBlocksSection), 0, {}, {"WARNING:"}},
      {"lower_case_digits", ExtOptions("2", {{0, "3c00"}, {1, "3e00"}}), kJob, Embedded(kTwoBlocksSection), 0, {}},
      {"odd_block_last_digit_alone", ExtOptions("2", {{0, "3C00"}, {1, "3E0"}}), kJob,
       Embedded(Section("3", "<\0>\0"s)), 0, {}},
      {"single_digit_block", ExtOptions("1", {{0, "A"}}), kJob, Embedded(Section("0", "\x0A"s)), 0, {}},

      // Blocks that do not make up the document their count announces: a
      // warning, and the job as it is rather than with part of a document.
      {"missing_block_not_embedded", ExtOptions("3", {{0, "3C00"}, {2, "3E00"}}), kJob, kJob, 0,
       {kName + "_2..D.\n" + kNotEmbedded + "block 1 of the 3 counted is missing (no option \"" + kName + "_1..D.\")\n"},
       {"ERROR:"}},
      {"all_blocks_missing", ExtOptions("2", {}), kJob, kJob, 0,
       {kNotEmbedded + "block 0 of the 2 counted is missing (no option \"" + kName + "_0..D.\")\n"}},
      {"count_larger_than_blocks", ExtOptions("3", {{0, kFullBlock}, {1, kFullBlock}}), kJob, kJob, 0,
       {kNotEmbedded + "block 2 of the 3 counted is missing (no option \"" + kName + "_2..D.\")\n"}},
      {"count_smaller_than_blocks", ExtOptions("2", {{0, kFullBlock}, {1, kFullBlock}, {2, "3C00"}}), kJob, kJob, 0,
       {kNotEmbedded + "the block count 2 is smaller than the blocks present: block 2 follows the full block 1 (option \"" +
        kName + "_2..D.\")\n"},
       {"ERROR:"}},
      {"count_one_for_two_full_blocks", ExtOptions("1", {{0, kFullBlock}, {1, kFullBlock}}), kJob, kJob, 0,
       {kNotEmbedded + "the block count 1 is smaller than the blocks present: block 1 follows the full block 0"}},
      {"full_blocks_as_counted", ExtOptions("3", {{0, kFullBlock}, {1, kFullBlock}, {2, "3C00"}}), kJob,
       Embedded(Section("32002", Decoded(kFullBlock) + Decoded(kFullBlock) + "<\0"s)), 0, {}, {"WARNING:"}},
      // Blocks after a last block that is not full are what an earlier,
      // longer document left in the ticket: the count bounds the document.
      {"block_beyond_count_ignored", ExtOptions("1", {{0, "3C00"}, {1, "3E00"}}), kJob, Embedded(Section("2", "<\0"s)),
       0, {}, {"WARNING:"}},
      {"stale_blocks_after_short_last_block", ExtOptions("2", {{0, kFullBlock}, {1, "3C00"}, {2, kFullBlock}, {3, "3E"}}),
       kJob, Embedded(Section("16002", Decoded(kFullBlock) + "<\0"s)), 0, {}, {"WARNING:"}},
      {"non_hex_positions_give_zero", ExtOptions("1", {{0, "'zz41 04G'"}}), kJob, Embedded(Section("4", "\0A\0\x04"s)), 0,
       {}},
      {"full_byte_range", ExtOptions("1", {{0, "00FF7f80"}}), kJob, Embedded(Section("4", "\x00\xFF\x7F\x80"s)), 0, {}},

      // PJL headers are removed from every job.
      {"pjl_header_removed", "", pjl + kJob, kJob, 0, {"DEBUG: Skipping PJL header...\n"}},
      {"pjl_header_with_params", kTwoBlocks, pjl + kJob, Embedded(kTwoBlocksSection), 0, {}},
      {"two_pjl_headers", "", pjl + pjl + kJob, kJob, 0, {}},
      {"pjl_at_sign_header", "", "@PJL SET COPIES=1\n@PJL ENTER LANGUAGE=POSTSCRIPT\n" + kJob, kJob, 0, {}},
      {"pjl_enter_on_first_line", "", "\x1B%-12345X@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kJob, kJob, 0, {}},
      {"pjl_ends_inside_header", kTwoBlocks, "\x1B%-12345X@PJL JOB\n@PJL SET COPIES=2\n", "", 0,
       {"WARNING: The job parameters were not embedded: the job ends inside its PJL header\n"}},
      {"pjl_ends_after_header", kTwoBlocks, pjl, "", 0, {}},
      {"pjl_then_text", "", pjl + "plain text\n%%EndSetup\n", "plain text\n%%EndSetup\n", 0, {}},

      // Only PostScript with DSC comments that is not EPS gets a section.
      {"epsf_copied_unchanged", kTwoBlocks, "%!PS-Adobe-3.0 EPSF-3.0\n" + kSetupOpen + kSetupClose + kPages,
       "%!PS-Adobe-3.0 EPSF-3.0\n" + kSetupOpen + kSetupClose + kPages, 0,
       {"WARNING: The job parameters were not embedded: the job is Encapsulated PostScript (EPSF)\n"}},
      {"plain_text_copied_unchanged", kTwoBlocks, "Hello\n" + kSetupOpen + kSetupClose,
       "Hello\n" + kSetupOpen + kSetupClose, 0,
       {"WARNING: The job parameters were not embedded: the job is not PostScript with DSC comments (its first "
        "line does not begin with \"%!PS-Adobe-\")\n"}},
      {"plain_text_without_params", "", "Hello\n", "Hello\n", 0, {}, {"WARNING:"}},
      {"postscript_without_dsc", kTwoBlocks, "%!\n" + kSetupOpen + kSetupClose, "%!\n" + kSetupOpen + kSetupClose, 0,
       {}},
      {"first_line_only", kTwoBlocks, "%!PS-Adobe-3.0", "%!PS-Adobe-3.0", 0, {}},

      // Setup comments.
      {"two_begin_setup", kTwoBlocks, kHead + kSetupOpen + "a\n" + kSetupOpen + "b\n" + kSetupClose + kPages,
       kHead + kSetupOpen + kMarker + "a\n" + kSetupOpen + kMarker + "b\n" + kTwoBlocksSection + kSetupClose + kPages,
       0, {}},
      {"no_end_setup", kTwoBlocks, kHead + kSetupOpen + kSetupBody + kPages,
       kHead + kSetupOpen + kMarker + kSetupBody + kPages, 0,
       {"\nWARNING: The job parameters were not embedded: the job has no %%EndSetup comment\n"}},
      {"no_end_setup_without_params", "", kHead + kSetupOpen + kSetupBody + kPages,
       kHead + kSetupOpen + kSetupBody + kPages, 0, {}, {"WARNING:"}},
      {"only_first_end_setup", kTwoBlocks, kJob + kSetupOpen + kSetupClose + kSetupClose,
       Embedded(kTwoBlocksSection) + kSetupOpen + kSetupClose + kSetupClose, 0, {}},
      {"end_setup_without_begin_setup", kTwoBlocks, kHead + kSetupClose + kPages,
       kHead + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      {"end_setup_with_trailing_text", kTwoBlocks, kHead + "%%EndSetup: done\r\n" + kPages,
       kHead + kTwoBlocksSection + "%%EndSetup: done\r\n" + kPages, 0, {}},

      // Byte-counted sections are copied blind.
      {"end_setup_inside_begin_binary", kTwoBlocks, kHead + "%%BeginBinary: 100\n" + Binary100() + kSetupClose + kPages,
       kHead + "%%BeginBinary: 100\n" + Binary100() + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      {"end_setup_inside_begin_data_binary", kTwoBlocks,
       kHead + "%%BeginData: 100 Binary Bytes\n" + Binary100() + "%%EndData\n" + kSetupClose + kPages,
       kHead + "%%BeginData: 100 Binary Bytes\n" + Binary100() + "%%EndData\n" + kTwoBlocksSection + kSetupClose +
           kPages,
       0, {}},
      {"begin_data_hex_read_by_lines", kTwoBlocks, kHead + "%%BeginData: 100 Hex Bytes\n" + kSetupClose + kPages,
       kHead + "%%BeginData: 100 Hex Bytes\n" + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      {"begin_data_ascii_read_by_lines", kTwoBlocks, kHead + "%%BeginData: 100 ASCII Lines\n" + kSetupClose + kPages,
       kHead + "%%BeginData: 100 ASCII Lines\n" + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      {"begin_binary_negative_count", kTwoBlocks, kHead + "%%BeginBinary: -5\n" + kSetupClose + kPages,
       kHead + "%%BeginBinary: -5\n" + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      {"begin_binary_without_number", kTwoBlocks, kHead + "%%BeginBinary: many\n" + kSetupClose + kPages,
       kHead + "%%BeginBinary: many\n" + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      // The count is read from the comment's own line, never from the next.
      {"begin_binary_count_on_next_line", kTwoBlocks, kHead + "%%BeginBinary:\n5\n" + kSetupClose + kPages,
       kHead + "%%BeginBinary:\n5\n" + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      {"begin_binary_at_end_of_job", "", kHead + "%%BeginBinary: 5\n12345", kHead + "%%BeginBinary: 5\n12345", 0, {}},
      {"end_inside_begin_binary", kTwoBlocks, kHead + "%%BeginBinary: 100\nabc", kHead + "%%BeginBinary: 100\nabc", 1,
       {"\nERROR: Early end-of-file while reading binary data: 97 of its 100 bytes are missing\n"}, {strerror(0)}},
      {"end_inside_begin_data", "", kHead + "%%BeginData: 70000 Binary Bytes\n" + std::string(65536, 'b'),
       kHead + "%%BeginData: 70000 Binary Bytes\n" + std::string(65536, 'b'), 1,
       {"\nERROR: Early end-of-file while reading binary data: 4464 of its 70000 bytes are missing\n"}, {strerror(0)}},

      // Line ends are kept as they are.
      {"cr_line_ends", kTwoBlocks,
       "%!PS-Adobe-3.0\r%%BeginSetup\rsetup\r%%EndSetup\r%%Page: 1 1\rshowpage\r",
       "%!PS-Adobe-3.0\r%%BeginSetup\r" + kMarker + "setup\r" + kTwoBlocksSection + "%%EndSetup\r%%Page: 1 1\rshowpage\r",
       0, {}},
      {"crlf_line_ends", kTwoBlocks, "%!PS-Adobe-3.0\r\n%%BeginSetup\r\nsetup\r\n%%EndSetup\r\nshowpage\r\n",
       "%!PS-Adobe-3.0\r\n%%BeginSetup\r\n" + kMarker + "setup\r\n" + kTwoBlocksSection + "%%EndSetup\r\nshowpage\r\n",
       0, {}},
      {"mixed_line_ends", kTwoBlocks, "%!PS-Adobe-3.0\r\n%%BeginSetup\rsetup\n\r\r\n%%EndSetup\n",
       "%!PS-Adobe-3.0\r\n%%BeginSetup\r" + kMarker + "setup\n\r\r\n" + kTwoBlocksSection + "%%EndSetup\n", 0, {}},
      {"no_final_line_end", kTwoBlocks, kHead + kSetupClose + "showpage", kHead + kTwoBlocksSection + kSetupClose + "showpage",
       0, {}},

      // Lines longer than the buffer continue as the next line.
      {"long_line_continues_as_next_line", kTwoBlocks, kHead + x8191 + "%%EndSetup\n" + kPages,
       kHead + x8191 + kTwoBlocksSection + "%%EndSetup\n" + kPages, 0, {}},
      {"end_setup_after_two_splits", kTwoBlocks, kHead + x8191 + x8191 + "%%EndSetup\n" + kPages,
       kHead + x8191 + x8191 + kTwoBlocksSection + "%%EndSetup\n" + kPages, 0, {}},
      {"end_setup_one_past_split", kTwoBlocks, kHead + x8191 + "x%%EndSetup\n" + kPages,
       kHead + x8191 + "x%%EndSetup\n" + kPages, 0, {}},
      {"percent_lines_between", kTwoBlocks, kHead + "% comment\n%\n50% 5 %%EndSetup\n%%EndSetup\n" + kPages,
       kHead + "% comment\n%\n50% 5 %%EndSetup\n" + kTwoBlocksSection + "%%EndSetup\n" + kPages, 0, {}},
      {"long_line_split_inside_comment", kTwoBlocks, kHead + x8190 + "%%EndSetup\n" + kPages,
       kHead + x8190 + "%%EndSetup\n" + kPages, 0, {}},
      {"crlf_split_at_buffer_end", kTwoBlocks, kHead + x8190 + "\r\n%%EndSetup\n" + kPages,
       kHead + x8190 + "\r\n" + kTwoBlocksSection + "%%EndSetup\n" + kPages, 0, {}},
      {"cr_at_buffer_end", kTwoBlocks, kHead + x8190 + "\r%%EndSetup\n" + kPages,
       kHead + x8190 + "\r" + kTwoBlocksSection + "%%EndSetup\n" + kPages, 0, {}},
      {"crlf_after_full_buffer", kTwoBlocks, kHead + x8191 + "\r\n%%EndSetup\n" + kPages,
       kHead + x8191 + "\r\n" + kTwoBlocksSection + "%%EndSetup\n" + kPages, 0, {}},

      // Lines that straddle the filter's reads are still one line.
      {"line_across_read_chunk", kTwoBlocks, filler + std::string(57, 'y') + "%%EndSetup\n" + kSetupClose + kPages,
       filler + std::string(57, 'y') + "%%EndSetup\n" + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      {"crlf_across_read_chunk", kTwoBlocks, filler + std::string(56, 'y') + "\r\n" + kSetupClose + kPages,
       filler + std::string(56, 'y') + "\r\n" + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      {"end_setup_across_read_chunk", kTwoBlocks, filler + std::string(56, 'y') + "\n" + kSetupClose + kPages,
       filler + std::string(56, 'y') + "\n" + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      {"end_setup_after_split_in_next_chunk", kTwoBlocks, filler + x8191 + kSetupClose + kPages,
       filler + x8191 + kTwoBlocksSection + kSetupClose + kPages, 0, {}},
      {"end_setup_one_past_split_in_next_chunk", kTwoBlocks, filler + x8191 + "x" + kSetupClose + kPages,
       filler + x8191 + "x" + kSetupClose + kPages, 0, {"WARNING: The job parameters were not embedded"}},
      {"cr_across_read_chunk", kTwoBlocks, filler + std::string(56, 'y') + "\r" + kSetupClose + kPages,
       filler + std::string(56, 'y') + "\r" + kTwoBlocksSection + kSetupClose + kPages, 0, {}},

      // NUL bytes are ordinary bytes of a line.
      {"nul_bytes_in_lines", kTwoBlocks,
       "%!PS-Adobe-3.0\0tail\n"s + "%%Title: a\0b\n"s + kSetupOpen + "(a\0b) pop\n"s + kSetupClose + "\0\0\n"s + kPages,
       "%!PS-Adobe-3.0\0tail\n"s + "%%Title: a\0b\n"s + kSetupOpen + kMarker + "(a\0b) pop\n"s + kTwoBlocksSection +
           kSetupClose + "\0\0\n"s + kPages,
       0, {"DEBUG: 0 %%Title: a"}},
      {"nul_bytes_without_params", "", "%!PS-Adobe-3.0\n\0\0\0\n%%EndSetup\0x\n"s, "%!PS-Adobe-3.0\n\0\0\0\n%%EndSetup\0x\n"s,
       0, {}},

      // Failures.
      {"empty_input", kTwoBlocks, "", "", 1, {kName + "_1..D.\nERROR: Empty print file!\n"}},
      {"empty_input_without_params", "", "", "", 1, {"!!! no parameter found\nERROR: Empty print file!\n"}},
  };
}

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ParamspliceCase : public ::testing::TestWithParam<Case> {};

// The checks are EXPECT, not ASSERT, so that one run of a failing row shows the status, the output
// and the messages together.
TEST_P(ParamspliceCase, Output) {
  const Case &c = GetParam();
  ProcessResult result = RunFilter(c.options, c.input);
  EXPECT_EQ(c.expectedStatus, result.exitStatus) << Describe(result);
  EXPECT_EQ(0, result.termSignal) << Describe(result);
  EXPECT_EQ(c.expectedOut, result.out);
  // Position 0, not merely present: the trace line must come before any other message, in jobs
  // that fail as well as in those that pass.
  EXPECT_EQ(0u, result.err.find("!!! ParamSplice. Start\n")) << result.err;
  for (const std::string &text : c.errContains)
    EXPECT_NE(std::string::npos, result.err.find(text)) << "missing \"" << text << "\" in:\n" << result.err;
  for (const std::string &text : c.errLacks)
    EXPECT_EQ(std::string::npos, result.err.find(text)) << "unexpected \"" << text << "\" in:\n" << result.err;
}

// The lambda replaces the running number with the row's name, which gives tests such as
// Jobs/ParamspliceCase.Output/two_blocks. A single row can then be picked with a test filter and
// keeps its name when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Jobs, ParamspliceCase, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Every message in its order: trace lines, echoed option names, every DSC line.
TEST(Paramsplice, StandardErrorTrace) {
  ProcessResult result = RunFilter(kTwoBlocks, kJob);
  ASSERT_EQ(0, result.exitStatus) << Describe(result);
  // The echoed option names end without a line feed, which is why one comes before the first DEBUG
  // line. The list stops at %%EndSetup: once the section is written, the later comments of kJob
  // (%%Page, %%Trailer, %%EOF) are copied but no longer echoed.
  EXPECT_EQ("!!! ParamSplice. Start\n" + kName + "BlockCount..n." + "!!! ParamSplice. parameter was found:\n" + kName +
                "_0..D." + kName + "_1..D." +
                "\nDEBUG: 0 %%Title: sample\n"
                "DEBUG: 0 %%EndComments\n"
                "DEBUG: 0 %%BeginProlog\n"
                "DEBUG: 0 %%EndProlog\n"
                "DEBUG: 0 %%BeginSetup\n"
                "DEBUG: 0 %%EndSetup\n"
                "!!! Before start to insert KIV JT params"
                "!!! After start to insert KIV JT params",
            result.err);
}

TEST(Paramsplice, DscLinesEchoedWithoutParams) {
  ProcessResult result = RunFilter("", kJob);
  ASSERT_EQ(0, result.exitStatus) << Describe(result);
  // With no section to place, the scan goes on to the end of the job, so here the three comments
  // after %%EndSetup are echoed too. The first line is not, as it begins with "%!" and not with
  // "%%".
  EXPECT_EQ("!!! ParamSplice. Start\n!!! no parameter found\n"
            "DEBUG: 0 %%Title: sample\n"
            "DEBUG: 0 %%EndComments\n"
            "DEBUG: 0 %%BeginProlog\n"
            "DEBUG: 0 %%EndProlog\n"
            "DEBUG: 0 %%BeginSetup\n"
            "DEBUG: 0 %%EndSetup\n"
            "DEBUG: 0 %%Page: 1 1\n"
            "DEBUG: 0 %%Trailer\n"
            "DEBUG: 0 %%EOF\n",
            result.err);
}

// Every ERROR:, WARNING: and DEBUG: message starts a line of its own, after
// trace text without a line end and after DSC lines that end in CR or in
// nothing; the trace texts themselves are unchanged.
TEST(Paramsplice, MessagesStartLines) {
  const std::string x8191(8191, 'x');
  ProcessResult result = RunFilter(
      kTwoBlocks, "%!PS-Adobe-3.0\r%%Title: cr\r%%Creator: " + x8191.substr(11) + "\n%%BeginBinary: 9\rabc");
  EXPECT_EQ(1, result.exitStatus) << Describe(result);
  EXPECT_EQ("!!! ParamSplice. Start\n" + kName + "BlockCount..n." + "!!! ParamSplice. parameter was found:\n" + kName +
                "_0..D." + kName + "_1..D." +
                "\nDEBUG: 0 %%Title: cr\r"
                "\nDEBUG: 0 %%Creator: " + x8191.substr(11) +
                "\nDEBUG: 0 %%BeginBinary: 9\r"
                "\nERROR: Early end-of-file while reading binary data: 6 of its 9 bytes are missing\n",
            result.err);
}

TEST(Paramsplice, WrongArgumentCounts) {
  // Lists of one, five and eight entries, the program included; the last two are one below and one
  // above the accepted six and seven.
  const std::vector<std::vector<std::string>> argvs = {
      {PARAMSPLICE_PATH},
      {PARAMSPLICE_PATH, "17", "alice", "title", "1"},
      {PARAMSPLICE_PATH, "17", "alice", "title", "1", "", "/dev/null", "extra"},
  };
  for (const auto &argv : argvs) {
    RunOptions run;
    // A complete job is offered so that the empty output checked below means the filter refused
    // it, not that it had nothing to copy.
    run.input = kJob;
    ProcessResult result = RunArgs(argv, run);
    EXPECT_EQ(1, result.exitStatus) << argv.size() << " arguments: " << Describe(result);
    // Compared whole, so the usage text also has to come in place of the start trace.
    EXPECT_EQ("ERROR: paramsplice job-id user title copies options [file]\n", result.err);
    EXPECT_EQ("", result.out);
  }
}

TEST(Paramsplice, ReadsNamedFile) {
  chroma_test::ScratchDir dir("paramsplice");
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(0, chroma_test::WriteFile(dir.file("job.ps"), kJob));
  std::vector<std::string> argv = FilterArgs(kTwoBlocks);
  argv.push_back(dir.file("job.ps"));
  RunOptions run;
  // A different job waits on standard input. If the filter read it despite the file argument, the
  // comparison of the output would fail.
  run.input = "%!PS-Adobe-3.0\nnot this one\n";
  ProcessResult result = RunArgs(argv, run);
  EXPECT_EQ(0, result.exitStatus) << Describe(result);
  EXPECT_EQ(Embedded(kTwoBlocksSection), result.out);
}

// Every exit path releases what the run made: an empty print file after the
// blocks were copied ends the job with nothing left behind (the sanitizer
// build reports anything that is).
TEST(Paramsplice, EmptyPrintFileReleasesEverything) {
  // Three states at the moment the job turns out empty: one block read, two blocks read, and no
  // parameters at all.
  const std::vector<std::string> optionTexts = {kKey + "=P PBlockCount..n.=1 P_0..D.=41", kTwoBlocks, ""};
  for (const std::string &options : optionTexts) {
    std::vector<std::string> argv = FilterArgs(options);
    argv.push_back("/dev/null");
    ProcessResult result = RunArgs(argv, RunOptions());
    EXPECT_EQ(1, result.exitStatus) << Describe(result);
    EXPECT_NE(std::string::npos, result.err.find("ERROR: Empty print file!\n")) << result.err;
    // Sanitizer reports carry this word in their text. The job is expected to fail anyway, so a
    // nonzero status would not reveal a leak; in a build without sanitizers this check passes
    // trivially.
    EXPECT_EQ(std::string::npos, result.err.find("Sanitizer")) << result.err;
    EXPECT_EQ("", result.out);
  }
}

TEST(Paramsplice, MissingFile) {
  std::vector<std::string> argv = FilterArgs(kTwoBlocks);
  argv.push_back("/nonexistent/job.ps");
  ProcessResult result = RunArgs(argv, RunOptions());
  EXPECT_EQ(1, result.exitStatus) << Describe(result);
  // The whole of standard error: the file is opened before the start trace is written, so that
  // line is absent here, unlike in the runs that get as far as reading.
  EXPECT_EQ("ERROR: unable to open print file \"/nonexistent/job.ps\" - No such file or directory\n", result.err);
  EXPECT_EQ("", result.out);
}

// A file that opens but cannot be read fails the job instead of printing nothing.
TEST(Paramsplice, UnreadableInput) {
  chroma_test::ScratchDir dir("paramsplice");
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> argv = FilterArgs("");
  // A directory can be opened for reading, but reading from it fails with EISDIR. That separates a
  // read error from an empty file, which has a message of its own.
  argv.push_back(dir.path());
  ProcessResult result = RunArgs(argv, RunOptions());
  EXPECT_EQ(1, result.exitStatus) << Describe(result);
  EXPECT_NE(std::string::npos, result.err.find("ERROR: Unable to read print data: Is a directory\n")) << result.err;
  EXPECT_EQ("", result.out);
}

// A job that cannot be written whole fails with a message.
TEST(Paramsplice, OutputDeviceFull) {
  RunOptions run;
  run.input = kJob;
  // Each write to this device fails with ENOSPC. The job is only a few hundred bytes, so a program
  // that buffers its output may meet the error only at its last flush, and the exit status must
  // take that into account.
  run.stdoutPath = "/dev/full";
  ProcessResult result = RunArgs(FilterArgs(kTwoBlocks), run);
  EXPECT_EQ(1, result.exitStatus) << Describe(result);
  EXPECT_NE(std::string::npos, result.err.find("ERROR: Unable to write print data: No space left on device\n"))
      << result.err;
}

TEST(Paramsplice, OutputReaderGone) {
  RunOptions run;
  // Four MiB is far more than a pipe usually holds, so the filter cannot finish by leaving the
  // whole job in the pipe's buffer.
  run.input = kJob + std::string(4 << 20, 'p');
  run.closeStdout = true;
  ProcessResult result = RunArgs(FilterArgs(""), run);
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. The filter
  // has to get the EPIPE error instead, or it could not print its message and exit with 1.
  EXPECT_EQ(0, result.termSignal) << Describe(result);
  EXPECT_EQ(1, result.exitStatus) << Describe(result);
  EXPECT_NE(std::string::npos, result.err.find("ERROR: Unable to write print data: Broken pipe\n")) << result.err;
}

// Deterministic bytes of every value, line ends and DSC look-alikes included.
std::string PseudoRandomBytes(size_t size, unsigned seed) {
  std::string data;
  data.reserve(size);
  unsigned state = seed;
  while (data.size() < size) {
    // A linear congruential step; unsigned overflow simply wraps, so the same seed gives the same
    // bytes in each run. The values are taken from the upper bits because the low bits of such a
    // sequence repeat after short periods.
    state = state * 1103515245u + 12345u;
    // True about once in a thousand steps, so three MiB hold some three thousand false %%EndSetup
    // lines.
    if ((state >> 16) % 997 == 0)
      data += "\r\n%%EndSetup\r\n";
    data.push_back(static_cast<char>(state >> 24));
  }
  // The last turn may add the 14 bytes of the look-alike and one more, past the wanted size;
  // callers rely on the exact length.
  data.resize(size);
  return data;
}

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  // Unsigned, because a byte of 128 or more in a signed char would shift to a negative index. For
  // example 3C gives 3 and 12, the digits "3C".
  for (unsigned char b : bytes) {
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

// Megabytes of binary data and of job after the section pass through intact,
// and a document of several full blocks is joined in order.
TEST(Paramsplice, LargeJobAndDocument) {
  // The false %%EndSetup lines in here must be passed over as counted bytes. Those in the tail
  // come after the real comment and must not bring a second section.
  const std::string binary = PseudoRandomBytes(3 << 20, 7);
  const std::string tail = PseudoRandomBytes(1 << 20, 11);
  const std::string document = PseudoRandomBytes(40000, 13);
  // Blocks of 16000, 16000 and 8000 bytes become 32000, 32000 and 16000 digits, and half their sum
  // is the 40000 in the section's header. The digits travel in one program argument, which Linux
  // limits to 128 KiB with 4 KiB pages, so the document cannot grow much beyond 60000 bytes.
  const std::vector<std::pair<int, std::string>> blocks = {
      {0, Hex(document.substr(0, 16000))}, {1, Hex(document.substr(16000, 16000))}, {2, Hex(document.substr(32000))}};
  const std::string options = ExtOptions("3", blocks);
  const std::string head = kHead + "%%BeginBinary: " + std::to_string(binary.size()) + "\n" + binary;

  ProcessResult result = RunFilter(options, head + kSetupClose + tail);
  EXPECT_EQ(0, result.exitStatus) << Describe(result);
  // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of binary
  // text. No marker is expected, as this job has no %%BeginSetup.
  EXPECT_TRUE(result.out == head + Section("40000", document) + kSetupClose + tail)
      << "output of " << result.out.size() << " bytes differs";
}

}  // namespace
