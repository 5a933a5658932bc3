#include "record_header.h"

#include <arpa/inet.h>

#include <cstring>

#include "sdk_state.h"

namespace qel::client {
namespace {

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Copies at most max characters of text into a zero-filled field.
void PutText(uint8_t* field, const char* text, size_t max) {
  if (text != nullptr) std::memcpy(field, text, strnlen(text, max));
}

}  // namespace

// Four address bytes of a dotted IPv4 text; zeros when it does not parse.
void IPv4AddressBytes(const char* text, uint8_t out[4]) {
  in_addr a{};
  if (text != nullptr && inet_pton(AF_INET, text, &a) == 1) {
    std::memcpy(out, &a.s_addr, 4);
  } else {
    std::memset(out, 0, 4);
  }
}

void FillRecordFileHeader(uint8_t* h, const RecordHeaderFields& f) {
  std::memset(h, 0, kRecordFileHeaderSize);
  std::memcpy(h, "QORVINE", 8);
  const uint8_t b8[4] = {1, 2, 0, 4};
  std::memcpy(h + 8, b8, 4);
  PutText(h + 32, f.subMagic, 3);
  const uint8_t b40[4] = {1, 1, 25, 0};
  std::memcpy(h + 40, b40, 4);
  PutU32(h + 44, 400);
  const uint8_t b48[4] = {2, 0, 32, 0};
  std::memcpy(h + 48, b48, 4);
  PutU32(h + 52, 64);
  IPv4AddressBytes(LocalIPv4Text(), h + 56);
  IPv4AddressBytes(f.deviceIp, h + 60);
  std::memcpy(h + 64, &f.dataPort, 2);
  h[66] = f.transport;
  h[67] = f.transportExtra;
  PutU32(h + 84, 2);
  PutText(h + 92, f.deviceIp, 15);
  std::memcpy(h + 108, "vantorel", 8);
  PutText(h + 124, f.channelName, 16);
  PutText(h + 156, f.deviceIp, 15);
}

}  // namespace qel::client
