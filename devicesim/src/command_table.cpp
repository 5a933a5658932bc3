#include "command_table.h"

#include <algorithm>
#include <cstring>

namespace qel::sim {

namespace {

using K = KeyFrom;

// Read and write commands of the same record. Most writes are the read's code
// plus one; the table also holds the pairs that run the other way or lie
// further apart, and the codes that serve several records.
constexpr RecordPair kPairs[] = {
    {0x00000003, 0x00000005, K::None, K::None, 0, 0},  // device time
    {0x0000000A, 0x0000000B, K::None, K::None, 0, 0},
    {0x0000000C, 0x0000000D, K::None, K::None, 0, 0},
    {0x00000010, 0x00000011, K::None, K::None, 0, 0},
    {0x01000008, 0x01000009, K::None, K::None, 0, 0},  // password-apply state
    {0x02000001, 0x02000000, K::None, K::None, 0, 0},  // log settings
    {0x03000003, 0x03000004, K::None, K::None, 0, 0},
    {0x03000005, 0x03000006, K::None, K::None, 0, 0},
    {0x03000007, 0x03000008, K::None, K::None, 0, 0},
    {0x03000009, 0x0300000A, K::None, K::None, 0, 0},
    {0x03000011, 0x03000012, K::None, K::None, 0, 0},  // channel configuration
    {0x03000013, 0x03000014, K::None, K::None, 0, 0},
    {0x03000017, 0x03000018, K::None, K::None, 0, 0},  // video effect
    {0x0300001B, 0x0300001A, K::None, K::None, 0, 0},  // extended channel configuration
    {0x03000030, 0x03000031, K::FirstByte, K::FirstByte, 0, 0},  // analysis, per channel
    {0x03000032, 0x03000033, K::FirstByte, K::FirstByte, 0, 0},  // analysis extra, per channel
    {0x04000000, 0x04000001, K::None, K::None, 0, 0},
    {0x04000004, 0x04000005, K::None, K::None, 0, 0},
    {0x04000006, 0x04000007, K::None, K::None, 0, 0},
    {0x04000008, 0x04000009, K::None, K::None, 0, 0},
    {0x0400000A, 0x0400000B, K::None, K::None, 0, 0},
    {0x0400000E, 0x0400000F, K::None, K::None, 0, 0},
    {0x04000010, 0x04000011, K::None, K::None, 0, 0},
    {0x04000012, 0x04000013, K::None, K::None, 0, 0},
    {0x04000014, 0x04000015, K::None, K::None, 0, 0},
    {0x04000016, 0x04000017, K::None, K::None, 0, 0},
    {0x04000018, 0x04000019, K::None, K::None, 0, 0},
    {0x0400001A, 0x0400001B, K::None, K::None, 0, 0},
    {0x0400001C, 0x0400001D, K::None, K::None, 0, 4},    // back-end control, 4 bytes
    {0x06000006, 0x0400001D, K::None, K::None, 0, 204},  // back-end record, 204 bytes
    {0x05000009, 0x0500000A, K::None, K::None, 0, 0},
    {0x06000001, 0x06000000, K::None, K::None, 0, 0},  // network configuration
    {0x06000003, 0x06000002, K::None, K::None, 0, 0},
    {0x06000008, 0x06000007, K::None, K::None, 0, 8},  // network group (0 bytes: status read)
    {0x07000001, 0x07000000, K::None, K::None, 0, 0},  // stream address
    {0x0700000E, 0x0700000F, K::StreamPara, K::StreamPara, 0, 0},  // video stream parameter
    {0x07000017, 0x07000018, K::StreamPara, K::StreamPara, 0, 0},  // talk stream parameter
    {0x07000020, 0x07000021, K::None, K::None, 0, 0},  // sub-stream
    {0x08000002, 0x08000003, K::None, K::None, 0, 0},  // PTZ
    {0x08000015, 0x08000014, K::RequestLength, K::Fixed, 0, 32},  // serial record (read: no payload)
    {0x08000015, 0x08000016, K::RequestLength, K::Fixed, 8, 0},   // serial record (read: 8 bytes)
    {0x08000021, 0x08000022, K::None, K::None, 0, 0},
    {0x08000023, 0x08000024, K::None, K::None, 0, 0},
    {0x08000025, 0x08000026, K::None, K::None, 0, 0},
    {0x08000027, 0x08000028, K::None, K::None, 0, 0},  // UART agent
};

uint32_t ReadU32(const std::vector<uint8_t>& p, size_t at) {
  uint32_t v = 0;
  if (p.size() >= at + 4) std::memcpy(&v, p.data() + at, 4);
  return v;
}

}  // namespace

const RecordPair* FindWritePair(uint32_t code, uint32_t length) {
  for (const RecordPair& p : kPairs) {
    if (p.set == code && (p.setLength == 0 || p.setLength == length)) return &p;
  }
  return nullptr;
}

const RecordPair* FindReadPair(uint32_t code) {
  for (const RecordPair& p : kPairs) {
    if (p.get == code) return &p;
  }
  return nullptr;
}

uint32_t RecordCode(uint32_t code) {
  for (const RecordPair& p : kPairs) {
    if (p.set == code) return p.get;
  }
  return code;
}

uint64_t RequestKey(KeyFrom from, const std::vector<uint8_t>& payload, uint64_t fixedKey) {
  switch (from) {
    case KeyFrom::None: return 0;
    case KeyFrom::FirstByte: return payload.empty() ? 0 : payload[0];
    case KeyFrom::RequestLength: return payload.size();
    case KeyFrom::StreamPara: return (uint64_t{ReadU32(payload, 0)} << 32) | ReadU32(payload, 4);
    case KeyFrom::Fixed: return fixedKey;
  }
  return 0;
}

bool AcceptsRequestLength(const proto::CommandInfo& info, uint32_t length) {
  for (int32_t size : info.request) {
    if (size == proto::kSizeCaller && length <= proto::kMaxPayloadLength) return true;
    if (size >= 0 && static_cast<uint32_t>(size) == length) return true;
  }
  return false;
}

uint32_t DefaultReplySize(const proto::CommandInfo& info, uint32_t requestLength) {
  for (size_t i = 0; i < 3; ++i) {
    if (info.request[i] >= 0 && static_cast<uint32_t>(info.request[i]) == requestLength) {
      // Several operations may share this request length: take the largest of them.
      uint32_t best = 0;
      for (size_t j = i; j < 3; ++j) {
        if (info.request[j] == info.request[i] && info.reply[j] > 0) {
          best = std::max(best, static_cast<uint32_t>(info.reply[j]));
        }
      }
      return best;
    }
  }
  uint32_t best = 0;
  for (int32_t size : info.reply) {
    if (size > 0) best = std::max(best, static_cast<uint32_t>(size));
  }
  return best;
}

}  // namespace qel::sim
