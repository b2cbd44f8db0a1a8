/* Application Services: Core Foundation and the printing interfaces. */
#ifndef CHROMA_APPLICATIONSERVICES_H
#define CHROMA_APPLICATIONSERVICES_H

#include <CoreFoundation/CoreFoundation.h>

/* Each Print Core header joins as its area lands. */
#if __has_include(<PrintCore/PMDefinitions.h>)
#include <PrintCore/PMDefinitions.h>
#endif
#if __has_include(<PrintCore/PMPrinter.h>)
#include <PrintCore/PMPrinter.h>
#endif
#if __has_include(<PrintCore/PMTicket.h>)
#include <PrintCore/PMTicket.h>
#endif
#if __has_include(<PrintCore/PMSession.h>)
#include <PrintCore/PMSession.h>
#endif
#if __has_include(<PrintCore/PMCore.h>)
#include <PrintCore/PMCore.h>
#endif

#endif
