// The plug-in shell: the factory the print dialog calls, the instance with
// its IUnknown table, the PDE interface with its callback table and the
// per-dialog record every callback receives.
#ifndef CHROMAPANE_PLUGINSHELL_H
#define CHROMAPANE_PLUGINSHELL_H

#include <Carbon/Carbon.h>
#include <CoreFoundation/CFPlugInCOM.h>
#include <PrintCore/PMPrintingDialogExtensions.h>

#include "MakerCode.h"
#include "PaneContext.h"
#include "PaneTexts.h"

// The bundle the code looks itself up by, and the pane's identity.
#define kPDE_BUNDLE_ID CFSTR("com.quon.print.pde.QV850_V1")
#define kPDE_PANE_KIND CFSTR("com.quon.print.pde.Chromapane")
#define kPDE_NIB_NAME CFSTR("Chromapane")
#define kPDE_NIB_WINDOW CFSTR("Chromapane")
enum {
  kPDE_CREATOR = kQuonMakerCode,
  kPDE_MAX_H = 478,
  kPDE_MAX_V = 80,
  kPDE_BUILD_VERSION_MAJOR = 1,
  kPDE_BUILD_VERSION_MINOR = 0,
  kPDE_BASE_VERSION_MAJOR = 1,
  kPDE_BASE_VERSION_MINOR = 0
};

// The instance the factory makes; the print dialog holds it as IUnknown.
struct PDEPlugInInstance {
  const IUnknownVTbl *vtable;
  SInt32 refCount;
  CFUUIDRef factoryID;  // owned
};

// The PDE interface object QueryInterface makes.
struct PDEInterface {
  const PlugInIntfVTable *vtable;
  SInt32 refCount;
};

// The per-dialog record, handed to the dialog as its opaque PDE context.
struct PDEContext {
  ControlRef parentPane;
  EventHandlerRef helpHandlerRef;
  EventHandlerUPP helpHandlerUPP;
  EventHandlerRef activateHandlerRef;
  EventHandlerUPP activateHandlerUPP;
  CFStringRef title;                // owned
  PDECustomContext customContext;   // owned
  Boolean controlsEmbedded;         // never reset: embedded once per dialog
};

extern "C" {
// The only entry the dialog uses; the bundle's Info.plist names it.
__attribute__((visibility("default"))) void *ChromapaneFactoryFunction(CFAllocatorRef allocator,
                                                                       CFUUIDRef typeID);
}

HRESULT PDECB_QueryInterface(void *instance, REFIID iid, LPVOID *out);
ULONG PDECB_IUnknownRetain(void *instance);
ULONG PDECB_IUnknownRelease(void *instance);

OSStatus PDECB_PMRetain(PMPlugInHeaderInterface *object);
OSStatus PDECB_PMRelease(PMPlugInHeaderInterface **object);
OSStatus PDECB_PMGetAPIVersion(PMPlugInHeaderInterface *object, PMPlugInAPIVersion *version);

OSStatus PDECB_Prologue(PMPDEContext *context, OSType *creator, CFStringRef *paneKind, CFStringRef *title,
                        UInt32 *maxH, UInt32 *maxV);
OSStatus PDECB_Initialize(PMPDEContext context, PMPDEFlags *flags, PMPDERef ref, ControlRef parentUserPane,
                          PMPrintSession printSession);
OSStatus PDECB_Sync(PMPDEContext context, PMPrintSession printSession, Boolean reinitializePrintSession);
OSStatus PDECB_GetSummary(PMPDEContext context, CFArrayRef *titleArray, CFArrayRef *summaryArray);
OSStatus PDECB_Open(PMPDEContext context);
OSStatus PDECB_Close(PMPDEContext context);
OSStatus PDECB_Terminate(PMPDEContext context, OSStatus status);

extern const IUnknownVTbl sPDEBaseIUnknownVTable;
extern const PlugInIntfVTable sMyPDEVTable;

#endif
