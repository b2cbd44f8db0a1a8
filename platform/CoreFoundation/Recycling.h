// Objects that only their one holder can see, given new contents instead of
// being destroyed and made again (not a public header). Only for an
// immutable object whose retain count is 1: nobody else can tell the
// difference, and the memory it has stays in use.
#ifndef CHROMA_CF_RECYCLING_H
#define CHROMA_CF_RECYCLING_H

#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>

#include <cstddef>

namespace cf {

// The string's text becomes the UTF-8 text; false, with the string left
// empty, when the bytes are not UTF-8.
bool RefillStringFromUTF8(CFStringRef string, const char *text, size_t length);

// The dictionary's entries become the count keys and values (a key given
// twice keeps its first value), held through its callbacks; the old ones are
// let go first. False, the dictionary untouched, when it is not one that
// can be refilled.
bool RefillDictionary(CFDictionaryRef dictionary, const void **keys, const void **values, CFIndex count);

}  // namespace cf

#endif
