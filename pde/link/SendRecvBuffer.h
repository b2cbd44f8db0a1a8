// One link record: the 32-byte header that announces the data length, and
// the data. A record to send is one block of memory, header and data behind
// it. A receive buffer has its header from the start and gets its data area
// once the header has announced the length (ReserveData), from malloc and of
// exactly that size, so that the text made from the data can take the area
// over instead of copying it.
#ifndef CHROMA_SENDRECVBUFFER_H
#define CHROMA_SENDRECVBUFFER_H

#include <MacTypes.h>

// The type letter: "D" for 0, "B" for any other value.
enum SDIMERecordType : int { kSDIMERecordTypeData = 0, kSDIMERecordTypeBinary = 1 };
// Chain and chunk letters: "F" for 0, a blank for 1, "L" for 2; other values
// leave the template's "L".
enum SDIMERecordChain : int { kSDIMERecordChainFirst = 0, kSDIMERecordChainMiddle = 1, kSDIMERecordChainLast = 2 };
enum SDIMERecordChunk : int { kSDIMERecordChunkFirst = 0, kSDIMERecordChunkMiddle = 1, kSDIMERecordChunkLast = 2 };

// Memory that cannot be had leaves a buffer unusable (usable() is false),
// never an exception: the link reports it as a failed read or write.

// The header template: "1", "0", "L", "L", blank, "D", CR, LF, six blanks and
// two zero code units, each UTF-16LE.
extern const unsigned char DefaultHeader[32];

class SendRecvBuffer {
 public:
  // A receive buffer for data of at most `capacity` bytes.
  explicit SendRecvBuffer(long capacity);
  // A send buffer: the header for `length` bytes, then a copy of `data`.
  SendRecvBuffer(long length, const unsigned char *data, SDIMERecordType type, SDIMERecordChain chain,
                 SDIMERecordChunk chunk);
  ~SendRecvBuffer();
  SendRecvBuffer(const SendRecvBuffer &) = delete;
  SendRecvBuffer &operator=(const SendRecvBuffer &) = delete;

  // Whether its memory was had: false, and every pointer null, when not.
  bool usable() const { return block != nullptr; }

  // Writes the header for dataLength. A length above 16,777,215 cannot be
  // announced: its length field stays blank, which every receiver refuses.
  void SetHeader(SDIMERecordType type, SDIMERecordChain chain, SDIMERecordChunk chunk);
  // The length announced by a complete header (also kept in dataSize); -1
  // while the header is incomplete, 0 when its length field is not a number.
  SInt32 GetDataSizeFromHeader();
  // Gives a receive buffer its data area of dataSize bytes: false, with no
  // area, when dataSize is not from 1 to the capacity or the memory cannot be
  // had. True at once when the area is there.
  bool ReserveData();
  // Hands over a receive buffer's data area (free it with free()); the buffer
  // then has no data area. Null for a record to send or before ReserveData.
  unsigned char *TakeData();

  SInt32 headerSize;       // always 32
  SInt32 headerDone;       // header bytes read so far
  Boolean headerComplete;  // all 32 header bytes are in
  unsigned char *header;   // the start of block
  SInt32 dataSize;         // length announced by a received header; -1 until known
  SInt32 dataLength;       // data held (sending) or capacity (receiving)
  SInt32 dataDone;         // data bytes read so far
  Boolean dataComplete;    // dataSize bytes are in
  unsigned char *data;     // sending: block + 32; receiving: the data area
  SInt32 recordLength;     // dataLength + 32: the bytes a send writes
  SInt32 lastError;        // stream error code of the last read, 0 if none
  unsigned char *block;    // header and data (receiving: the header), owned

 private:
  unsigned char *dataArea_;  // receiving: data, from malloc, owned
};

#endif
