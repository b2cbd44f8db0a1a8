/* Core Foundation number formatters: parsing numbers from text in a locale. */
#ifndef CHROMA_CFNUMBERFORMATTER_H
#define CHROMA_CFNUMBERFORMATTER_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFLocale.h>
#include <CoreFoundation/CFNumber.h>

CF_EXTERN_C_BEGIN

typedef struct __CFNumberFormatter *CFNumberFormatterRef;

typedef enum {
  kCFNumberFormatterNoStyle = 0,
  kCFNumberFormatterDecimalStyle = 1,
  kCFNumberFormatterCurrencyStyle = 2,
  kCFNumberFormatterPercentStyle = 3,
  kCFNumberFormatterScientificStyle = 4,
  kCFNumberFormatterSpellOutStyle = 5
} CFNumberFormatterStyle;

typedef enum { kCFNumberFormatterParseIntegersOnly = 1 } CFNumberFormatterOptionFlags;

CF_EXPORT CFTypeID CFNumberFormatterGetTypeID(void);
/* The no-style and decimal styles are carried (the decimal style accepts the
   locale's grouping separator between digits); other styles make no
   formatter. A null locale is the root locale (en_US_POSIX). */
CF_EXPORT CFNumberFormatterRef CFNumberFormatterCreate(CFAllocatorRef allocator, CFLocaleRef locale,
                                                       CFNumberFormatterStyle style);
CF_EXPORT CFLocaleRef CFNumberFormatterGetLocale(CFNumberFormatterRef formatter);
CF_EXPORT CFNumberFormatterStyle CFNumberFormatterGetStyle(CFNumberFormatterRef formatter);
/* Parses a number at the start of rangep (the whole string when rangep is
   null, which must then parse completely) and sets rangep's length to what
   was parsed. kCFNumberFormatterParseIntegersOnly stops at the decimal
   separator and gives a kCFNumberSInt64Type number; otherwise the number is
   kCFNumberFloat64Type. Null when no number stands there or it does not fit. */
CF_EXPORT CFNumberRef CFNumberFormatterCreateNumberFromString(CFAllocatorRef allocator,
                                                              CFNumberFormatterRef formatter, CFStringRef string,
                                                              CFRange *rangep, CFOptionFlags options);
CF_EXPORT Boolean CFNumberFormatterGetValueFromString(CFNumberFormatterRef formatter, CFStringRef string,
                                                      CFRange *rangep, CFNumberType numberType, void *valuePtr);

CF_EXTERN_C_END

#endif
