// The file and program-stream side of CQELBasePlayer: the demultiplexer of a
// program-stream player, the file-read thread of a file player, positioning
// and measuring. Frames from either reach the player through InputFrame.
#include <algorithm>
#include <cstring>
#include <string>

#include "base_player.h"
#include "player_core.h"
#include "qel/sync.h"

namespace qel::player {

void CQELBasePlayer::InitProgramStream() {
  demux_ = std::make_unique<CMPEG4Stream>(
      [this](const FRAME_HEADER& h, const uint8_t* p, uint32_t n) { return DemuxFrame(h, p, n); });
}

int CQELBasePlayer::DemuxFrame(const FRAME_HEADER& header, const uint8_t* payload, uint32_t size) {
  if (StaleFileInput()) return 0;
  return InputFrame(header, payload, size, false);
}

bool CQELBasePlayer::StaleFileInput() const {
  // Read before a jump that the reading thread has not taken up yet: not played after it.
  return IsFilePlayer() && readGeneration_ != seekGeneration_.load();
}

void CQELBasePlayer::TakeUpSeek() {
  uint32_t generation = seekGeneration_.load();
  if (generation == readGeneration_) return;
  // On the reading thread, before the first unit of the new position: nothing
  // read before the jump stays in the demultiplexer, the queue or the sound.
  if (demux_) demux_->Reset();
  queue_.Reset();
  sound_.ResetPcm();
  {
    // Play resumes at the next I-frame whatever the sequence numbers say.
    std::lock_guard<std::mutex> lock(inputLock_);
    waitIFrame_ = true;
  }
  resync_ = true;
  readGeneration_ = generation;
}

int CQELBasePlayer::InputProgramStream(const void* data, int length) {
  if (data == nullptr || length <= 0) return 0;
  std::lock_guard<std::mutex> lock(demuxLock_);
  int result = demux_->PutPiece(static_cast<const uint8_t*>(data), length);
  SyncChannelName();
  return result;
}

void CQELBasePlayer::SyncChannelName() {
  if (!demux_->SeenInfo()) return;
  char name[17];
  demux_->ChannelName(name);
  SetChannelName(name, std::strlen(name));
}

bool CQELBasePlayer::StartFileRead(PlayerFileReadFun fn, intptr_t user) {
  if (!IsFilePlayer() || StopRequested()) return false;
  std::lock_guard<std::mutex> lock(fileThreadLock_);
  if (fileThread_.joinable()) return false;
  reader_ = std::make_shared<CFileReader>(path_, format_);
  std::string text = "Player=" + std::to_string(port_) + ", Exception";
  std::shared_ptr<CQELBasePlayer> self = weak_from_this().lock();
  std::shared_ptr<CFileReader> reader = reader_;
  fileThread_ = StartGuardedThread([this, self, reader, fn, user] { FileReadThread(reader, fn, user); },
                                   text, PlayerDebug(), kTraceSevere);
  return true;
}

void CQELBasePlayer::FileReadThread(std::shared_ptr<CFileReader> reader, PlayerFileReadFun fn,
                                    intptr_t user) {
  CFileReader::Target target;
  readGeneration_ = seekGeneration_.load();
  target.beforeStep = [this] { TakeUpSeek(); };
  if (fn != nullptr) {
    target.holdBack = [this] { return HoldWhilePaused(); };
    target.sink = [this, fn, user](const uint8_t* data, int length) {
      fn(port_, const_cast<uint8_t*>(data), length, user);
    };
  } else {
    // Reading stops while the queue holds what the decode thread waits for
    // before it starts (at least 25 frames), so a larger display buffer still fills.
    target.holdBack = [this] {
      if (!HoldWhilePaused()) return false;
      queue_.WaitUntil([&](uint32_t count, bool) {
        return stopDecode_ || count < std::max<uint32_t>(kFileDisplayBuf, displayBufCount_);
      });
      return !stopDecode_.load();
    };
    target.demux = demux_.get();
    target.frame = [this](const FRAME_HEADER& h, const uint8_t* p, uint32_t n, bool end) {
      if (StaleFileInput()) return 0;
      if (!end) return InputFrame(h, p, n, false);
      int r = InputFrame(h, p, n, true);
      // A file shorter than the display buffer still plays and ends.
      fileEnded_ = true;
      queue_.Wake();
      return r;
    };
    if (demux_) {
      // The channel name follows the information blocks.
      target.afterStep = [this] { SyncChannelName(); };
    }
  }
  reader->Run(target);
}

void CQELBasePlayer::StopFileReader() {
  std::thread t;
  std::shared_ptr<CFileReader> reader;
  {
    std::lock_guard<std::mutex> lock(fileThreadLock_);
    t = std::move(fileThread_);
    reader = reader_;
  }
  if (reader) reader->Stop();
  if (demux_) demux_->Stop();
  queue_.Wake();
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id()) {
    t.detach();  // stopped from its own sink: the thread ends when the sink returns
    return;
  }
  t.join();
}

int CQELBasePlayer::GetPlayPos() {
  std::shared_ptr<CFileReader> reader;
  {
    std::lock_guard<std::mutex> lock(fileThreadLock_);
    reader = reader_;
  }
  return reader ? reader->Position() : 0;
}

bool CQELBasePlayer::SetPlayPos(int perMille) {
  std::shared_ptr<CFileReader> reader;
  {
    std::lock_guard<std::mutex> lock(fileThreadLock_);
    reader = reader_;
  }
  uint64_t target = 0;
  if (!reader || !reader->SeekTarget(perMille, &target)) return false;
  // Units read before the jump are dropped from here on; the reading thread
  // resets the demultiplexer before it reads at the new position. Emptying the
  // queue now frees a reader that waits for room and stops the old pictures.
  reader->MoveTo(target, [&] { ++seekGeneration_; });
  queue_.Reset();
  sound_.ResetPcm();
  resync_ = true;
  queue_.Wake();
  return true;
}

bool CQELBasePlayer::GetFileFrameAndTime(int* frames, int* seconds) const {
  if (!IsFilePlayer()) return false;
  return MeasureRecordFile(path_, format_, frames, seconds);
}

}  // namespace qel::player
