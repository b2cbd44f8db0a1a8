/* Print-dialog extensions: the interface a print dialog drives a pane
 * plug-in through. The dialog loads the plug-in bundle, asks its factory for
 * an instance of one of the types below, queries the instance for the PDE
 * interface and calls the table's slots in their fixed order. */
#ifndef CHROMA_PMPRINTINGDIALOGEXTENSIONS_H
#define CHROMA_PMPRINTINGDIALOGEXTENSIONS_H

#include <CoreFoundation/CFPlugInCOM.h>
#include <HIToolbox/Controls.h>
#include <PrintCore/PMSession.h>

CF_EXTERN_C_BEGIN

/* The PDE interface every pane plug-in serves. */
#define kDialogExtensionIntfIDStr CFSTR("A996FD7E-B738-11D3-8519-0050E4603277")
/* Plug-in types the dialog hosts of this system ask for (identifiers of our
 * own): panes of the print dialog and of the page-setup dialog. */
#define kPrintDialogExtensionTypeIDStr CFSTR("4D493D48-DD34-487A-B407-27C2C8760C86")
#define kPageSetupDialogExtensionTypeIDStr CFSTR("94CC694C-B2BF-48EF-93E2-3F7DA55303A3")

/* The printing system's statuses of a pane callback. */
enum {
  kPMInvalidPDEContext = -9530, /* the pane is not available */
  kPMDontSwitchPDEError = -9531 /* the dialog stays on the pane */
};

typedef struct OpaquePMPDERef *PMPDERef;
typedef struct OpaquePMPDEContext *PMPDEContext;
typedef UInt32 PMPDEFlags;

/* The version of the plug-in interface a plug-in was built for. */
typedef struct {
  UInt32 buildVersionMajor;
  UInt32 buildVersionMinor;
  UInt32 baseVersionMajor;
  UInt32 baseVersionMinor;
} PMPlugInAPIVersion;

/* Every Print Core plug-in interface starts with this header. */
typedef struct PMPlugInHeaderInterface PMPlugInHeaderInterface;
typedef struct {
  OSStatus (*Retain)(PMPlugInHeaderInterface *obj);
  OSStatus (*Release)(PMPlugInHeaderInterface **objPtr);
  OSStatus (*GetAPIVersion)(PMPlugInHeaderInterface *obj, PMPlugInAPIVersion *versionPtr);
} PMPlugInHeader;
struct PMPlugInHeaderInterface {
  const PMPlugInHeader *vtable;
};

/* The PDE interface's table: the plug-in header, then the pane's callbacks.
 * A dialog calls by slot, so the order is fixed. */
typedef struct {
  PMPlugInHeader plugInHeader;
  OSStatus (*Prologue)(PMPDEContext *context, OSType *creator, CFStringRef *paneKind, CFStringRef *title,
                       UInt32 *maxH, UInt32 *maxV);
  OSStatus (*Initialize)(PMPDEContext context, PMPDEFlags *flags, PMPDERef ref, ControlRef parentUserPane,
                         PMPrintSession printSession);
  OSStatus (*Sync)(PMPDEContext context, PMPrintSession printSession, Boolean reinitializePrintSession);
  OSStatus (*GetSummaryText)(PMPDEContext context, CFArrayRef *titleArray, CFArrayRef *summaryArray);
  OSStatus (*Open)(PMPDEContext context);
  OSStatus (*Close)(PMPDEContext context);
  OSStatus (*Terminate)(PMPDEContext context, OSStatus status);
} PlugInIntfVTable;

/* What QueryInterface hands out for the PDE interface. */
typedef struct {
  const PlugInIntfVTable *vtable;
} PlugInIntf;

CF_EXTERN_C_END

#endif
