// The sound output of a player and, created alone, the audio handle of the
// Layer II codec exports.
//
// Each object holds one Layer II decoder and one encoder state. A player's
// object also plays: Open starts the sound output (its failure leaves the
// player playing without sound), the decode thread writes decoded PCM into the
// object's ring, and the output drains it a quarter at a time.
#pragma once
#include <cstdint>
#include <memory>

#include "layer2_decoder.h"
#include "layer2_encoder.h"

namespace qel::player {

class CPCMWaveOut {
 public:
  CPCMWaveOut();
  virtual ~CPCMWaveOut();
  CPCMWaveOut(const CPCMWaveOut&) = delete;
  CPCMWaveOut& operator=(const CPCMWaveOut&) = delete;

  // Opens the sound device for a playing player. False when there is none.
  bool Open();
  void Close();
  bool IsOpen() const { return open_; }
  // A 64 KB PCM buffer owned by the object, usable without a sound device.
  uint8_t* Scratch();
  // Decodes one 288-byte Layer II frame record payload into pcmOut; returns
  // the PCM bytes (4608) or 0. Shorter payloads are not decoded.
  int DecodeFrame(const uint8_t* frame, uint32_t size, uint8_t* pcmOut);
  // Queues PCM for the output; false when the ring has no room and it is dropped.
  bool WritePcm(const uint8_t* pcm, uint32_t bytes);
  // Restarts or stops the sound as a change of play-control mode requires.
  void OnPlayControl(int oldMode, int newMode);
  // Drops queued PCM (a seek).
  void ResetPcm();
  // Makes the output audible / silent. False without an open output.
  bool Start();
  bool Stop();
  // Volume 0..100. False without an open output or for a volume above 100.
  bool SetVolume(int volume);

  // The codec of the audio-handle exports. Encode: one 4608-byte block of
  // 16-bit stereo pairs (left samples only) into one 288-byte frame; returns
  // the bytes written. Decode: 288 input bytes of a Layer II stream; returns
  // the PCM bytes of a frame completed by them (4608) or 0.
  int Encode(const uint8_t* pcm, uint8_t* frame);
  int Decode(const uint8_t* frame, uint8_t* pcm);

 private:
  layer2::Decoder decoder_;
  layer2::Encoder encoder_;
  std::unique_ptr<uint8_t[]> scratch_;
  bool open_ = false;
};

}  // namespace qel::player
