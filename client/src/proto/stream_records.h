// Payload records of the live-stream commands as they cross the wire: the
// stream open request, the entries of the stream lists and the stream
// parameters. Packed, little-endian, sizes and offsets checked.
//
// Header-only and self-contained: the device simulator and the tests use it too.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel::proto {

#pragma pack(push, 1)

// Request of the stream-open command (20 bytes).
struct STREAM_OPEN_REQUEST {
  int32_t channel;        // 1-based; 0 the current live picture
  int32_t transport;      // as the application gave it
  int32_t sessionId;
  uint8_t clientAddr[4];  // push: the client's IPv4 address in address order; fetch: 0
  uint16_t clientPort;    // push: the client's receive port; fetch: 0
  uint8_t oldTalk;        // 1 from the old-firmware talk start
  uint8_t subStream;      // 1 for the sub-stream
};
static_assert(sizeof(STREAM_OPEN_REQUEST) == 20);
static_assert(offsetof(STREAM_OPEN_REQUEST, clientAddr) == 12);
static_assert(offsetof(STREAM_OPEN_REQUEST, clientPort) == 16);
static_assert(offsetof(STREAM_OPEN_REQUEST, subStream) == 19);

// One entry of the stream-list replies (44 bytes).
struct STREAM_ENTRY {
  uint32_t reserved0;
  int32_t streamId;
  int32_t sessionId;
  int32_t channel;
  int32_t transport;
  uint32_t sourceAddr;  // IPv4, bytes in address order
  uint32_t sourcePort;
  uint32_t destAddr;    // IPv4, bytes in address order
  uint32_t destPort;
  uint32_t state;       // 1 open, 2 transferring, 4 closed
  uint32_t reserved40;
};
static_assert(sizeof(STREAM_ENTRY) == 44);
static_assert(offsetof(STREAM_ENTRY, state) == 36);

// A stream parameter: the write request and the read reply, which echoes the
// stream id and code of the read request (the first 8 bytes) with the value.
struct STREAM_PARA {
  int32_t streamId;
  int32_t code;
  int32_t value;
};
static_assert(sizeof(STREAM_PARA) == 12);

#pragma pack(pop)

}  // namespace qel::proto
