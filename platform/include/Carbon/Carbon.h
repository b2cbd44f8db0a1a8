/* Carbon: the umbrella header. Includes every Carbon area the layer carries. */
#ifndef CHROMA_CARBON_CARBON_H
#define CHROMA_CARBON_CARBON_H

#include <CoreFoundation/CoreFoundation.h>
#include <Carbon/CarbonEvents.h>
#include <Carbon/Multiprocessing.h>

#include <HIToolbox/Controls.h>
#include <HIToolbox/MacWindows.h>
#include <HIToolbox/Menus.h>
#include <HIToolbox/QuickDraw.h>
#include <HIToolbox/HIObject.h>
#include <HIToolbox/IBCarbonRuntime.h>
#include <Carbon/AppleEvents.h>
#include <Carbon/LaunchServices.h>
#include <Carbon/Files.h>
#include <Carbon/Processes.h>

#endif
