/* Controls of the headless HIToolbox model: a control is a CF object with an
 * enabled and a visible state. The print dialog's host makes them; the pane
 * enables and disables its button while an exchange runs. */
#ifndef CHROMA_HITOOLBOX_CONTROLS_H
#define CHROMA_HITOOLBOX_CONTROLS_H

#include <Carbon/CarbonEventTypes.h>
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN


typedef struct OpaqueControlRef *ControlRef;

/* The control's type identifier (a control is retained and released with
 * CFRetain and CFRelease). */
CF_EXPORT CFTypeID HIControlGetTypeID(void);

/* Enabling and disabling. A null or foreign reference changes nothing:
 * Enable and Disable return errUnknownControl for it, IsControlEnabled false. */
CF_EXPORT OSStatus EnableControl(ControlRef control);
CF_EXPORT OSStatus DisableControl(ControlRef control);
CF_EXPORT Boolean IsControlEnabled(ControlRef control);

/* Visibility: ShowControl and HideControl; IsControlVisible reports it. */
CF_EXPORT void ShowControl(ControlRef control);
CF_EXPORT void HideControl(ControlRef control);
CF_EXPORT Boolean IsControlVisible(ControlRef control);

enum { errUnknownControl = -30584 };

CF_EXTERN_C_END

#endif
