// The stand-in job-parameters application as the pane meets it, under a
// private Xvfb with openbox: the marker and the published port, both
// loopback addresses, the window a person answers with the keyboard, the
// bring-to-front documents, malformed requests, and a second instance.
#include "JobParamsBundle.h"
#include "LinkRecords.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/ScratchDir.h"
#include "support/Desktop.h"

namespace {

using namespace jobparams_test;

// ---------------------------------------------------------------- the link, as the pane speaks it

using linktest::Record;

// One response record's text (ASCII), or "<closed>"; a generous guard ends
// a wait for bytes that never come.
std::string ReadResponse(int fd) {
  std::string text;
  return linktest::ReadRecord(fd, &text, 60000) ? text : "<closed>";
}

int Connect(int family, int port) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int rc;
  if (family == AF_INET6) {
    sockaddr_in6 a = {};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  } else {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    rc = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  }
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void Send(int fd, const std::string &bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

const char kGUID[] = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// The dialog's settings as the pane sends them: 2 copies, landscape, US Letter.
const char kDialogSettings[] =
    "\t\t\t<PARAM NAME=\"dmCopies\" IT=\"I32\">2</PARAM>\n"
    "\t\t\t<PARAM NAME=\"dmOrientation\" IT=\"I32\">2</PARAM>\n"
    "\t\t\t<PARAM NAME=\"MacPaperSize\" IT=\"STR\">na-letter</PARAM>\n"
    "\t\t\t<PARAM NAME=\"dmPaperWidth\" IT=\"I32\">2159</PARAM>\n"
    "\t\t\t<PARAM NAME=\"dmPaperLength\" IT=\"I32\">2794</PARAM>\n"
    "\t\t\t<PARAM NAME=\"PaperSizeID\" IT=\"STR\">1012</PARAM>\n";

std::string Request(const std::string &external, const std::string &settings = kDialogSettings) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-16LE\" ?>\n<DATADOC>\n\t<GROUP NAME=\"HEADERS\">\n\t</GROUP>\n"
                     "\t<GROUP NAME=\"BODY\">\n\t\t<GROUP NAME=\"KivCommonParams\">\n") +
         settings + "\t\t</GROUP>\n\t\t<GROUP NAME=\"KivExternalParams\">\n" + external +
         "\t\t</GROUP>\n\t\t<GROUP NAME=\"Configuration\">\n"
         "\t\t\t<PARAM NAME=\"VirtualPrinterName\" IT=\"STR\">Studio Colour</PARAM>\n"
         "\t\t\t<PARAM NAME=\"Server\" IT=\"STR\">printserver.example.test</PARAM>\n"
         "\t\t\t<PARAM NAME=\"GUID\" IT=\"STR\">" +
         kGUID +
         "</PARAM>\n\t\t\t<PARAM NAME=\"UnitsIsMM\" IT=\"BLN\">TRUE</PARAM>\n\t\t</GROUP>\n"
         "\t\t<PARAM NAME=\"FUNCTION\" IT=\"STR\">START_KIV</PARAM>\n\t</GROUP>\n"
         "\t<GROUP NAME=\"ATTACHMENTS\">\n\t</GROUP>\n</DATADOC>\n";
}

std::string BringToFront(const std::string &guid = kGUID) {
  return "<DATADOC><GROUP NAME=\"BODY\"><PARAM NAME=\"FUNCTION\">FULLKIV.FOREGROUND</PARAM><GROUP NAME="
         "\"AdditionalInfo\"><PARAM NAME=\"GUID\">" +
         guid + "</PARAM></GROUP></GROUP></DATADOC>";
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------- a person at the X server

// The application's window, once it is mapped.
std::string FindWindow(const std::string &title) { return chroma_test::Desktop().waitForWindow(title); }


// ---------------------------------------------------------------- fixture

const chroma_test::DesktopEnvironment *const kDesktop = chroma_test::DesktopEnvironment::Register();

class JobParamsApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    // The user's private folder (marker lock, published port) inside the scratch folder.
    ASSERT_EQ(0, mkdir(scratch_.file("runtime").c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", scratch_.file("runtime").c_str(), 1);
    plugin_ = "ChromaApp" + std::to_string(getpid());
    bundle_ = CopyApplication(scratch_.path() + "/Printers With Blanks/JA", plugin_);
    ASSERT_FALSE(bundle_.empty());
    app_ = std::make_unique<Application>(bundle_);
    ASSERT_TRUE(app_->start());
    ASSERT_TRUE(app_->waitForLog("jobparams: ready")) << app_->log();
    port_ = PublishedPort(bundle_);
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    if (!app_) return;
    app_->stop();
    // The application removes its marker at its normal end.
    sem_t *marker = sem_open(MarkerSemaphore(plugin_).c_str(), 0);
    EXPECT_EQ(SEM_FAILED, marker);
    // Its port for the user goes with it.
    EXPECT_EQ(0, UserPublishedPort(plugin_));
    if (marker != SEM_FAILED) sem_close(marker);
    // What an application that had to be killed left.
    RemoveMarkerOf(plugin_);
  }

  // Sends the request and the bring-to-front document as the pane does.
  int Open(int family = AF_INET, const std::string &settings = kDialogSettings) {
    int fd = Connect(family, port_);
    EXPECT_GE(fd, 0);
    if (fd >= 0) Send(fd, Record(Request(external_, settings)) + Record(BringToFront()));
    return fd;
  }

  chroma_test::ScratchDir scratch_{"jobparams"};
  std::string plugin_, bundle_;
  std::unique_ptr<Application> app_;
  int port_ = 0;
  std::string external_;
};

// Running, the application holds its marker and listens on both loopback
// addresses at the port it published.
TEST_F(JobParamsApp, HoldsItsMarkerAndListensOnBothLoopbackAddresses) {
  sem_t *marker = sem_open(MarkerSemaphore(plugin_).c_str(), 0);
  ASSERT_NE(SEM_FAILED, marker);
  // Published for the user, and in the (writable) bundle as well.
  EXPECT_EQ(port_, UserPublishedPort(plugin_));
  EXPECT_NE(0, sem_trywait(marker)) << "the count is held";
  sem_close(marker);
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "::1");
    int fd = Connect(family, port_);
    ASSERT_GE(fd, 0);
    // A malformed request is answered "FALSE" and logged.
    size_t from = app_->log().size();
    Send(fd, Record("this is no document"));
    std::string response = ReadResponse(fd);
    EXPECT_TRUE(Contains(response, "<PARAM NAME=\"ExitStatus\" IT=\"STR\">FALSE</PARAM>")) << response;
    EXPECT_TRUE(app_->waitForLog("jobparams: malformed request: not XML", 10, from)) << app_->log();
    close(fd);
  }
}

// A person changes the job note (the field the window starts in) and
// presses OK (Alt+O): "TRUE", the dialog's copies, orientation and paper as
// they came (the window shows them as facts, not fields), and the job
// parameters in the "KivExternalParams" group, pre-filled from what the
// request carried, with the new note.
TEST_F(JobParamsApp, OkAnswersTheEditedValues) {
  external_ = "<GROUP NAME=\"ColorServerJob\"><PARAM NAME=\"ColorMode\" IT=\"STR\">Greyscale</PARAM>"
              "<PARAM NAME=\"Trapping\" IT=\"BLN\">TRUE</PARAM>"
              "<PARAM NAME=\"JobNote\" IT=\"STR\">Proof for the client</PARAM></GROUP>\n";
  int fd = Open();
  ASSERT_FALSE(FindWindow("Job Parameters").empty()) << app_->log();
  EXPECT_TRUE(app_->waitForLog("jobparams: brought to front for GUID " + std::string(kGUID)));
  ASSERT_TRUE(AnswerWindow({{"key", "ctrl+a"}, {"type", "5 copies"}, {"key", "Tab", "alt+o"}}, "jobparams-window"));
  std::string response = ReadResponse(fd);
  close(fd);
  EXPECT_TRUE(Contains(response, "<PARAM NAME=\"ExitStatus\" IT=\"STR\">TRUE</PARAM>")) << response;
  EXPECT_TRUE(Contains(response, "<GROUP NAME=\"KivCommonParams\">\n" + std::string(kDialogSettings) + "\t\t</GROUP>"))
      << response;
  EXPECT_TRUE(Contains(response, "<GROUP NAME=\"KivExternalParams\">\n\t\t\t<GROUP NAME=\"ColorServerJob\">"));
  EXPECT_TRUE(Contains(response, "<PARAM NAME=\"ColorMode\" IT=\"STR\">Greyscale</PARAM>"));
  EXPECT_TRUE(Contains(response, "<PARAM NAME=\"Trapping\" IT=\"BLN\">TRUE</PARAM>"));
  EXPECT_TRUE(Contains(response, "<PARAM NAME=\"JobNote\" IT=\"STR\">5 copies</PARAM>")) << response;
}

// The dialog's copies, orientation and paper are shown, not offered: a
// person who types into every field the keyboard reaches (Tab goes round
// the window) changes only the server's parameters, and OK answers the
// dialog's settings as they came, with their types; a value the window
// cannot name (12000 copies, an eighth orientation, no paper) is shown and
// answered unchanged too, and what did not come is not made up.
TEST_F(JobParamsApp, TheDialogsSettingsAreShownAndAnsweredAsTheyCame) {
  struct Case {
    const char *name;
    std::string settings;
    const char *shown;  // what the window says of them
  };
  const Case cases[] = {
      {"the pane's usual settings", kDialogSettings, "copies 2, Landscape, US Letter"},
      {"values the window has no name for, no paper",
       "\t\t\t<PARAM NAME=\"dmCopies\" IT=\"I32\">12000</PARAM>\n"
       "\t\t\t<PARAM NAME=\"dmOrientation\" IT=\"I32\">8</PARAM>\n",
       "copies 12000, 8, no paper"},
  };
  std::vector<std::vector<std::string>> everyField;
  for (int i = 0; i < 12; ++i) everyField.insert(everyField.end(), {{"type", "7"}, {"key", "Tab"}});
  everyField.push_back({"key", "alt+o"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    size_t from = app_->log().size();
    int fd = Open(AF_INET, c.settings);
    ASSERT_TRUE(app_->waitForLog(std::string("jobparams: window shown; ") + c.shown, 60, from)) << app_->log();
    ASSERT_TRUE(AnswerWindow(everyField, "")) << app_->log();
    std::string response = ReadResponse(fd);
    close(fd);
    EXPECT_TRUE(Contains(response, "<PARAM NAME=\"ExitStatus\" IT=\"STR\">TRUE</PARAM>")) << response;
    EXPECT_TRUE(Contains(response, "<GROUP NAME=\"KivCommonParams\">\n" + c.settings + "\t\t</GROUP>")) << response;
    // The keys reached the window: the job note took them.
    EXPECT_TRUE(Contains(response, "<PARAM NAME=\"JobNote\" IT=\"STR\">7")) << response;
  }
}

// Cancel (Escape) answers "FALSE" with nothing else. (Closing the window
// takes the same path; the window manager's close key proved unreliable
// under load here, so it is not pressed.)
TEST_F(JobParamsApp, CancelAnswersFalse) {
  for (const char *key : {"Escape"}) {
    SCOPED_TRACE(key);
    int fd = Open(AF_INET6);
    ASSERT_TRUE(AnswerWindow({{"key", key}})) << app_->log();
    std::string response = ReadResponse(fd);
    close(fd);
    EXPECT_TRUE(Contains(response, "<PARAM NAME=\"ExitStatus\" IT=\"STR\">FALSE</PARAM>")) << response;
    EXPECT_FALSE(Contains(response, "KivExternalParams"));
  }
}

// Each bring-to-front document of the dialog asks Launchwarden to raise the
// window (its result 1 is logged); one with another dialog's GUID is ignored.
TEST_F(JobParamsApp, BringToFrontDocumentsRaiseTheWindow) {
  int fd = Open();
  std::string window = FindWindow("Job Parameters");
  ASSERT_FALSE(window.empty()) << app_->log();
  ASSERT_TRUE(app_->waitForLog("jobparams: brought to front"));
  for (int i = 0; i < 2; ++i) {
    size_t from = app_->log().size();
    Send(fd, Record(BringToFront()));
    EXPECT_TRUE(app_->waitForLog("jobparams: brought to front for GUID " + std::string(kGUID) + " (1)", 20, from))
        << app_->log();
    // Launchwarden's own tests check what the call does to the window
    // order; here the window is still the one on screen.
    EXPECT_EQ(window, FindWindow("Job Parameters"));
  }
  size_t from = app_->log().size();
  Send(fd, Record(BringToFront("00000000-0000-0000-0000-000000000000")));
  EXPECT_TRUE(app_->waitForLog("ignored: no window of that dialog", 20, from));
  // The pane goes away: the window goes with the exchange.
  close(fd);
  EXPECT_TRUE(chroma_test::Desktop().waitForNoWindow("Job Parameters"));
}

// A second instance finds the marker held, leaves the published port as it
// was and ends.
TEST_F(JobParamsApp, SecondInstanceLeavesThePortAndEnds) {
  Application second(bundle_);
  ASSERT_TRUE(second.start());
  EXPECT_EQ(0, second.waitForExit(60)) << second.log();
  EXPECT_TRUE(Contains(second.log(), "jobparams: another instance holds PrinterDriver___" + plugin_));
  EXPECT_EQ(port_, PublishedPort(bundle_));
  EXPECT_EQ(port_, UserPublishedPort(plugin_));
  int fd = Connect(AF_INET, port_);
  EXPECT_GE(fd, 0) << "the first instance still answers";
  if (fd >= 0) close(fd);
}

}  // namespace
