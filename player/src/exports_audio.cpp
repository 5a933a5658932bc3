// The audio-handle exports of QELPlayer: a Layer II encoder and decoder that
// applications (and the network client library's talk) use without a player.
//
// Handles are sequence numbers, never reused while the process lives, so a
// released handle is refused instead of reaching another object. Each handle
// has its own lock, so two threads sharing one handle take turns instead of
// mixing their codec state.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "QELPlayer.h"
#include "pcm_wave_out.h"

using qel::player::CPCMWaveOut;

namespace {

struct AudioHandle {
  std::mutex lock;
  CPCMWaveOut codec;
};

class CAudioHandles {
 public:
  QEL_AUDIO_HANDLE Add(std::shared_ptr<AudioHandle> handle) {
    std::lock_guard<std::mutex> lock(lock_);
    uintptr_t id = ++last_;
    handles_.emplace(id, std::move(handle));
    return reinterpret_cast<QEL_AUDIO_HANDLE>(id);
  }
  std::shared_ptr<AudioHandle> Find(QEL_AUDIO_HANDLE h) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = handles_.find(reinterpret_cast<uintptr_t>(h));
    return it == handles_.end() ? nullptr : it->second;
  }
  bool Remove(QEL_AUDIO_HANDLE h) {
    std::shared_ptr<AudioHandle> gone;  // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(lock_);
    auto it = handles_.find(reinterpret_cast<uintptr_t>(h));
    if (it == handles_.end()) return false;
    gone = std::move(it->second);
    handles_.erase(it);
    return true;
  }

 private:
  std::mutex lock_;
  uintptr_t last_ = 0;
  std::unordered_map<uintptr_t, std::shared_ptr<AudioHandle>> handles_;
};

CAudioHandles& AudioHandles() {
  static CAudioHandles* handles = new CAudioHandles;
  return *handles;
}

}  // namespace

extern "C" {

QEL_PLAYER_API QEL_AUDIO_HANDLE QEL_CALL QEL_PLAYER_InitAudioHandle(void) {
  try {
    return AudioHandles().Add(std::make_shared<AudioHandle>());
  } catch (...) {
    return nullptr;
  }
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_EncodeAudioFrame(QEL_AUDIO_HANDLE handle, const void* pcm,
                                                        void* frame) {
  if (handle == nullptr || pcm == nullptr || frame == nullptr) return FALSE;
  std::shared_ptr<AudioHandle> h = AudioHandles().Find(handle);
  if (!h) return FALSE;
  std::lock_guard<std::mutex> lock(h->lock);
  int n = h->codec.Encode(static_cast<const uint8_t*>(pcm), static_cast<uint8_t*>(frame));
  return n == QEL_PLAYER_AUDIO_FRAME_SIZE;
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_DecodeAudioFrame(QEL_AUDIO_HANDLE handle, const void* frame,
                                                       void* pcm) {
  if (handle == nullptr || frame == nullptr || pcm == nullptr) return 0;
  std::shared_ptr<AudioHandle> h = AudioHandles().Find(handle);
  if (!h) return 0;
  std::lock_guard<std::mutex> lock(h->lock);
  return h->codec.Decode(static_cast<const uint8_t*>(frame), static_cast<uint8_t*>(pcm));
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_ReleaseAudioHandle(QEL_AUDIO_HANDLE handle) {
  if (handle == nullptr) return FALSE;
  return AudioHandles().Remove(handle);
}

}  // extern "C"
