/* CFNetwork: the umbrella header system code includes. */
#ifndef CHROMA_CFNETWORK_H
#define CHROMA_CFNETWORK_H

#include <CoreFoundation/CoreFoundation.h>
#include <CFNetwork/CFHost.h>
#include <CFNetwork/CFSocketStream.h>
#include <CFNetwork/CFNetServices.h>

#endif
