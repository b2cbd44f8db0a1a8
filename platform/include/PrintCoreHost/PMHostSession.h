/* Host side of print sessions: what the print dialog does to set a session
 * up for a plug-in (its printer, its tickets) and what the printing system
 * does when it prints (the job options of a print-settings ticket). */
#ifndef CHROMA_PMHOSTSESSION_H
#define CHROMA_PMHOSTSESSION_H

#include <PrintCore/PMSession.h>

CF_EXTERN_C_BEGIN

/* Makes the session's current printer (the session holds a reference). */
CF_EXPORT OSStatus PMHostSessionSetCurrentPrinter(PMPrintSession session, PMPrinter printer);

/* Files a ticket in the session under its ticket name as the number of its
 * handle; the session holds a reference to the ticket until it is replaced
 * or the session goes away. */
CF_EXPORT OSStatus PMHostSessionSetTicket(PMPrintSession session, CFStringRef ticketName, PMTicketRef ticket);

/* Limits of one CUPS job on this system, measured against a real cupsd:
 * one option value may hold at most 32767 bytes, and the scheduler hands the
 * filter all options as one argument, which the kernel caps at 131071 bytes.
 * The scheduler adds attributes of its own to that argument, so the ticket's
 * options must leave room for them. */
enum {
  kPMJobOptionValueLimit = 32767,
  kPMJobOptionsArgumentLimit = 131071,
  kPMJobOptionsSchedulerReserve = 4096,
  kPMJobOptionsLimit = kPMJobOptionsArgumentLimit - kPMJobOptionsSchedulerReserve
};

enum {
  kPMJobOptionValueTooLong = -9600,   /* one option value exceeds kPMJobOptionValueLimit */
  kPMJobOptionsTooLong = -9601,       /* all options together exceed kPMJobOptionsLimit */
  kPMJobOptionUnrepresentable = -9602 /* a name empty or with a blank or "=", or a NUL byte */
};

/* Turns the top-level entries of a print-settings ticket into CUPS job
 * options, in entry order, as one text that cupsParseOptions reads back:
 *   string entry K  ->  K=<string>
 *   number entry K  ->  K..n.=<decimal>
 *   bytes entry K   ->  K..D.=<two hexadecimal digits per byte>
 * Values that need it are quoted. cupsParseOptions ends a name at a blank or
 * "=", so an entry whose option name is empty or holds one (or a NUL byte)
 * cannot arrive as itself: it is refused, not split into other options.
 * The scheduler escapes blanks, quotes and backslashes in the argument it
 * makes, and the total limit applies to that form too. *size receives the
 * length in bytes of the options text (also when the options are refused). When the options could
 * not reach a filter intact, no options are returned, the status says which
 * limit they break and *why (when given) is a new string that says so in
 * words an administrator can act on. */
CF_EXPORT OSStatus PMHostCreateJobOptions(PMTicketRef printSettings, CFStringRef *options, CFIndex *size,
                                          CFStringRef *why);

CF_EXTERN_C_END

#endif
