#include "real_play_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "qel/fd_io.h"

namespace qel::client {

bool CRecordSaver::Start(const char* path, const uint8_t* header, uint32_t headerSize) {
  if (path == nullptr) return false;  // a running save goes on
  std::lock_guard<std::mutex> lk(mu_);
  StopLocked();
  // The caller's own choice of file, opened as it stands: a new file each time
  // (an existing one is emptied), readable by others.
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ >= 0 && WriteAll(fd_, header, headerSize)) return true;
  CloseLocked();
  return false;
}

CRecordSaver::StepResult CRecordSaver::Step(const uint8_t* record, uint32_t length) {
  std::lock_guard<std::mutex> lk(mu_);
  if (fd_ < 0) return StepResult::NotSaving;
  // The buffer is taken by the first buffered record, so that a file written
  // record by record (WriteThrough) never holds one.
  if (!buffer_) buffer_.reset(new (std::nothrow) uint8_t[kBufferSize]);
  bool ok = true;
  if (count_ > 0 && (static_cast<uint64_t>(count_) + length >= kBufferSize || IsKeyFrame(record, length))) {
    ok = WriteAll(fd_, buffer_.get(), count_);
    count_ = 0;
  }
  if (ok && buffer_ && length < kBufferSize) {
    std::memcpy(buffer_.get() + count_, record, length);
    count_ += length;
    return StepResult::Saved;
  }
  // A record as large as the whole buffer (a frame record never is) is written
  // as it comes, and so is every record when no buffer could be had.
  if (ok && WriteAll(fd_, record, length)) return StepResult::Saved;
  CloseLocked();
  buffer_.reset();
  return StepResult::WriteFailed;
}

CRecordSaver::StepResult CRecordSaver::WriteThrough(const uint8_t* record, uint32_t length) {
  std::lock_guard<std::mutex> lk(mu_);
  if (fd_ < 0) return StepResult::NotSaving;
  if (WriteAll(fd_, record, length)) return StepResult::Saved;
  writeError_ = errno;
  CloseLocked();
  return StepResult::WriteFailed;
}

int CRecordSaver::WriteError() const {
  std::lock_guard<std::mutex> lk(mu_);
  return writeError_;
}

bool CRecordSaver::Stop() {
  std::lock_guard<std::mutex> lk(mu_);
  return StopLocked();
}

bool CRecordSaver::StopLocked() {
  bool ok = true;
  if (fd_ >= 0) {
    if (count_ > 0) ok = WriteAll(fd_, buffer_.get(), count_);
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
  }
  buffer_.reset();
  count_ = 0;
  return ok;
}

void CRecordSaver::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool CRecordSaver::Saving() const {
  std::lock_guard<std::mutex> lk(mu_);
  return fd_ >= 0;
}

}  // namespace qel::client
