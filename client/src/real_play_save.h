// Saving a live or talk stream to a record file: the 256-byte stream header,
// then the frame records exactly as received, in arrival order. A live stream
// goes through a 1 MiB buffer (taken by its first record, released by Stop)
// that is written out before each key frame and before it would overflow; a
// talk stream or a playback's blocks are written as they come, with no buffer.
//
// Self-contained (POSIX files only), so that its tests can drive it directly.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

namespace qel::client {

class CRecordSaver {
 public:
  static constexpr uint32_t kBufferSize = 1048576;

  CRecordSaver() = default;
  ~CRecordSaver() { Stop(); }
  CRecordSaver(const CRecordSaver&) = delete;
  CRecordSaver& operator=(const CRecordSaver&) = delete;

  // Ends a running save (flushing it) and starts a new file at path, created
  // afresh (an existing file is replaced), beginning with the header. Both
  // happen under one hold of the save lock, so no record falls between the two
  // files. False, with nothing left open, when the file cannot be created or
  // the header is not written whole; a NULL path changes nothing.
  bool Start(const char* path, const uint8_t* header, uint32_t headerSize);

  enum class StepResult { NotSaving, Saved, WriteFailed };
  // One frame record of a live stream (28-byte frame header and payload).
  // The buffered bytes are written out first when the record is a key frame or
  // would not fit behind them. A failed or short write ends saving (the record
  // is not kept).
  StepResult Step(const uint8_t* record, uint32_t length);
  // One record (a talk stream's) or block (a playback's), written at once. A
  // failed or short write closes the file; WriteError then tells why.
  StepResult WriteThrough(const uint8_t* record, uint32_t length);
  // The errno of the last failed write (0: a write that stored nothing without an error).
  int WriteError() const;

  // Writes out what is buffered and closes the file. True also when nothing
  // was being saved; false when buffered bytes could not be written or the
  // file not closed cleanly (saving has ended all the same).
  bool Stop();
  bool Saving() const;

  // True for a video frame record (type 2) whose I-frame flag is 1.
  static bool IsKeyFrame(const uint8_t* record, uint32_t length) {
    return length >= 28 && record[4] == 2 && record[27] == 1;
  }

 private:
  bool StopLocked();
  void CloseLocked();

  mutable std::mutex mu_;
  int fd_ = -1;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t count_ = 0;
  int writeError_ = 0;
};

}  // namespace qel::client
