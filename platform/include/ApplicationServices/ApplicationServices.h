/* Application Services: Core Foundation and the printing interfaces. */
#ifndef CHROMA_APPLICATIONSERVICES_H
#define CHROMA_APPLICATIONSERVICES_H

#include <CoreFoundation/CoreFoundation.h>

#include <PrintCore/PMDefinitions.h>
#include <PrintCore/PMPrinter.h>
#include <PrintCore/PMTicket.h>
#include <PrintCore/PMSession.h>

#endif
