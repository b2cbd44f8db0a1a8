// Test hook of the control model: a control as the print dialog's host
// would make it, so that tests can hand one to the pane.
#ifndef CHROMA_TESTING_CONTROLSTESTING_H
#define CHROMA_TESTING_CONTROLSTESTING_H

#include <HIToolbox/Controls.h>

CF_EXTERN_C_BEGIN

// A new control, enabled and visible; release it with CFRelease.
CF_EXPORT ControlRef HITestingCreateControl(void);

CF_EXTERN_C_END

#endif
