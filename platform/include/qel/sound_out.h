// Sound output: one stream of 16-bit stereo PCM at 16 kHz (64,000 bytes per
// second) through a one-second buffer that is refilled a quarter (16,000
// bytes, 250 ms) at a time by a feeder. Each time the device has room for a
// quarter, the output asks its owner for the bytes (the owner fills what it
// has and pads the rest with silence) and queues them. A stopped output asks
// for nothing; starting it again drops whatever was queued.
//
// Volume is an attenuation in hundredths of a decibel (0 = full, -10000 =
// silent) applied to the samples before they are queued.
//
// Backends: ALSA (the device named by the environment variable
// QEL_SOUND_OUT_DEVICE, default "default"), or a virtual backend installed by
// tests, which plays on the replaceable clock and records what it played.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qel {

class DebugPrinter;

inline constexpr uint32_t kSoundRate = 16000;
inline constexpr uint32_t kSoundChannels = 2;
inline constexpr uint32_t kSoundBytesPerSecond = kSoundRate * kSoundChannels * 2;
inline constexpr uint32_t kSoundQuarterBytes = kSoundBytesPerSecond / 4;
inline constexpr uint32_t kSoundQuarterMs = 250;
inline constexpr int kSoundMinAttenuation = -10000;

// Fills `bytes` bytes of PCM; called on the output's feeder.
using SoundFeeder = std::function<void(uint8_t* pcm, uint32_t bytes)>;

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;  // stops the feeder and waits for it
  // Drops what is queued and plays from the next quarter the feeder provides.
  virtual bool Start() = 0;
  // Stops playing and drops what is queued.
  virtual bool Stop() = 0;
  virtual bool IsPlaying() const = 0;
  // Clamped to kSoundMinAttenuation..0.
  virtual bool SetAttenuation(int hundredthsDb) = 0;
  virtual int Attenuation() const = 0;
};

class SoundOutputBackend {
 public:
  virtual ~SoundOutputBackend() = default;
  // nullptr when there is no device.
  virtual std::unique_ptr<SoundOutput> Open(SoundFeeder feeder) = 0;
};

// Opens an output on the current backend (ALSA unless one was installed).
std::unique_ptr<SoundOutput> OpenSoundOutput(SoundFeeder feeder);
// Replaces the backend; nullptr restores ALSA. The caller keeps it alive
// while it is installed and closes its outputs before removing it.
void SetSoundOutputBackend(SoundOutputBackend* backend);

// alsa-lib reports its own errors (a missing device, say) as text; they go to
// this printer at level 2 (error), never straight to stderr. The default is the
// platform's printer; a library that opens sound devices sets its own so that
// its debug level and range apply. The printer must outlive the process's use
// of sound devices.
void SetSoundDebugPrinter(DebugPrinter* printer);

// Scales 16-bit samples in place by an attenuation in hundredths of a dB.
void AttenuatePcm(uint8_t* pcm, uint32_t bytes, int hundredthsDb);

// The virtual backend. Its outputs play on the platform clock: Pump() plays,
// for every open and playing output, one quarter for each 250 ms of clock
// time since it started or was last pumped, on the calling thread, and
// records the bytes as they would have reached the speaker (after
// attenuation). Nothing plays between pumps, so a test decides exactly when
// the feeder runs.
class VirtualSoundBackend : public SoundOutputBackend {
 public:
  struct Record {
    uint64_t startMs = 0;        // clock time the playing quarter began
    std::vector<uint8_t> pcm;    // one quarter, after attenuation
  };

  std::unique_ptr<SoundOutput> Open(SoundFeeder feeder) override;
  // Plays the quarters that are due; returns how many were played.
  size_t Pump();
  // Outputs opened so far (closed ones included), in order of opening.
  size_t OutputCount();
  // What output i played, quarter by quarter.
  std::vector<Record> Played(size_t output);
  bool IsPlaying(size_t output);
  bool IsOpen(size_t output);
  int Attenuation(size_t output);
  // Number of Start calls on output i.
  int Starts(size_t output);

 private:
  class Output;
  struct State;
  friend class Output;
  std::shared_ptr<State> Find(size_t output);
  std::mutex mu_;
  std::vector<std::shared_ptr<State>> outputs_;
};

}  // namespace qel
