// Reading record files: the 256-byte header, then frame records ("ZMT") or an
// MPEG program stream ("ZMP", read in 128 KB pieces). CFileReader runs the
// read loop of a file player on the caller's thread and moves its position by
// per mille of the file; MeasureRecordFile reads a file's length in frames and
// seconds. Positions are 64-bit throughout.
//
// A damaged frame-record file is walked byte by byte to the next frame header,
// as positioning does; a read error that repeats ends the file instead of
// being retried for ever; a truncated last record or a short last piece ends
// the file, and the short piece is still played.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "frame_record.h"
#include "ps_demux.h"

namespace qel::player {

constexpr uint32_t kFilePieceSize = 128 * 1024;
constexpr uint32_t kReadBufferSize = 256 * 1024;
// The largest record payload that fits in the read buffer beside its header.
constexpr uint32_t kMaxRecordPayload = kReadBufferSize - kFrameHeaderSize;
// Positioning in a frame-record file tries at most this many byte offsets.
constexpr uint64_t kSeekSearchLimit = 1048576;

// pos in per mille of size, in 64 bits; 0 for an empty file.
int PerMille(uint64_t pos, uint64_t size);

// The end-of-file marker of a frame-record file: a copy of the last header
// read with its size set to 0, or a plain video header when there was none
// (or it would not pass the frame-header check).
FRAME_HEADER RecordEndMarker(const FRAME_HEADER* last);

// Total frames and duration in seconds of a record file; false when the file
// cannot be measured (no video with a frame rate, no information block).
// Either output may be NULL, not both.
bool MeasureRecordFile(const std::string& path, StreamFormat format, int* frames, int* seconds);

class CFileReader {
 public:
  // Consecutive read errors after which the file counts as ended.
  static constexpr int kMaxReadErrors = 3;
  // Bytes a damaged region is searched per step before the file lock is let go.
  static constexpr uint64_t kResyncStep = 1024 * 1024;

  // Where the records read go. With a sink, everything read goes there (the
  // header, each record or piece, then NULL and 0 at the end) and nothing to
  // frame or demux.
  struct Target {
    // Blocks while the player should not be fed (paused, enough frames
    // queued); false ends the loop.
    std::function<bool()> holdBack;
    // A frame record for the input path; end marks the end-of-file marker.
    std::function<int(const FRAME_HEADER&, const uint8_t*, uint32_t, bool end)> frame;
    // The demultiplexer of a program-stream player (used on the reading thread only).
    CMPEG4Stream* demux = nullptr;
    // Called under the file lock before each unit is read (a jump is taken
    // up on the reading thread there).
    std::function<void()> beforeStep;
    // Called after each unit was passed on.
    std::function<void()> afterStep;
    std::function<void(const uint8_t* data, int length)> sink;
  };

  CFileReader(std::string path, StreamFormat format);
  virtual ~CFileReader();
  CFileReader(const CFileReader&) = delete;
  CFileReader& operator=(const CFileReader&) = delete;

  // Opens the file, reads its header and runs the read loop until Stop (or
  // holdBack says stop). Returns at once when the file or its header cannot
  // be read.
  void Run(const Target& target);
  void Stop();

  // The read position in per mille of the file (header included); 0 while the
  // file is not open.
  int Position();
  // Where perMille puts the reader: program streams on a 128 KB piece boundary
  // behind the header (the file must hold one piece), frame records on the
  // first frame header at or after the point. False when there is none or the
  // file is not open for reading.
  bool SeekTarget(int perMille, uint64_t* target);
  // Moves the read position under the file lock, running underLock there too,
  // and leaves the end state: reading goes on from the new position. A unit
  // read before the move may still be on its way to the target.
  void MoveTo(uint64_t target, const std::function<void()>& underLock);

  bool Ended();
  bool IsOpen();

 protected:
  // pread, restarted on EINTR; tests replace it to inject read errors.
  virtual ssize_t ReadAt(int fd, void* buffer, size_t length, uint64_t offset);

 private:
  // Reads length bytes unless the file ends first; -1 on a read error.
  ssize_t ReadFull(int fd, void* buffer, size_t length, uint64_t offset);
  // The first frame magic in [from, from + limit); false when none (or the
  // file ends). *scanned says how far the search got.
  bool FindMagic(int fd, uint64_t from, uint64_t limit, uint64_t* at, uint64_t* scanned);
  // What one step read: bytes of the read buffer to pass on, then the end.
  struct Delivery {
    size_t bytes = 0;
    bool end = false;
    FRAME_HEADER marker{};
  };
  Delivery StepRecords();
  Delivery StepPiece();
  Delivery ReadFailed();
  Delivery EndOfFile(Delivery& d);
  void Deliver(const Target& t, const Delivery& d);

  const std::string path_;
  const StreamFormat format_;
  std::mutex fileLock_;  // orders the reading of one unit against Position and MoveTo
  std::condition_variable cv_;
  int fd_ = -1;
  uint64_t pos_ = 0;
  bool ended_ = false;
  bool stop_ = false;
  int readErrors_ = 0;
  FRAME_HEADER last_{};
  bool haveLast_ = false;
  std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace qel::player
