// Sound capture: records the PC's microphone in fixed-size blocks of PCM and
// hands each block to a sink on the capture thread. Two backends: ALSA (the
// device named by the environment variable QEL_SOUND_CAPTURE_DEVICE, ALSA
// "default" when unset) and a virtual one fed by a generator or a WAV file,
// paced by the process clock (qel/clock.h), so tests run on a ManualClock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

namespace qel {

// Interleaved PCM: 8-bit unsigned or 16-bit signed little-endian samples.
struct PcmFormat {
  uint16_t bitsPerSample = 16;
  uint16_t channels = 2;
  uint32_t samplesPerSecond = 16000;

  uint32_t BytesPerFrame() const { return static_cast<uint32_t>(bitsPerSample / 8) * channels; }
  uint64_t BytesPerSecond() const { return static_cast<uint64_t>(BytesPerFrame()) * samplesPerSecond; }
  bool operator==(const PcmFormat&) const = default;
};

// Formats a capture device may be asked for: 8 or 16 bits, 1 or 2 channels,
// 1000 to 192000 samples per second.
bool IsCapturePcmFormat(const PcmFormat& format);

class SoundCapture {
 public:
  // One block: its bytes and how many were recorded (the block size, except
  // for the last block of a source that ended).
  using BlockSink = std::function<void(const uint8_t* data, size_t bytes)>;

  virtual ~SoundCapture() = default;
  // Whether the device can record in this format (a query; nothing is opened).
  virtual bool Supports(const PcmFormat& format) = 0;
  // Opens the device in format; once started, blocks of blockBytes go to sink.
  virtual bool Open(const PcmFormat& format, size_t blockBytes, BlockSink sink) = 0;
  virtual bool Start() = 0;
  // Stops recording; when it returns the sink is not running and is not
  // called again. Not to be called from inside the sink.
  virtual void Stop() = 0;
  // Stops and releases the device; Open may follow.
  virtual void Close() = 0;
};

// A new capture device from the installed factory, else ALSA.
std::unique_ptr<SoundCapture> CreateSoundCapture();
using SoundCaptureFactory = std::function<std::unique_ptr<SoundCapture>()>;
// Replaces the backend CreateSoundCapture makes (tests); empty restores ALSA.
void SetSoundCaptureFactory(SoundCaptureFactory factory);

// ALSA capture on the named device ("default", "hw:1,0", ...); empty: the
// device of QEL_SOUND_CAPTURE_DEVICE, or "default".
std::unique_ptr<SoundCapture> CreateAlsaCapture(const std::string& device = std::string());

// ---- the virtual backend ------------------------------------------------------------

// Fills out (bytes long) with the next samples in format; returns how many
// bytes it filled. Fewer than asked: the source has ended.
using PcmGenerator = std::function<size_t(uint8_t* out, size_t bytes, const PcmFormat& format)>;

// A sine tone of the given frequency and peak (16-bit scale) on every channel,
// in any capture format.
PcmGenerator ToneGenerator(double frequencyHz, double peak = 8000.0);

// A PCM WAV file (RIFF, format tag 1, 8 or 16 bits). False and why in *error
// when it cannot be read or is of another kind.
struct WavClip {
  PcmFormat format;
  std::vector<uint8_t> data;
};
bool ReadWavFile(const std::string& path, WavClip* clip, std::string* error = nullptr);
// Plays the clip once, then ends.
PcmGenerator WavGenerator(std::shared_ptr<const WavClip> clip);

// What a virtual device did, shared with the test that made it.
class VirtualCaptureLog {
 public:
  size_t Opens() const;
  size_t Starts() const;
  size_t Stops() const;
  size_t Closes() const;
  size_t Blocks() const;  // blocks handed to the sink
  PcmFormat LastFormat() const;
  // Waits (in real time, up to timeoutMs) until at least n blocks went to the sink.
  bool WaitForBlocks(size_t n, uint32_t timeoutMs) const;

 private:
  friend class VirtualSoundCapture;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  size_t opens_ = 0, starts_ = 0, stops_ = 0, closes_ = 0, blocks_ = 0;
  PcmFormat format_;
};

// Records from a generator: block n (counted from 0 at Start) is handed out
// once the process clock has moved (n + 1) block durations past the start.
// Supports every capture format, or only `only` when one is given (a WAV clip's).
std::unique_ptr<SoundCapture> CreateVirtualCapture(PcmGenerator generator,
                                                   std::shared_ptr<VirtualCaptureLog> log = nullptr,
                                                   const PcmFormat* only = nullptr);

}  // namespace qel
