#include "base_player.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "player_core.h"
#include "qel/clock.h"
#include "qel/sync.h"
#include "qel/window.h"

namespace qel::player {

namespace {

struct Speed {
  int code;
  uint32_t num;
  uint32_t den;
};

// Pacing ratio of the play-control codes that have one; the interval between
// pictures is multiplied by den / num.
constexpr Speed kSpeeds[] = {
    {PLAY_CONTROL_NORMAL, 1, 1}, {PLAY_CONTROL_SLOW2, 1, 2},  {PLAY_CONTROL_SLOW4, 1, 4},
    {PLAY_CONTROL_SLOW8, 1, 8},  {PLAY_CONTROL_SLOW16, 1, 16}, {PLAY_CONTROL_FAST2, 2, 1},
    {PLAY_CONTROL_FAST4, 4, 1},  {PLAY_CONTROL_FAST8, 8, 1},  {PLAY_CONTROL_FAST16, 16, 1},
    {PLAY_CONTROL_IFRAMES, 1, 1},
};

constexpr uint32_t kDefaultInterval = 40;  // 25 frames a second

bool IsAudio(uint32_t type) {
  return type == FRAME_TYPE_AUDIO || type == FRAME_TYPE_VOICE3 || type == FRAME_TYPE_VOICE6;
}

}  // namespace

CQELBasePlayer::CQELBasePlayer(int port, const void* header)
    : CQELBasePlayer(port, header, SourceKind::Stream, std::string()) {}

CQELBasePlayer::CQELBasePlayer(int port, const void* header, std::string path)
    : CQELBasePlayer(port, header, SourceKind::File, std::move(path)) {}

CQELBasePlayer::CQELBasePlayer(int port, const void* header, SourceKind source, std::string path)
    : port_(port),
      source_(source),
      path_(std::move(path)),
      render_(port),
      frameBuffer_(new uint8_t[kFrameBufferSize]) {
  std::memcpy(&header_, header, sizeof header_);
  CheckRecordFileHeader(&header_, &format_);
  if (format_ == StreamFormat::FrameRecords) {
    // The field need not be terminated; the copy always is.
    std::memcpy(channelName_, header_.channelName, sizeof header_.channelName);
  }
  // A program stream names its channel in its own information block, which the
  // demultiplexer reads; until then the name stays empty.
  displayBufCount_ = source == SourceKind::File ? kFileDisplayBuf : kStreamDisplayBuf;
  if (format_ == StreamFormat::ProgramStream) InitProgramStream();
}

CQELBasePlayer::~CQELBasePlayer() { Shutdown(); }

void CQELBasePlayer::Shutdown() {
  StopInput();
  {
    std::lock_guard<std::mutex> lock(controlLock_);
    stopDecode_ = true;
    int old = mode_.exchange(PLAY_CONTROL_NORMAL);
    stepTokens_ = 1;
    if (old != PLAY_CONTROL_NORMAL) sound_.OnPlayControl(old, PLAY_CONTROL_NORMAL);
  }
  controlCv_.notify_all();
  queue_.Wake();
  StopFileReader();
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(threadLock_);
    t = std::move(decodeThread_);
  }
  if (t.joinable() && t.get_id() == std::this_thread::get_id()) {
    // A callback stops its own player: the thread ends when the callback
    // returns, holding a reference until then; the last reference closes the
    // renderer.
    t.detach();
    return;
  }
  if (t.joinable()) t.join();
  render_.Close();
  sound_.Close();
}

bool CQELBasePlayer::Play(HWND hwnd) {
  std::lock_guard<std::mutex> lock(threadLock_);
  if (decodeThread_.joinable() || stopDecode_) return false;
  if (!render_.Open(hwnd)) return false;
  sound_.Open();  // playing without sound is fine
  std::string text = "Player=" + std::to_string(port_) + ", Exception";
  std::weak_ptr<CQELBasePlayer> owner = weak_from_this();
  const bool owned = !owner.expired();
  decodeThread_ = StartGuardedThread([this, owner, owned] { RunDecodeThread(owner, owned); }, text,
                                     PlayerDebug(), kTraceSevere);
  if (IsFilePlayer()) StartFileRead(nullptr, 0);  // unless StartFileRead already started it
  return true;
}

bool CQELBasePlayer::IsPlaying() const {
  std::lock_guard<std::mutex> lock(threadLock_);
  return decodeThread_.joinable();
}

void CQELBasePlayer::StopInput() {
  stopInput_ = true;
  queue_.Wake();
}

bool CQELBasePlayer::SetDisplayBufNumber(int count) {
  if (count < static_cast<int>(kMinDisplayBuf) || count > static_cast<int>(kMaxDisplayBuf)) {
    return false;
  }
  displayBufCount_ = static_cast<uint32_t>(count);
  queue_.Wake();
  return true;
}

bool CQELBasePlayer::SetAllowLostFrame(int count) {
  // A negative count would turn every gap into "allowed" through the unsigned
  // comparison of the loss test.
  if (count < 0) return false;
  allowedLoss_ = count;
  return true;
}

const char* CQELBasePlayer::ChannelName() {
  std::lock_guard<std::mutex> lock(nameLock_);
  std::memcpy(channelNameOut_, channelName_, sizeof channelNameOut_);
  return channelNameOut_;
}

void CQELBasePlayer::SetChannelName(const char* name, size_t length) {
  std::lock_guard<std::mutex> lock(nameLock_);
  std::memset(channelName_, 0, sizeof channelName_);
  if (name != nullptr) {
    std::memcpy(channelName_, name, std::min(length, sizeof channelName_ - 1));
  }
}

int CQELBasePlayer::CurFrameRate() const {
  std::lock_guard<std::mutex> lock(lastVideoLock_);
  return static_cast<int>(lastVideo_.frameRate);
}

void CQELBasePlayer::PictureSize(int* width, int* height) const {
  std::lock_guard<std::mutex> lock(lastVideoLock_);
  if (width) *width = static_cast<int>(lastVideo_.width);
  if (height) *height = static_cast<int>(lastVideo_.height);
}

bool CQELBasePlayer::InputData(const void* data, int length) {
  if (source_ != SourceKind::Stream || stopInput_) return false;
  if (format_ == StreamFormat::ProgramStream) return InputProgramStream(data, length) == 1;
  if (data == nullptr || length < static_cast<int>(kFrameHeaderSize)) {
    PlayerDebug().Print(kTraceWarning, "Player=%d, data crc err, sn=%d\n", port_, 0);
    return false;
  }
  FRAME_HEADER header;
  std::memcpy(&header, data, sizeof header);
  const uint8_t* payload = static_cast<const uint8_t*>(data) + kFrameHeaderSize;
  return InputFrame(header, payload, static_cast<uint32_t>(length) - kFrameHeaderSize, false) == 1;
}

int CQELBasePlayer::InputFrame(const FRAME_HEADER& header, const uint8_t* payload, uint32_t size,
                               bool endMarker) {
  if (endMarker) {
    FRAME_DESC end{};
    end.endFlag = 1;
    std::lock_guard<std::mutex> lock(inputLock_);
    if (!queue_.WaitForRoom(0, stopInput_)) return 0;
    return queue_.Push(end, nullptr) ? 1 : 0;
  }
  FRAME_DESC desc;
  bool voice = false;
  if (size != header.size || !CheckFrameHeader(header, &desc, &voice) ||
      size > kFrameBufferSize || (size != 0 && payload == nullptr)) {
    PlayerDebug().Print(kTraceWarning, "Player=%d, data crc err, sn=%d\n", port_,
                        static_cast<int>(header.sequence));
    // A video frame refused for its size is lost like one refused for room.
    if (size == header.size && size > kFrameBufferSize && header.magic == kFrameMagic &&
        header.type == FRAME_TYPE_VIDEO && header.iFrame != 0) {
      std::lock_guard<std::mutex> lock(inputLock_);
      waitIFrame_ = true;
    }
    return 0;
  }
  if (voice) voice_ = true;
  PlayerDebug().Print(kTraceStream,
                      "Input: Player=%d, bufcount=%u, bufset=%d, size=%d, chan=%d, sn=%d, "
                      "type=%s, IFrame=%d, Width=%d, Height=%d, Rate=%d, TimeStamp=%u, "
                      "TimeTick=%u\n",
                      port_, queue_.Count(), static_cast<int>(displayBufCount_.load()),
                      static_cast<int>(size), static_cast<int>(desc.channel),
                      static_cast<int>(desc.sequence), FrameTypeName(desc.type),
                      desc.iFrame == 1 ? 1 : 0, static_cast<int>(desc.width),
                      static_cast<int>(desc.height), static_cast<int>(desc.frameRate),
                      desc.timestamp, desc.tick);

  std::lock_guard<std::mutex> lock(inputLock_);
  const bool video = desc.iFrame != 0;
  if (!queue_.WaitForRoom(size, stopInput_)) {
    // A frame that never got in is a lost frame: what follows waits for the
    // next I-frame instead of decoding against a missing reference.
    if (video) waitIFrame_ = true;
    return 0;
  }

  // Loss detection on video frames: a gap larger than the allowed loss (a step
  // backwards counts as a gap) drops everything up to the next I-frame.
  if (video) {
    const uint32_t allowed = static_cast<uint32_t>(allowedLoss_.load());
    if (desc.sequence - lastSequence_ > allowed + 1) {
      if (lastSequence_ != 0) {
        PlayerDebug().Print(kTraceWarning, "Player=%d, frame lost(%d-%d)!\n", port_,
                            static_cast<int>(lastSequence_ + 1),
                            static_cast<int>(desc.sequence - 1));
      }
      waitIFrame_ = true;
    }
    if (desc.iFrame == 1) {
      waitIFrame_ = false;
      lastIFrameSequence_ = desc.sequence;
    }
    lastSequence_ = desc.sequence;
  }
  if (waitIFrame_ && !voice_) {
    PlayerDebug().Print(kTraceInfo, "Player=%d, wait IFrame, current sn=%d\n", port_,
                        static_cast<int>(desc.sequence));
    return 1;
  }
  if (!queue_.Push(desc, payload)) {
    PlayerDebug().Print(kTraceWarning, "Player=%d, push frame fail, sn=%d\n", port_,
                        static_cast<int>(desc.sequence));
    if (video) waitIFrame_ = true;
    return 0;
  }
  return 1;
}

bool CQELBasePlayer::HoldWhilePaused() {
  std::unique_lock<std::mutex> lock(controlLock_);
  controlCv_.wait(lock, [&] { return stopDecode_ || mode_ != PLAY_CONTROL_PAUSE; });
  return !stopDecode_;
}

bool CQELBasePlayer::PlayControl(int code) {
  // Live frame-record streams play at their own pace.
  if (source_ == SourceKind::Stream && format_ == StreamFormat::FrameRecords) return false;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(controlLock_);
    const int old = mode_.exchange(code);
    sound_.OnPlayControl(old, code);
    for (const Speed& s : kSpeeds) {
      if (s.code == code) {
        speedNum_ = s.num;
        speedDen_ = s.den;
        known = true;
      }
    }
    stepTokens_ = 1;  // releases one waiting step
    if ((code == PLAY_CONTROL_PAUSE) != (old == PLAY_CONTROL_PAUSE)) resync_ = true;
  }
  controlCv_.notify_all();
  return known;
}

bool CQELBasePlayer::RefreshPlay() {
  int mode = mode_;
  if (mode == PLAY_CONTROL_PAUSE || mode == PLAY_CONTROL_STEP) return render_.Present();
  return true;
}

bool CQELBasePlayer::CaptureBmp(const char* path) {
  int mode = mode_;
  return render_.CaptureBmp(path, mode != PLAY_CONTROL_PAUSE && mode != PLAY_CONTROL_STEP);
}

bool CQELBasePlayer::SetDecodeCallback(PlayerDecCallBackFun fn, intptr_t user) {
  if (fn == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(decodeCbLock_);
    decodeFn_ = fn;
    decodeUser_ = user;
    hasDecodeFn_ = true;
  }
  queue_.Wake();  // the decode thread starts at once with a decode callback
  return true;
}

bool CQELBasePlayer::SetDemuxCallback(PlayerDemuxCallBackFun fn, intptr_t user) {
  if (fn == nullptr) return false;
  std::lock_guard<std::mutex> lock(demuxCbLock_);
  demuxFn_ = fn;
  demuxUser_ = user;
  hasDemuxFn_ = true;
  return true;
}

void CQELBasePlayer::SetFileEndMsg(HWND window, UINT message) {
  std::lock_guard<std::mutex> lock(endMsgLock_);
  endWindow_ = window;
  endMessage_ = message;
}

FRAME_INFO CQELBasePlayer::InfoOf(const FRAME_DESC& desc, int32_t kind) const {
  FRAME_INFO info{};
  info.sequence = static_cast<int32_t>(desc.sequence);
  info.kind = kind;
  info.iFrame = desc.iFrame == 1 ? 1 : 0;
  info.width = static_cast<int32_t>(desc.width);
  info.height = static_cast<int32_t>(desc.height);
  info.frameRate = static_cast<int32_t>(desc.frameRate);
  info.timestamp = static_cast<int32_t>(desc.timestamp);
  return info;
}

void CQELBasePlayer::WaitForStart() {
  queue_.WaitUntil([&](uint32_t count, bool producerBlocked) {
    return stopDecode_ || hasDecodeFn_ || voice_ || producerBlocked || fileEnded_ ||
           count >= displayBufCount_;
  });
}

void CQELBasePlayer::SleepPaced(uint32_t ms) {
  std::unique_lock<std::mutex> lock(controlLock_);
  WaitUntilMs(lock, controlCv_, NowMs() + ms, [&] { return stopDecode_.load(); });
}

void CQELBasePlayer::WaitForFrame(uint32_t ms) {
  queue_.WaitUntilMs([&](uint32_t count, bool) { return stopDecode_ || count > 0; },
                     NowMs() + ms);
}

void CQELBasePlayer::StartDecoding() {
  playedMs_ = 0;
  playedFrames_ = 0;
  interval_ = kDefaultInterval;
  scheduleStart_ = NowMs();
  scheduleSeq_ = 0;
  scheduleElapsed_ = 0;
  scheduleCount_ = 0;
  WaitForStart();
}

bool CQELBasePlayer::DecodeStep() {
  if (!HoldWhilePaused()) return false;
  FRAME_DESC desc;
  if (!queue_.Pop(&desc, frameBuffer_.get())) {
    // Nothing to show: the last picture again, at most once per interval.
    if (!hasDecodeFn_ && !hasDemuxFn_) render_.Present();
    WaitForFrame(interval_);
    return true;
  }
  if (desc.endFlag) {
    ShowHeldPicture();
    AnnounceEnd();
  } else if (hasDemuxFn_) {
    if (desc.type != FRAME_TYPE_ALG) HandFrameToDemuxCallback(desc);
  } else if (IsAudio(desc.type)) {
    PlayAudio(desc);
  } else if (desc.type == FRAME_TYPE_ALG) {
    render_.SetOverlay(frameBuffer_.get(), desc.size);
  } else {
    PlayVideo(desc);
  }
  return true;
}

void CQELBasePlayer::RunDecodeThread(const std::weak_ptr<CQELBasePlayer>& owner, bool owned) {
  if (!owned) {
    StartDecoding();
    while (DecodeStep()) {
    }
    return;
  }
  // Each step holds a reference, so a callback may stop its own player: the
  // player is freed (on this thread) once the step has returned, and nothing
  // of it is touched afterwards. Between steps the thread holds none, so a
  // player whose last owner lets go is stopped by its destructor.
  {
    std::shared_ptr<CQELBasePlayer> keep = owner.lock();
    if (!keep) return;
    StartDecoding();
  }
  while (true) {
    std::shared_ptr<CQELBasePlayer> keep = owner.lock();
    if (!keep || !keep->DecodeStep()) return;
  }
}

void CQELBasePlayer::AnnounceEnd() {
  PlayerDebug().Print(kTraceInfo, "Player=%d, Play end!\n", port_);
  HWND window;
  UINT message;
  {
    std::lock_guard<std::mutex> lock(endMsgLock_);
    window = endWindow_;
    message = endMessage_;
  }
  if (window != nullptr) {
    PostWindowMessage(window, message, static_cast<WPARAM>(port_), 0);
  }
}

void CQELBasePlayer::HandFrameToDemuxCallback(const FRAME_DESC& desc) {
  FRAME_INFO info = InfoOf(desc, desc.type == FRAME_TYPE_VIDEO ? 1 : 0);
  std::lock_guard<std::mutex> lock(demuxCbLock_);
  if (demuxFn_) {
    demuxFn_(port_, frameBuffer_.get(), static_cast<int>(desc.size), &info, demuxUser_);
  }
}

void CQELBasePlayer::PlayAudio(const FRAME_DESC& desc) {
  uint8_t* pcm = sound_.Scratch();
  if (hasDecodeFn_) {
    // The scratch buffer belongs to the player, so a decode callback gets its
    // PCM with or without a sound device.
    int n = desc.size != 0 ? sound_.DecodeFrame(frameBuffer_.get(), desc.size, pcm) : 0;
    FRAME_INFO info{};
    info.sequence = static_cast<int32_t>(desc.sequence);
    info.kind = 2;
    info.timestamp = static_cast<int32_t>(desc.timestamp);
    std::lock_guard<std::mutex> lock(decodeCbLock_);
    if (decodeFn_) decodeFn_(port_, pcm, n, &info, decodeUser_);
    return;
  }
  if (desc.size == 0 || !sound_.IsOpen()) return;
  int n = sound_.DecodeFrame(frameBuffer_.get(), desc.size, pcm);
  if (n > 0) sound_.WritePcm(pcm, static_cast<uint32_t>(n));  // the oldest queued sound gives way
}

void CQELBasePlayer::PlayVideo(FRAME_DESC desc) {
  if (desc.frameRate == 0) return;
  // Predicted frames take their time from the last I-frame and the frame rate.
  if (desc.iFrame == 1) {
    clockSequence_ = desc.sequence;
    clockTimestamp_ = desc.timestamp;
  } else {
    desc.timestamp = clockTimestamp_ + (desc.sequence - clockSequence_) / desc.frameRate;
  }
  {
    std::lock_guard<std::mutex> lock(lastVideoLock_);
    lastVideo_ = desc;
  }
  const uint32_t interval = 1000 / desc.frameRate;
  if (interval != interval_) {
    interval_ = interval;
    resync_ = true;
  }
  playedMs_ += interval_;
  ++playedFrames_;

  const int mode = mode_;
  if (mode == PLAY_CONTROL_IFRAMES && desc.iFrame != 1) {
    render_.Present();
    return;
  }
  // A frame without a known size (unknown resolution code, notices) keeps the
  // decoder: only a change between two real sizes starts a new one.
  if (desc.width != 0 && desc.height != 0 &&
      (desc.width != lastWidth_ || desc.height != lastHeight_)) {
    if (lastWidth_ != 0 && lastHeight_ != 0 && !render_.RecreateDecoder()) return;
    lastWidth_ = desc.width;
    lastHeight_ = desc.height;
  }
  render_.SetOsdTime(desc.timestamp);
  // An empty payload has nothing to decode (to the decoder it would mean the
  // end of the stream).
  if (desc.size == 0 || !render_.Decode(frameBuffer_.get(), desc.size)) {
    PlayerDebug().Print(kTraceError, "AfterDec, Player=%d, decode error!\n", port_);
    return;
  }
  ShowPicture(desc);
}

void CQELBasePlayer::ShowHeldPicture() {
  if (hasDemuxFn_ || !render_.TakeHeldPicture()) return;
  FRAME_DESC last;
  {
    std::lock_guard<std::mutex> lock(lastVideoLock_);
    last = lastVideo_;
  }
  ShowPicture(last);
}

void CQELBasePlayer::ShowPicture(const FRAME_DESC& desc) {
  if (hasDecodeFn_) {
    FRAME_INFO info = InfoOf(desc, 1);
    // Taken before the callback lock: the renderer's lock is never held
    // inside it.
    uint8_t* picture = render_.PictureBuffer();
    std::lock_guard<std::mutex> lock(decodeCbLock_);
    if (decodeFn_) {
      decodeFn_(port_, picture, static_cast<int>(CVideoRender::kPictureBufferSize), &info,
                decodeUser_);
    }
    return;
  }
  if (mode_ == PLAY_CONTROL_STEP) WaitForStep();
  render_.Present();
  Pace(desc.sequence);
}

void CQELBasePlayer::WaitForStep() {
  // Each single-step call releases one picture: the step is taken between the
  // decoding of a picture and its present, so frames that give no picture
  // (the decoder runs one frame behind) use up no step.
  std::unique_lock<std::mutex> lock(controlLock_);
  controlCv_.wait(lock, [&] {
    return stopDecode_ || stepTokens_ > 0 || mode_ != PLAY_CONTROL_STEP;
  });
  stepTokens_ = 0;
}

void CQELBasePlayer::Pace(uint32_t sequence) {
  const int mode = mode_;
  const int64_t interval = interval_;
  int64_t delay = 0;
  if (mode == PLAY_CONTROL_NORMAL) {
    const int64_t now = static_cast<int64_t>(NowMs());
    if (resync_) {
      delay = interval;
      if (scheduleCount_ > 0) {
        const int64_t perFrame = static_cast<int64_t>(scheduleElapsed_ / scheduleCount_);
        delay += perFrame * (scheduleCount_ + 1) + static_cast<int64_t>(scheduleStart_) - now;
      }
      scheduleStart_ = static_cast<uint64_t>(now);
      scheduleSeq_ = sequence;
      scheduleElapsed_ = 0;
      scheduleCount_ = 0;
      resync_ = false;
    } else {
      // Lost sequence numbers keep their time slots.
      scheduleCount_ = sequence - scheduleSeq_;
      scheduleElapsed_ = uint64_t{scheduleCount_} * static_cast<uint64_t>(interval);
      delay = interval + static_cast<int64_t>(scheduleElapsed_) +
              static_cast<int64_t>(scheduleStart_) - now;
    }
  } else if (mode == PLAY_CONTROL_STEP || mode == PLAY_CONTROL_NO_PACING ||
             mode == PLAY_CONTROL_IFRAMES) {
    resync_ = true;
    return;
  } else {
    resync_ = true;
    delay = interval * speedDen_ / speedNum_;
  }
  if (delay < 1) return;
  if (delay > 999) delay = interval;
  PlayerDebug().Print(kTraceInfo, "Player=%d, Play sleep=%u!\n", port_,
                      static_cast<unsigned>(delay));
  SleepPaced(static_cast<uint32_t>(delay));
}

}  // namespace qel::player
