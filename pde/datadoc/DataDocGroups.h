// Names of the groups a job-parameter document carries in its BODY.
#ifndef CHROMA_DATADOCGROUPS_H
#define CHROMA_DATADOCGROUPS_H

#include <CoreFoundation/CoreFoundation.h>

#define kKIV_GROUP_COMMON_PARAMS CFSTR("KivCommonParams")
#define kKIV_GROUP_CONFIG_PARAMS CFSTR("KivConfigParams")
#define kKIV_GROUP_EXTERNAL_PARAMS CFSTR("KivExternalParams")

#endif
