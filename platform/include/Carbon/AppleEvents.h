/* Apple events: descriptors, Apple events with parameters by keyword, and
 * application handlers. Events from other processes (the initial event of a
 * launch, reopen events, events sent to a running application) arrive over
 * the application's per-user socket and are handed to its handlers on the
 * main thread, inside RunApplicationEventLoop. */
#ifndef CHROMA_CARBON_APPLEEVENTS_H
#define CHROMA_CARBON_APPLEEVENTS_H

#include <Carbon/CarbonEvents.h>
#include <MacTypes.h>

CF_EXTERN_C_BEGIN

typedef FourCharCode DescType;
typedef FourCharCode AEKeyword;
typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef SInt16 AEReturnID;
typedef SInt32 AETransactionID;
typedef void *SRefCon;

/* A descriptor: a type and the data it owns. A descriptor of typeNull holds
 * nothing (dataHandle null). An Apple event is a descriptor of
 * typeAppleEvent. Whoever makes or receives a descriptor disposes of it with
 * AEDisposeDesc. */
typedef struct OpaqueAEDataStorageType *AEDataStorage;
typedef struct AEDesc {
  DescType descriptorType;
  AEDataStorage dataHandle;
} AEDesc;
typedef AEDesc *AEDescPtr;
typedef AEDesc AEAddressDesc;
typedef AEDesc AppleEvent;
typedef AppleEvent *AppleEventPtr;

/* Event classes and identifiers. */
enum {
  kCoreEventClass = 'aevt',
  kAEOpenApplication = 'oapp',
  kAEReopenApplication = 'rapp'
};

/* Parameter keywords. The printing system names the printer in the open and
 * reopen events of a printer's utility with keyAEPrinterName, as UTF-8. */
enum { keyAEPrinterName = 'prdt' };

/* Descriptor types (typeWildCard '****', any type, is in CarbonEvents.h). */
enum {
  typeNull = 'null',
  typeAppleEvent = 'aevt',
  typeChar = 'TEXT',
  typeUTF8Text = 'utf8'
};

enum { kAutoGenerateReturnID = -1 };
enum { kAnyTransactionID = 0 };

/* Statuses of the Apple Event Manager. */
enum {
  errAECoercionFail = -1700,
  errAEDescNotFound = -1701,
  errAECorruptData = -1702,
  errAEWrongDataType = -1703,
  errAENotAEDesc = -1704,
  errAEEventNotHandled = -1708,
  errAEHandlerNotFound = -1717
};

/* ---- Descriptors ---------------------------------------------------------- */

/* Makes a descriptor of the given type holding a copy of dataSize bytes
 * (dataPtr may be null only when dataSize is 0). No result slot, or a
 * negative size: paramErr; the result is then a null descriptor. */
CF_EXPORT OSErr AECreateDesc(DescType typeCode, const void *dataPtr, Size dataSize, AEDesc *result);

/* Frees what the descriptor owns and makes it a null descriptor. A null
 * descriptor may be disposed of again. */
CF_EXPORT OSErr AEDisposeDesc(AEDesc *theAEDesc);

/* Number of data bytes of the descriptor (0 for a null one or an Apple
 * event). */
CF_EXPORT Size AEGetDescDataSize(const AEDesc *theAEDesc);

/* Copies at most maximumSize data bytes into dataPtr. No descriptor or no
 * buffer: paramErr; an Apple event (which has no flat data): errAENotAEDesc. */
CF_EXPORT OSErr AEGetDescData(const AEDesc *theAEDesc, void *dataPtr, Size maximumSize);

/* ---- Apple events ---------------------------------------------------------- */

/* Makes an Apple event without parameters (dispose of it with
 * AEDisposeDesc). The target may be null: the event is then only handed
 * around inside the process or through Launch Services. */
CF_EXPORT OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID,
                                   const AEAddressDesc *target, AEReturnID returnID,
                                   AETransactionID transactionID, AppleEvent *result);

/* Stores a copy of the bytes as the parameter theAEKeyword with the given
 * type; setting a keyword again replaces it. Not an Apple event:
 * errAEWrongDataType. */
CF_EXPORT OSErr AEPutParamPtr(AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType typeCode,
                              const void *dataPtr, Size dataSize);

/* Copies the parameter theAEKeyword into a new descriptor (the caller
 * disposes of it). desiredType is the stored type or typeWildCard.
 * Missing: errAEDescNotFound; another type: errAECoercionFail. On failure
 * the result is a null descriptor. */
CF_EXPORT OSErr AEGetParamDesc(const AppleEvent *theAppleEvent, AEKeyword theAEKeyword, DescType desiredType,
                               AEDesc *result);

/* The class and identifier of an Apple event (either out slot may be
 * null). Not an Apple event: errAEWrongDataType. */
CF_EXPORT OSErr AEGetEventClassAndID(const AppleEvent *theAppleEvent, AEEventClass *outClass,
                                     AEEventID *outID);

/* ---- Handlers -------------------------------------------------------------- */

typedef OSErr (*AEEventHandlerProcPtr)(const AppleEvent *theAppleEvent, AppleEvent *reply, SRefCon handlerRefcon);
typedef AEEventHandlerProcPtr AEEventHandlerUPP;

CF_EXPORT AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr userRoutine);
CF_EXPORT void DisposeAEEventHandlerUPP(AEEventHandlerUPP userUPP);

/* Installs the application handler of one class and identifier (installing
 * again replaces the handler and its reference constant). System handlers
 * (isSysHandler true) are not carried: paramErr. No handler: paramErr.
 *
 * The first application handler a process installs opens its Apple-event
 * socket: from then on events from other processes are queued on the main
 * event queue, and RunApplicationEventLoop hands each to its handler on the
 * main thread. An event a launch was made with comes first. */
CF_EXPORT OSErr AEInstallEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID,
                                      AEEventHandlerUPP handler, SRefCon handlerRefcon, Boolean isSysHandler);

/* Removes the handler installed for the class and identifier; handler must
 * be the installed one. None: errAEHandlerNotFound. */
CF_EXPORT OSErr AERemoveEventHandler(AEEventClass theAEEventClass, AEEventID theAEEventID,
                                     AEEventHandlerUPP handler, Boolean isSysHandler);

CF_EXTERN_C_END

#endif
