/* Print tickets: typed entries by key, sub-tickets, client identifiers and
 * locked items.
 *
 * A PMTicketRef is a small integer handle, not a pointer: print sessions keep
 * their tickets as 32-bit numbers and callers turn those numbers back into
 * ticket references, so a handle must survive the round trip through SInt32.
 * Every call checks its handle; a stale or unknown one gives kPMInvalidTicket. */
#ifndef CHROMA_PMTICKET_H
#define CHROMA_PMTICKET_H

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

typedef struct OpaquePMTicketRef *PMTicketRef;

typedef struct {
  double top;
  double left;
  double bottom;
  double right;
} PMRect;

enum {
  kPMInvalidTicket = -9580,
  kPMNoSuchEntry = -9584,
  kPMItemIsLocked = -9586,
  kPMWrongType = -9588,
  kPMKeyNotFound = -9589,
  kPMInvalidParameter = -9590,
  kPMTicketAllocationFailed = -108
};

/* Node indexes that name a ticket's own top level. */
enum { kPMTopLevel = 0, kPMTopLevelIndex = 0 };

CF_EXPORT const CFStringRef kPMPrintSettingsTicketType; /* "com.apple.print.PrintSettingsTicket" */
CF_EXPORT const CFStringRef kPMPageFormatTicketType;    /* "com.apple.print.PageFormatTicket" */
CF_EXPORT const CFStringRef kPMPaperInfoTicketType;     /* "com.apple.print.PaperInfoTicket" */

CF_EXPORT OSStatus PMTicketCreate(CFAllocatorRef allocator, CFStringRef ticketType, PMTicketRef *newTicket);
CF_EXPORT OSStatus PMTicketRetain(PMTicketRef ticket);
CF_EXPORT OSStatus PMTicketRelease(PMTicketRef ticket);
CF_EXPORT OSStatus PMTicketGetType(PMTicketRef ticket, CFStringRef *ticketType);

/* Strings */
CF_EXPORT OSStatus PMTicketSetCFString(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, CFStringRef value,
                                       Boolean locked);
CF_EXPORT OSStatus PMTicketGetCFString(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                                       CFStringRef *value);

/* Numbers */
CF_EXPORT OSStatus PMTicketSetCFNumber(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, CFNumberRef value,
                                       Boolean locked);
CF_EXPORT OSStatus PMTicketGetCFNumber(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                                       CFNumberRef *value);
CF_EXPORT OSStatus PMTicketSetSInt32(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, SInt32 value,
                                     Boolean locked);
CF_EXPORT OSStatus PMTicketGetSInt32(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                                     SInt32 *value);

/* Bytes: with a null buffer PMTicketGetBytes reports the entry's size in
 * *size; with a buffer it copies the entry if *size is large enough
 * (kPMInvalidParameter otherwise) and sets *size to the bytes copied. */
CF_EXPORT OSStatus PMTicketSetBytes(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, const UInt8 *data,
                                    UInt32 size, Boolean locked);
CF_EXPORT OSStatus PMTicketGetBytes(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                                    UInt8 *data, UInt32 *size);

/* Rectangles */
CF_EXPORT OSStatus PMTicketSetPMRect(PMTicketRef ticket, CFStringRef clientID, CFStringRef key, const PMRect *value,
                                     Boolean locked);
CF_EXPORT OSStatus PMTicketGetPMRect(PMTicketRef ticket, UInt32 nodeIndex1, UInt32 nodeIndex2, CFStringRef key,
                                     PMRect *value);

/* Items */
CF_EXPORT OSStatus PMTicketLockItem(PMTicketRef ticket, CFStringRef clientID, CFStringRef key);
CF_EXPORT OSStatus PMTicketUnlockItem(PMTicketRef ticket, CFStringRef clientID, CFStringRef key);
CF_EXPORT OSStatus PMTicketDeleteItem(PMTicketRef ticket, CFStringRef clientID, CFStringRef key);
/* The client identifier that last wrote the entry (not a new reference). */
CF_EXPORT OSStatus PMTicketGetClientID(PMTicketRef ticket, CFStringRef key, CFStringRef *clientID);

/* Sub-tickets are kept by their ticket type, several per type. The ticket
 * holds its own reference to a sub-ticket; PMTicketGetTicket hands none over. */
CF_EXPORT OSStatus PMTicketSetTicket(PMTicketRef ticket, PMTicketRef subTicket, CFIndex index);
CF_EXPORT OSStatus PMTicketGetTicket(PMTicketRef ticket, CFStringRef ticketType, CFIndex index,
                                     PMTicketRef *retTicket);

CF_EXTERN_C_END

#endif
