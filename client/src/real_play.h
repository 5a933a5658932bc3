// CRealPlay: one live view of a channel. It asks the device to open the
// stream, fetches the frame records over a TCP data connection on a worker
// thread, feeds them to a player port when the view has a window, hands them to
// the application's data callback, and tells the application when the stream
// falls silent or is lost. In talk mode the same object carries a voice talk:
// the device's voice is played on a player port of its own (with the sound
// output), and the application's encoded frames go to the device on the data
// connection (voice_talk.cpp).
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
#include "live_osd.h"
#include "real_play_save.h"
#include "sdk_state.h"
#include "session.h"

namespace qel::client {

class RTP_RECEIVER;

inline constexpr uint32_t kFrameMagic = 0xBF9D1FDB;
inline constexpr uint32_t kFrameHeaderSize = 28;
inline constexpr uint32_t kFrameBufferSize = 262144;
inline constexpr uint32_t kMaxFramePayload = kFrameBufferSize - kFrameHeaderSize;
inline constexpr uint32_t kMaxFrameChannel = 16;
inline constexpr uint32_t kStreamHeaderSize = 256;
inline constexpr int32_t kNoStreamId = -2;
inline constexpr uint32_t kTalkFramePayload = 288;
inline constexpr uint32_t kTalkFrameSize = kFrameHeaderSize + kTalkFramePayload;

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
      // A record followed at once by the next header is whole. Only when that
      // cannot be seen is its payload searched for a header that would show
      // it was cut short: scanning every payload would cost a pass over all
      // the data, and would drop a whole record whose bytes merely contain
      // the magic.
      const bool followed = avail >= length + 4 && U32(p + length) == kFrameMagic;
      const size_t inner = followed ? begin_ + length : FindMagic(begin_ + kFrameHeaderSize, begin_ + length);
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
    // memmem skips ahead by the whole pattern, where a byte search would stop
    // at every byte of video data that equals the magic's first byte.
    if (from + 4 > to) return to;
    static constexpr uint8_t kMagicBytes[4] = {kFrameMagic & 0xFF, (kFrameMagic >> 8) & 0xFF,
                                               (kFrameMagic >> 16) & 0xFF, kFrameMagic >> 24};
    const uint8_t* b = buffer_.get();
    const void* hit = ::memmem(b + from, to - from, kMagicBytes, sizeof kMagicBytes);
    return hit == nullptr ? to : static_cast<size_t>(static_cast<const uint8_t*>(hit) - b);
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
  enum class Mode { Live, Talk };
  explicit CRealPlay(std::shared_ptr<CDVRSession> session, Mode mode = Mode::Live);
  ~CRealPlay() override;

  // Runs the start up to a receiving stream: 0, or the error code. On failure
  // the caller closes the object.
  DWORD Start(const DVR_CLIENT_INFO& request);
  bool IsTalk() const { return mode_ == Mode::Talk; }

  // Talk (voice_talk.cpp). The older firmware's talk: the device opened the
  // stream streamId for the talk on channel (of a live view, whose player
  // plays the device's voice); connects to talkPort and sends the opening. 0
  // or the error code; on failure the caller closes the object, which
  // switches the voice off.
  DWORD StartOldTalk(int32_t channel, int32_t streamId, uint16_t talkPort);
  // Sends one 288-byte Layer II frame as a talk frame; true when it all went out.
  bool SendTalkFrame(const uint8_t* frame);
  const DVR_CLIENT_INFO& Request() const { return request_; }
  const char* LocalIp() const { return localIp_; }
  // The older talk has given the sound output to the live view: its stop takes it back.
  void TookSound() { oldTalkSound_ = true; }
  // The stop sequence; safe to call more than once.
  void Close() override;

  void SetDataCallback(DVR_REALDATA_CALLBACK callback, void* user);
  int PlayerPort() const { return playerPort_.load(); }
  int32_t StreamId() const { return streamId_.load(); }
  // The owning session, and the stream's channel: the request's until a
  // channel switch of the stream parameters moves the stream.
  const std::shared_ptr<CDVRSession>& Session() const { return session_; }
  int32_t Channel() const { return channel_.load(); }
  void SetChannel(int32_t channel) { channel_ = channel; }

  // Display side (real_play_display.cpp): OSD settings, the application's
  // drawing and window-hook callbacks, saving to a record file.
  LiveOsd& Osd() { return osd_; }
  void SetDrawCallback(DVR_DRAW_CALLBACK callback, void* user);
  void SetWndHookCallback(DVR_WNDHOOK_CALLBACK callback, void* user);
  bool StartSaving(const char* path) { return saver_.Start(path, streamHeader_, kStreamHeaderSize); }
  bool StopSaving();
  bool Saving() const { return saver_.Saving(); }

 private:
  bool OpenDisplay(const DVR_CLIENT_INFO& request);
  void BuildStreamHeader();
  DWORD OpenStream();
  // Push over RTP: the receiver for the device's packets; 0 or the error code.
  DWORD OpenRtp();
  void ReceiveProc();
  void ReceiveLoop();
  void ReceiveRtpLoop();
  // Checks one record read from the RTP receiver and delivers it; false when dropped.
  bool AcceptRtpRecord(uint32_t length);
  // Blocks until the view is stopped.
  void WaitForStop();
  void ReportSilence();
  void ReportLoss();
  // The end of the stream on the device: the close or talk stop command, or
  // for the older talk the voice switched off.
  void CloseOnDevice();
  uint32_t LostNotice() const { return IsTalk() ? DVR_NOTIFY_TALK_LOST : DVR_NOTIFY_LIVE_LOST; }
  void Deliver(const uint8_t* record, uint32_t length);

  std::shared_ptr<CDVRSession> session_;
  const Mode mode_;
  DVR_CLIENT_INFO request_{};
  char deviceIp_[16] = {};
  char localIp_[16] = {};
  char channelName_[17] = {};
  int32_t transport_ = DVR_TRANSPORT_TCP;
  uint8_t streamHeader_[kStreamHeaderSize] = {};

  // The player port; -1 once the stop sequence has taken it. The callback
  // setters register on it under portMu_, so none can reach a port that was
  // already released (and possibly handed to another view).
  std::atomic<int> playerPort_{-1};
  std::mutex portMu_;
  std::atomic<int32_t> streamId_{kNoStreamId};
  int32_t streamSessionId_ = kNoStreamId;
  DVR_CONNECTION data_;
  std::unique_ptr<RTP_RECEIVER> rtp_;  // push over RTP
  std::unique_ptr<uint8_t[]> frame_;   // push over RTP: the record being delivered

  std::mutex dataMu_;  // the data callback and its user value
  DVR_REALDATA_CALLBACK dataCallback_ = nullptr;
  void* dataUser_ = nullptr;
  std::atomic<bool> headerPending_{false};
  std::atomic<int32_t> channel_{0};

  // Display side: the player's drawing and window-hook callbacks (user value: this).
  static void QEL_CALL PlayerDrawProc(int port, HDC dc, unsigned int osdTime, int width, int height,
                                      intptr_t user);
  static void QEL_CALL PlayerHookProc(int port, HWND* window, intptr_t user);
  // Per accepted frame, on the worker: the OSD follows the channel cache, then the save step.
  void RefreshOsd();
  void SaveRecord(const uint8_t* record, uint32_t length);
  LiveOsd osd_;
  std::recursive_mutex hookMu_;  // the window-hook pair; recursive: the hook may re-register
  DVR_WNDHOOK_CALLBACK hookCallback_ = nullptr;
  void* hookUser_ = nullptr;
  std::recursive_mutex drawMu_;  // the draw pair; recursive as the hook lock
  DVR_DRAW_CALLBACK drawCallback_ = nullptr;
  void* drawUser_ = nullptr;
  CRecordSaver saver_;

  // Talk: the frames sent, one at a time (sequence number, frame buffer and the
  // send), and the data connection's closing, which waits for a send under way.
  std::mutex sendMu_;
  uint32_t talkSequence_ = 0;
  uint8_t talkFrame_[kTalkFrameSize] = {};
  bool oldTalk_ = false;
  int32_t oldTalkChannel_ = 0;
  bool oldTalkSound_ = false;

  std::mutex stopMu_;
  std::condition_variable stopCv_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  uint64_t workerStartMs_ = 0;  // clock time the worker was started
  bool closed_ = false;
};

// The shape of an export on a live or talk handle: look the handle up (1006
// on a miss, nothing sent), run the body on the stream, store its result as
// the thread's last error and return 1 when it is 0.
template <class Body>
BOOL LiveCommand(const void* handle, Body&& body) {
  const std::shared_ptr<CRealPlay> play = CheckHandleAs<CRealPlay>(ListKind::RealPlay, handle);
  if (!play) return FALSE;
  return StoreResult(body(*play));
}

}  // namespace qel::client
