#include "base_player.h"

#include <cstring>
#include <string>

#include "player_core.h"
#include "qel/sync.h"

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
    {0, 1, 1}, {3, 1, 2}, {4, 1, 4}, {5, 1, 8},  {6, 1, 16},
    {7, 2, 1}, {8, 4, 1}, {9, 8, 1}, {10, 16, 1}, {12, 1, 1},
};

}  // namespace

CQELBasePlayer::CQELBasePlayer(int port, const void* header)
    : port_(port), render_(port), frameBuffer_(new uint8_t[kFrameBufferSize]) {
  std::memcpy(&header_, header, sizeof header_);
  CheckRecordFileHeader(&header_, &format_);
  if (format_ == StreamFormat::FrameRecords) {
    // The field need not be terminated; the copy always is.
    std::memcpy(channelName_, header_.channelName, sizeof header_.channelName);
  }
  // A program stream names its channel in its own information block, which the
  // demultiplexer reads; until then the name stays empty.
}

CQELBasePlayer::~CQELBasePlayer() { Shutdown(); }

void CQELBasePlayer::Shutdown() {
  StopInput();
  {
    std::lock_guard<std::mutex> lock(controlLock_);
    stopDecode_ = true;
    mode_ = PLAY_CONTROL_NORMAL;
  }
  controlCv_.notify_all();
  queue_.Wake();
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(threadLock_);
    t = std::move(decodeThread_);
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
  decodeThread_ = StartGuardedThread([this] { DecodeThread(); }, text, PlayerDebug(), kTraceSevere);
  return true;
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

bool CQELBasePlayer::InputData(const void* data, int length) {
  if (stopInput_) return false;
  if (format_ == StreamFormat::ProgramStream) {
    // Program-stream bytes go to the demultiplexer once the engine has it;
    // until then they are accepted and counted.
    if (data == nullptr || length <= 0) return false;
    programStreamBytes_ += static_cast<uint64_t>(length);
    return true;
  }
  if (data == nullptr || length < static_cast<int>(kFrameHeaderSize)) {
    PlayerDebug().Print(kTraceWarning, "Player=%d, data crc err, sn=%d\n", port_, 0);
    return false;
  }
  FRAME_HEADER header;
  std::memcpy(&header, data, sizeof header);
  const uint8_t* payload = static_cast<const uint8_t*>(data) + kFrameHeaderSize;
  return InputFrame(header, payload, static_cast<uint32_t>(length) - kFrameHeaderSize);
}

bool CQELBasePlayer::InputFrame(const FRAME_HEADER& header, const uint8_t* payload,
                                uint32_t size) {
  FRAME_DESC desc;
  bool voice = false;
  if (size != header.size || !CheckFrameHeader(header, &desc, &voice) ||
      size > kFrameBufferSize) {
    PlayerDebug().Print(kTraceWarning, "Player=%d, data crc err, sn=%d\n", port_,
                        static_cast<int>(header.sequence));
    return false;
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

  if (!queue_.WaitForRoom(size, stopInput_)) return false;

  // Loss detection on video frames: a gap larger than the allowed loss (a step
  // backwards counts as a gap) drops everything up to the next I-frame.
  if (desc.iFrame != 0) {
    if (desc.sequence - lastSequence_ > allowedLoss_ + 1) {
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
    return true;
  }
  if (!queue_.Push(desc, payload)) {
    PlayerDebug().Print(kTraceWarning, "Player=%d, push frame fail, sn=%d\n", port_,
                        static_cast<int>(desc.sequence));
    return false;
  }
  return true;
}

bool CQELBasePlayer::PlayControl(int code) {
  // Live frame-record streams play at their own pace.
  if (format_ == StreamFormat::FrameRecords) return false;
  bool known = false;
  {
    std::lock_guard<std::mutex> lock(controlLock_);
    if (code != PLAY_CONTROL_NORMAL) sound_.Stop();
    mode_ = code;
    for (const Speed& s : kSpeeds) {
      if (s.code == code) {
        speedNum_ = s.num;
        speedDen_ = s.den;
        known = true;
      }
    }
    stepTokens_ = 1;  // releases one waiting step
  }
  sound_.Start();
  controlCv_.notify_all();
  return known;
}

bool CQELBasePlayer::RefreshPlay() {
  int mode = mode_;
  if (mode == PLAY_CONTROL_PAUSE || mode == PLAY_CONTROL_STEP) return render_.Refresh();
  return true;
}

bool CQELBasePlayer::WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(controlLock_);
  controlCv_.wait(lock, [&] { return stopDecode_ || mode_ != PLAY_CONTROL_PAUSE; });
  return !stopDecode_;
}

void CQELBasePlayer::DecodeThread() {
  playedMs_ = 0;
  playedFrames_ = 0;
  // Start once the display buffer is filled (a voice stream starts at once).
  queue_.WaitUntil([&](uint32_t count) {
    return stopDecode_ || voice_ || count >= displayBufCount_;
  });
  uint32_t clockSequence = 0;
  uint32_t clockTimestamp = 0;
  while (WaitWhilePaused()) {
    FRAME_DESC desc;
    if (!queue_.Pop(&desc, frameBuffer_.get())) {
      queue_.WaitUntil([&](uint32_t count) { return stopDecode_ || count > 0; });
      continue;
    }
    if (desc.endFlag) {
      PlayerDebug().Print(kTraceInfo, "Player=%d, Play end!\n", port_);
      continue;
    }
    if (desc.type != FRAME_TYPE_VIDEO && desc.type != FRAME_TYPE_NOTICE &&
        desc.type != FRAME_TYPE_CMDRQ) {
      continue;  // audio and analysis records: no sound output or overlay yet
    }
    if (desc.frameRate == 0) continue;
    // Predicted frames take their time from the last I-frame and the frame rate.
    if (desc.iFrame == 1) {
      clockSequence = desc.sequence;
      clockTimestamp = desc.timestamp;
    } else {
      desc.timestamp = clockTimestamp + (desc.sequence - clockSequence) / desc.frameRate;
    }
    lastVideo_ = desc;
    if (mode_ == PLAY_CONTROL_STEP) {
      std::unique_lock<std::mutex> lock(controlLock_);
      controlCv_.wait(lock, [&] {
        return stopDecode_ || stepTokens_ > 0 || mode_ != PLAY_CONTROL_STEP;
      });
      stepTokens_ = 0;
    }
  }
}

}  // namespace qel::player
