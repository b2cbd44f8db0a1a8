// The text of an edit-text control as a string.
#ifndef CHROMA_UTILITY_EDITTEXT_H
#define CHROMA_UTILITY_EDITTEXT_H

#include <Carbon/Carbon.h>

// Sets the control's text; redraws the control when asked and the text was
// set. The control's status, or paramErr without a control.
OSStatus SetEditTextCFString(ControlRef control, CFStringRef string, Boolean redraw);
// The control's text as a new string the caller releases. The control's
// status, or paramErr without a control or out slot.
OSStatus CopyEditTextCFString(ControlRef control, CFStringRef *string);

#endif
