// The exchange with the job-parameters application, seen from the pane
// context: the request document built from it and the response applied to it.
#ifndef CHROMA_CONTEXTEXCHANGE_H
#define CHROMA_CONTEXTEXCHANGE_H

#include "DataDoc.h"
#include "PaneContext.h"

// The server's paper ID for the ticket's paper, from the PPD's paper forms:
// always 0; *out is set (to a new string the caller releases) only when an ID
// was found or defaulted.
OSStatus CreatePaperSizeIDString(PDECustomContext context, CFStringRef *out);

// The request document; the caller releases it with ReleaseDataDoc.
DataDoc *CreateDataDocFromContext(PDECustomContext context);
// The request document's text; the caller releases it.
CFStringRef CreateXMLStringFromContext(PDECustomContext context);

// Applies a response document's text to the context: when the application
// reports success, the features, the paper size ID and the external
// parameters take the returned values. Always 0.
OSStatus SyncXMLParamsToContext(PDECustomContext context, CFStringRef text);

#endif
