// Print on a held job.
#include "ReleaseWithParameters.h"

#include <PrintCoreHost/PMJobOptionNames.h>

#include "JobOptionBlocks.h"
#include "SchedulerClient.h"

ReleaseOutcome ReleaseWithParameters(PaneHost *host, const HeldJob &job) {
  ReleaseOutcome outcome;
  // 1. The pane's last word: refused while the job parameters are edited.
  if (host->syncForPrint() == kPMDontSwitchPDEError) {
    host->describeWait(&outcome.primary, &outcome.secondary);
    return outcome;
  }
  // 2. The ticket's job options; without parameters only the button that
  // says so prints.
  JobOptionList options, cut;
  std::string why;
  OSStatus refused = host->copyJobOptions(&options, &why);
  if (refused == noErr && !CarriesExternalParams(options)) {
    outcome.primary = "No job parameters have been chosen for this job.";
    outcome.secondary = "Choose them with the button above, or press \"Print without parameters\".";
    return outcome;
  }
  // 3. Cut to the size the scheduler takes on a held job.
  if (refused == noErr) refused = CutForHeldJob(options, kHeldJobValueLimit, &cut, &why);
  if (refused != noErr) {
    outcome.primary = "The job parameters cannot be sent with this job.";
    outcome.secondary = why + " (" + std::to_string(refused) + ")";
    return outcome;
  }
  // 4. A job released elsewhere meanwhile and printing already would take
  // the attributes without their reaching the filter: told, not set.
  HeldJob now;
  if (ReadJob(job.id, &now, &why) && now.state == kJobStateProcessing) {
    outcome.primary = "Job " + std::to_string(job.id) + " is already printing without its parameters.";
    outcome.secondary = "It was released after it was shown here.";
    return outcome;
  }
  // 5. Set on the job, then released: never released when the scheduler
  // refused the parameters.
  if (!SetJobOptions(job.id, cut, &why)) {
    outcome.primary = "The print server refused the job parameters for job " + std::to_string(job.id) + ".";
    outcome.secondary = why + "\nThe job was not printed.";
    return outcome;
  }
  if (!ReleaseJob(job.id, kPMAnsweredWith, &why)) {
    outcome.primary = "The print server did not release job " + std::to_string(job.id) + ".";
    outcome.secondary = why + "\nThe job carries its parameters and stays held.";
    return outcome;
  }
  outcome.released = true;
  outcome.options = cut.size();
  return outcome;
}
