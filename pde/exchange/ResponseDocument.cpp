// The response document: what the job-parameters application returned,
// applied to the pane context.
#include <vector>

#include "ContextExchange.h"
#include "DataDocReader.h"
#include "ExchangeNames.h"
#include "PDEFeature.h"
#include "PaneStatus.h"
#include "PaneTexts.h"
#include "Trace.h"
#include "UTF16LE.h"

namespace {

// The value of a parsed parameter, or null.
CFStringRef ParamValue(CFDictionaryRef params, CFStringRef name) {
  const DataParam *param = static_cast<const DataParam *>(CFDictionaryGetValue(params, name));
  return param ? param->value : nullptr;
}

// Whether the application reports success; traces why not.
bool ExitStatusIsOK(CFDictionaryRef params) {
  CFStringRef status = ParamValue(params, kKIV_CONF_EXIT_STATUS);
  if (!status) {
    PDE_DebugMessage("Nothing to save in Ticket - exit status was not found in XML", 0);
    return false;
  }
  if (CFStringCompare(status, kKIV_TRUE, kCFCompareCaseInsensitive) != kCFCompareEqualTo) {
    PDE_DebugMessage("Nothing to save in Ticket - exit status from JA not OK", 0);
    return false;
  }
  return true;
}

// The status line of an answer that is not taken (a taken one is told
// once applied).
void TellExitStatus(PDECustomContext context, CFDictionaryRef params) {
  CFStringRef status = ParamValue(params, kKIV_CONF_EXIT_STATUS);
  if (!status)
    PDE_SetPaneStatus(context, kPDEStatusBadAnswer, kPDE_REASON_ANSWER_NO_EXIT_STATUS);
  else if (CFStringCompare(status, kKIV_TRUE, kCFCompareCaseInsensitive) != kCFCompareEqualTo)
    PDE_SetPaneStatus(context, kPDEStatusUnchanged, nullptr);
}

// Every typed feature the response names takes the returned value; the raw
// external-parameters feature is set from its group's content only.
void ApplyFeatureValues(CFDictionaryRef xmlFeatures, CFDictionaryRef params) {
  CFIndex count = CFDictionaryGetCount(xmlFeatures);
  std::vector<const void *> arrays(static_cast<size_t>(count));
  CFDictionaryGetKeysAndValues(xmlFeatures, nullptr, arrays.data());
  for (const void *value : arrays) {
    CFArrayRef features = static_cast<CFArrayRef>(value);
    for (CFIndex i = 0; i < CFArrayGetCount(features); ++i) {
      PDEFeature *feature = static_cast<PDEFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(features, i)));
      if (feature->getJTType() == kDataParamTypeXML) continue;
      const DataParam *param = static_cast<const DataParam *>(CFDictionaryGetValue(params, feature->getXMLFeatureName()));
      if (param) feature->setXMLValue(param->value);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- SyncXMLParamsToContext
// The response applied when its exit status is TRUE.
OSStatus SyncXMLParamsToContext(PDECustomContext context, CFStringRef text) {
  if (!context || !text) return 0;

  // The link carries UTF-16LE; a document that does not parse that way is
  // tried again as UTF-8.
  CFDataRef data = CreateUTF16LEData(text);
  int status = 0;
  CFMutableDictionaryRef params = CreateFeaturesDictionaryFromXMLData(data, &status);
  if (status != 0) {
    PDE_DebugMessage("SyncXMLParamsToContext. Failed to parse XML in LE encoding, try UTF8:", 0);
    if (params) CFRelease(params);
    if (data) CFRelease(data);
    data = CFStringCreateExternalRepresentation(kCFAllocatorDefault, text, kCFStringEncodingUTF8, 0);
    params = CreateFeaturesDictionaryFromXMLData(data, &status);
  }

  if (status != 0) PDE_SetPaneStatus(context, kPDEStatusBadAnswer, kPDE_REASON_ANSWER_NOT_XML);
  if (status == 0) {
    PDE_DebugMessageWithCFObject("SyncXMLParamsToContext. XML file was parsed successfully, parsed data:", params);
    TellExitStatus(context, params);
    if (ExitStatusIsOK(params)) {
      ApplyFeatureValues(context->xmlFeatures, params);

      CFStringRef paperSizeID = ParamValue(params, kKIV_COMMON_PAPER_NAME);
      if (paperSizeID) {
        if (context->paperSizeID) CFRelease(context->paperSizeID);
        context->paperSizeID = CFStringCreateCopy(kCFAllocatorDefault, paperSizeID);
      }

      CFArrayRef externals =
          static_cast<CFArrayRef>(CFDictionaryGetValue(context->xmlFeatures, kKIV_GROUP_EXTERNAL_PARAMS));
      if (externals && CFArrayGetCount(externals) == 1) {
        CFStringRef externalParams = CreateExternalParamsFromData(data);
        PDEFeature *feature = static_cast<PDEFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(externals, 0)));
        feature->setXMLValue(externalParams);
        if (externalParams) CFRelease(externalParams);
      }
      CFStringRef summary = PDE_CreateParametersSummary(context);
      PDE_SetPaneStatus(context, kPDEStatusAttached, summary);
      if (summary) CFRelease(summary);
    }
  }

  if (params) CFRelease(params);
  if (data) CFRelease(data);
  return 0;
}
