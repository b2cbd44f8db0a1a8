// The request document: the pane context as the job-parameters application
// reads it.
#include "ContextExchange.h"

#include "ExchangeNames.h"
#include "FeatureTable.h"
#include "PDERectFeature.h"
#include "PDEStringFeature.h"
#include "PrinterWrapper.h"
#include "Trace.h"

namespace {

// Turns the pane context into the request document, and that document into text. The body gets the
// function parameter, then a common and an external group filled from the feature arrays in
// xmlFeatures, then a configuration group with printer, path, language and unit values. The paper
// size ID comes from the context if one is stored there, else from a lookup of the ticket's paper
// among the printer's forms; a looked-up ID is not stored back. Groups are created, filled and
// attached to the body, and the creator's references are dropped at the end.
PDEFeature *FeatureAt(CFArrayRef features, CFIndex index) {
  return static_cast<PDEFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(features, index)));
}

// "TRUE" when the user's current locale measures in millimetres.
CFStringRef UnitsIsMMValue(void) {
  CFLocaleRef locale = CFLocaleCopyCurrent();
  if (!locale) return kKIV_FALSE;
  // The value is borrowed from the locale, so it must be compared before the locale is released.
  CFTypeRef system = CFLocaleGetValue(locale, kCFLocaleMeasurementSystem);
  // The type is checked before the cast. Any system other than "Metric", such as "U.S.", gives
  // FALSE.
  bool metric = system && CFGetTypeID(system) == CFStringGetTypeID() &&
                CFStringCompare(static_cast<CFStringRef>(system), CFSTR("Metric"), 0) == kCFCompareEqualTo;
  CFRelease(locale);
  return metric ? kKIV_TRUE : kKIV_FALSE;
}

// A string parameter; a missing value is sent as an empty one.
void AddStringParam(DataGroup *group, CFStringRef name, CFStringRef value) {
  AddParamFromData(group, name, kDataParamTypeString, value ? value : CFSTR(""));
}

}  // namespace

// ---------------------------------------------------------------- CreatePaperSizeIDString
// The paper form for the ticket's paper, by name
// and then by size.
OSStatus CreatePaperSizeIDString(PDECustomContext context, CFStringRef *out) {
  CFTypeRef pageFormat = CFDictionaryGetValue(context->ticketFeatures, kPDE_PAGE_FORMAT_TICKET);
  // This and the later early exits return 0 with *out untouched, so the caller must set it to null
  // first and test it afterwards.
  if (!pageFormat || CFGetTypeID(pageFormat) != CFDictionaryGetTypeID()) {
    PDE_DebugMessage("No page format info features were defined. Paper Size ID update not done", 0);
    return 0;
  }
  CFTypeRef paperInfo = CFDictionaryGetValue(static_cast<CFDictionaryRef>(pageFormat), kPDE_TICKET_PAPER_INFO);
  if (!paperInfo || CFGetTypeID(paperInfo) != CFArrayGetTypeID()) {
    PDE_DebugMessage("No printer info features were defined. Paper Size ID update not done", 0);
    return 0;
  }
  // By position: the paper's length, its width and its name.
  CFArrayRef features = static_cast<CFArrayRef>(paperInfo);
  PDERectFeature *length = nullptr, *width = nullptr;
  PDEStringFeature *paper = nullptr;
  // The exact count keeps the three index reads in range. A feature of another class becomes null
  // in the dynamic_cast, so one test below covers both a wrong count and a wrong type.
  if (CFArrayGetCount(features) == 3) {
    length = dynamic_cast<PDERectFeature *>(FeatureAt(features, 0));
    width = dynamic_cast<PDERectFeature *>(FeatureAt(features, 1));
    paper = dynamic_cast<PDEStringFeature *>(FeatureAt(features, 2));
  }
  if (!length || !width || !paper) {
    PDE_DebugMessage("Printer info feature structure is not valid. Paper Size ID update not done", 0);
    return 0;
  }
  // Without a paper name the sizes are not tried and no default ID is given either.
  if (!paper->stringValue) return 0;

  PDE_DebugMessageWithCFObject("Try to get relevant paper size ID from PPD for Paper:", paper->stringValue);
  PrinterWrapper *wrapper = context->printerWrapper;
  // With no wrapper both lookups are skipped and the custom paper ID is used.
  PaperForm *form = wrapper ? wrapper->GetFormByName(paper->stringValue) : nullptr;
  if (!form) {
    // The casts to int serve the trace only; the lookup by size gets the values as stored, width
    // first, although the array holds the length first.
    CFStringRef sizes = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("width=%d height=%d"),
                                                 static_cast<int>(width->sizeValue),
                                                 static_cast<int>(length->sizeValue));
    PDE_DebugMessageWithCFObject("Try to get relevant paper size ID from PPD for Paper sizes:", sizes);
    if (sizes) CFRelease(sizes);
    form = wrapper ? wrapper->GetFormBySizes(width->sizeValue, length->sizeValue) : nullptr;
  }
  *out = CFStringCreateCopy(kCFAllocatorDefault, form ? form->paperID : kKIV_CUSTOM_PAPER_SIZE_ID);
  return 0;
}

// ---------------------------------------------------------------- CreateDataDocFromContext
// BODY with the function, the two feature groups
// and the configuration.
DataDoc *CreateDataDocFromContext(PDECustomContext context) {
  DataDoc *doc = CreateDataDoc();
  AddParamFromData(doc->body, kKIV_CONF_FUNCTION, kDataParamTypeString, kKIV_CONF_START_KIV);

  // The print settings the features mirror, and the paper size ID.
  DataGroup *common = CreateDataGroup(kKIV_GROUP_COMMON_PARAMS);
  CFArrayRef commonFeatures = static_cast<CFArrayRef>(CFDictionaryGetValue(context->xmlFeatures, kKIV_GROUP_COMMON_PARAMS));
  // Without this array the group is never attached, so even a paper size ID stored in the context
  // is not sent.
  if (commonFeatures) {
    AddParamFromFeaturesArray(common, commonFeatures);
    // The body holds this same group, not a copy, so the paper size parameters added below still
    // reach the document.
    AddGroupFromGroup(doc->body, common);
    // A stored ID, such as one taken from an earlier response, wins over the lookup. Either way
    // the same ID is sent under both names.
    if (context->paperSizeID) {
      AddParamFromData(common, kKIV_COMMON_PAPER_NAME, kDataParamTypeString, context->paperSizeID);
      AddParamFromData(common, kKIV_COMMON_PAPER_SIZE, kDataParamTypeString, context->paperSizeID);
    } else {
      // Must start as null, since the lookup returns 0 even when it finds nothing; in that case
      // neither parameter is added.
      CFStringRef paperSizeID = nullptr;
      CreatePaperSizeIDString(context, &paperSizeID);
      if (paperSizeID) {
        AddParamFromData(common, kKIV_COMMON_PAPER_NAME, kDataParamTypeString, paperSizeID);
        AddParamFromData(common, kKIV_COMMON_PAPER_SIZE, kDataParamTypeString, paperSizeID);
        CFRelease(paperSizeID);
      }
    }
  } else {
    PDE_DebugMessage("No features were defined", 0);
  }

  // The external parameters stored so far.
  DataGroup *external = CreateDataGroup(kKIV_GROUP_EXTERNAL_PARAMS);
  CFArrayRef externalFeatures =
      static_cast<CFArrayRef>(CFDictionaryGetValue(context->xmlFeatures, kKIV_GROUP_EXTERNAL_PARAMS));
  if (externalFeatures) {
    AddParamFromFeaturesArray(external, externalFeatures);
    AddGroupFromGroup(doc->body, external);
  } else {
    PDE_DebugMessage("No features were defined", 0);
  }

  // What the application needs to know of the printer, the dialog and the user.
  DataGroup *configuration = CreateDataGroup(kKIV_GROUP_CONFIGURATION);
  // A path of "/Apps/JA.app" gives "/Apps/JA.app/Contents/Resources/"; with no path the root is
  // "/Contents/Resources/".
  CFMutableStringRef root = CFStringCreateMutable(kCFAllocatorDefault, 0);
  if (context->jaPath) CFStringAppend(root, context->jaPath);
  CFStringAppend(root, CFSTR("/"));
  CFStringAppend(root, CFSTR("Contents/Resources/"));
  AddStringParam(configuration, kKIV_CONF_PRINTER_NAME, context->printerName);
  AddStringParam(configuration, kKIV_CONF_SERVER_NAME, context->serverName);
  // Whether this is the first call is judged by the external group, so that group must be filled
  // before this point.
  AddParamFromData(configuration, kKIV_CONF_FIRST_CALL, kDataParamTypeBoolean,
                   isGroupEmpty(external) ? kKIV_TRUE : kKIV_FALSE);
  AddStringParam(configuration, kKIV_CONF_GUID_STRING, context->guid);
  AddStringParam(configuration, kKIV_CONF_ROOT_LOCATION, root);
  // The language is a fixed code, unlike the unit below, which follows the user's locale.
  AddStringParam(configuration, kKIV_CONF_LANGUAGE, kKIV_LANGUAGE_CODE);
  AddParamFromData(configuration, kKIV_CONF_UNIT_IS_MM, kDataParamTypeBoolean, UnitsIsMMValue());
  AddGroupFromGroup(doc->body, configuration);

  // Attached groups live on through the body's hold on them; a group that was not attached goes
  // away here.
  ReleaseDataGroup(common);
  ReleaseDataGroup(external);
  ReleaseDataGroup(configuration);
  CFRelease(root);
  return doc;
}

// ---------------------------------------------------------------- CreateXMLStringFromContext
// The request document's text.
CFStringRef CreateXMLStringFromContext(PDECustomContext context) {
  DataDoc *doc = CreateDataDocFromContext(context);
  CFStringRef text = CreateStringFromDoc(doc);
  ReleaseDataDoc(doc);
  return text;
}
