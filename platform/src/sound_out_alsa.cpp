// ALSA backend of the sound output.
//
// The device runs with a buffer of about one second. A feeder thread waits
// (poll on the device and on an eventfd for Start, Stop and closing) until the
// device has room for a quarter, asks the owner for it outside any lock,
// attenuates it and writes it without blocking. A stopped output waits on its
// condition variable and asks for nothing.
#include "sound_out_alsa.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qel/debug.h"
#include "qel/sync.h"

namespace qel {

namespace {

constexpr snd_pcm_uframes_t kQuarterFrames = kSoundQuarterBytes / 4;
constexpr unsigned kBufferUs = 1000000;

class AlsaSoundOutput : public SoundOutput {
 public:
  AlsaSoundOutput(snd_pcm_t* pcm, int wakeFd, SoundFeeder feeder)
      : pcm_(pcm), wakeFd_(wakeFd), feeder_(std::move(feeder)), quarter_(kSoundQuarterBytes) {
    thread_ = StartGuardedThread([this] { Feed(); },
                                 "this=" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ", Exception");
  }
  ~AlsaSoundOutput() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closing_ = true;
      playing_ = false;
    }
    cv_.notify_all();
    Wake();
    thread_.join();
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    close(wakeFd_);
  }

  bool Start() override {
    std::lock_guard<std::mutex> lock(mu_);
    snd_pcm_drop(pcm_);
    if (snd_pcm_prepare(pcm_) < 0) return false;
    playing_ = true;
    cv_.notify_all();
    Wake();
    return true;
  }
  bool Stop() override {
    std::lock_guard<std::mutex> lock(mu_);
    playing_ = false;
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    Wake();
    return true;
  }
  bool IsPlaying() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return playing_;
  }
  bool SetAttenuation(int hundredthsDb) override {
    attenuation_ = std::clamp(hundredthsDb, kSoundMinAttenuation, 0);
    return true;
  }
  int Attenuation() const override { return attenuation_; }

 private:
  void Wake() {
    uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof(one));
  }

  // Waits until the device has room for a quarter, or a command arrives.
  // False when the output closes.
  bool WaitForRoom() {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return playing_ || closing_; });
        if (closing_) return false;
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0 && snd_pcm_recover(pcm_, static_cast<int>(avail), 1) == 0)
          avail = snd_pcm_avail_update(pcm_);
        if (avail >= static_cast<snd_pcm_sframes_t>(kQuarterFrames)) return true;
        if (avail < 0) {  // the device is gone: stop asking for sound
          playing_ = false;
          continue;
        }
      }
      int n = snd_pcm_poll_descriptors_count(pcm_);
      std::vector<pollfd> fds(static_cast<size_t>(std::max(n, 0)) + 1);
      fds[0] = {wakeFd_, POLLIN, 0};
      if (n > 0) snd_pcm_poll_descriptors(pcm_, fds.data() + 1, static_cast<unsigned>(n));
      if (poll(fds.data(), fds.size(), -1) > 0 && (fds[0].revents & POLLIN)) {
        uint64_t count;
        (void)!read(wakeFd_, &count, sizeof(count));
      }
    }
  }

  void Feed() {
    while (WaitForRoom()) {
      feeder_(quarter_.data(), kSoundQuarterBytes);
      AttenuatePcm(quarter_.data(), kSoundQuarterBytes, attenuation_);
      std::lock_guard<std::mutex> lock(mu_);
      if (!playing_) continue;  // stopped while the quarter was filled
      snd_pcm_sframes_t written = snd_pcm_writei(pcm_, quarter_.data(), kQuarterFrames);
      if (written < 0) snd_pcm_recover(pcm_, static_cast<int>(written), 1);
    }
  }

  snd_pcm_t* const pcm_;
  const int wakeFd_;
  SoundFeeder feeder_;
  std::vector<uint8_t> quarter_;
  mutable std::mutex mu_;  // orders the device calls of the feeder and the callers
  std::condition_variable cv_;
  bool playing_ = false;
  bool closing_ = false;
  std::atomic<int> attenuation_{0};
  std::thread thread_;
};

}  // namespace

namespace {

std::atomic<DebugPrinter*> g_soundPrinter{nullptr};

void AlsaError(const char* file, int line, const char* function, int err, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void AlsaError(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  DebugPrinter* printer = g_soundPrinter.load();
  if (printer == nullptr) printer = &PlatformDebug();
  if (!printer->Enabled(2)) return;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The form alsa-lib's own handler prints.
  if (err != 0)
    printer->Print(2, "ALSA lib %s:%i:(%s) %s: %s", file, line, function, text, snd_strerror(err));
  else
    printer->Print(2, "ALSA lib %s:%i:(%s) %s", file, line, function, text);
}

}  // namespace

void SetSoundDebugPrinter(DebugPrinter* printer) { g_soundPrinter.store(printer); }

void RouteAlsaErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&AlsaError); });
}

std::unique_ptr<SoundOutput> OpenAlsaSoundOutput(SoundFeeder feeder) {
  RouteAlsaErrors();
  const char* name = std::getenv("QEL_SOUND_OUT_DEVICE");
  if (name == nullptr || *name == '\0') name = "default";
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kSoundChannels,
                         kSoundRate, 1, kBufferUs) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  try {
    return std::make_unique<AlsaSoundOutput>(pcm, wakeFd, std::move(feeder));
  } catch (...) {
    snd_pcm_close(pcm);
    close(wakeFd);
    return nullptr;
  }
}

}  // namespace qel
