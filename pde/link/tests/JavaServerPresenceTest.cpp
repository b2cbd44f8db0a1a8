// The application's path, the instance-marker probe with real named
// semaphores, and the port the connection start reads from the
// application's property list.
#include "JavaServerLaunch.h"
#include "LinkTestSupport.h"

#include <fcntl.h>
#include <semaphore.h>

namespace {

using namespace linktest;

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(CreateJAPath, RewritesEveryOccurrenceCaseSensitively) {
  struct Case {
    const char *plugin, *app;
  };
  const Case cases[] = {
      {"/Library/Printers/PDEs/Chromapane.plugin", "/Library/Printers/JA/Chromapane.app"},
      {"/opt/MyPDEs/PDEs/Chromapane.plugin", "/opt/MyJA/JA/Chromapane.app"},
      {"/opt/x.plugin.d/PDEs/Chromapane.plugin", "/opt/x.app.d/JA/Chromapane.app"},
      {"/opt/pdes/Chromapane.PLUGIN", "/opt/pdes/Chromapane.PLUGIN"},
      {"/opt/Folder With Blanks/PDEs/Pane.plugin", "/opt/Folder With Blanks/JA/Pane.app"},
      {"/opt/Chromapane", "/opt/Chromapane"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plugin);
    ScratchDir dir;
    std::string path = dir.path + c.plugin;
    MakeDirs(path + "/Contents");
    CFStringRef text = NewString(path);
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, text, kCFURLPOSIXPathStyle, true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    ASSERT_NE(nullptr, bundle);
    CFStringRef ja = CreateJAPath(bundle);
    std::string expected = c.app;
    // The scratch folder's own name takes part in the rewriting too.
    std::string prefix = dir.path;
    EXPECT_EQ(prefix + expected, Text(ja));
    CFRelease(ja);
    CFRelease(bundle);
    CFRelease(url);
    CFRelease(text);
  }
  EXPECT_EQ(nullptr, CreateJAPath(nullptr));
}

// A probe's answer and what it leaves behind, for each state of the marker.
TEST(CheckServerUp, AnswersFromTheMarkerAndLeavesNoneBehindWhenDown) {
  CFIndex live = CFTestingLiveObjectCount();
  const std::string plugin = UniqueName("ChromaProbe");
  const std::string marker = "/PrinterDriver___" + plugin;
  CFStringRef name = NewString(plugin);
  sem_unlink(marker.c_str());
  struct Case {
    const char *name;
    int count;  // -1: no semaphore; else the semaphore's count while probed
    bool up, remains;
  };
  const Case cases[] = {
      {"no application", -1, false, false},
      {"an application holds the count", 0, true, true},
      {"left behind with its count", 1, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sem_t *held = nullptr;
    if (c.count >= 0) {
      held = sem_open(marker.c_str(), O_CREAT, 0600, 1);
      ASSERT_NE(SEM_FAILED, held);
      if (c.count == 0) {
        ASSERT_EQ(0, sem_trywait(held));
      }
    }
    Boolean up = false;
    CapturedOutput output = CaptureStreams([&] { up = CheckServerUp(name); });
    EXPECT_EQ(c.up, up);
    EXPECT_TRUE(Contains(output.out, "CheckServerUp: mutex name -  PrinterDriver___" + plugin + "\n"));
    EXPECT_TRUE(Contains(output.out, std::string("CheckServerUp: Return isServerUp value: (") + (c.up ? "1" : "0") +
                                         ")\n"));
    sem_t *after = sem_open(marker.c_str(), 0);
    EXPECT_EQ(c.remains, after != SEM_FAILED);
    if (after != SEM_FAILED) {
      // The probe gave back what it took: a held marker is still held.
      EXPECT_NE(0, sem_trywait(after));
      sem_close(after);
    }
    if (held) sem_close(held);
    sem_unlink(marker.c_str());
  }
  CFRelease(name);
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

// The probe never takes a marker away from an application that starts
// while it runs: every probe that found no application leaves no name, so
// an application opening the marker afterwards makes its own.
TEST(CheckServerUp, ApplicationStartingAfterAProbeHoldsItsOwnMarker) {
  const std::string plugin = UniqueName("ChromaRace");
  const std::string marker = "/PrinterDriver___" + plugin;
  CFStringRef name = NewString(plugin);
  sem_unlink(marker.c_str());
  for (int round = 0; round < 50; ++round) {
    Boolean up = true;
    CaptureStreams([&] { up = CheckServerUp(name); });
    ASSERT_FALSE(up);
    // An application starts: it opens (makes) the marker and takes the count.
    sem_t *app = sem_open(marker.c_str(), O_CREAT, 0600, 1);
    ASSERT_NE(SEM_FAILED, app);
    ASSERT_EQ(0, sem_trywait(app)) << "round " << round;
    CaptureStreams([&] { up = CheckServerUp(name); });
    EXPECT_TRUE(up);
    sem_close(app);
    sem_unlink(marker.c_str());
  }
  CFRelease(name);
}

class ConnectionStartTest : public PaneLinkTest {};

// A property list without a usable PDE_PORT: 303, no controller, the pane idle.
TEST_F(ConnectionStartTest, PortAbsentOrNotANumber) {
  struct Case {
    const char *name;
    std::string entries;
    const char *trace;
  };
  const Case cases[] = {
      {"absent", "<key>CFBundleExecutable</key><string>x</string>\n",
       "PDE_PushButtonHandler: JavaServer is Work, but failed to get port number (0)\n"},
      {"a string", "<key>PDE_PORT</key><string>4242</string>\n",
       "PDE_PushButtonHandler: JavaServer is Work. The port number is not number type!!! "},
      {"a date", "<key>PDE_PORT</key><true/>\n",
       "PDE_PushButtonHandler: JavaServer is Work. The port number is not number type!!! "},
  };
  context_->jaPath = CreateJAPath(bundle_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tree_.WriteAppPlist(c.entries);
    OSStatus status = 0;
    CapturedOutput output = CaptureStreams([&] { status = StartConnectWithJavaServer(context_); });
    EXPECT_EQ(kPDELaunchNoPort, status);
    EXPECT_TRUE(Contains(output.out, c.trace)) << output.out;
    EXPECT_FALSE(Contains(output.out, "PDE XML to send"));
    EXPECT_TRUE(ButtonEnabled());
  }
  // No application bundle at all counts as an absent port.
  CFRelease(context_->jaPath);
  context_->jaPath = NewString(tree_.root + "/JA/Missing.app");
  EXPECT_EQ(kPDELaunchNoPort, StartConnectWithJavaServer(context_));
}

// The port is read from the property list as it is on disk at each start,
// also from a bundle under folders with blanks in their names.
TEST_F(ConnectionStartTest, PortIsReadAfreshFromAPathWithBlanks) {
  context_->jaPath = CreateJAPath(bundle_);
  ASSERT_TRUE(Contains(Text(context_->jaPath), "Library With Blanks"));
  for (int port : {1, 65000}) {
    tree_.WriteAppPort(port);
    CapturedOutput output = CaptureStreams([&] {
      EXPECT_EQ(0, StartConnectWithJavaServer(context_));
      EXPECT_TRUE(PumpUntil([&] { return ButtonEnabled(); }));
    });
    EXPECT_TRUE(Contains(output.out, "PDE_PushButtonHandler: JavaServer is Work, try to connect using port: (" +
                                         std::to_string(port) + ")\n"));
  }
}

}  // namespace
