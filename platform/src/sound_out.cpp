// Sound output: backend selection, the attenuation of samples, and the
// virtual backend that tests install (the ALSA backend is sound_out_alsa.cpp).
#include "qel/sound_out.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "qel/clock.h"
#include "sound_out_alsa.h"

namespace qel {

namespace {

// Holds a pointer it does not own; release on store and acquire on load make a backend set up
// before SetSoundOutputBackend fully visible to OpenSoundOutput.
std::atomic<SoundOutputBackend*> g_backend{nullptr};

}  // namespace

std::unique_ptr<SoundOutput> OpenSoundOutput(SoundFeeder feeder) {
  SoundOutputBackend* backend = g_backend.load(std::memory_order_acquire);
  return backend ? backend->Open(std::move(feeder)) : OpenAlsaSoundOutput(std::move(feeder));
}

void SetSoundOutputBackend(SoundOutputBackend* backend) {
  g_backend.store(backend, std::memory_order_release);
}

void AttenuatePcm(uint8_t* pcm, uint32_t bytes, int hundredthsDb) {
  if (hundredthsDb >= 0) return;
  // At or below the minimum attenuation the buffer is silenced outright.
  if (hundredthsDb <= kSoundMinAttenuation) {
    std::memset(pcm, 0, bytes);
    return;
  }
  // Gain 10^(dB / 20) in Q15.
  const int32_t gain = static_cast<int32_t>(std::lround(32768.0 * std::pow(10.0, hundredthsDb / 2000.0)));
  // Works on 16-bit samples in host byte order; an odd trailing byte is left alone.
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    int16_t s;
    std::memcpy(&s, pcm + i, 2);
    s = static_cast<int16_t>((int32_t{s} * gain) >> 15);
    std::memcpy(pcm + i, &s, 2);
  }
}

// --- virtual backend ---------------------------------------------------------

struct VirtualSoundBackend::State {
  std::mutex mu;  // held while the feeder runs, so closing waits for it
  SoundFeeder feeder;
  bool open = true;
  bool playing = false;
  int attenuation = 0;
  int starts = 0;
  uint64_t nextQuarterMs = 0;
  std::vector<Record> played;
};

class VirtualSoundBackend::Output : public SoundOutput {
 public:
  explicit Output(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~Output() override {
    // Closing under the state's lock waits for a Pump that is running the feeder; the state stays
    // listed, so output indexes keep their meaning and Played still works afterwards.
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->open = false;
    state_->playing = false;
    state_->feeder = nullptr;
  }
  bool Start() override {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->playing = true;
    ++state_->starts;
    // Each Start restarts the schedule at the current time, so no quarters are owed for the time
    // spent stopped.
    state_->nextQuarterMs = NowMs();
    return true;
  }
  bool Stop() override {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->playing = false;
    return true;
  }
  bool IsPlaying() const override {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->playing;
  }
  bool SetAttenuation(int hundredthsDb) override {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->attenuation = std::clamp(hundredthsDb, kSoundMinAttenuation, 0);
    return true;
  }
  int Attenuation() const override {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->attenuation;
  }

 private:
  std::shared_ptr<State> state_;
};

std::unique_ptr<SoundOutput> VirtualSoundBackend::Open(SoundFeeder feeder) {
  auto state = std::make_shared<State>();
  state->feeder = std::move(feeder);
  std::lock_guard<std::mutex> lock(mu_);
  outputs_.push_back(state);
  return std::make_unique<Output>(std::move(state));
}

size_t VirtualSoundBackend::Pump() {
  std::vector<std::shared_ptr<State>> outputs;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The list is copied so that mu_ is not held while feeders run under each state's own lock.
    outputs = outputs_;
  }
  size_t played = 0;
  const uint64_t now = NowMs();
  for (const auto& s : outputs) {
    std::lock_guard<std::mutex> lock(s->mu);
    // Catches up: a late Pump records every quarter that fell due, each with its scheduled start
    // time instead of the time of the call.
    while (s->open && s->playing && s->nextQuarterMs <= now) {
      Record r;
      r.startMs = s->nextQuarterMs;
      // The quarter starts zeroed, so a feeder that writes less leaves silence.
      r.pcm.assign(kSoundQuarterBytes, 0);
      s->feeder(r.pcm.data(), kSoundQuarterBytes);
      AttenuatePcm(r.pcm.data(), kSoundQuarterBytes, s->attenuation);
      s->played.push_back(std::move(r));
      s->nextQuarterMs += kSoundQuarterMs;
      ++played;
    }
  }
  return played;
}

size_t VirtualSoundBackend::OutputCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return outputs_.size();
}

std::shared_ptr<VirtualSoundBackend::State> VirtualSoundBackend::Find(size_t output) {
  std::lock_guard<std::mutex> lock(mu_);
  // An index past the end gives null, which ReadState turns into its fallback.
  return output < outputs_.size() ? outputs_[output] : nullptr;
}

namespace {
// Reads one field of an output's state under its lock; fallback without one.
template <typename S, typename T, typename F>
T ReadState(const std::shared_ptr<S>& s, T fallback, F field) {
  if (!s) return fallback;
  std::lock_guard<std::mutex> lock(s->mu);
  return field(*s);
}
}  // namespace

std::vector<VirtualSoundBackend::Record> VirtualSoundBackend::Played(size_t output) {
  return ReadState(Find(output), std::vector<Record>{}, [](State& s) { return s.played; });
}

bool VirtualSoundBackend::IsPlaying(size_t output) {
  return ReadState(Find(output), false, [](State& s) { return s.playing; });
}

bool VirtualSoundBackend::IsOpen(size_t output) {
  return ReadState(Find(output), false, [](State& s) { return s.open; });
}

int VirtualSoundBackend::Attenuation(size_t output) {
  return ReadState(Find(output), 0, [](State& s) { return s.attenuation; });
}

int VirtualSoundBackend::Starts(size_t output) {
  return ReadState(Find(output), 0, [](State& s) { return s.starts; });
}

}  // namespace qel
