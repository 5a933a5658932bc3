// The frame record and the record-file header: the two byte layouts every
// stream and record file handed to a player is made of, and the checks the
// player makes on them. All integers are little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel::player {

#pragma pack(push, 1)
// 28 bytes in front of every media frame.
struct FRAME_HEADER {
  uint32_t magic;       // kFrameMagic
  uint8_t type;         // FRAME_TYPE
  uint8_t channel;      // channel number of the source
  uint16_t extra;       // not interpreted by the player
  uint32_t size;        // payload bytes that follow the header
  uint32_t sequence;    // counts the frames of a stream; gaps mean lost frames
  uint32_t timestamp;   // seconds since 1970: the time shown for the picture
  uint32_t tick;        // finer time of the source, only traced
  uint8_t subKind;      // 1 video, 2 audio; not interpreted
  uint8_t resolution;   // FRAME_RESOLUTION of a video frame
  uint8_t frameRate;    // frames per second of a video frame (nonzero)
  uint8_t iFrame;       // video: 1 I-frame, other nonzero predicted; 0 otherwise
};

// 256 bytes at the start of every stream and record file.
struct RECORD_FILE_HEADER {
  char magic[8];          // "QORVINE" and a NUL
  uint8_t constant8;      // 1
  uint8_t constant9;      // 2
  uint8_t zero10;         // 0
  uint8_t constant11;     // 4
  uint8_t reserved12[20];
  char subMagic[8];       // "ZMT" frame records follow, "ZMP" an MPEG program stream
  uint8_t constant40;     // 1
  uint8_t constant41;     // 1
  uint8_t constant42;     // 25
  uint8_t constant43;     // 0
  uint32_t constant44;    // 400
  uint8_t constant48;     // 2
  uint8_t constant49;     // 0
  uint8_t constant50;     // 32
  uint8_t constant51;     // 0
  uint32_t constant52;    // 64
  uint32_t localAddr;     // network byte order
  uint32_t deviceAddr;    // network byte order
  uint16_t devicePort;
  uint8_t constant66;     // 2
  uint8_t reserved67[17];
  uint32_t constant84;    // 2
  uint32_t constant88;    // 0
  char deviceAddrText[16];
  char deviceName[16];
  char channelName[32];
  char deviceAddrText2[16];
  uint8_t reserved172[84];
};
#pragma pack(pop)

static_assert(sizeof(FRAME_HEADER) == 28);
static_assert(offsetof(FRAME_HEADER, type) == 4);
static_assert(offsetof(FRAME_HEADER, channel) == 5);
static_assert(offsetof(FRAME_HEADER, extra) == 6);
static_assert(offsetof(FRAME_HEADER, size) == 8);
static_assert(offsetof(FRAME_HEADER, sequence) == 12);
static_assert(offsetof(FRAME_HEADER, timestamp) == 16);
static_assert(offsetof(FRAME_HEADER, tick) == 20);
static_assert(offsetof(FRAME_HEADER, subKind) == 24);
static_assert(offsetof(FRAME_HEADER, resolution) == 25);
static_assert(offsetof(FRAME_HEADER, frameRate) == 26);
static_assert(offsetof(FRAME_HEADER, iFrame) == 27);

static_assert(sizeof(RECORD_FILE_HEADER) == 256);
static_assert(offsetof(RECORD_FILE_HEADER, subMagic) == 32);
static_assert(offsetof(RECORD_FILE_HEADER, constant44) == 44);
static_assert(offsetof(RECORD_FILE_HEADER, localAddr) == 56);
static_assert(offsetof(RECORD_FILE_HEADER, deviceAddr) == 60);
static_assert(offsetof(RECORD_FILE_HEADER, devicePort) == 64);
static_assert(offsetof(RECORD_FILE_HEADER, constant84) == 84);
static_assert(offsetof(RECORD_FILE_HEADER, deviceAddrText) == 92);
static_assert(offsetof(RECORD_FILE_HEADER, deviceName) == 108);
static_assert(offsetof(RECORD_FILE_HEADER, channelName) == 124);
static_assert(offsetof(RECORD_FILE_HEADER, deviceAddrText2) == 156);
static_assert(offsetof(RECORD_FILE_HEADER, reserved172) == 172);

constexpr uint32_t kFrameMagic = 0xBF9D1FDBu;
constexpr size_t kFrameHeaderSize = sizeof(FRAME_HEADER);
constexpr size_t kRecordHeaderSize = sizeof(RECORD_FILE_HEADER);

enum FRAME_TYPE : uint8_t {
  FRAME_TYPE_AUDIO = 1,
  FRAME_TYPE_VIDEO = 2,
  FRAME_TYPE_VOICE3 = 3,
  FRAME_TYPE_ALG = 4,
  FRAME_TYPE_VOICE6 = 6,
  FRAME_TYPE_NOTICE = 9,
  FRAME_TYPE_CMDRQ = 10,
};

// What follows a record-file header.
enum class StreamFormat { FrameRecords, ProgramStream };

// The queue's descriptor of one frame, built by CheckFrameHeader.
struct FRAME_DESC {
  uint32_t data;       // offset of the payload in the queue's data ring (set by the queue)
  uint32_t size;
  uint32_t channel;
  uint32_t type;
  uint32_t subKind;
  uint32_t iFrame;     // byte 27 for video frames, else 0
  uint32_t width;      // from the resolution code for video frames, else 0
  uint32_t height;
  uint32_t frameRate;
  uint32_t sequence;
  uint32_t timestamp;
  uint32_t tick;
  uint32_t endFlag;    // 1 for the end-of-file marker
};
static_assert(sizeof(FRAME_DESC) == 52);

// Header check: "QORVINE" at offset 0 (byte 7 NUL) and "ZMT" or "ZMP" at 32
// (byte 35 NUL). On success *format (when given) tells what follows.
bool CheckRecordFileHeader(const void* header256, StreamFormat* format = nullptr);

// Frame-header check: magic, type, and for video a nonzero frame rate. Fills
// *desc on success. *voice becomes true for the voice types 3 and 6.
bool CheckFrameHeader(const FRAME_HEADER& header, FRAME_DESC* desc, bool* voice);

// Picture size of a FRAME_RESOLUTION code; 0 x 0 for an unknown code.
void ResolutionSize(uint8_t code, uint32_t* width, uint32_t* height);

// Resolution code of a picture size (the codes above without 176 x 144);
// code 2 (352 x 288) for a size not in the table.
uint8_t ResolutionCode(uint32_t width, uint32_t height);

// Fills 256 bytes with the default record-file header (program-stream
// sub-magic, loopback addresses, channel "CHAN0").
void MakeDefaultRecordHeader(void* header256);

// The word the input trace prints for a frame type ("video", "audio" ...); "?" for others.
const char* FrameTypeName(uint32_t type);

}  // namespace qel::player
