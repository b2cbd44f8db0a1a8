// Readers of job-parameter documents: the flat parameter dictionary, and the
// external parameters held in the KivExternalParams group.
#ifndef CHROMAPANE_DATADOCREADER_H
#define CHROMAPANE_DATADOCREADER_H

#include <CoreFoundation/CoreFoundation.h>

#include "DataDoc.h"

// Parameters of the document that lie directly in DATADOC or BODY, or in
// groups named "KivCommonParams" or "KivConfigParams": name to DataParam
// (values held with dataParamDictCallbacks). Always returns a new dictionary
// with what was read; *status (if given) is 0 on success, 15 for null data,
// else the parser's status code.
CFMutableDictionaryRef CreateFeaturesDictionaryFromXMLData(CFDataRef xmlData, int *status);

// The first element inside the KivExternalParams group, re-made as XML text;
// empty when there is none. On a parse error, the text gathered so far.
// Always returns a new string.
CFStringRef CreateExternalParamsFromData(CFDataRef xmlData);

#endif
