// Records the simulator fills that the client's wire headers do not carry:
// the two channel configurations, the stream-open reply, the data opening and
// the frame records of the media streams. Packed, little-endian, sizes
// checked. The other live-stream records are the client's (stream_records.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "records.h"
#include "stream_records.h"

namespace qel::sim {

#pragma pack(push, 1)

// The user, logged-in user and channel-entry records are the client's own
// (QELClientTypes.h and records.h); the whole channel configuration is kept
// here as one record the simulator fills.
struct SIM_CHANNEL_CONFIG {
  qel::proto::CHANNEL_CONFIG_ENTRY channel[16];
  uint32_t tail;
};
static_assert(sizeof(SIM_CHANNEL_CONFIG) == 708);

// Extended channel configuration (1668 bytes): 16 entries of 104 bytes, then 4 bytes.
struct SIM_CHANNEL_ENTRY_EX {
  uint16_t titleX;
  uint16_t titleY;
  char name[16];
  uint8_t coverArea[4][20];
  uint8_t coverMode;
  uint8_t reserved[3];
};
static_assert(sizeof(SIM_CHANNEL_ENTRY_EX) == 104);
struct SIM_CHANNEL_CONFIG_EX {
  SIM_CHANNEL_ENTRY_EX channel[16];
  uint32_t tail;
};
static_assert(sizeof(SIM_CHANNEL_CONFIG_EX) == 1668);

// A cover (mask) area of a channel (20 bytes), in CIF coordinates (352 x 288).
struct SIM_VIDEO_AREA {
  int32_t left;
  int32_t top;
  int32_t bottom;
  uint16_t right;  // low 16 bits of the fourth word
  uint16_t reserved1;
  uint32_t reserved2;
};
static_assert(sizeof(SIM_VIDEO_AREA) == 20);
static_assert(offsetof(SIM_VIDEO_AREA, right) == 12);

// Cover mode of a channel entry whose cover areas are shown.
inline constexpr uint8_t kCoverModeMasked = 2;

// ---- live streams ----------------------------------------------------------------

// Reply of the stream-open command (24 bytes).
struct SIM_STREAM_OPEN_REPLY {
  int32_t sessionId;  // echo of the session the stream belongs to
  int32_t streamId;   // at most 18
  uint32_t count;     // streams open on the device, at most 16
  uint8_t reserved[12];
};
static_assert(sizeof(SIM_STREAM_OPEN_REPLY) == 24);

// The 12-byte opening a client sends first on a new data connection.
struct SIM_DATA_OPENING {
  uint32_t kind;  // 2 for a live stream (3: old-firmware talk)
  int32_t sessionId;
  int32_t streamId;
};
static_assert(sizeof(SIM_DATA_OPENING) == 12);
inline constexpr uint32_t kDataOpeningLive = 2;

// ---- frame records ----------------------------------------------------------------

// The 28-byte header in front of every media frame.
struct SIM_FRAME_HEADER {
  uint32_t magic;
  uint8_t type;
  uint8_t channel;
  uint16_t extra;
  uint32_t size;       // payload bytes behind the header
  uint32_t sequence;   // counts the frames of one kind (video, audio) of a stream
  uint32_t timeStamp;  // seconds since 1970
  uint32_t tick;       // milliseconds of stream time
  uint8_t subKind;     // 1 video, 2 audio
  uint8_t resolution;  // FRAME_RESOLUTION code of a video frame
  uint8_t frameRate;
  uint8_t iFrame;      // video: 1 an I-frame, 3 a predicted frame; 0 other frames
};
static_assert(sizeof(SIM_FRAME_HEADER) == 28);
static_assert(offsetof(SIM_FRAME_HEADER, size) == 8);
static_assert(offsetof(SIM_FRAME_HEADER, tick) == 20);
static_assert(offsetof(SIM_FRAME_HEADER, iFrame) == 27);

inline constexpr uint32_t kFrameMagic = 0xBF9D1FDB;
inline constexpr uint8_t kFrameTypeAudio = 1;
inline constexpr uint8_t kFrameTypeVideo = 2;
inline constexpr uint8_t kSubKindVideo = 1;
inline constexpr uint8_t kSubKindAudio = 2;
inline constexpr uint8_t kIFrameFlagKey = 1;
inline constexpr uint8_t kIFrameFlagPredicted = 3;
// The frame-rate byte of an audio frame (its sample rate in kHz).
inline constexpr uint8_t kAudioFrameRate = 16;

#pragma pack(pop)

// The bytes of a packed record.
template <typename T>
std::vector<uint8_t> RecordBytes(const T& record) {
  std::vector<uint8_t> out(sizeof record);
  std::memcpy(out.data(), &record, sizeof record);
  return out;
}

}  // namespace qel::sim
