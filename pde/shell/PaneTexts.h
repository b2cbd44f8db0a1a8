// The pane's strings tables and the keys that more than the status line
// looks up: the hosts of the pane tell why Print waits in the pane's own
// language, with its durations and its button's title. Each key is the
// English text; every language's table has every key of the English one,
// with the same placeholders in the same order.
#ifndef CHROMA_PANETEXTS_H
#define CHROMA_PANETEXTS_H

#include <CoreFoundation/CoreFoundation.h>

// The tables in the bundle's Resources/<language>.lproj: the status line's
// and the hosts' texts, and the nib's titles.
#define kPDE_STATUS_TABLE CFSTR("Localizable")
#define kPDE_NIB_TABLE CFSTR("Chromapane")

// The pane's title (its tab in the dialog).
#define kPDE_TITLE_KEY CFSTR("Special Features")
#define kPDE_TITLE_TABLE kPDE_STATUS_TABLE

// A time waited: seconds, or minutes and seconds (two longs).
#define kPDE_TEXT_SECONDS CFSTR("%ld s")
#define kPDE_TEXT_MINUTES_SECONDS CFSTR("%ld min %ld s")

// The nib's button that stops waiting for an application that does not answer.
#define kPDE_TEXT_STOP_WAITING CFSTR("Stop Waiting")

// Print refused while the pane waits: the headline, then the pane's title,
// the time waited and the stop button's title, in that order.
#define kPDE_TEXT_PRINT_WAITS CFSTR("Print waits for the job-parameters application.")
#define kPDE_TEXT_PRINT_WAITS_DETAIL                                                                  \
  CFSTR("The %@ pane has waited %@ for its answer. Finish or cancel in the job-parameters window, " \
        "then print. If that window is gone or does not answer, choose %@ in the pane (offered after 2 minutes).")

// The reasons the pane records for a press that could not reach the
// application, in English (traces and the context keep them so); the
// status line shows them in the user's language, a formatted one by its
// format's translation with the same values.
#define kPDE_REASON_NO_USABLE_PATH CFSTR("%@ is not a usable path")
#define kPDE_REASON_NOT_FOUND CFSTR("%@ not found")
#define kPDE_REASON_NO_EXECUTABLE CFSTR("%@ has no executable in Contents/MacOS")
#define kPDE_REASON_MAY_NOT_RUN CFSTR("the executable of %@ may not be run")
#define kPDE_REASON_NOT_AN_APPLICATION CFSTR("%@ is not an application (no Info.plist)")
#define kPDE_REASON_NOT_STARTED CFSTR("%@ could not be started (status %d)")
#define kPDE_REASON_ENDED_EARLY CFSTR("it ended before it was up")
// A launched application that ended before it was up, as Launch Services'
// keeper saw it end: the exit status, or the signal's number and name
// ("SIGKILL"); the %@ first is the last line it wrote to its error output.
#define kPDE_REASON_EXITED CFSTR("it ended with exit status %d before it was up")
#define kPDE_REASON_EXITED_SAYING CFSTR("%@ (it ended with exit status %d)")
#define kPDE_REASON_SIGNALED CFSTR("it was ended by signal %d (%@) before it was up")
#define kPDE_REASON_SIGNALED_SAYING CFSTR("%@ (it was ended by signal %d, %@)")
#define kPDE_REASON_NO_MARKER CFSTR("it did not take its marker within 48 seconds")
#define kPDE_REASON_PORT_UNWRITABLE CFSTR("%s is not writable and no private folder exists")
#define kPDE_REASON_NO_PORT CFSTR("it published no port")
#define kPDE_REASON_FOREIGN_LISTENER CFSTR("port %d belongs to another user's process (user id %u)")
#define kPDE_REASON_NOT_LISTENING CFSTR("nothing listens on port %d")
#define kPDE_REASON_PORT_NOT_A_NUMBER CFSTR("the port it published is not a number")
#define kPDE_REASON_NO_CONNECTION_THREAD CFSTR("the connection could not be started")
#define kPDE_REASON_NO_CONNECTION CFSTR("no connection to its port")
#define kPDE_REASON_ANSWER_CUT_SHORT CFSTR("its answer was cut short")
#define kPDE_REASON_ANSWER_NOT_XML CFSTR("its answer is not well-formed XML")
#define kPDE_REASON_ANSWER_NO_EXIT_STATUS CFSTR("its answer has no ExitStatus")

// The formatted ones, whose recorded text the status line takes apart.
#define kPDE_REASON_FORMATS                                                                           \
  {                                                                                                  \
    kPDE_REASON_NO_USABLE_PATH, kPDE_REASON_NOT_FOUND, kPDE_REASON_NO_EXECUTABLE, kPDE_REASON_MAY_NOT_RUN, \
        kPDE_REASON_NOT_AN_APPLICATION, kPDE_REASON_NOT_STARTED, kPDE_REASON_PORT_UNWRITABLE,         \
        kPDE_REASON_FOREIGN_LISTENER, kPDE_REASON_NOT_LISTENING, kPDE_REASON_EXITED,                  \
        kPDE_REASON_EXITED_SAYING, kPDE_REASON_SIGNALED, kPDE_REASON_SIGNALED_SAYING                  \
  }

#endif
