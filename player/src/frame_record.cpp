/*
 * Checks and builds the 256-byte record file header, maps resolution codes to picture sizes both
 * ways, and turns a frame header into a descriptor. The header check picks the stream format from
 * the sub-magic field. The frame check fills a descriptor only for known frame types, and
 * ResolutionSize gives video frames their width and height.
 */
#include "frame_record.h"

#include <cstdio>
#include <cstring>

namespace qel::player {

namespace {

// Compares the NUL-terminated text at field with want, reading at most n bytes
// of the field (so a field without a terminator never runs past its end).
bool FieldEquals(const char* field, size_t n, const char* want) {
  size_t len = std::strlen(want);
  // len < n keeps field[len] inside the field: for want "ZMT" (len 3) the field must be at least 4
  // bytes, and byte 3 must be the terminator, so "ZMTX" does not match.
  return len < n && std::memcmp(field, want, len) == 0 && field[len] == '\0';
}

struct Resolution {
  uint8_t code;
  uint16_t width;
  uint16_t height;
};

constexpr Resolution kResolutions[] = {
    {0x00, 176, 144}, {0x01, 528, 288}, {0x02, 352, 288}, {0x03, 704, 288},
    {0x04, 704, 576}, {0x05, 512, 576}, {0x81, 528, 240}, {0x82, 352, 240},
    {0x83, 704, 240}, {0x84, 704, 480}, {0x85, 512, 480},
};

}  // namespace

bool CheckRecordFileHeader(const void* header256, StreamFormat* format) {
  RECORD_FILE_HEADER h;
  std::memcpy(&h, header256, sizeof h);
  if (!FieldEquals(h.magic, sizeof h.magic, "QORVINE")) return false;
  StreamFormat f;
  // The sub-magic picks the format; any other value fails and leaves *format untouched.
  if (FieldEquals(h.subMagic, sizeof h.subMagic, "ZMT")) {
    f = StreamFormat::FrameRecords;
  } else if (FieldEquals(h.subMagic, sizeof h.subMagic, "ZMP")) {
    f = StreamFormat::ProgramStream;
  } else {
    return false;
  }
  if (format) *format = f;
  return true;
}

void ResolutionSize(uint8_t code, uint32_t* width, uint32_t* height) {
  *width = 0;
  *height = 0;
  // An unknown code leaves both outputs 0.
  for (const Resolution& r : kResolutions) {
    if (r.code == code) {
      *width = r.width;
      *height = r.height;
      return;
    }
  }
}

bool CheckFrameHeader(const FRAME_HEADER& h, FRAME_DESC* desc, bool* voice) {
  *voice = false;
  // voice is cleared first, so it is false on every failing return; desc is written only on
  // success.
  if (h.magic != kFrameMagic) return false;
  FRAME_DESC d{};
  d.size = h.size;
  d.channel = h.channel;
  d.type = h.type;
  d.subKind = h.subKind;
  d.sequence = h.sequence;
  d.timestamp = h.timestamp;
  d.tick = h.tick;
  d.frameRate = h.frameRate;
  switch (h.type) {
    case FRAME_TYPE_VIDEO:
      // A video frame with a frame rate of 0 fails the check.
      if (h.frameRate == 0) return false;
      ResolutionSize(h.resolution, &d.width, &d.height);
      d.iFrame = h.iFrame;
      break;
    case FRAME_TYPE_VOICE3:
    case FRAME_TYPE_VOICE6:
      *voice = true;
      break;
    case FRAME_TYPE_AUDIO:
    case FRAME_TYPE_ALG:
    case FRAME_TYPE_NOTICE:
    case FRAME_TYPE_CMDRQ:
      break;
    // Unknown frame types fail the check.
    default:
      return false;
  }
  *desc = d;
  return true;
}

uint8_t ResolutionCode(uint32_t width, uint32_t height) {
  for (const Resolution& r : kResolutions) {
    // Code 0x00 is skipped, so 176x144 never matches and falls through: 704x576 gives 0x04,
    // 176x144 or any unlisted size gives 0x02.
    if (r.code != 0x00 && r.width == width && r.height == height) return r.code;
  }
  return 0x02;
}

void MakeDefaultRecordHeader(void* header256) {
  RECORD_FILE_HEADER h{};
  // Eight bytes copy the terminator as well, which CheckRecordFileHeader needs to match.
  std::memcpy(h.magic, "QORVINE", 8);
  h.constant8 = 1;
  h.constant9 = 2;
  h.constant11 = 4;
  std::memcpy(h.subMagic, "ZMP", 4);
  h.constant40 = 1;
  h.constant41 = 1;
  h.constant42 = 25;
  h.constant44 = 400;
  h.constant48 = 2;
  h.constant50 = 32;
  h.constant52 = 64;
  // 127.0.0.1 in network byte order: the bytes 127, 0, 0, 1.
  const uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(&h.localAddr, loopback, 4);
  std::memcpy(&h.deviceAddr, loopback, 4);
  h.devicePort = 3722;
  h.constant66 = 2;
  h.constant84 = 2;
  std::memcpy(h.deviceAddrText, "127.0.0.1", 10);
  std::memcpy(h.deviceName, "vantorel", 9);
  // snprintf bounds the write to the field and terminates it, giving "CHAN0".
  std::snprintf(h.channelName, sizeof h.channelName, "CHAN%d", 0);
  std::memcpy(h.deviceAddrText2, "127.0.0.1", 10);
  std::memcpy(header256, &h, sizeof h);
}

const char* FrameTypeName(uint32_t type) {
  switch (type) {
    case FRAME_TYPE_AUDIO: return "audio";
    case FRAME_TYPE_VIDEO: return "video";
    case FRAME_TYPE_VOICE3: return "voice3";
    case FRAME_TYPE_ALG: return "alg";
    case FRAME_TYPE_VOICE6: return "voice6";
    case FRAME_TYPE_NOTICE: return "notice";
    case FRAME_TYPE_CMDRQ: return "cmdrq";
    // An unknown type gives "?".
    default: return "?";
  }
}

}  // namespace qel::player
