/* Basic scalar types and status codes shared by every platform interface. */
#ifndef CHROMA_MACTYPES_H
#define CHROMA_MACTYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* Must be paired with CF_EXTERN_C_END; a missing partner breaks only C++ builds, since both expand
   to nothing in C. */
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif

/* Keeps the symbol exported even under -fvisibility=hidden. */
#define CF_EXPORT extern __attribute__((visibility("default")))

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;

typedef unsigned char Boolean;
typedef UInt16 UniChar;
typedef UInt32 UTF32Char;
/* Holds four characters, the first in the high byte under GCC and Clang: 'quit' is 0x71756974. */
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef SInt32 OSStatus;
typedef SInt16 OSErr;
typedef UInt32 OptionBits;
typedef char *Ptr;
typedef Ptr *Handle;
typedef unsigned char Str255[256];
typedef unsigned char *StringPtr;
typedef const unsigned char *ConstStringPtr;

typedef long Size;
typedef FourCharCode ResType;

/* A rectangle of 16-bit coordinates, y growing downwards. */
struct Rect {
  /* Positional initialisers follow this order: {10, 20, 110, 220} is 200 wide and 100 high. */
  SInt16 top;
  SInt16 left;
  SInt16 bottom;
  SInt16 right;
};
typedef struct Rect Rect;

enum { noErr = 0 };

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#endif
