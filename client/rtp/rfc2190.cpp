// RFC 2190 fragment unpacking.
#include "rfc2190.h"

#include <cstring>

namespace qel::client {

// Picks mode A, B or C (4, 8 or 12 header bytes) from the F and P bits and reads SBIT and EBIT;
// e.g. first byte 0x8B gives mode B, sbit 1, ebit 3.
bool ParseRfc2190Header(const uint8_t* payload, size_t size, RFC2190_HEADER* h) {
  if (size < 4) return false;
  const uint8_t b = payload[0];
  const bool f = (b & 0x80) != 0;
  const bool p = (b & 0x40) != 0;
  h->mode = !f ? 'A' : (p ? 'C' : 'B');
  h->headerSize = !f ? 4 : (p ? 12 : 8);
  h->sbit = (b >> 3) & 7;
  h->ebit = b & 7;
  return size >= h->headerSize;
}

long AppendRfc2190Data(const uint8_t* payload, size_t size, const RFC2190_HEADER& h,
                       uint8_t* frame, size_t* frameLength, size_t capacity,
                       RFC2190_PARTIAL* partial) {
  // Expects a header that ParseRfc2190Header accepted, so size is at least headerSize.
  const uint8_t* data = payload + h.headerSize;
  size_t n = size - h.headerSize;
  size_t len = *frameLength;
  // Merges only when the last fragment ended inside a byte and this one starts inside one.
  const bool merge = partial->pending && h.sbit > 0 && h.sbit >= partial->validBits && n > 0 &&
                     len > 0;
  const size_t copied = merge ? n - 1 : n;
  if (copied > capacity || len > capacity - copied) return -1;

  if (merge) {
    // Keeps the low 8 - sbit bits, e.g. mask 0x1F for sbit 3.
    frame[len - 1] |= static_cast<uint8_t>(data[0] & ((1u << (8 - h.sbit)) - 1));
    ++data;
  }
  std::memcpy(frame + len, data, copied);
  len += copied;
  *frameLength = len;

  // The last byte this fragment wrote (or merged into) may end inside the byte.
  if (h.ebit > 0 && (merge || copied > 0)) {
    // Clears the ebit unused bits; e.g. ebit 2 masks with 0xFC, leaving 6 valid bits.
    frame[len - 1] &= static_cast<uint8_t>(0xFFu << h.ebit);
    *partial = {true, static_cast<uint8_t>(8 - h.ebit)};
  } else {
    *partial = {};
  }
  // Counts appended bytes only, not a merged byte.
  return static_cast<long>(copied);
}

}  // namespace qel::client
