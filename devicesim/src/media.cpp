/*
 * Turns raw media bytes into clips, and clips into frame records. ParseVideoClip scans an MPEG-4
 * elementary stream for start codes, reads the picture size and any fixed frame rate from the
 * first video object layer header with a bit reader, and cuts the stream into frames at VOP start
 * codes. ParseAudioClip checks each Layer II header and slices the audio into fixed 288-byte
 * frames. A RecordSource holds the parsed Media through a shared pointer and, on each Next, picks
 * video or audio by due time, loops both clips and puts a frame header in front of each payload.
 */
#include "media.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sim_records.h"

namespace qel::sim {

namespace {

// Start code values (the byte after 00 00 01).
constexpr uint8_t kVopStart = 0xB6;
constexpr uint8_t kSequenceEnd = 0xB1;
constexpr uint8_t kGovStart = 0xB3;
constexpr uint8_t kVolFirst = 0x20;
constexpr uint8_t kVolLast = 0x2F;
constexpr unsigned kShapeRectangular = 0;
constexpr unsigned kShapeGrayscale = 3;
constexpr unsigned kExtendedPar = 0xF;

// Stores the reason only when the caller asked for one, and always returns false so a parser can
// end with `return Fail(...)`.
bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Positions of every 00 00 01 xx start code that has its xx byte.
std::vector<size_t> StartCodes(const std::vector<uint8_t>& s) {
  std::vector<size_t> at;
  // The i + 3 bound keeps the xx byte inside the stream, so callers may read s[at + 3] unchecked.
  // After a match, skipping two bytes makes the next test begin at the xx byte itself.
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      at.push_back(i);
      i += 2;
    }
  }
  return at;
}

// Reads bits most significant first; reading past the end yields zeros and marks it.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Builds the value bit by bit from pos_, which counts bits: bit 10 lies in byte 1 at shift 5.
  // Fields wider than 32 bits would lose their high bits. A caller reads a whole header and checks
  // Overrun once at the end rather than after each field.
  uint32_t Get(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      size_t byte = pos_ >> 3;
      unsigned bit = 7 - (pos_ & 7);
      if (byte >= size_) {
        overrun_ = true;
        v <<= 1;
      } else {
        v = (v << 1) | ((data_[byte] >> bit) & 1u);
      }
      ++pos_;
    }
    return v;
  }
  bool Overrun() const { return overrun_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

struct VolFacts {
  unsigned width = 0;
  unsigned height = 0;
  unsigned rate = 0;  // 0: not fixed by the layer
};

// The video object layer header up to the picture size, as ISO/IEC 14496-2
// lays it out (6.2.3), for rectangular layers. `vol` points behind the start code.
bool ParseVol(const uint8_t* vol, size_t size, VolFacts* out, std::string* error) {
  // Fields the result does not need are still read to move past them, so each width must match the
  // layout exactly or width and height land on the wrong bits.
  BitReader r(vol, size);
  r.Get(1);  // random_accessible_vol
  r.Get(8);  // video_object_type_indication
  unsigned verid = 1;
  if (r.Get(1)) {  // is_object_layer_identifier
    verid = r.Get(4);
    r.Get(3);  // video_object_layer_priority
  }
  if (r.Get(4) == kExtendedPar) r.Get(16);  // par_width, par_height
  if (r.Get(1)) {                           // vol_control_parameters
    r.Get(2);                               // chroma_format
    r.Get(1);                               // low_delay
    if (r.Get(1)) {                         // vbv_parameters: 79 bits with their markers
      r.Get(16), r.Get(16), r.Get(16), r.Get(3), r.Get(12), r.Get(16);
    }
  }
  unsigned shape = r.Get(2);
  if (shape == kShapeGrayscale && verid != 1) r.Get(4);
  if (shape != kShapeRectangular) return Fail(error, "the video object layer is not rectangular");
  r.Get(1);  // marker
  unsigned resolution = r.Get(16);
  r.Get(1);  // marker
  unsigned increment = 0;
  if (r.Get(1)) {  // fixed_vop_rate
    // The increment field is as wide as needed to count up to resolution, 1 to 16 bits: for
    // resolution 30, widths 1 to 4 give 2, 4, 8 and 16, all below 30, so bits ends at 5.
    unsigned bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    increment = r.Get(bits);
  }
  // Markers in front of width and height.
  r.Get(1);
  out->width = r.Get(13);
  r.Get(1);
  out->height = r.Get(13);
  if (r.Overrun()) return Fail(error, "the video object layer header is cut short");
  // A rate is kept only when it is whole: resolution 30 with increment 1 gives 30, while 30000
  // with 1001 leaves a remainder and gives 0, so the caller's default rate is used.
  out->rate = increment != 0 && resolution % increment == 0 ? resolution / increment : 0;
  return true;
}

// at comes from StartCodes, which guarantees that the byte at at + 3 exists.
bool IsVolStart(const std::vector<uint8_t>& s, size_t at) {
  return s[at + 3] >= kVolFirst && s[at + 3] <= kVolLast;
}

}  // namespace

// Exact lookup of width and height; any other size, a swapped pair included, has no code.
std::optional<uint8_t> ResolutionCode(unsigned width, unsigned height) {
  struct Size {
    unsigned w, h;
    uint8_t code;
  };
  static constexpr Size kSizes[] = {
      {176, 144, 0},    {528, 288, 1},    {352, 288, 2},    {704, 288, 3},
      {704, 576, 4},    {512, 576, 5},    {528, 240, 0x81}, {352, 240, 0x82},
      {704, 240, 0x83}, {704, 480, 0x84}, {512, 480, 0x85},
  };
  for (const Size& s : kSizes) {
    if (s.w == width && s.h == height) return s.code;
  }
  return std::nullopt;
}

bool ParseVideoClip(const std::vector<uint8_t>& stream, uint8_t defaultRate, VideoClip* out,
                    std::string* error) {
  // A frame runs from the first header in front of its VOP (or from the VOP
  // itself) to the start of the next frame or the end of the sequence.
  struct Cut {
    size_t start;
    size_t vop;
    bool hasVol;
  };
  // Each Cut records where the frame's bytes begin, where its VOP start code is, and whether a VOL
  // header lies between them.
  std::vector<Cut> cuts;
  size_t end = stream.size();
  // configEnd stops at the first VOP or GOV, so config keeps only the headers in front of them.
  size_t configEnd = stream.size();
  // pending holds the first non-VOP start code since the last VOP, so headers such as GOV or VOL
  // travel with the VOP that follows them.
  std::optional<size_t> pending;
  bool pendingVol = false;
  std::optional<VolFacts> vol;
  for (size_t at : StartCodes(stream)) {
    const uint8_t code = stream[at + 3];
    if (code == kVopStart) {
      // With no pending header the frame starts at the VOP itself.
      cuts.push_back({pending.value_or(at), at, pendingVol});
      pending.reset();
      pendingVol = false;
      configEnd = std::min(configEnd, at);
      continue;
    }
    // Start codes after the sequence end are not looked at, and the last frame stops at it.
    if (code == kSequenceEnd) {
      end = at;
      break;
    }
    if (!pending) pending = at;
    if (code == kGovStart) configEnd = std::min(configEnd, at);
    if (IsVolStart(stream, at)) {
      pendingVol = true;
      VolFacts facts;
      // Only the first VOL header sets size and rate; a later one only marks its frame as carrying
      // one. A failing parse ends the whole call with the parser's reason.
      if (!vol) {
        if (!ParseVol(stream.data() + at + 4, stream.size() - at - 4, &facts, error)) return false;
        vol = facts;
      }
    }
  }
  if (!vol) return Fail(error, "no video object layer header");
  if (cuts.empty()) return Fail(error, "no VOP");
  VideoClip clip;
  clip.config.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(configEnd));
  for (size_t i = 0; i < cuts.size(); ++i) {
    // Headers after the last VOP and before the end stay in the last frame's bytes.
    const size_t stop = i + 1 < cuts.size() ? cuts[i + 1].start : end;
    // The byte after the VOP start code must lie inside the frame, since its top two bits give
    // vop_coding_type: 0x50 >> 6 is 1, a P-frame.
    if (cuts[i].vop + 4 >= stop) return Fail(error, "VOP " + std::to_string(i) + " is cut short");
    VideoFrame f;
    f.type = static_cast<VopType>(stream[cuts[i].vop + 4] >> 6);
    // An I-frame without a VOL of its own gets config in front so that a decoder can start at it;
    // a frame whose cut began at a VOL already carries its headers.
    if (f.type == VopType::I && !cuts[i].hasVol) f.data = clip.config;
    f.data.insert(f.data.end(), stream.begin() + static_cast<std::ptrdiff_t>(cuts[i].start),
                  stream.begin() + static_cast<std::ptrdiff_t>(stop));
    if (f.data.size() > kMaxFramePayload) {
      return Fail(error, "frame " + std::to_string(i) + " has " + std::to_string(f.data.size()) +
                             " bytes, more than a frame record holds");
    }
    clip.frames.push_back(std::move(f));
  }
  // Checked only after all frames are cut, so a short or oversized frame is reported first.
  if (clip.frames[0].type != VopType::I || !cuts[0].hasVol) {
    return Fail(error, "the stream does not start with a video object layer and an I-frame");
  }
  std::optional<uint8_t> code = ResolutionCode(vol->width, vol->height);
  if (!code) {
    return Fail(error, "picture size " + std::to_string(vol->width) + "x" +
                           std::to_string(vol->height) + " has no resolution code");
  }
  clip.width = static_cast<uint16_t>(vol->width);
  clip.height = static_cast<uint16_t>(vol->height);
  clip.resolution = *code;
  // A layer rate outside 1 to 60, or none, falls back to defaultRate; a zero default then fails.
  clip.frameRate =
      vol->rate >= 1 && vol->rate <= 60 ? static_cast<uint8_t>(vol->rate) : defaultRate;
  if (clip.frameRate == 0) return Fail(error, "no frame rate");
  *out = std::move(clip);
  return true;
}

bool ParseAudioClip(const std::vector<uint8_t>& data, AudioClip* out, std::string* error) {
  // MPEG-2 (low sampling frequency) Layer II, no CRC; 32 kbit/s; 16 kHz; single channel.
  AudioClip clip;
  // Frame i starts at i × 288; a tail shorter than a frame fails rather than being dropped.
  for (size_t at = 0; at < data.size(); at += kAudioFrameSize) {
    const std::string where = "audio frame " + std::to_string(at / kAudioFrameSize);
    if (data.size() - at < kAudioFrameSize) return Fail(error, where + " is cut short");
    const uint8_t* h = data.data() + at;
    const bool sync = h[0] == 0xFF && (h[1] & 0xF0) == 0xF0;
    const unsigned id = (h[1] >> 3) & 1, layer = (h[1] >> 1) & 3;
    const unsigned bitrate = h[2] >> 4, sampling = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
    const unsigned mode = h[3] >> 6;
    if (!sync || id != 0 || layer != 2)
      return Fail(error, where + " is not an MPEG-2 Layer II frame");
    if (bitrate != 4 || sampling != 2 || padding != 0 || mode != 3) {
      return Fail(error, where + " is not 16 kHz mono at 32 kbit/s");
    }
    clip.frames.emplace_back(h, h + kAudioFrameSize);
  }
  // Empty input yields no frames and fails here.
  if (clip.frames.empty()) return Fail(error, "no audio frame");
  *out = std::move(clip);
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open " + path);
  // Hitting end of file is not an error; only bad() marks a failed read.
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail(error, "cannot read " + path);
  return true;
}

// ---- records ----------------------------------------------------------------------

const VideoClip& StreamClip(const Media& media, bool subStream) {
  // A sub-stream falls back to the main clip when no sub clip was parsed.
  return subStream && !media.sub.frames.empty() ? media.sub : media.main;
}

// clip_ points into the Media that media_ keeps alive; media_ is declared before clip_, so it is
// already set when clip_ is initialised. Audio stays off when asked for but no audio frames exist.
RecordSource::RecordSource(std::shared_ptr<const Media> media, bool subStream, bool audio,
                           uint32_t firstSequence, uint32_t startSeconds)
    : media_(std::move(media)),
      clip_(&StreamClip(*media_, subStream)),
      audio_(audio && !media_->audio.frames.empty()),
      firstSequence_(firstSequence),
      startSeconds_(startSeconds) {}

void RecordSource::Next(uint8_t channel, MediaRecord* out) {
  // Due times in ms from stream start. An audio frame of 1152 samples at 16 kHz lasts 72 ms. At 25
  // frames/s video is due at 0, 40, 80, 120, 160 and audio at 0, 72, 144, so records go video,
  // audio, video, audio, video, video, audio. frameRate must be nonzero, which ParseVideoClip
  // ensures.
  const uint64_t videoDue = videoIndex_ * 1000 / clip_->frameRate;
  const uint64_t audioDue = audioIndex_ * kAudioSamplesPerFrame * 1000 / kAudioSampleRate;
  // Ties go to video.
  out->video = !audio_ || videoDue <= audioDue;
  SIM_FRAME_HEADER h{};
  h.magic = kFrameMagic;
  h.channel = channel;
  const std::vector<uint8_t>* payload;
  if (out->video) {
    // The modulo loops the clip while the index keeps counting; frame 0 is an I-frame, so each
    // loop restarts at a key frame.
    const VideoFrame& f = clip_->frames[videoIndex_ % clip_->frames.size()];
    payload = &f.data;
    out->key = f.type == VopType::I;
    out->index = videoIndex_++;
    out->dueMs = videoDue;
    h.type = kFrameTypeVideo;
    h.subKind = kSubKindVideo;
    h.resolution = clip_->resolution;
    h.frameRate = clip_->frameRate;
    h.iFrame = out->key ? kIFrameFlagKey : kIFrameFlagPredicted;
  } else {
    payload = &media_->audio.frames[audioIndex_ % media_->audio.frames.size()];
    out->key = false;
    out->index = audioIndex_++;
    out->dueMs = audioDue;
    h.type = kFrameTypeAudio;
    h.subKind = kSubKindAudio;
    h.frameRate = kAudioFrameRate;
  }
  h.size = static_cast<uint32_t>(payload->size());
  // Each kind counts from firstSequence on its own; the index is truncated to 32 bits.
  h.sequence = firstSequence_ + static_cast<uint32_t>(out->index);
  // timeStamp holds whole seconds and tick holds milliseconds.
  h.timeStamp = startSeconds_ + static_cast<uint32_t>(out->dueMs / 1000);
  h.tick = static_cast<uint32_t>(out->dueMs);
  // The header is copied as it lies in memory, followed directly by the payload.
  out->bytes.resize(sizeof h + payload->size());
  std::memcpy(out->bytes.data(), &h, sizeof h);
  std::memcpy(out->bytes.data() + sizeof h, payload->data(), payload->size());
}

}  // namespace qel::sim
