// Sound capture: the backend factory, the virtual backend paced by the process
// clock, and its sources (a tone generator and PCM WAV files).
#include "qel/sound_capture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "qel/clock.h"

namespace qel {

// Accepts only 8- or 16-bit samples, one or two channels, and rates from 1000 to 192000 per
// second; both capture backends and the WAV reader check formats against it.
bool IsCapturePcmFormat(const PcmFormat& f) {
  return (f.bitsPerSample == 8 || f.bitsPerSample == 16) && (f.channels == 1 || f.channels == 2) &&
         f.samplesPerSecond >= 1000 && f.samplesPerSecond <= 192000;
}

namespace {

std::mutex g_factoryMu;
SoundCaptureFactory& Factory() {
  // Allocated once and never deleted, so it stays valid for calls made during static destruction;
  // it is read and written only under g_factoryMu.
  static SoundCaptureFactory* factory = new SoundCaptureFactory;
  return *factory;
}

// Reads little-endian values byte by byte, so the WAV fields decode the same on any host byte
// order.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::unique_ptr<SoundCapture> CreateSoundCapture() {
  // The factory is copied under the lock and called after it is released, so a factory that itself
  // calls SetSoundCaptureFactory cannot deadlock.
  SoundCaptureFactory factory;
  {
    std::lock_guard<std::mutex> lk(g_factoryMu);
    factory = Factory();
  }
  // An empty factory, the state until one is installed or after an empty one is set, falls back to
  // the ALSA backend.
  return factory ? factory() : CreateAlsaCapture();
}

void SetSoundCaptureFactory(SoundCaptureFactory factory) {
  std::lock_guard<std::mutex> lk(g_factoryMu);
  Factory() = std::move(factory);
}

// ---- sources ------------------------------------------------------------------------

PcmGenerator ToneGenerator(double frequencyHz, double peak) {
  // The frame counter sits behind a shared pointer, so every copy of the returned generator
  // continues one common phase instead of restarting the wave.
  auto frame = std::make_shared<uint64_t>(0);
  return [frame, frequencyHz, peak](uint8_t* out, size_t bytes, const PcmFormat& f) {
    const size_t bytesPerFrame = f.BytesPerFrame();
    const size_t frames = bytes / bytesPerFrame;
    // Phase advance per frame: 440 Hz at 8000 samples per second gives 2π·440/8000 ≈ 0.346
    // radians.
    const double step = 2.0 * M_PI * frequencyHz / f.samplesPerSecond;
    for (size_t i = 0; i < frames; ++i, ++*frame) {
      const double v = peak * std::sin(step * static_cast<double>(*frame));
      const auto s = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
      for (uint16_t c = 0; c < f.channels; ++c) {
        // Each channel gets the same sample; for 8 bits the top byte is shifted to unsigned, so
        // -32768 becomes 0 and 32767 becomes 255.
        if (f.bitsPerSample == 8) {
          *out++ = static_cast<uint8_t>((s >> 8) + 128);
        } else {
          *out++ = static_cast<uint8_t>(s & 0xFF);
          *out++ = static_cast<uint8_t>((s >> 8) & 0xFF);
        }
      }
    }
    // Only whole frames are written; with 4-byte frames a 1002-byte request fills and reports 1000
    // bytes, leaving the last two untouched.
    return frames * bytesPerFrame;
  };
}

bool ReadWavFile(const std::string& path, WavClip* clip, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open the file");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Offsets 4 to 7 hold the RIFF size, which is not checked; the chunk walk relies on the real
  // file length instead.
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return fail("not a RIFF WAVE file");
  }
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = U32(bytes.data() + at + 4);
    const size_t body = at + 8;
    const size_t avail = bytes.size() - body;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
      // Channels sit at body offset 2, the rate at 4 and the bit depth at 14; the byte rate and
      // block align in between are not read but derived from these fields through the format.
      if (size < 16 || avail < 16) return fail("format chunk too short");
      const uint8_t* p = bytes.data() + body;
      if (U16(p) != 1) return fail("not PCM (format tag 1)");
      clip->format.channels = U16(p + 2);
      clip->format.samplesPerSecond = U32(p + 4);
      clip->format.bitsPerSample = U16(p + 14);
      // On this and the later failures clip->format already holds the parsed values, even though
      // false is returned.
      if (!IsCapturePcmFormat(clip->format)) return fail("PCM format not supported (8 or 16 bits, 1 or 2 channels)");
      haveFormat = true;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (!haveFormat) return fail("data chunk before the format chunk");
      // A data chunk that claims more than the file holds ends with the file
      // (streamed recorders leave the size open).
      const size_t n = std::min<size_t>(size, avail);
      // Cuts to whole frames: with 16-bit stereo, 4 bytes a frame, 1003 available bytes keep 1000.
      const size_t whole = n - n % clip->format.BytesPerFrame();
      clip->data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                        bytes.begin() + static_cast<std::ptrdiff_t>(body + whole));
      return true;
    }
    // A chunk other than data that claims more than remains ends the walk and reports no data
    // chunk.
    if (size > avail) break;
    // Chunk bodies are padded to an even length, so an odd size skips one extra byte.
    at = body + size + (size & 1);
  }
  return fail("no data chunk");
}

PcmGenerator WavGenerator(std::shared_ptr<const WavClip> clip) {
  // The read position is shared by copies of the generator and never rewinds, so once the clip is
  // exhausted every call returns 0.
  auto pos = std::make_shared<size_t>(0);
  return [clip, pos](uint8_t* out, size_t bytes, const PcmFormat&) {
    // Near the end this returns less than requested, which the virtual backend's Run takes as the
    // end of the source.
    const size_t n = std::min(bytes, clip->data.size() - *pos);
    std::memcpy(out, clip->data.data() + *pos, n);
    *pos += n;
    return n;
  };
}

// ---- the virtual backend ------------------------------------------------------------

size_t VirtualCaptureLog::Opens() const { std::lock_guard<std::mutex> lk(mu_); return opens_; }
size_t VirtualCaptureLog::Starts() const { std::lock_guard<std::mutex> lk(mu_); return starts_; }
size_t VirtualCaptureLog::Stops() const { std::lock_guard<std::mutex> lk(mu_); return stops_; }
size_t VirtualCaptureLog::Closes() const { std::lock_guard<std::mutex> lk(mu_); return closes_; }
size_t VirtualCaptureLog::Blocks() const { std::lock_guard<std::mutex> lk(mu_); return blocks_; }
PcmFormat VirtualCaptureLog::LastFormat() const { std::lock_guard<std::mutex> lk(mu_); return format_; }

bool VirtualCaptureLog::WaitForBlocks(size_t n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lk(mu_);
  // Wakes when Count notifies after any increment; returns false if blocks_ is still below n when
  // the timeout expires.
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return blocks_ >= n; });
}

class VirtualSoundCapture final : public SoundCapture {
 public:
  VirtualSoundCapture(PcmGenerator generator, std::shared_ptr<VirtualCaptureLog> log, const PcmFormat* only)
      : generator_(std::move(generator)), log_(log ? std::move(log) : std::make_shared<VirtualCaptureLog>()) {
    if (only != nullptr) {
      only_ = *only;
      restricted_ = true;
    }
  }
  ~VirtualSoundCapture() override { Close(); }

  // With a restriction only the single format given at construction passes, and it must also be a
  // valid capture format.
  bool Supports(const PcmFormat& f) override { return IsCapturePcmFormat(f) && (!restricted_ || f == only_); }

  bool Open(const PcmFormat& f, size_t blockBytes, BlockSink sink) override {
    // Rejects a second Open, an unsupported format, a zero block size and an empty sink; any
    // failure leaves the state unchanged.
    if (open_ || !Supports(f) || blockBytes == 0 || !sink) return false;
    format_ = f;
    blockBytes_ = blockBytes;
    sink_ = std::move(sink);
    open_ = true;
    Count(&VirtualCaptureLog::opens_);
    std::lock_guard<std::mutex> lk(log_->mu_);
    log_->format_ = f;
    return true;
  }

  bool Start() override {
    if (!open_ || thread_.joinable()) return false;
    {
      std::lock_guard<std::mutex> lk(mu_);
      stop_ = false;
    }
    // The start time is taken before the thread exists, so block deadlines count from Start rather
    // than from when the thread first runs.
    const uint64_t startMs = NowMs();
    thread_ = std::thread([this, startMs] { Run(startMs); });
    Count(&VirtualCaptureLog::starts_);
    return true;
  }

  void Stop() override {
    // Does nothing without a running thread, so Close and the destructor can call it after Stop.
    if (!thread_.joinable()) return;
    {
      // stop_ is set under mu_ so that the predicate check in WaitFor and its wait cannot miss the
      // notification.
      std::lock_guard<std::mutex> lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    Count(&VirtualCaptureLog::stops_);
  }

  void Close() override {
    if (!open_) return;
    Stop();
    open_ = false;
    // Releases the sink, and whatever it captured, once the thread is joined.
    sink_ = nullptr;
    Count(&VirtualCaptureLog::closes_);
  }

 private:
  // Takes a pointer to a counter member, so one function updates any of the log's tallies under
  // its lock and wakes WaitForBlocks.
  void Count(size_t VirtualCaptureLog::*field) {
    {
      std::lock_guard<std::mutex> lk(log_->mu_);
      ++(log_.get()->*field);
    }
    log_->cv_.notify_all();
  }

  // Waits on the process clock until due; false once stopped.
  bool WaitFor(uint64_t due) {
    std::unique_lock<std::mutex> lk(mu_);
    // The loop repeats until the clock reaches due or stop_ is set, so an early return from
    // WaitUntilMs only causes another wait.
    const std::function<bool()> stopped = [this] { return stop_; };
    while (!stop_ && NowMs() < due) WaitUntilMs(lk, cv_, due, stopped);
    return !stop_;
  }
  void WaitForStop() {
    // Called after the source ends so that the thread stays joinable: Start keeps refusing, and
    // Stop still joins and counts a stop.
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return stop_; });
  }

  void Run(uint64_t startMs) {
    std::vector<uint8_t> block(blockBytes_);
    const uint64_t bytesPerSecond = format_.BytesPerSecond();
    for (uint64_t n = 1;; ++n) {
      // Absolute deadlines: the blocks keep the format's rate, however late a wake-up comes.
      if (!WaitFor(startMs + n * blockBytes_ * 1000 / bytesPerSecond)) return;
      const size_t filled = generator_(block.data(), block.size(), format_);
      // An empty fill hands the sink nothing and counts no block, but still ends the capture
      // through the check below.
      if (filled > 0) {
        sink_(block.data(), filled);
        Count(&VirtualCaptureLog::blocks_);
      }
      if (filled < block.size()) break;  // the source has ended
    }
    WaitForStop();
  }

  PcmGenerator generator_;
  std::shared_ptr<VirtualCaptureLog> log_;
  PcmFormat only_;
  bool restricted_ = false;
  PcmFormat format_;
  size_t blockBytes_ = 0;
  BlockSink sink_;
  bool open_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;  // under mu_
  std::thread thread_;
};

std::unique_ptr<SoundCapture> CreateVirtualCapture(PcmGenerator generator, std::shared_ptr<VirtualCaptureLog> log,
                                                   const PcmFormat* only) {
  return std::make_unique<VirtualSoundCapture>(std::move(generator), std::move(log), only);
}

}  // namespace qel
