// Constants of the link between the pane and the job-parameters application:
// the record format and the fixed texts of the conversation.
// APPLICATION-CONTRACT.md beside this file tells the application's side.
#ifndef CHROMA_PDELINKCONSTANTS_H
#define CHROMA_PDELINKCONSTANTS_H

// Host the pane connects to; the port is the application's published PDE_PORT.
#define kPDELinkHostName "localhost"

// Record header: 16 UTF-16LE code units.
enum {
  kPDELinkHeaderSize = 32,                 // bytes
  kPDELinkHeaderChars = 16,                // UTF-16 code units
  kPDELinkLengthFormChar = 4,              // blank: decimal length, "H": hexadecimal
  kPDELinkTypeChar = 5,                    // "D" for type 0, "B" otherwise
  kPDELinkChainChar = 2,                   // "F", blank or "L"
  kPDELinkChunkChar = 3,                   // "F", blank or "L"
  kPDELinkLengthFirstChar = 8,             // the length field: characters 8 to 13
  kPDELinkLengthChars = 6,
  kPDELinkLargestDecimalLength = 999999,   // longer data is announced in hexadecimal
  kPDELinkLargestDataLength = 0xFFFFFF,    // six hexadecimal digits: 16,777,215 bytes
  kPDELinkReceiveCapacity = 0xFFFFFF       // data area of a receive buffer
};

// Every record the pane sends: type 0 ("D"), chain 2 ("L"), chunk 2 ("L").
enum {
  kPDELinkSendType = 0,
  kPDELinkSendChain = 2,
  kPDELinkSendChunk = 2
};

// The bring-to-front document: prefix, the dialog's GUID, suffix ("%@%@%@").
#define kPDEBringToFrontPrefix                                                                     \
  "<DATADOC><GROUP NAME=\"BODY\"><PARAM NAME=\"FUNCTION\">FULLKIV.FOREGROUND</PARAM><GROUP NAME=" \
  "\"AdditionalInfo\"><PARAM NAME=\"GUID\">"
#define kPDEBringToFrontSuffix "</PARAM></GROUP></GROUP></DATADOC>"

#endif
