// Unpacking of RFC 2190 (RTP payload format for H.263) fragments: the payload
// header in front of each fragment, and the joining of a byte that two
// fragments share (the first fragment's EBIT low bits are missing, the second
// fragment's SBIT high bits are to be ignored).
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel::client {

struct RFC2190_HEADER {
  char mode = 'A';           // 'A' (4-byte header), 'B' (8) or 'C' (12)
  uint8_t headerSize = 4;
  uint8_t sbit = 0;          // high bits of the first data byte to ignore
  uint8_t ebit = 0;          // low bits of the last data byte to ignore
};

// Bit-merge state between two fragments of one frame: whether the last byte of
// the frame so far is incomplete, and how many of its high bits are valid.
struct RFC2190_PARTIAL {
  bool pending = false;
  uint8_t validBits = 0;
};

// Reads the payload header: F is bit 31 of the first 32-bit word, P bit 30,
// SBIT bits 29-27, EBIT bits 26-24. F = 0: mode A; F = 1, P = 0: mode B;
// F = 1, P = 1: mode C. False when the payload is shorter than its mode's header.
bool ParseRfc2190Header(const uint8_t* payload, size_t size, RFC2190_HEADER* header);

// Appends the data behind the header to frame[0..*frameLength). When a partial
// byte is pending, SBIT is above 0 and at least the pending byte's valid bits,
// the low 8 - SBIT bits of the first data byte are merged into the frame's last
// byte and that data byte is skipped. When EBIT is 1..7, the last byte of the
// frame loses its low EBIT bits and becomes the pending byte. Returns the number
// of bytes appended, or -1 when they would take the frame past capacity (then
// nothing changes).
long AppendRfc2190Data(const uint8_t* payload, size_t size, const RFC2190_HEADER& header,
                       uint8_t* frame, size_t* frameLength, size_t capacity,
                       RFC2190_PARTIAL* partial);

}  // namespace qel::client
