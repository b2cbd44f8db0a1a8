/* Core Foundation: the umbrella header system code includes. */
#ifndef CHROMA_COREFOUNDATION_H
#define CHROMA_COREFOUNDATION_H

#include <CoreFoundation/CFBase.h>

/* Each area's header joins as its module lands. */
#define CHROMA_CF_AREA(h) __has_include(h)
#if CHROMA_CF_AREA(<CoreFoundation/CFString.h>)
#include <CoreFoundation/CFString.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFArray.h>)
#include <CoreFoundation/CFArray.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFDictionary.h>)
#include <CoreFoundation/CFDictionary.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFNumber.h>)
#include <CoreFoundation/CFNumber.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFData.h>)
#include <CoreFoundation/CFData.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFUUID.h>)
#include <CoreFoundation/CFUUID.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFURL.h>)
#include <CoreFoundation/CFURL.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFLocale.h>)
#include <CoreFoundation/CFLocale.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFNumberFormatter.h>)
#include <CoreFoundation/CFNumberFormatter.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFPropertyList.h>)
#include <CoreFoundation/CFPropertyList.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFURLAccess.h>)
#include <CoreFoundation/CFURLAccess.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFBundle.h>)
#include <CoreFoundation/CFBundle.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFPlugIn.h>)
#include <CoreFoundation/CFPlugIn.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFXMLNode.h>)
#include <CoreFoundation/CFXMLNode.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFXMLParser.h>)
#include <CoreFoundation/CFXMLParser.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFRunLoop.h>)
#include <CoreFoundation/CFRunLoop.h>
#endif
#if CHROMA_CF_AREA(<CoreFoundation/CFStream.h>)
#include <CoreFoundation/CFStream.h>
#endif
#undef CHROMA_CF_AREA

#endif
