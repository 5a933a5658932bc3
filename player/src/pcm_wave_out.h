// The sound output of a player and, created alone, the audio handle of the
// Layer II codec exports.
//
// Each object holds one Layer II decoder and one encoder state, and a PCM
// ring. A player's object also plays: Open starts a sound output on the
// platform (its failure leaves the player playing without sound), the decode
// thread writes decoded PCM into the ring, and the output's feeder takes a
// quarter second at a time from it, padding what the ring cannot give with
// silence. Only a started (audible) output is heard; Start and Stop come from
// the one-audible-port rule of the exports.
//
// The ring keeps the newest sound and drops the oldest: a silent output keeps
// one quarter, so the sound heard when it becomes audible is the newest, and
// an audible one keeps at most one second, so what is heard never lags the
// newest frame by more than the output's one-second buffer.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "layer2_decoder.h"
#include "layer2_encoder.h"
#include "pcm_ring.h"
#include "qel/sound_out.h"

namespace qel::player {

class CPCMWaveOut {
 public:
  static constexpr uint32_t kScratchBytes = 64 * 1024;

  CPCMWaveOut();
  virtual ~CPCMWaveOut();
  CPCMWaveOut(const CPCMWaveOut&) = delete;
  CPCMWaveOut& operator=(const CPCMWaveOut&) = delete;

  // Opens the sound output for a playing player (silent until Start). False
  // when there is no sound device.
  bool Open();
  // Stops the output, waits for its feeder and drops the queued PCM.
  void Close();
  bool IsOpen() const { return open_.load(); }
  // A 64 KB PCM buffer owned by the object, usable without a sound device.
  uint8_t* Scratch() { return scratch_.get(); }
  // Decodes one 288-byte Layer II frame record payload into pcmOut; returns
  // the PCM bytes (4608) or 0. Payloads shorter than a frame are not decoded.
  int DecodeFrame(const uint8_t* frame, uint32_t size, uint8_t* pcmOut);
  // Queues PCM for the output, dropping the oldest queued PCM beyond what the
  // output keeps (above); false when there is no open output.
  bool WritePcm(const uint8_t* pcm, uint32_t bytes);
  // After a change of play-control mode: an audible output stops in pause and
  // restarts in every other mode; a silent one stays silent.
  void OnPlayControl(int oldMode, int newMode);
  // Drops queued PCM (a seek).
  void ResetPcm() { ring_.Reset(); }
  // Makes the output audible / silent. False without an open output.
  bool Start();
  bool Stop();
  // Volume 0..100 as an attenuation of volume x 30 - 3000 hundredths of a dB.
  // False without an open output or for a volume outside 0..100.
  bool SetVolume(int volume);
  // The volume back from the attenuation (0..100); -1 without an open output.
  int GetVolume() const;

  // The codec of the audio-handle exports. Encode: one 4608-byte block of
  // 16-bit stereo pairs (left samples only) into one 288-byte frame; returns
  // the bytes written. Decode: 288 input bytes of a Layer II stream; returns
  // the PCM bytes of a frame completed by them (4608) or 0.
  int Encode(const uint8_t* pcm, uint8_t* frame);
  int Decode(const uint8_t* frame, uint8_t* pcm);

  // Bytes of PCM queued for the output.
  uint32_t QueuedPcm() const { return ring_.Queued(); }

 private:
  // The output's feeder: one quarter from the ring, the rest silence.
  void Fill(uint8_t* pcm, uint32_t bytes);

  layer2::Decoder decoder_;
  layer2::Encoder encoder_;
  CPcmRing ring_;
  std::unique_ptr<uint8_t[]> scratch_;
  mutable std::mutex lock_;  // guards output_ against the callers' threads
  std::unique_ptr<qel::SoundOutput> output_;
  std::atomic<bool> audible_{false};  // written under lock_, read by the decode thread
  std::atomic<bool> open_{false};
};

}  // namespace qel::player
