// Type identifiers of the Print Core objects (not a public header).
#ifndef CHROMA_PRINTCORE_TYPES_H
#define CHROMA_PRINTCORE_TYPES_H

#include "CoreFoundation/Runtime.h"

namespace pm {

using cf::kTypePrinter;

}  // namespace pm

#endif
