/* Core Foundation locales: the process's locale and its properties. */
#ifndef CHROMA_CFLOCALE_H
#define CHROMA_CFLOCALE_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef const struct __CFLocale *CFLocaleRef;
typedef CFStringRef CFLocaleKey;

/* Values of CFLocaleGetValue, owned by the locale: */
CF_EXPORT const CFLocaleKey kCFLocaleIdentifier;        /* CFString "de_DE" */
CF_EXPORT const CFLocaleKey kCFLocaleLanguageCode;      /* CFString "de" */
CF_EXPORT const CFLocaleKey kCFLocaleCountryCode;       /* CFString "DE"; absent without a country */
CF_EXPORT const CFLocaleKey kCFLocaleMeasurementSystem; /* CFString "Metric" or "U.S." */
CF_EXPORT const CFLocaleKey kCFLocaleUsesMetricSystem;  /* CFBoolean */
CF_EXPORT const CFLocaleKey kCFLocaleDecimalSeparator;  /* CFString */
CF_EXPORT const CFLocaleKey kCFLocaleGroupingSeparator; /* CFString */

CF_EXPORT CFTypeID CFLocaleGetTypeID(void);
/* The locale of the process environment, read at each call: the identifier
   from LC_ALL, else LANG; the measurement system from the locale data of the
   LC_MEASUREMENT category (LC_ALL, LC_MEASUREMENT, LANG); the separators
   from LC_NUMERIC (LC_ALL, LC_NUMERIC, LANG). The C and POSIX locales are
   "en_US_POSIX". */
CF_EXPORT CFLocaleRef CFLocaleCopyCurrent(void);
/* A locale for an identifier such as "en_US" or "de_DE". */
CF_EXPORT CFLocaleRef CFLocaleCreate(CFAllocatorRef allocator, CFStringRef localeIdentifier);
CF_EXPORT CFStringRef CFLocaleGetIdentifier(CFLocaleRef locale);
/* Null for a key the locale has no value for. */
CF_EXPORT CFTypeRef CFLocaleGetValue(CFLocaleRef locale, CFLocaleKey key);

CF_EXTERN_C_END

#endif
