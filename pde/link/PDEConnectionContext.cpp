// The request/response exchange over the link's socket streams: framing a
// text as one UTF-16LE record and writing it, reading one record back.
#include "PDEConnectionContext.h"

#include "PDELinkConstants.h"
#include "Trace.h"
#include "UTF16LE.h"

#include <climits>
#include <cstdlib>
#include <new>

// ---------------------------------------------------------------- PDEConnectionContext
PDEConnectionContext::PDEConnectionContext()
    : receivedXML(nullptr),
      request(nullptr),
      sendBuffer(nullptr),
      receiveBuffer(nullptr),
      receiveComplete(false),
      readyToSend(false) {}

// ---------------------------------------------------------------- ~PDEConnectionContext
PDEConnectionContext::~PDEConnectionContext() { clean(); }

// ---------------------------------------------------------------- setRequest
void PDEConnectionContext::setRequest(const __CFString *text) {
  // Retaining the new text before releasing the old one keeps the string alive when the same
  // object is set again. A null text just drops the current request, and prepareSend then refuses
  // to frame anything.
  if (text) CFRetain(text);
  if (request) CFRelease(request);
  request = text;
}

// ---------------------------------------------------------------- prepareSend
void PDEConnectionContext::prepareSend() {
  // Cleared first, so that every early return below leaves the send refused; onSend looks only at
  // this flag.
  readyToSend = false;
  if (!request) {
    PDE_DebugMessage("PDEConnectionContext::prepareSend request string was not set", 0);
    return;
  }
  // A header cannot announce more than six hexadecimal digits: such a text
  // would go out behind a header that lies about its length. UTF-16LE takes
  // two bytes per unit.
  CFIndex units = CFStringGetLength(request);
  // The limit halves to 8,388,607 units, which make 16,777,214 bytes. One unit more would make
  // 16,777,216 bytes, or 1000000 in hexadecimal, which needs a seventh digit.
  if (units > kPDELinkLargestDataLength / 2) {
    // Clamped for the trace alone, whose number is an int: doubling a huge unit count must not
    // overflow it.
    CFIndex byteCount = units > INT_MAX / 2 ? INT_MAX : units * 2;
    PDE_DebugMessage("PDEConnectionContext::prepareSend request is too long for one record, bytes:",
                     static_cast<int>(byteCount));
    return;
  }
  CFDataRef bytes = CreateUTF16LEData(request);
  if (!bytes) return;
  // A record can still be here from a send that failed, because onSend deletes it only after a
  // complete write.
  delete sendBuffer;
  // The buffer copies the data behind its own header, so the CFData can be released straight
  // afterwards.
  sendBuffer = new (std::nothrow) SendRecvBuffer(CFDataGetLength(bytes), CFDataGetBytePtr(bytes), static_cast<SDIMERecordType>(kPDELinkSendType),
                                  static_cast<SDIMERecordChain>(kPDELinkSendChain),
                                  static_cast<SDIMERecordChunk>(kPDELinkSendChunk));
  CFRelease(bytes);
  // Two failures end here: the object itself could not be allocated, or it exists but its block
  // could not be.
  if (!sendBuffer || !sendBuffer->usable()) {
    PDE_DebugMessage("PDEConnectionContext::prepareSend no memory for the record, bytes:", static_cast<int>(units * 2));
    delete sendBuffer;
    sendBuffer = nullptr;
    return;
  }
  readyToSend = true;
}

// ---------------------------------------------------------------- onSend
Boolean PDEConnectionContext::onSend(__CFWriteStream *stream) {
  // The record is framed anew on each call. The request stays held after a successful send, so a
  // further call sends the same text again.
  prepareSend();
  if (!readyToSend) return false;
  // Another round happens only when a write took no bytes and the stream has not reached its end.
  for (;;) {
    // The connection may still be in progress: wait for it by asking again.
    CFStreamStatus status = CFWriteStreamGetStatus(stream);
    while (status == kCFStreamStatusOpening) status = CFWriteStreamGetStatus(stream);
    if (status == kCFStreamStatusAtEnd || status == kCFStreamStatusClosed || status == kCFStreamStatusError) {
      PDE_DebugMessage("PDEConnectionContext::onSend. Connection terminated.", 0);
      return false;
    }
    // recordLength counts the header too: 20 data bytes make a write of 52.
    CFIndex written = CFWriteStreamWrite(stream, sendBuffer->block, sendBuffer->recordLength);
    if (written == sendBuffer->recordLength) {
      delete sendBuffer;
      sendBuffer = nullptr;
      readyToSend = false;
      return true;
    }
    if (written > 0) {
      PDE_DebugMessage("PDEConnectionContext::onSend. Failed to write all bytes to the stream:",
                       CFWriteStreamGetError(stream).error);
      return false;
    }
    if (written < 0) {
      PDE_DebugMessage("PDEConnectionContext::onSend. Failed to write to the stream:",
                       CFWriteStreamGetError(stream).error);
      return false;
    }
    if (CFWriteStreamGetStatus(stream) == kCFStreamStatusAtEnd) return true;
  }
}

// ---------------------------------------------------------------- onReceive
Boolean PDEConnectionContext::onReceive(__CFReadStream *stream) {
  // Reset so that an earlier success cannot pass for this read. receivedXML keeps its earlier text
  // until finishReceive replaces it, so the return value tells whether the text is new.
  receiveComplete = false;
  CFStreamStatus status = CFReadStreamGetStatus(stream);
  while (status == kCFStreamStatusOpening) status = CFReadStreamGetStatus(stream);
  if (status == kCFStreamStatusAtEnd || status == kCFStreamStatusClosed || status == kCFStreamStatusError) {
    PDE_DebugMessage("PDEConnectionContext::onReceive. Connection terminated", 0);
    return false;
  }
  // The order matters: the header supplies the dataSize that receiveData checks and allocates for,
  // and finishReceive relies on that many bytes being in.
  if (!makeReceiveBuffer() || receiveHeader(stream) != 0 || receiveData(stream) != 0) return false;
  finishReceive();
  // Ready for a following record; without memory for it the next read fails.
  makeReceiveBuffer();
  return receiveComplete;
}

// ---------------------------------------------------------------- makeReceiveBuffer
bool PDEConnectionContext::makeReceiveBuffer() {
  // An existing buffer is reused with its progress counts as they stand. A record starts from zero
  // only after finishReceive or clean has dropped the previous buffer.
  if (receiveBuffer && receiveBuffer->usable()) return true;
  delete receiveBuffer;
  // The capacity is only an upper limit here: the constructor allocates just the 32 header bytes,
  // and ReserveData later allocates the announced size.
  receiveBuffer = new (std::nothrow) SendRecvBuffer(kPDELinkReceiveCapacity);
  if (receiveBuffer && receiveBuffer->usable()) return true;
  PDE_DebugMessage("PDEConnectionContext::onReceive. No memory for the receive buffer", 0);
  delete receiveBuffer;
  receiveBuffer = nullptr;
  return false;
}

// ---------------------------------------------------------------- receiveHeader
int PDEConnectionContext::receiveHeader(__CFReadStream *stream) {
  SendRecvBuffer *b = receiveBuffer;
  while (!b->headerComplete) {
    // A header may arrive in pieces: after 20 bytes the next read asks for the remaining 12, so it
    // can neither overrun the header nor take data bytes.
    CFIndex n = CFReadStreamRead(stream, b->header + b->headerDone, b->headerSize - b->headerDone);
    b->lastError = CFReadStreamGetError(stream).error;
    if (b->lastError != 0 || n < 0) {
      PDE_DebugMessage("PDEConnectionContext::receiveHeader. Error", b->lastError);
      return -1;
    }
    if (n == 0) {
      PDE_DebugMessage("PDEConnectionContext::receiveHeader. Closed Connection", 0);
      return -1;
    }
    b->headerDone += static_cast<SInt32>(n);
    if (b->headerDone == b->headerSize) {
      // The flag must be set before the length is parsed, since GetDataSizeFromHeader returns -1
      // without touching dataSize while it is false. With "H" in the form character, a field of
      // "F4240" gives 1,000,000.
      b->headerComplete = true;
      b->GetDataSizeFromHeader();
    }
  }
  return 0;
}

// ---------------------------------------------------------------- receiveData
int PDEConnectionContext::receiveData(__CFReadStream *stream) {
  SendRecvBuffer *b = receiveBuffer;
  // Nothing to read, or more than the data area holds: no response.
  if (b->dataSize <= 0 || b->dataSize > b->dataLength) {
    PDE_DebugMessage("PDEConnectionContext::receiveData. Closed Connection", 0);
    return -1;
  }
  // Until this call the data pointer of a receive buffer is null, so it must succeed before the
  // first read below.
  if (!b->ReserveData()) {
    PDE_DebugMessage("PDEConnectionContext::onReceive. No memory for the receive buffer", 0);
    return -1;
  }
  while (b->dataDone < b->dataSize) {
    // Asking only for what is missing leaves the bytes of a following record in the stream.
    CFIndex n = CFReadStreamRead(stream, b->data + b->dataDone, b->dataSize - b->dataDone);
    b->lastError = CFReadStreamGetError(stream).error;
    if (b->lastError != 0 || n < 0) {
      PDE_DebugMessage("PDEConnectionContext::receiveData. Error", b->lastError);
      return -1;
    }
    // The stream ended before the announced length was reached; the partial data never becomes a
    // text.
    if (n == 0) {
      PDE_DebugMessage("PDEConnectionContext::receiveData. Closed Connection", 0);
      return -1;
    }
    b->dataDone += static_cast<SInt32>(n);
  }
  b->dataComplete = true;
  return 0;
}

// ---------------------------------------------------------------- finishReceive
void PDEConnectionContext::finishReceive() {
  if (receivedXML) CFRelease(receivedXML);
  // The string takes the data area over rather than copying it.
  CFIndex size = receiveBuffer->dataSize;
  // Taking the area detaches it from the buffer, so deleting the buffer below frees only the
  // header and not the bytes the string now uses.
  unsigned char *bytes = receiveBuffer->TakeData();
  // The malloc allocator is passed as the deallocator because ReserveData got the area from
  // malloc; the string frees it when it is itself destroyed.
  receivedXML = CFStringCreateWithBytesNoCopy(kCFAllocatorDefault, bytes, size, kCFStringEncodingUTF16LE, true,
                                              kCFAllocatorMalloc);
  // With no string to own them, the detached bytes have to be freed here.
  if (!receivedXML) std::free(bytes);
  // Data that does not decode gives no text: the read counts as failed.
  receiveComplete = receivedXML != nullptr;
  delete receiveBuffer;
  receiveBuffer = nullptr;
}

// ---------------------------------------------------------------- getReceivedXMLString
CFStringRef PDEConnectionContext::getReceivedXMLString() {
  // The extra retain lets the caller's text outlive clean and the next received record; the caller
  // releases it.
  if (receivedXML) CFRetain(receivedXML);
  return receivedXML;
}

// ---------------------------------------------------------------- clean
void PDEConnectionContext::clean() {
  // Each pointer is nulled once it is freed, so clean can run repeatedly, as when the destructor
  // follows an explicit call, and the object can be used again.
  delete sendBuffer;
  sendBuffer = nullptr;
  delete receiveBuffer;
  receiveBuffer = nullptr;
  if (receivedXML) CFRelease(receivedXML);
  receivedXML = nullptr;
  if (request) CFRelease(request);
  request = nullptr;
  receiveComplete = false;
  readyToSend = false;
}

// ---------------------------------------------------------------- CreateBringToFrontDocument
CFStringRef CreateBringToFrontDocument(CFStringRef guid) {
  // The middle %@ needs an object, so a missing GUID yields no document at all.
  if (!guid) return nullptr;
  return CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@%@%@"), CFSTR(kPDEBringToFrontPrefix),
                                  guid, CFSTR(kPDEBringToFrontSuffix));
}
