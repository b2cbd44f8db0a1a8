/* Carbon: the umbrella header. Includes every Carbon area the layer carries. */
#ifndef CHROMA_CARBON_CARBON_H
#define CHROMA_CARBON_CARBON_H

#include <CoreFoundation/CoreFoundation.h>
#include <Carbon/CarbonEvents.h>
#include <Carbon/Multiprocessing.h>

#if __has_include(<HIToolbox/Controls.h>)
#include <HIToolbox/Controls.h>
#endif
#if __has_include(<HIToolbox/MacWindows.h>)
#include <HIToolbox/MacWindows.h>
#endif
#if __has_include(<HIToolbox/HIObject.h>)
#include <HIToolbox/HIObject.h>
#endif
#if __has_include(<HIToolbox/IBCarbonRuntime.h>)
#include <HIToolbox/IBCarbonRuntime.h>
#endif
#include <Carbon/AppleEvents.h>
#include <Carbon/LaunchServices.h>
#include <Carbon/Files.h>
#include <Carbon/Processes.h>

#endif
