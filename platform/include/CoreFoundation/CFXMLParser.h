/* Core Foundation event-driven XML parser (on expat).
 *
 * The parser walks the document and hands each node to the caller's
 * callbacks. What callers may rely on:
 *
 *  1. The document node comes first, then the nodes of the document in
 *     document order (prolog comments and processing instructions, the
 *     document type, the root element and its content).
 *  2. createXMLStructure is called once per node and returns the caller's
 *     value for it. When it returns NULL for an element, nothing inside that
 *     element is reported, and neither addChild nor endXMLStructure is called
 *     for it. A NULL value for the document node skips nothing: the root
 *     element is still reported, without a parent.
 *  3. addChild(parent, child) follows createXMLStructure at once when both
 *     the node's value and its parent's value are not NULL.
 *  4. endXMLStructure(value) is called for every non-NULL value: for an
 *     element after its content (for an empty-element tag right after
 *     addChild), for text, CDATA sections, comments, processing
 *     instructions and the document type right after addChild, and for the
 *     document at the end of a successful parse.
 *  5. Character data between two pieces of markup is one text node, with
 *     character references and the predefined entities (&amp; ...) replaced.
 *     Text that is only whitespace (blank, tab, CR, LF) is dropped with
 *     kCFXMLParserSkipWhitespace and reported as kCFXMLNodeTypeWhitespace
 *     otherwise. Character data outside the root element is not reported.
 *     A CDATA section is a node of its own (kCFXMLNodeTypeCDATASection,
 *     never dropped, even when empty or blank).
 *  6. Input: UTF-8 (with or without a byte-order mark), UTF-16 with a BOM,
 *     and UTF-16LE or UTF-16BE without a BOM (recognised by a NUL byte in
 *     the first character, "<" or white space). The encoding the bytes were found in wins over the XML
 *     declaration; 8-bit input that declares a UTF-16 encoding is read as
 *     UTF-8. ISO-8859-1 and US-ASCII declarations are honoured.
 *  7. Entities: documents that declare entities in a document type
 *     declaration are refused (kCFXMLErrorMalformedDTD) and external
 *     entities are never fetched or read; resolveExternalEntity is never
 *     called. Unknown entities from an external subset are dropped.
 *  8. Errors: the parse stops at the first error, the status code says
 *     which, handleError (when set) is called once with that code (its
 *     result cannot resume the parse), and no further callbacks follow.
 *     Values already handed out stay with the caller, including those of
 *     elements that were opened but never ended.
 *  9. CFXMLParserAbort from a callback stops the parse with the caller's
 *     code; no further callbacks follow (handleError neither) and
 *     CFXMLParserParse returns false.
 */
#ifndef CHROMA_CFXMLPARSER_H
#define CHROMA_CFXMLPARSER_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFURL.h>
#include <CoreFoundation/CFXMLNode.h>

CF_EXTERN_C_BEGIN

typedef struct __CFXMLParser *CFXMLParserRef;

typedef enum {
  kCFXMLParserValidateDocument = (1UL << 0),
  kCFXMLParserSkipMetaData = (1UL << 1),
  kCFXMLParserReplacePhysicalEntities = (1UL << 2),
  kCFXMLParserSkipWhitespace = (1UL << 3),
  kCFXMLParserResolveExternalEntities = (1UL << 4),
  kCFXMLParserAddImpliedAttributes = (1UL << 5),
  kCFXMLParserAllOptions = 0x00FFFFFF,
  kCFXMLParserNoOptions = 0
} CFXMLParserOptions;

typedef enum {
  kCFXMLStatusParseNotBegun = -2,
  kCFXMLStatusParseInProgress = -1,
  kCFXMLStatusParseSuccessful = 0,
  kCFXMLErrorUnexpectedEOF = 1,
  kCFXMLErrorUnknownEncoding,
  kCFXMLErrorEncodingConversionFailure,
  kCFXMLErrorMalformedProcessingInstruction,
  kCFXMLErrorMalformedDTD,
  kCFXMLErrorMalformedName,
  kCFXMLErrorMalformedCDSect,
  kCFXMLErrorMalformedCloseTag,
  kCFXMLErrorMalformedStartTag,
  kCFXMLErrorMalformedDocument,
  kCFXMLErrorElementlessDocument,
  kCFXMLErrorMalformedComment,
  kCFXMLErrorMalformedCharacterReference,
  kCFXMLErrorMalformedParsedCharacterData,
  kCFXMLErrorNoData
} CFXMLParserStatusCode;

typedef void *(*CFXMLParserCreateXMLStructureCallBack)(CFXMLParserRef parser, CFXMLNodeRef nodeDesc, void *info);
typedef void (*CFXMLParserAddChildCallBack)(CFXMLParserRef parser, void *parent, void *child, void *info);
typedef void (*CFXMLParserEndXMLStructureCallBack)(CFXMLParserRef parser, void *xmlType, void *info);
typedef CFDataRef (*CFXMLParserResolveExternalEntityCallBack)(CFXMLParserRef parser, CFXMLExternalID *extID,
                                                              void *info);
typedef Boolean (*CFXMLParserHandleErrorCallBack)(CFXMLParserRef parser, CFXMLParserStatusCode error, void *info);

typedef struct {
  CFIndex version;
  CFXMLParserCreateXMLStructureCallBack createXMLStructure;
  CFXMLParserAddChildCallBack addChild;
  CFXMLParserEndXMLStructureCallBack endXMLStructure;
  CFXMLParserResolveExternalEntityCallBack resolveExternalEntity;
  CFXMLParserHandleErrorCallBack handleError;
} CFXMLParserCallBacks;

typedef const void *(*CFXMLParserRetainCallBack)(const void *info);
typedef void (*CFXMLParserReleaseCallBack)(const void *info);
typedef CFStringRef (*CFXMLParserCopyDescriptionCallBack)(const void *info);

typedef struct {
  CFIndex version;
  void *info;
  CFXMLParserRetainCallBack retain;
  CFXMLParserReleaseCallBack release;
  CFXMLParserCopyDescriptionCallBack copyDescription;
} CFXMLParserContext;

CF_EXPORT CFTypeID CFXMLParserGetTypeID(void);

/* Makes a parser over xmlData (retained). NULL when xmlData or callBacks is
 * NULL or createXMLStructure is missing. dataSource is only reported in the
 * document node's info. context may be NULL; its retain is applied to info. */
CF_EXPORT CFXMLParserRef CFXMLParserCreate(CFAllocatorRef allocator, CFDataRef xmlData, CFURLRef dataSource,
                                           CFOptionFlags parseOptions, CFIndex versionOfNodes,
                                           CFXMLParserCallBacks *callBacks, CFXMLParserContext *context);

/* Runs the parse once; true when the document was parsed to its end without
 * error. A second call returns the first call's result without parsing. */
CF_EXPORT Boolean CFXMLParserParse(CFXMLParserRef parser);
CF_EXPORT CFXMLParserStatusCode CFXMLParserGetStatusCode(CFXMLParserRef parser);
/* The error's text (with its line), or NULL when there was none. Caller releases. */
CF_EXPORT CFStringRef CFXMLParserCopyErrorDescription(CFXMLParserRef parser);
CF_EXPORT void CFXMLParserGetContext(CFXMLParserRef parser, CFXMLParserContext *context);
CF_EXPORT void CFXMLParserGetCallBacks(CFXMLParserRef parser, CFXMLParserCallBacks *callBacks);
CF_EXPORT CFURLRef CFXMLParserGetSourceURL(CFXMLParserRef parser);
/* Byte offset and line (from 1) of the current node, or where the parse stopped. */
CF_EXPORT CFIndex CFXMLParserGetLocation(CFXMLParserRef parser);
CF_EXPORT CFIndex CFXMLParserGetLineNumber(CFXMLParserRef parser);
/* The value createXMLStructure returned for the document node. */
CF_EXPORT void *CFXMLParserGetDocument(CFXMLParserRef parser);
/* From a callback: stop the parse with errorCode (an error code, not 0). */
CF_EXPORT void CFXMLParserAbort(CFXMLParserRef parser, CFXMLParserStatusCode errorCode,
                                CFStringRef errorDescription);

CF_EXTERN_C_END

#endif
