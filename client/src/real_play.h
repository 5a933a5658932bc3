// CRealPlay: one live view of a channel. It asks the device to open the
// stream, fetches the frame records over a TCP data connection on a worker
// thread, feeds them to a player port when the view has a window, hands them to
// the application's data callback, and tells the application when the stream
// falls silent or is lost.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "QELClient.h"
#include "connection.h"
#include "handles.h"
#include "session.h"

namespace qel::client {

inline constexpr uint32_t kFrameMagic = 0xBF9D1FDB;
inline constexpr uint32_t kFrameHeaderSize = 28;
inline constexpr uint32_t kFrameBufferSize = 262144;
inline constexpr uint32_t kMaxFramePayload = kFrameBufferSize - kFrameHeaderSize;
inline constexpr uint32_t kMaxFrameChannel = 16;
inline constexpr uint32_t kStreamHeaderSize = 256;
inline constexpr int32_t kNoStreamId = -2;

// Splits a byte stream into frame records. Bytes go in with Space and Commit; each
// complete, acceptable record is handed to the sink in place. A header whose
// magic is wrong, or a record whose payload was cut short (the next header
// shows up inside it), makes the assembler look for the next header instead of
// reading the stream out of step. Records too large for the frame buffer and
// records of a channel above 16 are skipped.
class FrameAssembler {
 public:
  // Why bytes were dropped, for the debug printer.
  enum class Drop { OutOfStep, CutShort, TooLarge, BadChannel, BadType };

  FrameAssembler() : buffer_(new uint8_t[kCapacity]) {}

  // Where to receive next; *size: how much fits (never 0).
  uint8_t* Space(size_t* size) {
    Compact();
    *size = kCapacity - end_;
    return buffer_.get() + end_;
  }

  // Takes n received bytes and hands out every record they complete:
  // onRecord(const uint8_t* record, uint32_t length), onDrop(Drop, uint32_t bytes).
  // Returns the number of records handed out.
  template <class OnRecord, class OnDrop>
  size_t Commit(size_t n, OnRecord&& onRecord, OnDrop&& onDrop) {
    end_ += n;
    size_t records = 0;
    for (;;) {
      if (skip_ > 0) {
        const size_t k = std::min<size_t>(skip_, end_ - begin_);
        begin_ += k;
        skip_ -= k;
        if (skip_ > 0) break;
      }
      const size_t avail = end_ - begin_;
      if (avail < 4) break;
      const uint8_t* p = buffer_.get() + begin_;
      if (U32(p) != kFrameMagic) {
        size_t next = FindMagic(begin_ + 1, end_);
        // No header yet: keep the last three bytes, they may begin the next one.
        if (next == end_) next = end_ - 3;
        onDrop(Drop::OutOfStep, static_cast<uint32_t>(next - begin_));
        begin_ = next;
        continue;
      }
      if (avail < kFrameHeaderSize) break;
      const uint32_t size = U32(p + 8);
      if (size > kMaxFramePayload) {
        onDrop(Drop::TooLarge, size);
        skip_ = static_cast<uint64_t>(kFrameHeaderSize) + size;
        continue;
      }
      const uint32_t length = kFrameHeaderSize + size;
      if (avail < length) break;
      const size_t inner = FindMagic(begin_ + kFrameHeaderSize, begin_ + length);
      if (inner < begin_ + length) {
        onDrop(Drop::CutShort, static_cast<uint32_t>(inner - begin_));
        begin_ = inner;
        continue;
      }
      begin_ += length;
      if (!KnownType(p[4])) {
        onDrop(Drop::BadType, p[4]);
      } else if (p[5] > kMaxFrameChannel) {
        onDrop(Drop::BadChannel, p[5]);
      } else {
        onRecord(p, length);
        ++records;
      }
    }
    return records;
  }

  static bool KnownType(uint8_t type) {
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 6 || type == 9 || type == 10;
  }

 private:
  // A whole frame record always fits behind the bytes left of the one before.
  static constexpr size_t kCapacity = 2 * kFrameBufferSize;

  static uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  // Offset of the first magic that lies wholly in [from, to); `to` when none.
  size_t FindMagic(size_t from, size_t to) const {
    const uint8_t* b = buffer_.get();
    size_t i = from;
    while (i + 4 <= to) {
      const void* hit = std::memchr(b + i, kFrameMagic & 0xFF, to - 3 - i);
      if (hit == nullptr) break;
      i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - b);
      if (U32(b + i) == kFrameMagic) return i;
      ++i;
    }
    return to;
  }
  void Compact() {
    if (begin_ == 0) return;
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }

  std::unique_ptr<uint8_t[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t skip_ = 0;  // bytes of an oversized record still to discard
};

class CRealPlay final : public CListedObject {
 public:
  explicit CRealPlay(std::shared_ptr<CDVRSession> session);
  ~CRealPlay() override;

  // Runs the start up to a receiving stream: 0, or the error code. On failure
  // the caller closes the object.
  DWORD Start(const DVR_CLIENT_INFO& request);
  // The stop sequence; safe to call more than once.
  void Close() override;

  void SetDataCallback(DVR_REALDATA_CALLBACK callback, void* user);
  int PlayerPort() const { return playerPort_; }
  int32_t StreamId() const { return streamId_.load(); }

 private:
  bool OpenDisplay(const DVR_CLIENT_INFO& request);
  void BuildStreamHeader();
  DWORD OpenStream();
  void ReceiveProc();
  void ReceiveLoop();
  // Blocks until the view is stopped.
  void WaitForStop();
  void ReportSilence();
  void ReportLoss();
  void Deliver(const uint8_t* record, uint32_t length);

  std::shared_ptr<CDVRSession> session_;
  DVR_CLIENT_INFO request_{};
  char deviceIp_[16] = {};
  char localIp_[16] = {};
  char channelName_[17] = {};
  int32_t transport_ = DVR_TRANSPORT_TCP;
  uint8_t streamHeader_[kStreamHeaderSize] = {};

  int playerPort_ = -1;
  std::atomic<int32_t> streamId_{kNoStreamId};
  int32_t streamSessionId_ = kNoStreamId;
  DVR_CONNECTION data_;

  std::mutex dataMu_;  // the data callback and its user value
  DVR_REALDATA_CALLBACK dataCallback_ = nullptr;
  void* dataUser_ = nullptr;
  std::atomic<bool> headerPending_{false};

  std::mutex stopMu_;
  std::condition_variable stopCv_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  bool closed_ = false;
};

}  // namespace qel::client
