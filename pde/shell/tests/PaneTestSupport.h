// What the pane's tests set up as the print dialog would: a plug-in bundle
// in a scratch folder, a PPD file, a printer and a print session with its
// tickets.
#ifndef CHROMA_TESTS_PANETESTSUPPORT_H
#define CHROMA_TESTS_PANETESTSUPPORT_H

#include <ApplicationServices/ApplicationServices.h>
#include <PrintCoreHost/PMHostPrinter.h>
#include <PrintCoreHost/PMHostSession.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "PDEFeatureNames.h"
#include "support/CFText.h"

namespace panetest {

using chroma_test::Text;

inline CFStringRef NewString(const std::string &text) {
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(text.data()),
                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

inline void WriteFile(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A private scratch folder, removed with everything in it.
struct ScratchDir {
  ScratchDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/chroma-pane-XXXXXX";
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~ScratchDir() {
    // A process the test started may still write its last file into the
    // folder as it goes (an ended application's record of its end): the
    // removal is tried again while the folder is there, for 5 s at most.
    struct stat left;
    for (int attempt = 0; !path.empty() && attempt < 100 && lstat(path.c_str(), &left) == 0; ++attempt) {
      if (attempt) usleep(50000);
      const int status = std::system(("rm -rf '" + path + "' 2>/dev/null").c_str());
      (void)status;  // whether the folder is still there tells
    }
  }
  std::string path;
};

// The PPD file (CR LF line ends, as the server's PPD files have) with two
// paper forms: A4 (2100 x 2970, ID 1001) and Letter (2159 x 2794, ID 1012).
const char kPPD[] =
    "*PPD-Adobe: \"4.3\"\r\n"
    "*OpenUI *PageSize/Media Size: PickOne\r\n"
    "*DefaultPageSize: A4\r\n"
    "*PageSize A4/A4: \"\r\n"
    "<< /PageSize [595 842] /ImagingBBox null >> setpagedevice\"\r\n"
    "%QRTPPD: DFE OM_Paper_Size 1001\r\n"
    "*End\r\n"
    "*PageSize Letter/Letter: \"\r\n"
    "<< /PageSize [612 792] /ImagingBBox null >> setpagedevice\"\r\n"
    "%QRTPPD: DFE OM_Paper_Size 1012\r\n"
    "*End\r\n"
    "*CloseUI: *PageSize\r\n";

// A configuration file with one entry per printer identifier; each entry's
// text is the inside of its dictionary.
inline std::string ConfigPlist(const std::string &entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         entries + "</dict>\n</plist>\n";
}

inline std::string Entry(const std::string &printerID, const std::string &inside) {
  return "<key>" + printerID + "</key>\n<dict>\n" + inside + "</dict>\n";
}

// The plug-in bundle "Chromapane.plugin" in dir; config is the text of its
// Resources/Config.plist, none when null.
inline CFBundleRef MakeBundle(const std::string &dir, const std::string *config) {
  std::string plugin = dir + "/Chromapane.plugin";
  mkdir(plugin.c_str(), 0755);
  mkdir((plugin + "/Contents").c_str(), 0755);
  mkdir((plugin + "/Contents/Resources").c_str(), 0755);
  WriteFile(plugin + "/Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "<key>CFBundleIdentifier</key><string>com.quon.print.pde.QV850_V1</string>\n"
            "<key>CFBundleExecutable</key><string>Chromapane</string>\n"
            "<key>CFBundlePackageType</key><string>BNDL</string>\n"
            "</dict>\n</plist>\n");
  if (config) WriteFile(plugin + "/Contents/Resources/Config.plist", *config);
  CFStringRef path = NewString(plugin);
  CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
  CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
  CFRelease(url);
  CFRelease(path);
  return bundle;
}

// The print dialog's session: print settings with copies, page format with
// orientation and a paper-info ticket (paper name and rectangle in points),
// and a current printer when a name is given.
struct DialogSession {
  DialogSession(const char *printerName, const char *printerID, const char *deviceURI, const std::string &ppdPath,
                const char *paperName = "A4", PMRect paperRect = {-18, -18, 824, 577}) {
    PMCreateSession(&session);
    PMTicketRef settings = nullptr, format = nullptr, paper = nullptr;
    PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &settings);
    PMTicketCreate(kCFAllocatorDefault, kPMPageFormatTicketType, &format);
    PMTicketCreate(kCFAllocatorDefault, kPMPaperInfoTicketType, &paper);
    PMTicketSetSInt32(settings, CFSTR("host"), kPDE_TICKET_COPIES, 3, false);
    PMTicketSetSInt32(format, CFSTR("host"), kPDE_TICKET_ORIENTATION, 1, false);
    PMTicketSetPMRect(paper, CFSTR("host"), kPDE_TICKET_PAPER_RECT, &paperRect, false);
    if (paperName) {
      CFStringRef name = NewString(paperName);
      PMTicketSetCFString(paper, CFSTR("host"), kPDE_TICKET_PAPER_NAME, name, false);
      CFRelease(name);
    }
    PMTicketSetTicket(format, paper, 0);
    PMTicketRelease(paper);
    PMHostSessionSetTicket(session, kPDE_PMPrintSettingsRef, settings);
    PMHostSessionSetTicket(session, kPDE_PMPageFormatRef, format);
    PMTicketRelease(settings);
    PMTicketRelease(format);
    if (printerName) {
      CFStringRef name = NewString(printerName), id = NewString(printerID);
      CFStringRef uri = deviceURI ? NewString(deviceURI) : nullptr;
      CFStringRef ppd = ppdPath.empty() ? nullptr : NewString(ppdPath);
      PMPrinter printer = nullptr;
      PMHostPrinterCreate(name, id, uri, ppd, &printer);
      PMHostSessionSetCurrentPrinter(session, printer);
      PMRelease(printer);
      CFRelease(name);
      CFRelease(id);
      if (uri) CFRelease(uri);
      if (ppd) CFRelease(ppd);
    }
  }
  ~DialogSession() { PMSessionRelease(session); }
  DialogSession(const DialogSession &) = delete;
  DialogSession &operator=(const DialogSession &) = delete;
  PMPrintSession session = nullptr;
};

}  // namespace panetest

#endif
