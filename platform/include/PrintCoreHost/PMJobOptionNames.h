/* How print-settings entries are named: the entries that hold the external
 * parameters of a print-settings ticket, and the suffixes that mark an
 * entry's kind when the ticket becomes CUPS job options. The pane writes the
 * entries, the printing system turns them into job options and the filter
 * reads them back by these names.
 *
 * For the printer P, the external parameters travel as
 *   <kPMExternalParamsKey>           string: the base name of P's entries, <base>
 *   <base>                           = kPMExternalParamsKey followed by P
 *   <base><kPMBlockCountSuffix>      number: how many blocks follow
 *   <base>_<i>                       bytes: block i, from 0, of kPMExternalParamsBlockBytes
 *                                    bytes of the document each (the last one fewer)
 * and as job options the number entry gains kPMJobOptionNumberSuffix and each
 * bytes entry kPMJobOptionBytesSuffix. */
#ifndef CHROMA_PMJOBOPTIONNAMES_H
#define CHROMA_PMJOBOPTIONNAMES_H

#define kPMExternalParamsKey "com.quon.print.PrintSettingsTicket.JTExtParams"
#define kPMBlockCountSuffix "BlockCount"
#define kPMBlockIndexSeparator "_"
/* Bytes of the document per block; even, so no block splits a UTF-16 unit. */
enum { kPMExternalParamsBlockBytes = 16000 };

#define kPMJobOptionNumberSuffix "..n."
#define kPMJobOptionBytesSuffix "..D."

/* A job that carries its external parameters goes straight to printing, on
 * queues that hold new jobs for the job watcher too: it is submitted with
 * job-hold-until=no-hold, unless the user asked for a hold of its own. */
#define kPMJobHoldUntilOption "job-hold-until"
#define kPMJobHoldUntilNoHold "no-hold"
#define kPMJobHoldUntilIndefinite "indefinite"

/* Holds the job watcher acts on are told apart from a person's own holds
 * (which it never touches) by what the job carries:
 *   kPMHeldForParametersOption     text: a sender of this system held the job
 *                                  because the parameters its dialog chose
 *                                  did not reach it; the value says why, in
 *                                  words the watcher shows
 *   kPMParametersAnsweredOption    keyword: the watcher released the job
 *                                  after asking (kPMAnsweredWith or
 *                                  kPMAnsweredWithout); a later hold is a
 *                                  person's own
 * A job that carries neither is held by its queue for the watcher only when
 * the queue holds every new job (job-hold-until-default) with the very hold
 * the job has, and the job carries no parameters. */
#define kPMHeldForParametersOption "chroma-held-for-parameters"
#define kPMParametersAnsweredOption "chroma-parameters-answered"
#define kPMAnsweredWith "with-parameters"
#define kPMAnsweredWithout "without-parameters"

#endif
