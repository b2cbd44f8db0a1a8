// Names of the parameters the pane and the job-parameters application
// exchange, beside the feature names of the mirrored ticket entries.
#ifndef CHROMA_EXCHANGENAMES_H
#define CHROMA_EXCHANGENAMES_H

#include "PDEFeatureNames.h"

#define kKIV_CONF_FUNCTION CFSTR("FUNCTION")
#define kKIV_CONF_START_KIV CFSTR("START_KIV")
#define kKIV_COMMON_PAPER_NAME CFSTR("PaperSizeID")
#define kKIV_COMMON_PAPER_SIZE CFSTR("dmPaperSize")
#define kKIV_CUSTOM_PAPER_SIZE_ID CFSTR("PB_Other1")
#define kKIV_CONF_PRINTER_NAME CFSTR("VirtualPrinterName")
#define kKIV_CONF_SERVER_NAME CFSTR("Server")
#define kKIV_CONF_FIRST_CALL CFSTR("FirstTimeCall")
#define kKIV_CONF_GUID_STRING CFSTR("GUID")
#define kKIV_CONF_ROOT_LOCATION CFSTR("Root")
#define kKIV_CONF_LANGUAGE CFSTR("Language")
#define kKIV_CONF_UNIT_IS_MM CFSTR("UnitsIsMM")
#define kKIV_CONF_EXIT_STATUS CFSTR("ExitStatus")

#define kKIV_GROUP_CONFIGURATION CFSTR("Configuration")
#define kKIV_LANGUAGE_CODE CFSTR("1037")
#define kKIV_TRUE CFSTR("TRUE")
#define kKIV_FALSE CFSTR("FALSE")

#endif
