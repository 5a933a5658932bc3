#include "ps_demux.h"

#include <algorithm>
#include <cstring>

namespace qel::player {

namespace {

constexpr uint8_t kPackCode = 0xBA;
constexpr uint8_t kFirstPacketCode = 0xBC;
constexpr uint8_t kUnitCode = 0xBF;
constexpr uint8_t kVolCode = 0x20;
constexpr uint8_t kVopCode = 0xB6;
// MPEG-1 PES headers carry at most 16 stuffing bytes.
constexpr size_t kMpeg1MaxStuffing = 16;
// The trailer some recorders append to a file piece.
constexpr char kTrailerText[8] = {'v', 'a', 'n', 't', 'o', 'r', 'e', '\0'};
constexpr size_t kTrailerSize = 32;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The first "00 00 01" in p[from..n) whose code byte is also in view; returns
// its offset, or n when there is none (the caller keeps the last bytes).
size_t FindStartCode(const uint8_t* p, size_t from, size_t n) {
  size_t i = from + 2;
  while (i + 1 < n) {
    const void* hit = std::memchr(p + i, 0x01, n - 1 - i);
    if (!hit) return n;
    i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
    if (p[i - 1] == 0 && p[i - 2] == 0) return i - 2;
    i += 3;  // the 01 just found cannot be one of the next code's zeros
  }
  return n;
}

// The first "00 00 01 code" in p[from..n); n when none.
size_t FindCode(const uint8_t* p, size_t from, size_t n, uint8_t code) {
  size_t i = from;
  while (true) {
    i = FindStartCode(p, i, n);
    if (i >= n) return n;
    if (p[i + 3] == code) return i;
    i += 3;
  }
}

// Where the payload of a PES packet begins, or 0 when its header does not fit
// in the packet (MPEG-2 header data length, or the MPEG-1 fields).
size_t PesPayloadOffset(const uint8_t* p, size_t total) {
  if (total <= 6) return total;  // a packet without a payload
  if ((p[6] & 0xC0) == 0x80) {   // MPEG-2 PES header
    if (total < 9) return 0;
    size_t start = 9 + static_cast<size_t>(p[8]);
    return start <= total ? start : 0;
  }
  size_t i = 6;
  for (size_t s = 0; s < kMpeg1MaxStuffing && i < total && p[i] == 0xFF; ++s) ++i;
  if (i < total && (p[i] & 0xC0) == 0x40) i += 2;  // STD buffer size
  if (i >= total) return 0;
  switch (p[i] >> 4) {
    case 0: i += 1; break;    // no time stamps
    case 2: i += 5; break;    // PTS
    case 3: i += 10; break;   // PTS and DTS
    default: return 0;
  }
  return i <= total ? i : 0;
}

// A small big-endian bit reader over a bounded buffer: bits past the end read
// as 0 and set the overrun flag.
class BoundedBits {
 public:
  BoundedBits(const uint8_t* p, size_t n) : p_(p), bits_(n * 8) {}
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) {
      uint32_t bit = 0;
      if (pos_ < bits_) {
        bit = (p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
      } else {
        overrun_ = true;
      }
      ++pos_;
      v = v << 1 | bit;
    }
    return v;
  }
  bool Overrun() const { return overrun_; }

 private:
  const uint8_t* p_;
  size_t bits_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

// Reads a video object layer header (the bytes after its start code) up to
// its width and height; only the rectangular shape has them.
bool ReadVolSize(const uint8_t* p, size_t n, uint32_t* width, uint32_t* height) {
  BoundedBits b(p, n);
  b.Read(1);  // random_accessible_vol
  b.Read(8);  // video_object_type_indication
  if (b.Read(1)) b.Read(4 + 3);   // is_object_layer_identifier: verid, priority
  if (b.Read(4) == 15) b.Read(16);  // extended pixel aspect ratio
  if (b.Read(1)) {                  // vol_control_parameters
    b.Read(2 + 1);                  // chroma_format, low_delay
    if (b.Read(1)) b.Read(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);  // vbv_parameters
  }
  if (b.Read(2) != 0) return false;  // video_object_layer_shape: rectangular only
  b.Read(1);
  uint32_t resolution = b.Read(16);  // vop_time_increment_resolution
  b.Read(1);
  if (resolution == 0) return false;
  if (b.Read(1)) {  // fixed_vop_rate: fixed_vop_time_increment
    int bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    b.Read(bits);
  }
  b.Read(1);
  uint32_t w = b.Read(13);
  b.Read(1);
  uint32_t h = b.Read(13);
  if (b.Overrun() || w == 0 || h == 0) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace

bool FindVolSize(const uint8_t* frame, size_t length, uint32_t* width, uint32_t* height) {
  size_t i = 0;
  while (true) {
    i = FindStartCode(frame, i, length);
    if (i >= length) return false;
    uint8_t code = frame[i + 3];
    if (code == kVopCode) return false;  // the layer headers come before the picture
    if (code == kVolCode) return ReadVolSize(frame + i + 4, length - i - 4, width, height);
    i += 3;
  }
}

size_t LayerTwoFrameLength(const uint8_t* p) {
  // Bit rates of Layer II in kbit/s: MPEG-1, and MPEG-2 / 2.5 (lower sampling frequencies).
  static constexpr uint16_t kRates[2][15] = {
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  static constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
  uint32_t version = (p[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  if (version == 1 || ((p[1] >> 1) & 3) != 2) return 0;  // Layer II only
  uint32_t rateIndex = p[2] >> 4;
  uint32_t srIndex = (p[2] >> 2) & 3;
  if (rateIndex == 0 || rateIndex == 15 || srIndex == 3) return 0;
  uint32_t sampleRate = kSampleRates[srIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  uint32_t bitRate = kRates[version == 3 ? 0 : 1][rateIndex] * 1000u;
  return 144u * bitRate / sampleRate + ((p[2] >> 1) & 1);
}

// ---------------------------------------------------------------------------
// CDataStream

CDataStream::CDataStream() : packet_(new uint8_t[kMaxPacket]) {}

void CDataStream::ResetParser() {
  packetFill_ = 0;
  packetMissing_ = 0;
  packetKept_ = false;
  carryLen_ = 0;
}

bool CDataStream::OnPack(const uint8_t*, size_t) { return true; }

int CDataStream::Parse(const uint8_t* data, ptrdiff_t length) {
  if (data == nullptr || length <= 0) return kPsErrEmptyPiece;
  size_t n = static_cast<size_t>(length);
  parsed_ += n;
  size_t pos = CompletePacket(data, n);
  int error = 0;
  if (carryLen_ > 0 && pos < n) {
    // Join the carried bytes with the start of the piece; whatever begins in
    // the carried part is decided within that view.
    size_t join = std::min<size_t>(n - pos, sizeof carry_ - carryLen_);
    std::memcpy(carry_ + carryLen_, data + pos, join);
    size_t viewLen = carryLen_ + join;
    size_t used = ParseView(carry_, viewLen, &error);
    if (error) {
      carryLen_ = 0;
      return error;
    }
    if (packetMissing_ > 0) {
      pos += join;  // the packet begun in the view continues in the piece
    } else if (used >= carryLen_) {
      pos += used - carryLen_;
    } else {
      // The whole piece fitted in the view and still does not decide the tail.
      std::memmove(carry_, carry_ + used, viewLen - used);
      carryLen_ = viewLen - used;
      return 1;
    }
    carryLen_ = 0;
    pos += CompletePacket(data + pos, n - pos);
  }
  if (pos < n) {
    size_t used = ParseView(data + pos, n - pos, &error);
    if (error) return error;
    size_t rest = n - pos - used;
    std::memcpy(carry_, data + pos + used, rest);
    carryLen_ = rest;
  }
  return 1;
}

size_t CDataStream::CompletePacket(const uint8_t* p, size_t n) {
  if (packetMissing_ == 0) return 0;
  size_t take = std::min(packetMissing_, n);
  if (packetKept_) std::memcpy(packet_.get() + packetFill_, p, take);
  packetFill_ += take;
  packetMissing_ -= take;
  if (packetMissing_ == 0 && packetKept_) DispatchPacket(packet_.get(), packetFill_);
  return take;
}

size_t CDataStream::ParseView(const uint8_t* p, size_t n, int* error) {
  size_t i = 0;
  while (true) {
    size_t k = FindStartCode(p, i, n);
    if (k >= n) {
      // Keep the last bytes: they may begin a start code.
      return std::max(i, n >= 3 ? n - 3 : size_t{0});
    }
    if (k + 4 > n) return k;
    uint8_t code = p[k + 3];
    if (code < kPackCode) {
      i = k + 1;
      continue;
    }
    if (code == kPackCode) {
      if (k + 5 > n) return k;
      size_t len = 12;  // MPEG-1
      if ((p[k + 4] & 0xC0) == 0x40) {
        if (k + 14 > n) return k;
        len = 14 + (p[k + 13] & 7);
      }
      if (k + len > n) return k;
      if (!OnPack(p + k, len)) {
        *error = kPsErrPackRefused;
        return k;
      }
      i = k + len;
      continue;
    }
    // System headers and every packet from 0xBC: a 16-bit length follows.
    if (k + 6 > n) return k;
    size_t total = 6 + (static_cast<size_t>(p[k + 4]) << 8 | p[k + 5]);
    bool keep = code >= kFirstPacketCode;
    if (k + total <= n) {
      if (keep) DispatchPacket(p + k, total);
      i = k + total;
      continue;
    }
    // The packet continues in the next piece.
    packetKept_ = keep;
    packetFill_ = n - k;
    packetMissing_ = total - packetFill_;
    if (keep) std::memcpy(packet_.get(), p + k, packetFill_);
    return n;
  }
}

void CDataStream::DispatchPacket(const uint8_t* packet, size_t length) {
  uint8_t id = packet[3];
  bool video = id >= 0xE0 && id <= 0xEF;
  bool audio = id >= 0xC0 && id <= 0xDF;
  if (!video && !audio) return;  // padding, private streams and the like
  size_t start = PesPayloadOffset(packet, length);
  if (start == 0) {
    ++badPackets_;
    return;
  }
  if (start >= length) return;
  if (video) {
    OnVideoPes(packet + start, length - start);
  } else {
    OnAudioPes(packet + start, length - start);
  }
}

// ---------------------------------------------------------------------------
// CMPEG4Stream

CMPEG4Stream::CMPEG4Stream(FrameSink sink)
    : sink_(std::move(sink)),
      es_(new uint8_t[kEsBufferSize]),
      audio_(new uint8_t[kAudioBufferSize]) {
  video_.magic = kFrameMagic;
  video_.type = FRAME_TYPE_VIDEO;
  video_.subKind = 1;
  audioHeader_.magic = kFrameMagic;
  audioHeader_.type = FRAME_TYPE_AUDIO;
  audioHeader_.subKind = 2;
  audioHeader_.frameRate = kAudioRate;
}

int CMPEG4Stream::PutPiece(const uint8_t* data, ptrdiff_t length) {
  if (stopped_) return 0;
  if (data != nullptr && length >= static_cast<ptrdiff_t>(kTrailerSize) &&
      std::memcmp(data + length - kTrailerSize, kTrailerText, sizeof kTrailerText) == 0) {
    length -= kTrailerSize;
    if (length == 0) return 1;
  }
  int result = Parse(data, length);
  if (result < 0) {
    lastError_ = result;
    return 0;
  }
  return stopped_ ? 0 : 1;
}

void CMPEG4Stream::Reset() {
  ResetParser();
  esStart_ = esEnd_ = 0;
  unitStart_ = kNpos;
  scan_ = 0;
  audioFill_ = 0;
}

void CMPEG4Stream::OnVideoPes(const uint8_t* payload, size_t length) {
  if (esEnd_ + length > kEsBufferSize) {
    std::memmove(es_.get(), es_.get() + esStart_, esEnd_ - esStart_);
    esEnd_ -= esStart_;
    if (unitStart_ != kNpos) unitStart_ -= esStart_;
    scan_ -= std::min(scan_, esStart_);
    esStart_ = 0;
    if (esEnd_ + length > kEsBufferSize) {
      // A unit larger than the buffer: drop it and look for the next.
      lastError_ = kPsErrRingFull;
      esEnd_ = 0;
      unitStart_ = kNpos;
      scan_ = 0;
      if (length > kEsBufferSize) return;
    }
  }
  std::memcpy(es_.get() + esEnd_, payload, length);
  esEnd_ += length;
  CutUnits();
}

void CMPEG4Stream::CutUnits() {
  const uint8_t* es = es_.get();
  while (!stopped_ && esEnd_ - esStart_ >= 8) {
    if (unitStart_ == kNpos) {
      size_t k = FindCode(es, std::max(esStart_, scan_), esEnd_, kUnitCode);
      if (k >= esEnd_) {
        esStart_ = std::max(esStart_, esEnd_ - 3);
        scan_ = esStart_;
        return;
      }
      unitStart_ = esStart_ = k;
      scan_ = k + 4;
    }
    size_t next = FindCode(es, scan_, esEnd_, kUnitCode);
    if (next >= esEnd_) {
      scan_ = std::max(scan_, esEnd_ - 3);
      return;  // the unit ends where the next one begins
    }
    EmitUnit(es + unitStart_, next - unitStart_);
    unitStart_ = esStart_ = next;
    scan_ = next + 4;
  }
}

void CMPEG4Stream::Flush() {
  if (!stopped_ && unitStart_ != kNpos) EmitUnit(es_.get() + unitStart_, esEnd_ - unitStart_);
  esStart_ = esEnd_ = 0;
  unitStart_ = kNpos;
  scan_ = 0;
}

void CMPEG4Stream::EmitUnit(const uint8_t* unit, size_t length) {
  if (length < kUnitHeaderSize) {
    ++badUnits_;
    return;
  }
  uint64_t payload = Le32(unit + 4);
  uint8_t iFrame;
  if (length == kUnitHeaderSize + payload) {
    iFrame = 3;
  } else if (length == kUnitHeaderSize + payload + kInfoBlockSize) {
    ReadInfoBlock(unit + kUnitHeaderSize + payload);
    iFrame = 1;
  } else {
    ++badUnits_;
    return;
  }
  if (!sink_) return;  // measuring only
  const uint8_t* frame = unit + kUnitHeaderSize;
  uint32_t size = static_cast<uint32_t>(payload);
  uint32_t w = 0, h = 0;
  if (FindVolSize(frame, size, &w, &h)) {
    width_ = w;
    height_ = h;
  }
  FRAME_HEADER header = video_;
  header.frameRate = static_cast<uint8_t>(info_[10] >> 3);
  header.resolution = ResolutionCode(width_, height_);
  header.iFrame = iFrame;
  header.size = size;
  header.tick = 0;
  header.sequence = videoCount_++;
  sink_(header, frame, size);
}

void CMPEG4Stream::ReadInfoBlock(const uint8_t* info) {
  std::memcpy(info_, info, kInfoBlockSize);
  uint32_t timestamp = Le32(info + 4);
  uint16_t extra = Le16(info + 28);
  for (FRAME_HEADER* h : {&video_, &audioHeader_}) {
    h->extra = extra;
    h->channel = info[11];
    h->timestamp = timestamp;
  }
  if (firstTimestamp_ == 0) firstTimestamp_ = timestamp;
  lastTimestamp_ = timestamp;
  seenInfo_ = true;
  std::lock_guard<std::mutex> lock(nameLock_);
  std::memcpy(name_, info + 12, 16);
}

void CMPEG4Stream::ChannelName(char out[17]) const {
  std::lock_guard<std::mutex> lock(nameLock_);
  std::memcpy(out, name_, sizeof name_);
}

void CMPEG4Stream::OnAudioPes(const uint8_t* payload, size_t length) {
  while (length > 0 && !stopped_) {
    size_t take = std::min(length, kAudioBufferSize - audioFill_);
    std::memcpy(audio_.get() + audioFill_, payload, take);
    audioFill_ += take;
    payload += take;
    length -= take;
    CutAudioFrames();
  }
}

void CMPEG4Stream::CutAudioFrames() {
  const uint8_t* a = audio_.get();
  size_t pos = 0;
  while (!stopped_ && audioFill_ - pos >= 4) {
    size_t len = LayerTwoFrameLength(a + pos);
    if (len == 0) {
      ++pos;  // not a frame header: look for the next sync word
      continue;
    }
    if (audioFill_ - pos < len) break;
    FRAME_HEADER header = audioHeader_;
    header.size = static_cast<uint32_t>(len);
    header.sequence = audioCount_++;
    if (sink_) sink_(header, a + pos, header.size);
    pos += len;
  }
  std::memmove(audio_.get(), a + pos, audioFill_ - pos);
  audioFill_ -= pos;
}

FRAME_HEADER CMPEG4Stream::EndMarker() const {
  FRAME_HEADER h = video_;
  h.size = 0;
  h.iFrame = 3;
  h.tick = 0;
  h.sequence = videoCount_;
  h.resolution = ResolutionCode(width_, height_);
  h.frameRate = static_cast<uint8_t>(info_[10] >> 3);
  // A stream that never named its rate still ends: the check wants a rate.
  if (h.frameRate == 0) h.frameRate = 25;
  return h;
}

}  // namespace qel::player
