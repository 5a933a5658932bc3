// CQELBasePlayer: the player object that sits on an open port. It checks and
// queues the frame records it is fed, and runs the decode-and-display thread
// that takes them from the queue.
//
// Decoding, display and sound come with the engine: until then the thread
// takes each frame off the queue (so feeders never stall) and shows nothing,
// and the played-time, played-frame and OSD-time counters stay at 0.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "frame_queue.h"
#include "frame_record.h"
#include "pcm_wave_out.h"
#include "video_render.h"

namespace qel::player {

class CQELBasePlayer {
 public:
  static constexpr uint32_t kFrameBufferSize = 256 * 1024;
  static constexpr uint32_t kMinDisplayBuf = 2;
  static constexpr uint32_t kMaxDisplayBuf = 50;

  // A stream player fed through InputData; header is the 256-byte header that
  // passed CheckRecordFileHeader.
  CQELBasePlayer(int port, const void* header);
  virtual ~CQELBasePlayer();
  CQELBasePlayer(const CQELBasePlayer&) = delete;
  CQELBasePlayer& operator=(const CQELBasePlayer&) = delete;

  // Stops input and both threads and waits for them. Idempotent; the destructor calls it.
  void Shutdown();

  // Attaches the renderer (NULL: no display) and starts the decode-and-display
  // thread. False when it already plays or the window cannot be used.
  bool Play(HWND hwnd);
  // One frame record (frame-record format) or one piece of program stream.
  // Blocks while the queue is full, until StopInput. True when queued (or
  // dropped while waiting for an I-frame).
  bool InputData(const void* data, int length);
  void StopInput();
  void ResetDisplayBuf() { queue_.Reset(); }
  bool SetDisplayBufNumber(int count);
  bool PlayControl(int code);
  bool RefreshPlay();

  StreamFormat Format() const { return format_; }
  bool IsVoiceStream() const { return voice_.load(); }
  int Mode() const { return mode_.load(); }
  const char* ChannelName() const { return channelName_; }
  uint32_t OsdTime() const { return render_.OsdTime(); }
  int PlayedTime() const { return static_cast<int>(playedMs_.load() / 1000); }
  int PlayedFrames() const { return static_cast<int>(playedFrames_.load()); }
  uint32_t QueuedFrames() const { return queue_.Count(); }
  CVideoRender& Render() { return render_; }
  CPCMWaveOut& Sound() { return sound_; }

 private:
  bool InputFrame(const FRAME_HEADER& header, const uint8_t* payload, uint32_t size);
  void DecodeThread();
  // Holds the decode thread while paused; false when it should end.
  bool WaitWhilePaused();

  const int port_;
  RECORD_FILE_HEADER header_;
  StreamFormat format_ = StreamFormat::FrameRecords;
  char channelName_[sizeof(RECORD_FILE_HEADER::channelName) + 1] = {};

  CFrameQueue queue_;
  CVideoRender render_;
  CPCMWaveOut sound_;
  std::unique_ptr<uint8_t[]> frameBuffer_;

  // Input control.
  std::atomic<uint32_t> displayBufCount_{5};
  uint32_t allowedLoss_ = 0;
  uint32_t lastSequence_ = 0;
  uint32_t lastIFrameSequence_ = 0;
  bool waitIFrame_ = true;
  std::atomic<bool> voice_{false};
  std::atomic<bool> stopInput_{false};
  uint64_t programStreamBytes_ = 0;

  // Play control.
  std::mutex controlLock_;
  std::condition_variable controlCv_;
  std::atomic<int> mode_{0};
  uint32_t speedNum_ = 1;
  uint32_t speedDen_ = 1;
  uint32_t stepTokens_ = 0;

  // Decode-and-display thread.
  std::mutex threadLock_;
  std::thread decodeThread_;
  std::atomic<bool> stopDecode_{false};
  std::atomic<uint64_t> playedMs_{0};
  std::atomic<uint32_t> playedFrames_{0};
  FRAME_DESC lastVideo_{};
};

}  // namespace qel::player
