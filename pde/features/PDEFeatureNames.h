// Names under which the mirrored ticket entries travel in job-parameter
// documents, and the ticket names they come from.
#ifndef CHROMA_PDE_FEATURENAMES_H
#define CHROMA_PDE_FEATURENAMES_H

#include <CoreFoundation/CoreFoundation.h>
#include <PrintCore/PMSession.h>
#include <PrintCore/PMTicket.h>

#include "DataDocGroups.h"

#define kKIV_COMMON_COPIES CFSTR("dmCopies")
#define kKIV_COMMON_PAPER_LEN CFSTR("dmPaperLength")
#define kKIV_COMMON_PAPER_WIDTH CFSTR("dmPaperWidth")
#define kKIV_COMMON_LOCAL_PAPER CFSTR("MacPaperSize")
#define kKIV_COMMON_ORIENTATION CFSTR("dmOrientation")

#define kPDE_TICKET_COPIES CFSTR("com.apple.print.PrintSettings.PMCopies")
#define kPDE_TICKET_PAPER_RECT CFSTR("com.apple.print.PaperInfo.PMUnadjustedPaperRect")
#define kPDE_TICKET_PAPER_NAME CFSTR("com.apple.print.PaperInfo.ppd.PMPaperName")
#define kPDE_TICKET_ORIENTATION CFSTR("com.apple.print.PageFormat.PMOrientation")
// The tickets they live in, by the names the session files them under.
#define kPDE_TICKET_PAPER_INFO kPMPaperInfoTicketType
#define kPDE_PRINT_SETTINGS_TICKET kPDE_PMPrintSettingsRef
#define kPDE_PAGE_FORMAT_TICKET kPDE_PMPageFormatRef

#endif
