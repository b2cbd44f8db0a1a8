// Test hook of the controls: a control outside any window (no widget, no
// display needed), so that tests can hand one to the pane.
#ifndef CHROMA_TESTING_CONTROLSTESTING_H
#define CHROMA_TESTING_CONTROLSTESTING_H

#include <HIToolbox/Controls.h>

CF_EXTERN_C_BEGIN

// A new push-button control, enabled and visible, in no window; it keeps
// its state without a widget. Release it with CFRelease.
CF_EXPORT ControlRef HITestingCreateControl(void);

CF_EXTERN_C_END

#endif
