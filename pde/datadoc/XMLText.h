// Small helpers for writing XML text into a mutable string.
#ifndef CHROMAPANE_XMLTEXT_H
#define CHROMAPANE_XMLTEXT_H

#include <CoreFoundation/CoreFoundation.h>

// Appends text with &, <, > and " replaced by their entity references, so
// that it stays one piece of character data or one attribute value whatever
// it holds. Text without them is appended unchanged.
void AppendXMLEscaped(CFMutableStringRef out, CFStringRef text);

// Appends count tab characters.
void AppendTabs(CFMutableStringRef out, int count);

#endif
