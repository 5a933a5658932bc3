// CQELBasePlayer: the player object that sits on an open port. Stream players
// are fed through InputData, file players by a reading thread through
// InputFrame; both queue frame records and run the decode-and-display thread,
// which paces video by its frame rate and sequence numbers on the kit's clock,
// decodes and presents it through the renderer, hands audio to the sound
// output and analysis records to the overlay, and obeys play control.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "QELPlayer.h"
#include "frame_queue.h"
#include "file_reader.h"
#include "frame_record.h"
#include "pcm_wave_out.h"
#include "ps_demux.h"
#include "video_render.h"

namespace qel::player {

enum class SourceKind { File = 0, Stream = 1 };

class CQELBasePlayer : public std::enable_shared_from_this<CQELBasePlayer> {
 public:
  static constexpr uint32_t kFrameBufferSize = 256 * 1024;
  static constexpr uint32_t kMinDisplayBuf = 2;
  static constexpr uint32_t kMaxDisplayBuf = 50;
  static constexpr uint32_t kStreamDisplayBuf = 5;
  static constexpr uint32_t kFileDisplayBuf = 25;

  // A stream player fed through InputData; header is the 256-byte header that
  // passed CheckRecordFileHeader.
  CQELBasePlayer(int port, const void* header);
  // A file player for the file at path (its 256-byte header already read and
  // checked); its reader feeds it through InputFrame.
  CQELBasePlayer(int port, const void* header, std::string path);
  virtual ~CQELBasePlayer();
  CQELBasePlayer(const CQELBasePlayer&) = delete;
  CQELBasePlayer& operator=(const CQELBasePlayer&) = delete;

  // Stops input and the decode thread and waits for it. Idempotent; the
  // destructor calls it. A file player's reader stops on StopRequested().
  void Shutdown();

  // Attaches the renderer (NULL: decoding without display) and starts the
  // decode-and-display thread. False when it already plays or the window
  // cannot be used.
  bool Play(HWND hwnd);
  bool IsPlaying() const;

  // Stream players: one frame record (frame-record format) or one piece of
  // program stream. False for a file player.
  bool InputData(const void* data, int length);
  // The one input path of every frame: checks the header against size, waits
  // for queue room (until StopInput), counts losses, drops frames while it
  // waits for an I-frame. endMarker queues the end-of-file marker instead (the
  // header and payload are not looked at). Returns 1 when queued or dropped
  // while waiting for an I-frame, 0 when refused.
  int InputFrame(const FRAME_HEADER& header, const uint8_t* payload, uint32_t size,
                 bool endMarker);
  void StopInput();
  // For a feeding thread: blocks while the player is paused; false once the
  // player stops.
  bool HoldWhilePaused();
  // True once Shutdown began.
  bool StopRequested() const { return stopDecode_.load(); }

  void ResetDisplayBuf() { queue_.Reset(); }
  bool SetDisplayBufNumber(int count);
  uint32_t DisplayBufNumber() const { return displayBufCount_.load(); }
  bool SetAllowLostFrame(int count);
  int AllowLostFrame() const { return allowedLoss_.load(); }
  bool PlayControl(int code);
  bool RefreshPlay();
  bool CaptureBmp(const char* path);

  bool SetDecodeCallback(PlayerDecCallBackFun fn, intptr_t user);
  bool SetDemuxCallback(PlayerDemuxCallBackFun fn, intptr_t user);
  void SetFileEndMsg(HWND window, UINT message);

  SourceKind Source() const { return source_; }
  bool IsFilePlayer() const { return source_ == SourceKind::File; }
  const std::string& FilePath() const { return path_; }
  const RECORD_FILE_HEADER& Header() const { return header_; }
  StreamFormat Format() const { return format_; }
  bool IsVoiceStream() const { return voice_.load(); }
  int Mode() const { return mode_.load(); }
  // A terminated copy of the channel name, valid until the next SetChannelName
  // or the player's end.
  const char* ChannelName();
  // Replaces the channel name (a program stream names its channel in its own
  // information block).
  void SetChannelName(const char* name, size_t length);
  uint32_t OsdTime() const { return render_.OsdTime(); }
  int PlayedTime() const { return static_cast<int>(playedMs_.load() / 1000); }
  int PlayedFrames() const { return static_cast<int>(playedFrames_.load()); }
  int CurFrameRate() const;
  void PictureSize(int* width, int* height) const;
  uint32_t QueuedFrames() const { return queue_.Count(); }
  CVideoRender& Render() { return render_; }
  CPCMWaveOut& Sound() { return sound_; }
  CFrameQueue& Queue() { return queue_; }

  // File players and program streams (file_player.cpp).
  // Starts the file-read thread; with fn every record goes to fn instead of
  // the player. False for a stream player or when the thread already runs.
  bool StartFileRead(PlayerFileReadFun fn, intptr_t user);
  // Read position in per mille; 0 while the file is not being read.
  int GetPlayPos();
  // Moves the read position (also after the end, which then plays again);
  // the queue, the demultiplexer and the queued sound are reset together.
  bool SetPlayPos(int perMille);
  bool GetFileFrameAndTime(int* frames, int* seconds) const;

 private:
  // file_player.cpp
  void InitProgramStream();
  int InputProgramStream(const void* data, int length);
  int DemuxFrame(const FRAME_HEADER& header, const uint8_t* payload, uint32_t size);
  // The player's channel name becomes the one of the last information block.
  void SyncChannelName();
  void FileReadThread(std::shared_ptr<CFileReader> reader, PlayerFileReadFun fn, intptr_t user);
  void StopFileReader();
  // Jumps: SetPlayPos counts them, the reading thread takes each up before it
  // reads on (TakeUpSeek); units read in between are stale.
  void TakeUpSeek();
  bool StaleFileInput() const;

  CQELBasePlayer(int port, const void* header, SourceKind source, std::string path);
  void RunDecodeThread(const std::weak_ptr<CQELBasePlayer>& owner, bool owned);
  void StartDecoding();
  // One frame (or one wait for frames); false once the player stops.
  bool DecodeStep();
  // Waits before the first frame: for the display buffer to fill, a decode
  // callback, a voice stream, or a producer held back for want of room.
  void WaitForStart();
  void HandFrameToDemuxCallback(const FRAME_DESC& desc);
  void PlayAudio(const FRAME_DESC& desc);
  void PlayVideo(FRAME_DESC desc);
  // Hands the picture just decoded for desc to the decode callback, or shows
  // it (paced, or after a single step).
  void ShowPicture(const FRAME_DESC& desc);
  // At the end of a file: shows the last picture, which the decoder still holds.
  void ShowHeldPicture();
  void Pace(uint32_t sequence);
  void WaitForStep();
  void AnnounceEnd();
  // Sleeps on the clock (interrupted only by Shutdown).
  void SleepPaced(uint32_t ms);
  // Waits up to ms for a queued frame (or Shutdown).
  void WaitForFrame(uint32_t ms);
  FRAME_INFO InfoOf(const FRAME_DESC& desc, int32_t kind) const;

  const int port_;
  const SourceKind source_;
  const std::string path_;
  RECORD_FILE_HEADER header_;
  StreamFormat format_ = StreamFormat::FrameRecords;

  std::mutex nameLock_;
  char channelName_[sizeof(RECORD_FILE_HEADER::channelName) + 1] = {};
  char channelNameOut_[sizeof(RECORD_FILE_HEADER::channelName) + 1] = {};

  CFrameQueue queue_;
  CVideoRender render_;
  CPCMWaveOut sound_;
  std::unique_ptr<uint8_t[]> frameBuffer_;

  // Input path (serialised by inputLock_).
  std::mutex inputLock_;
  std::atomic<uint32_t> displayBufCount_{kStreamDisplayBuf};
  std::atomic<int> allowedLoss_{0};
  uint32_t lastSequence_ = 0;
  uint32_t lastIFrameSequence_ = 0;
  bool waitIFrame_ = true;
  std::atomic<bool> voice_{false};
  std::atomic<bool> stopInput_{false};

  // Play control (controlLock_ orders mode changes against the waits).
  mutable std::mutex controlLock_;
  std::condition_variable controlCv_;
  std::atomic<int> mode_{PLAY_CONTROL_NORMAL};
  std::atomic<uint32_t> speedNum_{1};
  std::atomic<uint32_t> speedDen_{1};
  uint32_t stepTokens_ = 0;
  std::atomic<bool> resync_{true};

  // Callbacks.
  std::mutex decodeCbLock_;
  PlayerDecCallBackFun decodeFn_ = nullptr;
  intptr_t decodeUser_ = 0;
  std::atomic<bool> hasDecodeFn_{false};
  std::mutex demuxCbLock_;
  PlayerDemuxCallBackFun demuxFn_ = nullptr;
  intptr_t demuxUser_ = 0;
  std::atomic<bool> hasDemuxFn_{false};
  std::mutex endMsgLock_;
  HWND endWindow_ = nullptr;
  UINT endMessage_ = 0;

  // Decode-and-display thread.
  mutable std::mutex threadLock_;
  std::thread decodeThread_;
  std::atomic<bool> stopDecode_{false};
  std::atomic<uint64_t> playedMs_{0};
  std::atomic<uint32_t> playedFrames_{0};
  mutable std::mutex lastVideoLock_;
  FRAME_DESC lastVideo_{};

  // Program streams: the demultiplexer (fed by InputData or the file reader,
  // one at a time through demuxLock_).
  std::mutex demuxLock_;
  std::unique_ptr<CMPEG4Stream> demux_;
  // File players: the file-read thread and its reader.
  std::mutex fileThreadLock_;
  std::thread fileThread_;
  std::shared_ptr<CFileReader> reader_;
  // The reader reached the end: the decode thread starts without a full display buffer.
  std::atomic<bool> fileEnded_{false};
  std::atomic<uint32_t> seekGeneration_{0};
  std::atomic<uint32_t> readGeneration_{0};

  // Video state of the decode thread (only it touches these).
  uint32_t clockSequence_ = 0;
  uint32_t clockTimestamp_ = 0;
  uint32_t interval_ = 40;
  uint32_t lastWidth_ = 0;
  uint32_t lastHeight_ = 0;
  uint64_t scheduleStart_ = 0;   // T0
  uint32_t scheduleSeq_ = 0;     // S0
  uint64_t scheduleElapsed_ = 0; // E
  uint32_t scheduleCount_ = 0;   // M
};

}  // namespace qel::player
