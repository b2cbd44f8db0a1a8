/* Core Foundation strings: immutable and mutable UTF-16 text. */
#ifndef CHROMA_CFSTRING_H
#define CHROMA_CFSTRING_H

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFData.h>

#include <stdarg.h>

/* Declares text objects whose lengths, indexes and ranges count UTF-16 units, while byte buffers
   are sized in bytes of a chosen encoding. Bytes or characters come in through the Create
   functions, are compared, searched or edited as UTF-16, and go out again through the conversion
   functions. Results of Create functions belong to the caller, who releases them; pointers from
   the Ptr functions are borrowed from the string. The editing functions change a mutable string in
   place, so ranges and borrowed pointers taken before an edit must be fetched again. */
CF_EXTERN_C_BEGIN

typedef UInt32 CFStringEncoding;

/* Encodings the layer converts. UTF-16 without a byte-order mark is big
 * endian when the bytes are an external representation and in the machine's
 * byte order otherwise; kCFStringEncodingUnicode is the same as UTF16. */
enum {
  /* Zero is a real encoding, so a zeroed variable means Mac Roman and not "none";
     kCFStringEncodingInvalidId serves for that. */
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingISOLatin1 = 0x0201,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUnicode = 0x0100,
  /* The Unicode forms share 0x0100 in their low 16 bits and differ in the high ones, so compare
     the whole 32-bit value. */
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100,
  kCFStringEncodingUTF32 = 0x0c000100,
  kCFStringEncodingUTF32BE = 0x18000100,
  kCFStringEncodingUTF32LE = 0x1c000100
};
#define kCFStringEncodingInvalidId (0xffffffffU)

/* Options of comparison and search. */
typedef CFOptionFlags CFStringCompareFlags;
enum {
  /* Each option is one bit, so they combine with |: case-insensitive and numeric comparison is 1 |
     64 = 65. */
  kCFCompareCaseInsensitive = 1,
  kCFCompareBackwards = 4,
  kCFCompareAnchored = 8,
  kCFCompareNonliteral = 16,
  kCFCompareLocalized = 32,
  kCFCompareNumerically = 64,
  kCFCompareDiacriticInsensitive = 128,
  kCFCompareWidthInsensitive = 256,
  kCFCompareForcedOrdering = 512
};

/* Constant strings: CFSTR("text") gives one immortal string per distinct
 * text (UTF-8), shared by every caller in the process. Retain and release do
 * nothing on it; it is never counted as live. */
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char *cStr);
/* The empty literals on both sides make this compile only for a string literal; a char pointer
   variable is a syntax error. */
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")

CF_EXPORT CFTypeID CFStringGetTypeID(void);

/* ---- creation */
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding);
/* In the NoCopy forms contentsDeallocator frees the buffer. With kCFAllocatorNull the caller keeps
   ownership and must leave the buffer valid and unchanged for as long as the string may use it. */
CF_EXPORT CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char *cStr,
                                                      CFStringEncoding encoding, CFAllocatorRef contentsDeallocator);
/* numBytes counts bytes, and no NUL is needed. The last flag matters for kCFStringEncodingUTF16
   without a byte-order mark: bytes 00 41 are U+0041 when it is true, but U+4100 on a little-endian
   machine when it is false. */
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes,
                                              CFStringEncoding encoding, Boolean isExternalRepresentation);
CF_EXPORT CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes,
                                                    CFStringEncoding encoding, Boolean isExternalRepresentation,
                                                    CFAllocatorRef contentsDeallocator);
/* numChars counts UTF-16 units: U+1F600 is a surrogate pair and counts as 2. */
CF_EXPORT CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar *chars, CFIndex numChars);
CF_EXPORT CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar *chars,
                                                         CFIndex numChars, CFAllocatorRef contentsDeallocator);
CF_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);
/* The range must lie within the string; a boundary inside a surrogate pair leaves half a
   character. */
CF_EXPORT CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str, CFRange range);
/* %@ takes a CF object. The declaration gives the compiler nothing to check the arguments against,
   so their types must match the format exactly. */
CF_EXPORT CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                               CFStringRef format, ...);
/* The caller runs va_start and va_end, and must not read further arguments from the list after the
   call. */
CF_EXPORT CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                                           CFStringRef format, va_list arguments);

/* ---- contents */
CF_EXPORT CFIndex CFStringGetLength(CFStringRef theString);
/* Valid indexes run from 0 to length - 1; the result may be one half of a surrogate pair. */
CF_EXPORT UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);
/* The buffer needs room for range.length units; no NUL is added. */
CF_EXPORT void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer);
/* May return NULL even for a valid string; fall back to CFStringGetCharacters then. */
CF_EXPORT const UniChar *CFStringGetCharactersPtr(CFStringRef theString);

/* ---- conversion to bytes */
CF_EXPORT Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize,
                                     CFStringEncoding encoding);
/* May return NULL as well, in which case CFStringGetCString with an own buffer does the work. */
CF_EXPORT const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
/* Returns the characters converted, while usedBufLen receives the bytes. A lossByte of 0 stops at
   the first character the encoding lacks: "aéb" to ASCII returns 1, but 3 with '?'. A null buffer
   only measures. */
CF_EXPORT CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                                   Boolean isExternalRepresentation, UInt8 *buffer, CFIndex maxBufLen,
                                   CFIndex *usedBufLen);
/* A worst case without the terminator: 10 UTF-16 units can take 30 bytes in UTF-8, so a buffer for
   CFStringGetCString needs 31. */
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
CF_EXPORT CFStringEncoding CFStringGetSystemEncoding(void);
CF_EXPORT Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding);

/* ---- strings as data and arrays */
CF_EXPORT CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef theString,
                                                         CFStringEncoding encoding, UInt8 lossByte);
CF_EXPORT CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data,
                                                               CFStringEncoding encoding);
/* Adjacent separators give empty strings: "a,,b" split at "," makes "a", "" and "b", so that
   joining them again restores the text. */
CF_EXPORT CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef theString,
                                                            CFStringRef separatorString);
CF_EXPORT CFStringRef CFStringCreateByCombiningStrings(CFAllocatorRef alloc, CFArrayRef theArray,
                                                       CFStringRef separatorString);

/* ---- comparison and search */
CF_EXPORT CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                             CFStringCompareFlags compareOptions);
/* The range applies to theString1 only; theString2 is compared whole. */
CF_EXPORT CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2,
                                                        CFRange rangeToCompare, CFStringCompareFlags compareOptions);
/* Without a match the location is kCFNotFound, so test it before using the range. */
CF_EXPORT CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions);
CF_EXPORT Boolean CFStringFindWithOptions(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                                          CFStringCompareFlags searchOptions, CFRange *result);
CF_EXPORT Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix);
CF_EXPORT Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix);
/* Text without a leading number gives 0, the same as "0"; a caller that must tell them apart needs
   another check. */
CF_EXPORT SInt32 CFStringGetIntValue(CFStringRef str);
CF_EXPORT double CFStringGetDoubleValue(CFStringRef str);

/* ---- mutable strings */
CF_EXPORT CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
/* A maxLength of 0 sets no limit. */
CF_EXPORT CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength,
                                                       CFStringRef theString);
CF_EXPORT void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString);
CF_EXPORT void CFStringAppendCString(CFMutableStringRef theString, const char *cStr, CFStringEncoding encoding);
CF_EXPORT void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar *chars, CFIndex numChars);
CF_EXPORT void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format,
                                    ...);
CF_EXPORT void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef formatOptions,
                                                CFStringRef format, va_list arguments);
CF_EXPORT void CFStringDelete(CFMutableStringRef theString, CFRange range);
/* An empty range inserts: {3, 0} puts the replacement before index 3. */
CF_EXPORT void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement);
CF_EXPORT void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement);
/* Returns the number of replacements made, not a position. */
CF_EXPORT CFIndex CFStringFindAndReplace(CFMutableStringRef theString, CFStringRef stringToFind,
                                         CFStringRef replacementString, CFRange rangeToSearch,
                                         CFStringCompareFlags compareOptions);
/* trimString is removed as a unit, repeatedly, from both ends, not as a set of characters:
   "xyxyaxy" trimmed of "xy" leaves "a". */
CF_EXPORT void CFStringTrim(CFMutableStringRef theString, CFStringRef trimString);
CF_EXPORT void CFStringTrimWhitespace(CFMutableStringRef theString);
/* Case mapping can change the length, as with "ß" becoming "SS", and can depend on the locale, as
   with the Turkish dotted i. */
CF_EXPORT void CFStringUppercase(CFMutableStringRef theString, CFLocaleRef locale);
CF_EXPORT void CFStringLowercase(CFMutableStringRef theString, CFLocaleRef locale);

CF_EXTERN_C_END

#endif
