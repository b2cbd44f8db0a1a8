/* Rectangle arithmetic on 16-bit rectangles (Rect, in MacTypes.h). */
#ifndef CHROMA_HITOOLBOX_QUICKDRAW_H
#define CHROMA_HITOOLBOX_QUICKDRAW_H

#include <MacTypes.h>

CF_EXTERN_C_BEGIN

/* Moves the rectangle by dh to the right and dv down (16-bit arithmetic,
 * wrapping as the coordinates do). A null rectangle is left alone. */
CF_EXPORT void OffsetRect(Rect *r, SInt16 dh, SInt16 dv);

CF_EXTERN_C_END

#endif
