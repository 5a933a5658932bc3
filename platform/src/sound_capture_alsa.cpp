// The ALSA capture backend: interleaved PCM read in non-blocking mode on a
// thread of its own that sleeps in poll on the device's descriptors and on an
// event descriptor that Stop signals.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "qel/sound_capture.h"
#include "sound_out_alsa.h"

namespace qel {
namespace {

constexpr unsigned kLatencyUs = 500000;  // the device's buffer: enough to ride out a slow sink

snd_pcm_format_t AlsaFormat(const PcmFormat& f) {
  // The 8-bit format is unsigned and the 16-bit one signed little-endian, the encodings the tone
  // generator writes.
  return f.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

class AlsaSoundCapture final : public SoundCapture {
 public:
  explicit AlsaSoundCapture(std::string device) : device_(std::move(device)) {}
  ~AlsaSoundCapture() override { Close(); }

  bool Supports(const PcmFormat& f) override {
    if (!IsCapturePcmFormat(f)) return false;
    if (pcm_ != nullptr) return true;  // the open device was set up in a capture format
    // Probes with a temporary handle and only tests the parameters, so the device is left
    // unconfigured and closed again.
    snd_pcm_t* pcm = nullptr;
    RouteAlsaErrors();
    if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
    snd_pcm_hw_params_t* hw = nullptr;
    bool ok = snd_pcm_hw_params_malloc(&hw) == 0 && snd_pcm_hw_params_any(pcm, hw) >= 0 &&
              snd_pcm_hw_params_test_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
              snd_pcm_hw_params_test_format(pcm, hw, AlsaFormat(f)) == 0 &&
              snd_pcm_hw_params_test_channels(pcm, hw, f.channels) == 0 &&
              snd_pcm_hw_params_test_rate(pcm, hw, f.samplesPerSecond, 0) == 0;
    if (hw != nullptr) snd_pcm_hw_params_free(hw);
    snd_pcm_close(pcm);
    return ok;
  }

  bool Open(const PcmFormat& f, size_t blockBytes, BlockSink sink) override {
    // The block must hold at least one frame, since Run reads whole frames into it.
    if (pcm_ != nullptr || !IsCapturePcmFormat(f) || blockBytes < f.BytesPerFrame() || !sink) return false;
    RouteAlsaErrors();
    if (snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
      // On failure the handle may have been written, so it is reset to keep pcm_ null meaning
      // closed.
      pcm_ = nullptr;
      return false;
    }
    // The 1 allows alsa-lib to resample when the device lacks the rate.
    if (snd_pcm_set_params(pcm_, AlsaFormat(f), SND_PCM_ACCESS_RW_INTERLEAVED, f.channels, f.samplesPerSecond,
                           1, kLatencyUs) < 0) {
      CloseDevice();
      return false;
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
      CloseDevice();
      return false;
    }
    format_ = f;
    blockBytes_ = blockBytes;
    sink_ = std::move(sink);
    return true;
  }

  bool Start() override {
    if (pcm_ == nullptr || thread_.joinable()) return false;
    // A capture stream has to be started explicitly; prepare first brings it to a startable state.
    if (snd_pcm_prepare(pcm_) < 0 || snd_pcm_start(pcm_) < 0) return false;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() override {
    if (!thread_.joinable()) return;
    // stop_ is set before the eventfd is written, so the woken thread sees it at its first check.
    stop_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    thread_.join();
    // Discards frames captured but not yet read, after the thread can no longer touch the device.
    snd_pcm_drop(pcm_);
  }

  void Close() override {
    Stop();
    CloseDevice();
    sink_ = nullptr;
  }

 private:
  void CloseDevice() {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
    pcm_ = nullptr;
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
  }

  void Run() {
    const int count = snd_pcm_poll_descriptors_count(pcm_);
    if (count <= 0) return;
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    // Slot 0 is the eventfd Stop writes to; the device's own descriptors follow it.
    fds[0] = pollfd{wake_, POLLIN, 0};
    if (snd_pcm_poll_descriptors(pcm_, fds.data() + 1, static_cast<unsigned>(count)) < 0) return;
    std::vector<uint8_t> block(blockBytes_);
    const size_t frameBytes = format_.BytesPerFrame();
    // For 16-bit stereo, 4-byte frames, a 1000-byte block is 250 frames.
    const snd_pcm_uframes_t blockFrames = blockBytes_ / frameBytes;
    snd_pcm_uframes_t filled = 0;
    while (!stop_) {
      // A poll interrupted by a signal just loops; any other error ends the thread.
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
      if (stop_ || (fds[0].revents & POLLIN) != 0) return;
      unsigned short revents = 0;
      snd_pcm_poll_descriptors_revents(pcm_, fds.data() + 1, static_cast<unsigned>(count), &revents);
      if ((revents & (POLLERR | POLLNVAL)) != 0 && snd_pcm_recover(pcm_, -EPIPE, 1) < 0) return;
      for (;;) {
        // Each read asks only for the frames still missing from the current block, so the sink
        // always receives whole blocks; reading continues until the device has nothing more
        // (EAGAIN).
        const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, block.data() + filled * frameBytes, blockFrames - filled);
        if (got == -EAGAIN) break;
        if (got < 0) {
          // An overrun or a suspend: start again; the bytes of the block so far stay.
          if (snd_pcm_recover(pcm_, static_cast<int>(got), 1) < 0) return;
          snd_pcm_start(pcm_);
          break;
        }
        filled += static_cast<snd_pcm_uframes_t>(got);
        if (filled == blockFrames) {
          // The sink runs on this capture thread, so a slow sink delays reading and leans on the
          // device buffer.
          sink_(block.data(), blockBytes_);
          filled = 0;
        }
        if (stop_) return;
      }
    }
  }

  std::string device_;
  snd_pcm_t* pcm_ = nullptr;
  int wake_ = -1;
  PcmFormat format_;
  size_t blockBytes_ = 0;
  BlockSink sink_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<SoundCapture> CreateAlsaCapture(const std::string& device) {
  std::string name = device;
  if (name.empty()) {
    // An empty device name defers to the environment variable, then to the ALSA default device.
    const char* env = std::getenv("QEL_SOUND_CAPTURE_DEVICE");
    name = env != nullptr && env[0] != '\0' ? env : "default";
  }
  return std::make_unique<AlsaSoundCapture>(std::move(name));
}

}  // namespace qel
