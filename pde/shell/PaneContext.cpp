// The pane context: creation, initialisation from the current printer,
// ticket syncs and release.
#include "PaneContext.h"

#include <Carbon/Processes.h>
#include <HIToolbox/MacWindows.h>

#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>

#include "FeatureTable.h"
#include "GUID.h"
#include "PDEDataFeature.h"
#include "PDEFeatureNames.h"
#include "PaneStatus.h"
#include "PaneTexts.h"
#include "PrinterWrapper.h"
#include "ServerName.h"
#include "TicketSync.h"
#include "Trace.h"

namespace {

// Releases *ref when it is set and clears it.
void ReleaseAndClear(CFStringRef *ref) {
  if (*ref) CFRelease(*ref);
  *ref = nullptr;
}

// The bundle's configuration file (ConfigFile.h), when there is one.
CFURLRef CopyConfigFileURL(CFBundleRef bundle) {
  CFURLRef bundleURL = CFBundleCopyBundleURL(bundle);
  if (!bundleURL) return nullptr;
  CFStringRef bundlePath = CFURLCopyFileSystemPath(bundleURL, kCFURLPOSIXPathStyle);
  CFRelease(bundleURL);
  CFStringRef path = PDE_CopyConfigFilePath(bundlePath);
  if (bundlePath) CFRelease(bundlePath);
  if (!path) return nullptr;
  CFURLRef url = nullptr;
  char bytes[PATH_MAX];
  struct stat st;
  if (CFStringGetCString(path, bytes, sizeof bytes, kCFStringEncodingUTF8) && stat(bytes, &st) == 0)
    url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
  CFRelease(path);
  return url;
}

// The configuration file's bytes parsed as an immutable property list, or
// null after the trace line that says why.
CFPropertyListRef CopyConfigFile(CFBundleRef bundle) {
  CFURLRef url = CopyConfigFileURL(bundle);
  if (!url) return nullptr;
  CFDataRef data = nullptr;
  SInt32 error = 0;
  CFPropertyListRef list = nullptr;
  if (!CFURLCreateDataAndPropertiesFromResource(kCFAllocatorDefault, url, &data, nullptr, nullptr, &error) ||
      !data) {
    PDE_DebugMessage("Failed to create property list from the config file", 0);
  } else {
    list = CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, kCFPropertyListImmutable, nullptr);
    // The file is a dictionary keyed by printer; anything else cannot say
    // which printers get the pane.
    if (list && CFGetTypeID(list) != CFDictionaryGetTypeID()) {
      CFRelease(list);
      list = nullptr;
    }
    if (!list) PDE_DebugMessage("Failed to create XML from config file data", 0);
  }
  if (data) CFRelease(data);
  CFRelease(url);
  return list;
}

// The flag of an "EnhancedUI" value: a Boolean, or a number (non-zero is on).
bool FlagFromValue(CFTypeRef value, bool *flag) {
  if (CFGetTypeID(value) == CFBooleanGetTypeID()) {
    *flag = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    return true;
  }
  if (CFGetTypeID(value) == CFNumberGetTypeID()) {
    SInt32 number = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &number);
    *flag = number != 0;
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- PDE_CreateCustomContext
// The context with its two feature dictionaries.
PDECustomContext PDE_CreateCustomContext(CFBundleRef bundle) {
  PDECustomContext context = static_cast<PDECustomContext>(std::calloc(1, sizeof(PDECustomContextBlock)));
  if (!context) return nullptr;
  context->ticketFeatures = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                      &kCFTypeDictionaryValueCallBacks);
  context->xmlFeatures = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                   &kCFTypeDictionaryValueCallBacks);
  FillFeaturesDictionary(context->ticketFeatures, context->xmlFeatures);
  if (bundle) context->bundle = static_cast<CFBundleRef>(const_cast<void *>(CFRetain(bundle)));
  PDE_DebugMessage("PDE_CreateCustomContext", 0);
  return context;
}

// ---------------------------------------------------------------- PDE_ReleaseCustomContext
// Everything the context holds, then the context.
void PDE_ReleaseCustomContext(PDECustomContext context) {
  if (!context) return;
  if (context->bundle) CFRelease(context->bundle);
  context->bundle = nullptr;
  ReleaseAndClear(&context->guid);
  ReleaseAndClear(&context->jaPath);
  ReleaseAndClear(&context->paperSizeID);
  ReleaseAndClear(&context->serverName);
  ReleaseAndClear(&context->printerName);
  ReleaseAndClear(&context->ppdPath);
  ReleaseAndClear(&context->launchFailure);
  if (context->ticketFeatures) CFRelease(context->ticketFeatures);
  if (context->xmlFeatures) CFRelease(context->xmlFeatures);
  context->threadQueue = nullptr;
  PDE_ReleasePaneStatus(context);
  ReleaseContextValues(context);
  std::free(context);
  PDE_DebugMessage("PDE_ReleaseCustomContext", 0);
}

// ---------------------------------------------------------------- PDE_SetLaunchFailure
void PDE_SetLaunchFailure(PDECustomContext context, OSStatus status, CFStringRef reason) {
  if (!context) return;
  ReleaseAndClear(&context->launchFailure);
  context->launchStatus = status;
  if (status != noErr && reason) context->launchFailure = CFStringCreateCopy(kCFAllocatorDefault, reason);
}

// ---------------------------------------------------------------- InitCustomContext
// Printer, PPD file, server, GUID and paper forms.
OSStatus InitCustomContext(PDECustomContext context, PMPrintSession session) {
  PMPrinter printer = nullptr;
  OSStatus status = PMSessionGetCurrentPrinter(session, &printer);
  if (status != noErr || !printer) {
    PDE_DebugMessage("InitCustomContext: Failed to get current printer", status);
    return kPMInvalidPDEContext;
  }

  ReleaseAndClear(&context->printerName);
  CFStringRef name = PMPrinterGetName(printer);
  if (name) context->printerName = CFStringCreateCopy(kCFAllocatorDefault, name);

  // A printer without a PPD file still gets the pane: its paper lookups
  // find no form and the server's generic paper ID is sent.
  CFURLRef ppdURL = nullptr;
  OSStatus ppdStatus = PMPrinterCopyDescriptionURL(printer, kPMPPDDescriptionType, &ppdURL);
  if (ppdStatus == noErr && ppdURL) {
    ReleaseAndClear(&context->ppdPath);
    context->ppdPath = CFURLCopyFileSystemPath(ppdURL, kCFURLPOSIXPathStyle);
    PDE_DebugMessageWithCFObject("InitCustomContext: PPD full name", context->ppdPath);
    CFRelease(ppdURL);
  } else {
    PDE_DebugMessage("InitCustomContext: Failed to get PPD name", ppdStatus);
    if (ppdURL) CFRelease(ppdURL);
  }

  CFStringRef printerID = PMPrinterGetID(printer);
  if (!printerID) {
    PDE_DebugMessage("InitCustomContext: Failed to get printer ID from the printer object:", 0);
    return kPMInvalidPDEContext;
  }
  CFRetain(printerID);
  PDE_DebugMessageWithCFObject("InitCustomContext: Check enhanced UI flag for the printer:", printerID);

  CFStringRef configuredServer = nullptr;
  if (!CheckIfShowEnhancedUI(printerID, context->bundle, &configuredServer)) {
    status = kPMInvalidPDEContext;
  } else if (configuredServer) {
    ReleaseAndClear(&context->serverName);
    context->serverName = configuredServer;
    configuredServer = nullptr;
    status = noErr;
    PDE_DebugMessage("InitCustomContext: use server name from relevant printer utility", status);
  } else {
    CFStringRef derived = nullptr;
    status = CreateServernameFromPrinterInfo(printer, &derived);
    if (status == noErr) {
      ReleaseAndClear(&context->serverName);
      context->serverName = derived;
    }
  }
  if (configuredServer) CFRelease(configuredServer);
  CFRelease(printerID);

  if (status == noErr) {
    ReleaseAndClear(&context->guid);
    context->guid = CreateGUIDString();
    UpdateContextValues(context);
  }
  return status;
}

// ---------------------------------------------------------------- CheckIfShowEnhancedUI
// The printer's entry in the configuration file.
Boolean CheckIfShowEnhancedUI(CFStringRef printerID, CFBundleRef bundle, CFStringRef *serverName) {
  if (!bundle) return false;
  CFPropertyListRef config = CopyConfigFile(bundle);
  if (!config) return false;

  bool flag = true;
  CFTypeRef entry = printerID ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(config), printerID) : nullptr;
  if (entry && CFGetTypeID(entry) == CFDictionaryGetTypeID()) {
    CFDictionaryRef printerEntry = static_cast<CFDictionaryRef>(entry);
    CFTypeRef enhanced = CFDictionaryGetValue(printerEntry, kPDE_CONFIG_ENHANCED_UI);
    if (!enhanced || !FlagFromValue(enhanced, &flag)) {
      PDE_DebugMessageWithCFObject("Faield to get Enhanced UI value from the config.plist", nullptr);
      flag = true;
    }
    CFTypeRef host = CFDictionaryGetValue(printerEntry, kPDE_CONFIG_SERVER_HOSTNAME);
    if (serverName && host && CFGetTypeID(host) == CFStringGetTypeID() &&
        CFStringGetLength(static_cast<CFStringRef>(host)) > 0)
      *serverName = CFStringCreateCopy(kCFAllocatorDefault, static_cast<CFStringRef>(host));
  } else if (entry) {
    // An entry that is not a dictionary says nothing about the printer.
    PDE_DebugMessageWithCFObject("Faield to get Enhanced UI value from the config.plist", nullptr);
  }
  CFRelease(config);
  return flag;
}

// ---------------------------------------------------------------- PDE_SyncPaneFromTicket / PDE_SyncTicketFromPane
OSStatus PDE_SyncPaneFromTicket(PDECustomContext context, PMPrintSession session) {
  OSStatus status = SyncFeaturesAndTicket(context->ticketFeatures, session, kPDE_CLIENT_ID, kPDESyncFromTicket);
  PDE_DebugMessage("PDE_SyncPaneFromTicket: from ticket", status);
  return status;
}

OSStatus PDE_SyncTicketFromPane(PDECustomContext context, PMPrintSession session) {
  OSStatus status = SyncFeaturesAndTicket(context->ticketFeatures, session, kPDE_CLIENT_ID, kPDESyncToTicket);
  PDE_DebugMessage("MySyncTicket: to ticket", status);
  return status;
}

// ---------------------------------------------------------------- PDE_GetSummaryText
// The job parameters attached, when there are any: one title and one
// summary of a few of their names and values.
OSStatus PDE_GetSummaryText(PDECustomContext context, CFMutableArrayRef titleArray, CFMutableArrayRef summaryArray) {
  CFStringRef summary = context && titleArray && summaryArray ? PDE_CreateParametersSummary(context) : nullptr;
  if (!summary) return kPMInvalidPDEContext;
  CFStringRef title = context->bundle ? CFBundleCopyLocalizedString(context->bundle, CFSTR("Job Parameters"),
                                                                    CFSTR("Job Parameters"), kPDE_STATUS_TABLE)
                                      : CFSTR("Job Parameters");
  CFArrayAppendValue(titleArray, title);
  CFArrayAppendValue(summaryArray, summary);
  CFRelease(title);
  CFRelease(summary);
  return noErr;
}

// ---------------------------------------------------------------- UpdateContextValues
// The per-printer ticket name and the paper forms.
PDECustomContext UpdateContextValues(PDECustomContext context) {
  CFArrayRef externals = static_cast<CFArrayRef>(CFDictionaryGetValue(context->xmlFeatures, kKIV_GROUP_EXTERNAL_PARAMS));
  if (externals && CFArrayGetCount(externals) == 1) {
    PDEFeature *feature = static_cast<PDEFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(externals, 0)));
    // From the fixed key each time: a second call must not append again.
    CFStringRef name = PDECreateExternalParamsName(context->printerName);
    feature->setFeatureName(name);
    CFRelease(name);
  }
  ReleaseContextValues(context);
  context->printerWrapper = new PrinterWrapper(CFSTR(""), context->ppdPath);
  return context;
}

// ---------------------------------------------------------------- ReleaseContextValues
// The paper forms.
void ReleaseContextValues(PDECustomContext context) {
  delete context->printerWrapper;
  context->printerWrapper = nullptr;
}

// ---------------------------------------------------------------- UpdateButtons
// The button is disabled while a connection thread runs.
void UpdateButtons(PDEPaneControls *controls, UInt8 busy) {
  if (!controls) return;
  WindowRef window = GetControlOwner(controls->pushButton);
  if (busy) {
    DisableControl(controls->pushButton);
    ActivateWindow(window, false);
  } else {
    PDE_DebugMessageWithChars("HIObjectThreadController. Enable job params button", nullptr);
    EnableControl(controls->pushButton);
    SelectWindow(window);
    // The print dialog comes back in front of the application's window.
    ProcessSerialNumber process = {0, 0};
    if (GetCurrentProcess(&process) == noErr) SetFrontProcessWithOptions(&process, kSetFrontProcessFrontWindowOnly);
  }
}
