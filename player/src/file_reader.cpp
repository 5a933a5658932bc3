#include "file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace qel::player {

namespace {

constexpr uint8_t kMagicBytes[4] = {0xDB, 0x1F, 0x9D, 0xBF};  // kFrameMagic, little-endian
// Measuring reads the last 256 KB of a frame-record file and the last 1 MB of a program stream.
constexpr uint64_t kMeasureRecordTail = 256 * 1024;
constexpr uint64_t kMeasureStreamTail = 1024 * 1024;
// The walk to the first video record of a file stops after this many records;
// the walk of a program stream to its information block after as many units,
// or after as many half kilobytes (256 MB) when they hold no units.
constexpr uint32_t kMeasureWalkLimit = 1048576;
constexpr uint64_t kMeasureStreamWalkBytes = uint64_t{kMeasureWalkLimit} * 256;
constexpr uint8_t kEndFrameRate = 25;

// A file opened for reading, closed on scope exit.
class File {
 public:
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }
  bool Size(uint64_t* size) const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

 private:
  int fd_;
};

ssize_t PreadFull(int fd, void* buffer, size_t length, uint64_t offset) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + done, length - done,
                      static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// The first video sequence number and frame rate: the first record whose
// I-frame flag is set, walking from the header by the records' sizes.
bool FirstVideoRecord(int fd, uint64_t size, uint32_t* sequence, uint32_t* rate) {
  uint64_t pos = kRecordHeaderSize;
  for (uint32_t step = 0; step < kMeasureWalkLimit && pos + kFrameHeaderSize <= size; ++step) {
    FRAME_HEADER h;
    if (PreadFull(fd, &h, sizeof h, pos) != static_cast<ssize_t>(sizeof h) || h.magic != kFrameMagic) {
      return false;
    }
    if (h.iFrame != 0) {
      *sequence = h.sequence;
      *rate = h.frameRate;
      return true;
    }
    pos += kFrameHeaderSize + static_cast<uint64_t>(h.size);
  }
  return false;
}

// The last video sequence number in the last part of the file: every frame
// header found by a byte-wise search is checked and its payload skipped.
bool LastVideoSequence(int fd, uint64_t size, uint32_t* sequence) {
  uint64_t from = size > kMeasureRecordTail + kRecordHeaderSize + kFrameHeaderSize
                      ? size - kMeasureRecordTail
                      : kRecordHeaderSize + kFrameHeaderSize;
  if (from >= size) return false;
  std::vector<uint8_t> tail(size - from);
  if (PreadFull(fd, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return false;
  bool found = false;
  size_t i = 0;
  while (i + kFrameHeaderSize <= tail.size()) {
    if (std::memcmp(tail.data() + i, kMagicBytes, sizeof kMagicBytes) != 0) {
      ++i;
      continue;
    }
    FRAME_HEADER h;
    std::memcpy(&h, tail.data() + i, sizeof h);
    FRAME_DESC desc;
    bool voice = false;
    if (!CheckFrameHeader(h, &desc, &voice)) return false;
    if (h.iFrame != 0) {
      *sequence = h.sequence;
      found = true;
    }
    i += kFrameHeaderSize + static_cast<size_t>(std::min<uint64_t>(h.size, tail.size()));
  }
  return found;
}

bool MeasureRecords(int fd, uint64_t size, int* frames, int* seconds) {
  uint32_t first = 0, rate = 0, last = 0;
  if (!FirstVideoRecord(fd, size, &first, &rate) || rate == 0) return false;
  if (!LastVideoSequence(fd, size, &last)) return false;
  int64_t count = static_cast<int64_t>(last) - static_cast<int64_t>(first) + 1;
  if (count <= 0 || count > INT32_MAX) return false;
  if (frames) *frames = static_cast<int>(count);
  if (seconds) *seconds = static_cast<int>(count / rate);
  return true;
}

// Feeds [from, to) of the file to the demultiplexer in pieces, until done() holds.
bool FeedPieces(int fd, uint64_t from, uint64_t to, CMPEG4Stream* demux, uint8_t* buffer,
                const std::function<bool()>& done) {
  for (uint64_t pos = from; pos < to && !done(); pos += kFilePieceSize) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kFilePieceSize, to - pos));
    ssize_t got = PreadFull(fd, buffer, n, pos);
    if (got <= 0) return false;
    demux->PutPiece(buffer, got);
  }
  return true;
}

bool MeasureStream(int fd, uint64_t size, int* frames, int* seconds) {
  CMPEG4Stream demux(nullptr);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kFilePieceSize]);
  // A stream without an information block would otherwise be read whole.
  const uint64_t walkEnd = std::min(size, kRecordHeaderSize + kMeasureStreamWalkBytes);
  FeedPieces(fd, kRecordHeaderSize, walkEnd, &demux, buffer.get(), [&] {
    return demux.SeenInfo() ||
           uint64_t{demux.VideoFrames()} + demux.AudioFrames() + demux.BadUnits() >= kMeasureWalkLimit;
  });
  if (!demux.SeenInfo()) demux.Flush();  // the only unit may be the last
  if (!demux.SeenInfo()) return false;
  uint32_t rate = demux.InfoFrameRate();
  demux.Reset();
  uint64_t from = size > kRecordHeaderSize + kMeasureStreamTail ? size - kMeasureStreamTail
                                                                 : kRecordHeaderSize;
  FeedPieces(fd, from, size, &demux, buffer.get(), [] { return false; });
  demux.Flush();
  if (rate == 0 || demux.LastTimestamp() < demux.FirstTimestamp()) return false;
  int64_t secs = static_cast<int64_t>(demux.LastTimestamp()) - demux.FirstTimestamp() + 1;
  int64_t count = secs * rate;
  if (count > INT32_MAX) return false;
  if (seconds) *seconds = static_cast<int>(secs);
  if (frames) *frames = static_cast<int>(count);
  return true;
}

}  // namespace

int PerMille(uint64_t pos, uint64_t size) {
  if (size == 0) return 0;
  return static_cast<int>(static_cast<unsigned __int128>(pos) * 1000 / size);
}

FRAME_HEADER RecordEndMarker(const FRAME_HEADER* last) {
  FRAME_HEADER h{};
  FRAME_DESC desc;
  bool voice = false;
  if (last != nullptr && CheckFrameHeader(*last, &desc, &voice)) {
    h = *last;
  } else {
    h.magic = kFrameMagic;
    h.type = FRAME_TYPE_VIDEO;
    h.subKind = 1;
    h.frameRate = kEndFrameRate;
    h.resolution = 2;
    h.iFrame = 3;
  }
  h.size = 0;
  return h;
}

bool MeasureRecordFile(const std::string& path, StreamFormat format, int* frames, int* seconds) {
  if (frames == nullptr && seconds == nullptr) return false;
  File file(path);
  uint64_t size = 0;
  if (!file.Size(&size)) return false;
  if (format == StreamFormat::FrameRecords) return MeasureRecords(file.fd(), size, frames, seconds);
  return MeasureStream(file.fd(), size, frames, seconds);
}

// ---------------------------------------------------------------------------
// CFileReader

CFileReader::CFileReader(std::string path, StreamFormat format)
    : path_(std::move(path)), format_(format), buffer_(new uint8_t[kReadBufferSize]) {}

CFileReader::~CFileReader() {
  if (fd_ >= 0) close(fd_);
}

ssize_t CFileReader::ReadAt(int fd, void* buffer, size_t length, uint64_t offset) {
  while (true) {
    ssize_t n = pread(fd, buffer, length, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t CFileReader::ReadFull(int fd, void* buffer, size_t length, uint64_t offset) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ReadAt(fd, static_cast<uint8_t*>(buffer) + done, length - done, offset + done);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool CFileReader::FindMagic(int fd, uint64_t from, uint64_t limit, uint64_t* at, uint64_t* scanned) {
  constexpr size_t kChunk = 64 * 1024;
  uint8_t chunk[kChunk + 3];
  uint64_t pos = from;
  *scanned = 0;
  while (*scanned < limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, limit - *scanned)) + 3;
    ssize_t n = ReadFull(fd, chunk, want, pos);
    if (n < static_cast<ssize_t>(sizeof kMagicBytes)) return false;
    size_t offsets = static_cast<size_t>(n) - 3;
    for (size_t i = 0; i < offsets; ++i) {
      const void* hit = std::memchr(chunk + i, kMagicBytes[0], offsets - i);
      if (!hit) break;
      i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - chunk);
      if (std::memcmp(chunk + i, kMagicBytes, sizeof kMagicBytes) == 0) {
        *at = pos + i;
        return true;
      }
    }
    pos += offsets;
    *scanned += offsets;
    if (static_cast<size_t>(n) < want) return false;  // the file ended
  }
  return false;
}

void CFileReader::Run(const Target& t) {
  int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  uint8_t header[kRecordHeaderSize];
  if (ReadFull(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    close(fd);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(fileLock_);
    fd_ = fd;
    pos_ = kRecordHeaderSize;
  }
  if (t.sink) t.sink(header, static_cast<int>(sizeof header));
  while (true) {
    {
      // At the end the loop waits for a new position (or the stop).
      std::unique_lock<std::mutex> lock(fileLock_);
      cv_.wait(lock, [&] { return stop_ || !ended_; });
      if (stop_) break;
    }
    if (t.holdBack && !t.holdBack()) break;
    Delivery d;
    {
      // The lock covers the reading of one unit only: what was read is passed
      // on without it, so that a position query or a jump never waits for a
      // player that is full or paused.
      std::lock_guard<std::mutex> lock(fileLock_);
      if (stop_) break;
      if (ended_) continue;
      if (t.beforeStep) t.beforeStep();
      d = format_ == StreamFormat::FrameRecords ? StepRecords() : StepPiece();
    }
    Deliver(t, d);
    if (t.afterStep) t.afterStep();
  }
  std::lock_guard<std::mutex> lock(fileLock_);
  close(fd_);
  fd_ = -1;
}

void CFileReader::Stop() {
  {
    std::lock_guard<std::mutex> lock(fileLock_);
    stop_ = true;
  }
  cv_.notify_all();
}

CFileReader::Delivery CFileReader::StepRecords() {
  Delivery d;
  FRAME_HEADER h;
  ssize_t n = ReadFull(fd_, &h, sizeof h, pos_);
  if (n < 0) return ReadFailed();
  if (n < static_cast<ssize_t>(sizeof h)) return EndOfFile(d);
  if (h.magic != kFrameMagic || h.size > kMaxRecordPayload) {
    // Damaged: the next frame header is searched byte by byte.
    uint64_t at = 0, scanned = 0;
    if (FindMagic(fd_, pos_ + 1, kResyncStep, &at, &scanned)) {
      pos_ = at;
    } else if (scanned >= kResyncStep) {
      pos_ += scanned;  // more to search on the next step
    } else {
      return EndOfFile(d);
    }
    return d;
  }
  uint8_t* buf = buffer_.get();
  std::memcpy(buf, &h, sizeof h);
  n = ReadFull(fd_, buf + kFrameHeaderSize, h.size, pos_ + kFrameHeaderSize);
  if (n < 0) return ReadFailed();
  if (n < static_cast<ssize_t>(h.size)) return EndOfFile(d);  // a truncated last record
  readErrors_ = 0;
  pos_ += kFrameHeaderSize + h.size;
  last_ = h;
  haveLast_ = true;
  d.bytes = kFrameHeaderSize + h.size;
  return d;
}

CFileReader::Delivery CFileReader::StepPiece() {
  Delivery d;
  ssize_t n = ReadFull(fd_, buffer_.get(), kFilePieceSize, pos_);
  if (n < 0) return ReadFailed();
  readErrors_ = 0;
  pos_ += static_cast<uint64_t>(n);
  d.bytes = static_cast<size_t>(n);
  // The last piece is played, then the end.
  if (n < static_cast<ssize_t>(kFilePieceSize)) EndOfFile(d);
  return d;
}

CFileReader::Delivery CFileReader::ReadFailed() {
  Delivery d;
  if (++readErrors_ >= kMaxReadErrors) EndOfFile(d);
  return d;
}

CFileReader::Delivery CFileReader::EndOfFile(Delivery& d) {
  ended_ = true;
  readErrors_ = 0;
  d.end = true;
  d.marker = RecordEndMarker(haveLast_ ? &last_ : nullptr);
  return d;
}

void CFileReader::Deliver(const Target& t, const Delivery& d) {
  const uint8_t* buf = buffer_.get();
  if (d.bytes > 0) {
    if (t.sink) {
      t.sink(buf, static_cast<int>(d.bytes));
    } else if (format_ == StreamFormat::FrameRecords) {
      FRAME_HEADER h;
      std::memcpy(&h, buf, sizeof h);
      if (t.frame) t.frame(h, buf + kFrameHeaderSize, h.size, false);
    } else if (t.demux) {
      t.demux->PutPiece(buf, static_cast<ptrdiff_t>(d.bytes));
    }
  }
  if (!d.end) return;
  if (t.sink) {
    t.sink(nullptr, 0);
  } else if (format_ == StreamFormat::FrameRecords) {
    if (t.frame) t.frame(d.marker, nullptr, 0, true);
  } else if (t.demux) {
    t.demux->Flush();  // the last unit has no successor to end it
    if (t.frame) t.frame(t.demux->EndMarker(), nullptr, 0, true);
  }
}

int CFileReader::Position() {
  std::lock_guard<std::mutex> lock(fileLock_);
  if (fd_ < 0) return 0;
  struct stat st;
  if (fstat(fd_, &st) != 0) return 0;
  return PerMille(pos_, static_cast<uint64_t>(st.st_size));
}

bool CFileReader::SeekTarget(int perMille, uint64_t* target) {
  if (!IsOpen() || perMille < 0) return false;
  // A handle of its own, so that the reader is not disturbed.
  File file(path_);
  uint64_t size = 0;
  if (!file.Size(&size) || size < kRecordHeaderSize) return false;
  uint64_t point = static_cast<uint64_t>(static_cast<unsigned __int128>(size - kRecordHeaderSize) *
                                         static_cast<unsigned>(perMille) / 1000);
  if (format_ == StreamFormat::ProgramStream) {
    if (size < kFilePieceSize) return false;
    *target = point / kFilePieceSize * kFilePieceSize + kRecordHeaderSize;
    return true;
  }
  uint64_t scanned = 0;
  return FindMagic(file.fd(), point, kSeekSearchLimit, target, &scanned);
}

void CFileReader::MoveTo(uint64_t target, const std::function<void()>& underLock) {
  {
    std::lock_guard<std::mutex> lock(fileLock_);
    if (underLock) underLock();
    pos_ = target;
    ended_ = false;
    readErrors_ = 0;
  }
  cv_.notify_all();
}

bool CFileReader::Ended() {
  std::lock_guard<std::mutex> lock(fileLock_);
  return ended_;
}

bool CFileReader::IsOpen() {
  std::lock_guard<std::mutex> lock(fileLock_);
  return fd_ >= 0;
}

}  // namespace qel::player
