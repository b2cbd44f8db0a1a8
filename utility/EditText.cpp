// The text of an edit-text control as a string.
#include "EditText.h"

// SetEditTextCFString: the control's whole text through its 'cfst' data.
OSStatus SetEditTextCFString(ControlRef control, CFStringRef string, Boolean redraw) {
  if (!control) return paramErr;
  OSStatus status =
      SetControlData(control, kControlEntireControl, kControlEditTextCFStringTag, sizeof(CFStringRef), &string);
  if (status == noErr && redraw) Draw1Control(control);
  return status;
}

// CopyEditTextCFString: the control hands out a new string (Copy rule).
OSStatus CopyEditTextCFString(ControlRef control, CFStringRef *string) {
  if (!control || !string) return paramErr;
  return GetControlData(control, kControlEntireControl, kControlEditTextCFStringTag, sizeof(CFStringRef), string,
                        nullptr);
}
