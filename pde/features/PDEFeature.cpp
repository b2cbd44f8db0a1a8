// The base of every feature: names, JT type and the XML value.
#include "PDEFeature.h"

PDEFeature::PDEFeature(CFStringRef name, CFStringRef xmlName, SInt32 type, Boolean write)
    : xmlValue(nullptr),
      featureName(CFStringCreateCopy(kCFAllocatorDefault, name)),
      jtType(type),
      xmlFeatureName(CFStringCreateCopy(kCFAllocatorDefault, xmlName)),
      refCount(0),
      writeToTicket(write) {}

PDEFeature::~PDEFeature() {
  if (featureName) CFRelease(featureName);
  if (xmlFeatureName) CFRelease(xmlFeatureName);
  if (xmlValue) CFRelease(xmlValue);
}

// setFeatureName: keeps a copy, so later changes to the caller's mutable
// string do not reach the feature; none leaves the name as it is.
void PDEFeature::setFeatureName(CFStringRef name) {
  if (!name) return;
  CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, name);
  if (featureName) CFRelease(featureName);
  featureName = copy;
}

// setXMLValue: the copy is made before the old value goes, so the feature's
// own current value may be passed.
void PDEFeature::setXMLValue(CFStringRef value) {
  if (!value) return;
  CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, value);
  if (xmlValue) CFRelease(xmlValue);
  xmlValue = copy;
}

void PDEFeature::clearXMLValue() {
  if (xmlValue) CFRelease(xmlValue);
  xmlValue = nullptr;
}

// PDECreateIntegerFromString: the whole text, integers only.
CFNumberRef PDECreateIntegerFromString(CFStringRef text) {
  if (!text) return nullptr;
  CFLocaleRef locale = CFLocaleCopyCurrent();
  CFNumberFormatterRef formatter = CFNumberFormatterCreate(kCFAllocatorDefault, locale, kCFNumberFormatterDecimalStyle);
  CFRange whole = CFRangeMake(0, CFStringGetLength(text));
  CFNumberRef number = nullptr;
  if (formatter)
    number = CFNumberFormatterCreateNumberFromString(kCFAllocatorDefault, formatter, text, &whole,
                                                     kCFNumberFormatterParseIntegersOnly);
  if (formatter) CFRelease(formatter);
  if (locale) CFRelease(locale);
  return number;
}
