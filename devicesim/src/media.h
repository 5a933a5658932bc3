// The media a simulated device serves on its live streams: an MPEG-4 video
// elementary stream cut into frames at its VOP start codes, and MPEG-2 Layer II
// audio cut into its 288-byte frames; and the frame records made from them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::sim {

// vop_coding_type of a VOP.
enum class VopType : uint8_t { I = 0, P = 1, B = 2, S = 3 };

struct VideoFrame {
  std::vector<uint8_t> data;  // start codes included
  VopType type = VopType::I;
};

struct VideoClip {
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t resolution = 0;  // FRAME_RESOLUTION code of width x height
  uint8_t frameRate = 0;
  // The headers in front of the first VOP or GOV (visual object sequence,
  // visual object, video object, video object layer).
  std::vector<uint8_t> config;
  // In stream order. The first is an I-frame; every I-frame begins with the
  // configuration headers, so that a decoder can start at any of them.
  std::vector<VideoFrame> frames;
};

// One audio frame: 16 kHz mono Layer II at 32 kbit/s.
inline constexpr size_t kAudioFrameSize = 288;
inline constexpr uint32_t kAudioSamplesPerFrame = 1152;
inline constexpr uint32_t kAudioSampleRate = 16000;

struct AudioClip {
  std::vector<std::vector<uint8_t>> frames;  // kAudioFrameSize bytes each
};

// Largest payload of a frame record: what a client's 256 KiB frame buffer
// holds behind the 28-byte header.
inline constexpr size_t kMaxFramePayload = 262144 - 28;

// The FRAME_RESOLUTION code of a picture size, if it has one.
std::optional<uint8_t> ResolutionCode(unsigned width, unsigned height);

// Cuts an MPEG-4 video elementary stream into frames. The frame rate comes from
// the video object layer when it fixes one, else it is defaultRate. False (and
// why in *error) when the stream has no rectangular video object layer of a
// size a frame record can name, no VOP, does not start with an I-frame, or has a
// frame above kMaxFramePayload bytes.
bool ParseVideoClip(const std::vector<uint8_t>& stream, uint8_t defaultRate, VideoClip* out,
                    std::string* error);

// Cuts Layer II audio into its frames. False when a frame is not a 288-byte
// frame of 16 kHz mono at 32 kbit/s, or the data ends inside a frame.
bool ParseAudioClip(const std::vector<uint8_t>& data, AudioClip* out, std::string* error);

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error);

// Everything the streams of one device serve; shared read-only by the streams.
struct Media {
  VideoClip main;   // main streams
  VideoClip sub;    // sub-streams
  AudioClip audio;  // empty: the streams carry no audio
};

// The clip a main stream or a sub-stream serves (the main clip when there is no sub clip).
const VideoClip& StreamClip(const Media& media, bool subStream);

// One frame record, made for a stream.
struct MediaRecord {
  bool video = true;
  bool key = false;            // a video I-frame
  uint64_t index = 0;          // count of records of its kind (video or audio) before it
  uint64_t dueMs = 0;          // stream time at which it is due
  std::vector<uint8_t> bytes;  // 28-byte frame header and payload
};

// Makes the records of one stream: the video clip's frames at its frame rate and,
// when audio is on, the audio frames every 72 ms between them, both clips looping
// for ever. Video and audio count their sequence numbers separately, from
// firstSequence. Time stamps are startSeconds plus the stream time.
class RecordSource {
 public:
  RecordSource(std::shared_ptr<const Media> media, bool subStream, bool audio,
               uint32_t firstSequence, uint32_t startSeconds);

  // The next record, with the channel byte given.
  void Next(uint8_t channel, MediaRecord* out);
  const VideoClip& Clip() const { return *clip_; }

 private:
  std::shared_ptr<const Media> media_;
  const VideoClip* clip_;
  bool audio_;
  uint32_t firstSequence_;
  uint32_t startSeconds_;
  uint64_t videoIndex_ = 0;
  uint64_t audioIndex_ = 0;
};

}  // namespace qel::sim
