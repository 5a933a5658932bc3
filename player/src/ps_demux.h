// The program-stream demultiplexer. Streams and files whose record-file header
// says "ZMP" carry an MPEG program stream (MPEG-2 packs, MPEG-1 packs too):
// the video elementary stream holds the device's frame units
//
//   00 00 01 BF | payload length L (32-bit LE) | 4 bytes | L bytes of MPEG-4 video
//   | 64-byte information block, only after an I-frame
//
// and the audio stream holds MPEG Layer II frames. The demultiplexer parses
// packs and PES packets, cuts the video into units, reads the channel data of
// each information block and the picture size of the video object layer, and
// hands every video and audio frame on as a frame record.
//
// Everything read from the stream is bounded by what was received: PES header
// lengths are checked against their packet, unit lengths are computed in 64
// bits, and a packet or unit that does not add up is dropped while the stream
// goes on. Audio is re-framed by its frame headers, so several frames in one
// PES or one frame split over two come out as one record per frame.
//
// Not thread-safe: one thread delivers the pieces (and runs the sink for every
// frame it completes); only the channel-name copy may be read from another.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "frame_record.h"

namespace qel::player {

// Receives each frame record the demultiplexer completes. Returns what the
// player's input path returns (1 queued or dropped, 0 refused).
using FrameSink = std::function<int(const FRAME_HEADER& header, const uint8_t* payload, uint32_t size)>;

// Parser error codes.
enum PsError : int {
  kPsErrEmptyPiece = -193,   // a piece of length 0 or less
  kPsErrRingFull = -195,     // the elementary-stream buffer overflowed
  kPsErrPackRefused = -196,  // a pack header handler refused its pack
};

// Packs and PES packets of an MPEG program stream, fed in pieces of any size.
// A start code or packet that straddles two pieces is completed from the next.
class CDataStream {
 public:
  // Largest packet: a start code, a 16-bit length and that many bytes.
  static constexpr size_t kMaxPacket = 6 + 65535;

  CDataStream();
  virtual ~CDataStream() = default;
  CDataStream(const CDataStream&) = delete;
  CDataStream& operator=(const CDataStream&) = delete;

  // Parses one piece. 1, or a negative PsError (kPsErrEmptyPiece, kPsErrPackRefused).
  int Parse(const uint8_t* data, ptrdiff_t length);
  // Forgets every partial packet and carried byte (a jump in the stream).
  void ResetParser();

  uint64_t BytesParsed() const { return parsed_; }
  // PES packets dropped because their header did not fit in the packet.
  uint64_t BadPackets() const { return badPackets_; }

 protected:
  // A pack header (12 bytes for MPEG-1, 14 and its stuffing for MPEG-2);
  // false refuses it.
  virtual bool OnPack(const uint8_t* pack, size_t length);
  // The payload of a video (0xE0..0xEF) or audio (0xC0..0xDF) PES packet.
  virtual void OnVideoPes(const uint8_t* payload, size_t length) = 0;
  virtual void OnAudioPes(const uint8_t* payload, size_t length) = 0;

 private:
  // Parses p[0..n) and returns the bytes consumed; what is left is too short to
  // tell (a start code or header cut by the end of the view). A packet that
  // runs past the end is kept and completed by the next piece.
  size_t ParseView(const uint8_t* p, size_t n, int* error);
  // Bytes of the next piece that complete the kept packet; returns those used.
  size_t CompletePacket(const uint8_t* p, size_t n);
  void DispatchPacket(const uint8_t* packet, size_t length);

  std::unique_ptr<uint8_t[]> packet_;  // a packet that continues in the next piece
  size_t packetFill_ = 0;
  size_t packetMissing_ = 0;
  bool packetKept_ = false;            // false: the bytes are skipped (system headers)
  static constexpr size_t kCarryMax = 32;
  uint8_t carry_[kCarryMax + 64];      // the undecided tail of the last piece, and room to join
  size_t carryLen_ = 0;
  uint64_t parsed_ = 0;
  uint64_t badPackets_ = 0;
};

// The device's program streams: the frame units of the video elementary stream
// and the Layer II frames of the audio, re-emitted as frame records.
class CMPEG4Stream : public CDataStream {
 public:
  // Room for the units being cut: the part of a unit received so far and one
  // more PES payload.
  static constexpr size_t kEsBufferSize = 384 * 1024;
  static constexpr size_t kInfoBlockSize = 64;
  static constexpr size_t kUnitHeaderSize = 12;
  static constexpr uint32_t kAudioRate = 16;

  // sink may be empty: the stream is then only measured (timestamps, rate).
  explicit CMPEG4Stream(FrameSink sink);

  // One piece of program stream. A piece whose last 32 bytes begin with
  // "vantore" and a NUL carries a trailer, which is cut off. Returns 1, or 0
  // when the piece is empty or refused or the demultiplexer is stopped.
  int PutPiece(const uint8_t* data, ptrdiff_t length);
  // The end of the stream: the unit still buffered is cut (it has no successor
  // to end it) and emitted.
  void Flush();
  // The end-of-file marker: a video record of size 0 (I-frame byte 3) built to
  // pass the frame-header check, with the next video sequence number.
  FRAME_HEADER EndMarker() const;
  // Forgets partial packets, units and audio (a jump in the file); counters,
  // the picture size and the last information block stay.
  void Reset();
  // Ends the cutting at once; later pieces are refused. May be called from
  // any thread.
  void Stop() { stopped_ = true; }

  // Information-block values: whether one was seen, the first and the last
  // timestamp, the frame rate of the last one.
  bool SeenInfo() const { return seenInfo_; }
  uint32_t FirstTimestamp() const { return firstTimestamp_; }
  uint32_t LastTimestamp() const { return lastTimestamp_; }
  uint32_t InfoFrameRate() const { return info_[10] >> 3; }
  // The channel name of the last information block (NUL-terminated copy of 16 bytes).
  void ChannelName(char out[17]) const;
  uint32_t VideoFrames() const { return videoCount_; }
  uint32_t AudioFrames() const { return audioCount_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  // Units dropped because their length did not add up.
  uint64_t BadUnits() const { return badUnits_; }
  int LastError() const { return lastError_; }

 protected:
  void OnVideoPes(const uint8_t* payload, size_t length) override;
  void OnAudioPes(const uint8_t* payload, size_t length) override;

 private:
  void CutUnits();
  void EmitUnit(const uint8_t* unit, size_t length);
  void ReadInfoBlock(const uint8_t* info);
  void CutAudioFrames();

  FrameSink sink_;
  std::atomic<bool> stopped_{false};

  // Elementary-stream buffer: bytes [esStart_, esEnd_) are pending; unitStart_
  // is the start code of the unit being collected (npos: none yet) and scan_
  // where the search for the next one resumes.
  static constexpr size_t kNpos = static_cast<size_t>(-1);
  std::unique_ptr<uint8_t[]> es_;
  size_t esStart_ = 0;
  size_t esEnd_ = 0;
  size_t unitStart_ = kNpos;
  size_t scan_ = 0;

  // Audio bytes not yet cut into frames.
  static constexpr size_t kAudioBufferSize = 2 * 65536;
  std::unique_ptr<uint8_t[]> audio_;
  size_t audioFill_ = 0;

  FRAME_HEADER video_{};
  FRAME_HEADER audioHeader_{};
  uint8_t info_[kInfoBlockSize] = {};
  bool seenInfo_ = false;
  uint32_t firstTimestamp_ = 0;
  uint32_t lastTimestamp_ = 0;
  uint32_t videoCount_ = 0;
  uint32_t audioCount_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint64_t badUnits_ = 0;
  int lastError_ = 0;

  mutable std::mutex nameLock_;
  char name_[17] = {};
};

// The width and height of the first rectangular video object layer whose start
// code (00 00 01 20) appears in frame before its first VOP; false when there
// is none or it is cut short.
bool FindVolSize(const uint8_t* frame, size_t length, uint32_t* width, uint32_t* height);

// The length in bytes of the MPEG audio Layer II frame whose header starts at
// p (4 bytes readable); 0 when it is not a valid Layer II header.
size_t LayerTwoFrameLength(const uint8_t* p);

}  // namespace qel::player
