// The 256-byte RECORD_FILE_HEADER that starts every stream the library hands
// to a player port, a data callback or a record file: live views ("ZMT", frame
// records) and remote playback ("ZMP" program stream, or "ZMT").
#pragma once
#include <cstdint>

namespace qel::client {

inline constexpr uint32_t kRecordFileHeaderSize = 256;

struct RecordHeaderFields {
  const char* subMagic = "ZMT";   // three characters at offset 32
  const char* deviceIp = "";      // dotted IPv4 text of the device
  uint16_t dataPort = 0;          // device data port, offset 64
  uint8_t transport = 2;          // offset 66: 2 TCP, 1 RTP, 0 other
  uint8_t transportExtra = 0;     // offset 67
  const char* channelName = "";   // offset 124, at most 16 characters used
};

// Four address bytes (network order) of a dotted IPv4 text; zeros when it does not parse.
void IPv4AddressBytes(const char* text, uint8_t out[4]);

// Fills header (256 bytes) with the fixed fields and the given values.
void FillRecordFileHeader(uint8_t* header, const RecordHeaderFields& fields);

}  // namespace qel::client
