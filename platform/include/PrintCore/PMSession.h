/* Print sessions: the session's data entries, its current printer and its
 * tickets. The session keeps each ticket under its ticket name
 * ("PMPrintSettingsTicket", "PMPageFormatTicket") as a CFNumber holding the
 * ticket's 32-bit handle. */
#ifndef CHROMA_PMSESSION_H
#define CHROMA_PMSESSION_H

#include <CoreFoundation/CoreFoundation.h>
#include <PrintCore/PMDefinitions.h>
#include <PrintCore/PMTicket.h>

CF_EXTERN_C_BEGIN

typedef struct OpaquePMPrintSession *PMPrintSession;

enum { kPMNoDataForKey = -9581, kPMNoCurrentPrinter = -9582 };

CF_EXPORT const CFStringRef kPDE_PMPrintSettingsRef; /* "PMPrintSettingsTicket" */
CF_EXPORT const CFStringRef kPDE_PMPageFormatRef;    /* "PMPageFormatTicket" */

CF_EXPORT OSStatus PMCreateSession(PMPrintSession *session);
CF_EXPORT OSStatus PMSessionRetain(PMPrintSession session);
CF_EXPORT OSStatus PMSessionRelease(PMPrintSession session);

/* The entry under key, not handed over; kPMNoDataForKey when there is none. */
CF_EXPORT OSStatus PMSessionGetDataFromSession(PMPrintSession session, CFStringRef key, CFTypeRef *data);
/* Stores (retains) data under key, replacing an earlier entry. */
CF_EXPORT OSStatus PMSessionSetDataInSession(PMPrintSession session, CFStringRef key, CFTypeRef data);

/* The current printer, not handed over; kPMNoCurrentPrinter when unset. */
CF_EXPORT OSStatus PMSessionGetCurrentPrinter(PMPrintSession session, PMPrinter *currentPrinter);

CF_EXTERN_C_END

#endif
