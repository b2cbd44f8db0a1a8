// PrinterUtility: the printing system opens it for one printer with an open
// or reopen application event; each printer gets a window of its settings.
#include <Carbon/Carbon.h>

#include <cstdio>

#include "AppEvents.h"
#include "UtilityInterface.h"

int main(int argc, char *argv[]) {
  // 1. The command line, as the printing system started us.
  std::printf("Arguments count:%d\n", argc);
  for (int i = 0; i < argc; i++) std::printf("Arg[%d]=%s\n", i, argv[i]);
  std::fflush(stdout);

  // 2. The open and reopen application events.
  AEInstallEventHandler(kCoreEventClass, kAEOpenApplication, NewAEEventHandlerUPP(OpenApplicationAE), 0, false);
  OSErr err = AEInstallEventHandler(kCoreEventClass, kAEReopenApplication, NewAEEventHandlerUPP(ReOpenApplicationAE),
                                    0, false);
  if (err != noErr) return err;

  // 3. The nib every window comes from, and its menu bar.
  OSStatus status = CreateNibReference(UTILITY_NIB_NAME, &sNibRef);
  if (status != noErr) return status;
  status = SetMenuBarFromNib(sNibRef, MENU_BAR_NAME);
  if (status != noErr) return status;

  // 4. Events until the user quits.
  RunApplicationEventLoop();

  // 5. The windows still open go as closed ones do (each takes its ConfigUI
  // with it), then the nib.
  while (WindowRef window = GetWindowList()) DisposeWindow(window);
  DisposeNibReference(sNibRef);
  return 0;
}
