// One link record: building the header of outgoing data and reading the
// announced length out of an incoming header.
#include "SendRecvBuffer.h"

#include "PDELinkConstants.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

const unsigned char DefaultHeader[32] = {'1', 0, '0', 0, 'L', 0, 'L', 0, ' ', 0, 'D', 0, '\r', 0, '\n', 0,
                                         ' ', 0, ' ', 0, ' ', 0, ' ', 0, ' ', 0, ' ', 0, 0,    0, 0,    0};

namespace {

// Writes one character as a UTF-16LE code unit: low byte first on every host.
void PutChar(unsigned char *header, int index, UInt16 c) {
  header[2 * index] = static_cast<unsigned char>(c & 0xFF);
  header[2 * index + 1] = static_cast<unsigned char>(c >> 8);
}

UInt16 GetChar(const unsigned char *header, int index) {
  return static_cast<UInt16>(header[2 * index] | (header[2 * index + 1] << 8));
}

// The chain and chunk letters; 0 when the value leaves the template's letter.
UInt16 ChainLetter(int value) {
  switch (value) {
    case 0: return 'F';
    case 1: return ' ';
    case 2: return 'L';
    default: return 0;
  }
}

SInt32 Capacity(long length) {
  if (length < 0) return 0;
  return length > 0x7FFFFFDF ? 0x7FFFFFDF : static_cast<SInt32>(length);
}

}  // namespace

// ---------------------------------------------------------------- SendRecvBuffer (receive)
SendRecvBuffer::SendRecvBuffer(long capacity)
    : headerSize(kPDELinkHeaderSize),
      headerDone(0),
      headerComplete(false),
      header(nullptr),
      dataSize(-1),
      dataLength(Capacity(capacity)),
      dataDone(0),
      dataComplete(false),
      data(nullptr),
      recordLength(0),
      lastError(0),
      block(nullptr),
      dataArea_(nullptr) {
  block = new (std::nothrow) unsigned char[kPDELinkHeaderSize]();
  if (!block) {
    dataLength = 0;
    return;
  }
  header = block;
}

// ---------------------------------------------------------------- SendRecvBuffer (send)
SendRecvBuffer::SendRecvBuffer(long length, const unsigned char *bytes, SDIMERecordType type, SDIMERecordChain chain,
                               SDIMERecordChunk chunk)
    : headerSize(kPDELinkHeaderSize),
      headerDone(0),
      headerComplete(false),
      header(nullptr),
      dataSize(-1),
      dataLength(Capacity(length)),
      dataDone(0),
      dataComplete(false),
      data(nullptr),
      recordLength(0),
      lastError(0),
      block(nullptr),
      dataArea_(nullptr) {
  block = new (std::nothrow) unsigned char[static_cast<size_t>(dataLength) + kPDELinkHeaderSize];
  if (!block) {
    dataLength = 0;
    return;
  }
  header = block;
  data = block + kPDELinkHeaderSize;
  SetHeader(type, chain, chunk);
  if (dataLength > 0 && bytes) std::memcpy(data, bytes, static_cast<size_t>(dataLength));
  recordLength = dataLength + kPDELinkHeaderSize;
}

// ---------------------------------------------------------------- ~SendRecvBuffer
SendRecvBuffer::~SendRecvBuffer() {
  delete[] block;
  std::free(dataArea_);
}

// ---------------------------------------------------------------- ReserveData
bool SendRecvBuffer::ReserveData() {
  if (dataArea_) return true;
  if (!block || data || dataSize <= 0 || dataSize > dataLength) return false;
  // The area is left as it is: reads fill it before anything looks at it.
  dataArea_ = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(dataSize)));
  data = dataArea_;
  return dataArea_ != nullptr;
}

// ---------------------------------------------------------------- TakeData
unsigned char *SendRecvBuffer::TakeData() {
  unsigned char *area = dataArea_;
  if (!area) return nullptr;
  dataArea_ = nullptr;
  data = nullptr;
  dataLength = 0;
  return area;
}

// ---------------------------------------------------------------- SetHeader
void SendRecvBuffer::SetHeader(SDIMERecordType type, SDIMERecordChain chain, SDIMERecordChunk chunk) {
  std::memcpy(header, DefaultHeader, kPDELinkHeaderSize);
  if (type != 0) PutChar(header, kPDELinkTypeChar, 'B');

  // Decimal up to 999,999, upper-case hexadecimal above; a length that does
  // not fit six hexadecimal digits keeps a blank length field.
  char digits[16] = "";
  if (dataLength > kPDELinkLargestDataLength) {
    PutChar(header, kPDELinkLengthFormChar, 'H');
  } else if (dataLength > kPDELinkLargestDecimalLength) {
    PutChar(header, kPDELinkLengthFormChar, 'H');
    std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(dataLength));
  } else {
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(dataLength));
  }
  for (int i = 0; digits[i] && i < kPDELinkLengthChars; ++i)
    PutChar(header, kPDELinkLengthFirstChar + i, static_cast<unsigned char>(digits[i]));

  PutChar(header, 14, '\r');
  PutChar(header, 15, '\n');

  if (UInt16 letter = ChainLetter(chain)) PutChar(header, kPDELinkChainChar, letter);
  if (UInt16 letter = ChainLetter(chunk)) PutChar(header, kPDELinkChunkChar, letter);
}

// ---------------------------------------------------------------- GetDataSizeFromHeader
SInt32 SendRecvBuffer::GetDataSizeFromHeader() {
  if (!headerComplete) return -1;
  // The six code units of the length field as narrow characters; anything
  // outside ASCII ends the number.
  char field[kPDELinkLengthChars + 1];
  for (int i = 0; i < kPDELinkLengthChars; ++i) {
    UInt16 c = GetChar(header, kPDELinkLengthFirstChar + i);
    field[i] = c < 0x80 ? static_cast<char>(c) : '\x7F';
  }
  field[kPDELinkLengthChars] = '\0';
  int base = GetChar(header, kPDELinkLengthFormChar) == 'H' ? 16 : 10;
  dataSize = static_cast<SInt32>(std::strtol(field, nullptr, base));
  return dataSize;
}
