/* Core Foundation XML nodes: what the event-driven XML parser reports.
 *
 * A node carries a type code, a string and a type-specific info record:
 *
 *   type                          string                 info (CFXMLNodeGetInfoPtr)
 *   kCFXMLNodeTypeDocument        NULL                   CFXMLDocumentInfo
 *   kCFXMLNodeTypeElement         the tag name           CFXMLElementInfo
 *   kCFXMLNodeTypeProcessingInstruction  the target      CFXMLProcessingInstructionInfo
 *   kCFXMLNodeTypeComment         the comment's text     none
 *   kCFXMLNodeTypeText            the text, with character and entity references replaced
 *   kCFXMLNodeTypeCDATASection    the section's content  none
 *   kCFXMLNodeTypeWhitespace      the whitespace         none
 *   kCFXMLNodeTypeDocumentType    the root element name  CFXMLDocumentTypeInfo
 *
 * An element's attributes dictionary and attributeOrder array are never
 * NULL: an element without attributes has an empty dictionary and array.
 * The node owns everything its info record points to.
 */
#ifndef CHROMA_CFXMLNODE_H
#define CHROMA_CFXMLNODE_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

CF_EXTERN_C_BEGIN

enum { kCFXMLNodeCurrentVersion = 1 };

typedef const struct __CFXMLNode *CFXMLNodeRef;

typedef enum {
  kCFXMLNodeTypeDocument = 1,
  kCFXMLNodeTypeElement = 2,
  kCFXMLNodeTypeAttribute = 3,
  kCFXMLNodeTypeProcessingInstruction = 4,
  kCFXMLNodeTypeComment = 5,
  kCFXMLNodeTypeText = 6,
  kCFXMLNodeTypeCDATASection = 7,
  kCFXMLNodeTypeDocumentFragment = 8,
  kCFXMLNodeTypeEntity = 9,
  kCFXMLNodeTypeEntityReference = 10,
  kCFXMLNodeTypeDocumentType = 11,
  kCFXMLNodeTypeWhitespace = 12,
  kCFXMLNodeTypeNotation = 13,
  kCFXMLNodeTypeElementTypeDeclaration = 14,
  kCFXMLNodeTypeAttributeListDeclaration = 15
} CFXMLNodeTypeCode;

typedef struct {
  CFDictionaryRef attributes;  /* attribute name -> value (both strings) */
  CFArrayRef attributeOrder;   /* attribute names in document order */
  Boolean isEmpty;             /* written as an empty-element tag <name/> */
  char _reserved[3];
} CFXMLElementInfo;

typedef struct {
  CFURLRef sourceURL;          /* the parser's data source, or NULL */
  CFStringEncoding encoding;   /* the encoding the bytes were read in */
} CFXMLDocumentInfo;

typedef struct {
  CFURLRef systemID;
  CFStringRef publicID;
} CFXMLExternalID;

typedef struct {
  CFXMLExternalID externalID;
} CFXMLDocumentTypeInfo;

typedef struct {
  CFStringRef dataString;
} CFXMLProcessingInstructionInfo;

CF_EXPORT CFTypeID CFXMLNodeGetTypeID(void);

/* Makes a node; the info record (for the types above that have one) is copied. */
CF_EXPORT CFXMLNodeRef CFXMLNodeCreate(CFAllocatorRef alloc, CFXMLNodeTypeCode xmlType, CFStringRef dataString,
                                       const void *additionalInfoPtr, CFIndex version);
CF_EXPORT CFXMLNodeTypeCode CFXMLNodeGetTypeCode(CFXMLNodeRef node);
CF_EXPORT CFStringRef CFXMLNodeGetString(CFXMLNodeRef node);
CF_EXPORT const void *CFXMLNodeGetInfoPtr(CFXMLNodeRef node);
CF_EXPORT CFIndex CFXMLNodeGetVersion(CFXMLNodeRef node);

CF_EXTERN_C_END

#endif
