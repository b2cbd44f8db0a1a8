/* Core Foundation plug-ins, COM-style interfaces: the IUnknown table every
 * plug-in interface starts with, and its result codes. */
#ifndef CHROMA_CFPLUGINCOM_H
#define CHROMA_CFPLUGINCOM_H

#include <CoreFoundation/CFPlugIn.h>

/* Fixes the binary layout through which a host calls a plug-in object. An interface table begins
   with the same slots, so code that knows just those can call QueryInterface with an interface id,
   get a pointer through ppv, and balance references with AddRef and Release. */
CF_EXTERN_C_BEGIN

typedef SInt32 HRESULT;
typedef UInt32 ULONG;
typedef void *LPVOID;
/* Despite the name, this is the UUID struct itself, passed by value and not by pointer. */
typedef CFUUIDBytes REFIID;

/* Only the sign counts: S_FALSE (1) also succeeds. */
#define SUCCEEDED(result) ((HRESULT)(result) >= 0)
#define FAILED(result) ((HRESULT)(result) < 0)

#define S_OK ((HRESULT)0x00000000L)
#define S_FALSE ((HRESULT)0x00000001L)
/* The cast to 32 signed bits turns 0x80000001 into -2147483647, which FAILED sees as below 0. */
#define E_NOTIMPL ((HRESULT)0x80000001L)
#define E_OUTOFMEMORY ((HRESULT)0x80000002L)
#define E_INVALIDARG ((HRESULT)0x80000003L)
#define E_NOINTERFACE ((HRESULT)0x80000004L)
#define E_POINTER ((HRESULT)0x80000005L)
#define E_HANDLE ((HRESULT)0x80000006L)
#define E_ABORT ((HRESULT)0x80000007L)
#define E_FAIL ((HRESULT)0x80000008L)
#define E_ACCESSDENIED ((HRESULT)0x80000009L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)

#define STDMETHODCALLTYPE

/* The slots every COM-style interface table starts with. */
#define IUNKNOWN_C_GUTS                                                                  \
  void *_reserved;                                                                       \
  HRESULT(STDMETHODCALLTYPE *QueryInterface)(void *thisPointer, REFIID iid, LPVOID *ppv); \
  ULONG(STDMETHODCALLTYPE *AddRef)(void *thisPointer);                                  \
  ULONG(STDMETHODCALLTYPE *Release)(void *thisPointer)

typedef struct IUnknownVTbl {
  /* The macro lacks its last semicolon; a longer table adds its slots after this line. */
  IUNKNOWN_C_GUTS;
} IUnknownVTbl;

/* 00000000-0000-0000-C000-000000000046 */
#define IUnknownUUID                                                                                        \
  CFUUIDGetConstantUUIDWithBytes(kCFAllocatorSystemDefault, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, \
                                 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)

CF_EXTERN_C_END

#endif
