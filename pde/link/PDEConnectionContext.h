// One text across the link in one direction: a request framed as a record
// and written to the socket's write stream, or one record read from the
// read stream and turned into the response text.
#ifndef CHROMA_PDECONNECTIONCONTEXT_H
#define CHROMA_PDECONNECTIONCONTEXT_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFStream.h>

#include "SendRecvBuffer.h"

class PDEConnectionContext {
 public:
  PDEConnectionContext();
  virtual ~PDEConnectionContext();
  PDEConnectionContext(const PDEConnectionContext &) = delete;
  PDEConnectionContext &operator=(const PDEConnectionContext &) = delete;

  // Keeps a retained reference to the text to send.
  void setRequest(const __CFString *text);
  // Frames the request as UTF-16LE data of one record (type 0, chain 2,
  // chunk 2). A text longer than one record can announce is refused.
  void prepareSend();
  // Frames and writes the request in one write: 1 when the whole record was
  // written (or the stream had ended before anything was written), else 0.
  Boolean onSend(__CFWriteStream *stream);
  // Reads one whole record (the reads wait for the bytes): 1 when it was read
  // and decoded; the text is then in receivedXML.
  Boolean onReceive(__CFReadStream *stream);
  // 0 when the header (then the data) is complete, -1 on failure.
  int receiveHeader(__CFReadStream *stream);
  int receiveData(__CFReadStream *stream);
  // A usable receive buffer, made when there is none; false without memory.
  bool makeReceiveBuffer();
  // Decodes the data as UTF-16LE into receivedXML and drops the buffer.
  void finishReceive();
  // receivedXML with a retain for the caller, or null.
  CFStringRef getReceivedXMLString();
  // Deletes both buffers and releases both strings.
  void clean();

  CFStringRef receivedXML;        // owned
  CFStringRef request;            // retained
  SendRecvBuffer *sendBuffer;     // owned
  SendRecvBuffer *receiveBuffer;  // owned; data capacity 16,777,215 bytes
  Boolean receiveComplete;
  Boolean readyToSend;
};

// The bring-to-front document for a dialog's GUID (Create rule); null
// without a GUID.
CFStringRef CreateBringToFrontDocument(CFStringRef guid);

#endif
