// The sound output of a player and, created alone, the audio handle of the
// Layer II codec exports.
//
// The ALSA output and the Layer II codec come with their own work; until then
// Open finds no sound device (so the player plays without sound, as it does on
// a PC without one), DecodeFrame and Encode produce nothing, and the PCM
// scratch buffer already belongs to the player so that decode callbacks work
// without a sound device.
#pragma once
#include <cstdint>
#include <memory>

namespace qel::player {

class CPCMWaveOut {
 public:
  static constexpr uint32_t kScratchSize = 64 * 1024;

  CPCMWaveOut();
  virtual ~CPCMWaveOut() = default;
  CPCMWaveOut(const CPCMWaveOut&) = delete;
  CPCMWaveOut& operator=(const CPCMWaveOut&) = delete;

  // Opens the sound device for a playing player. False when there is none
  // (the player plays on without sound).
  bool Open();
  void Close();
  bool IsOpen() const { return open_; }
  // Makes the output audible / silent. False without an open output.
  bool Start();
  bool Stop();
  // Volume 0..100. False without an open output or for a volume above 100.
  bool SetVolume(int volume);

  // A 64 KB PCM buffer owned by the player, usable without a sound device.
  uint8_t* Scratch() { return scratch_.get(); }
  // Decodes one 288-byte Layer II frame record payload into pcmOut; returns
  // the PCM bytes written (4608) or 0.
  int DecodeFrame(const uint8_t* frame, uint32_t size, uint8_t* pcmOut);
  // Queues PCM for the device; false when the block was dropped.
  bool WritePcm(const uint8_t* pcm, uint32_t bytes);
  // Restarts or stops the sound as a change of play control requires.
  void OnPlayControl(int oldMode, int newMode);
  // Drops queued PCM (after a seek).
  void ResetPcm();

  // Encodes one 4608-byte block of 16-bit stereo pairs (left samples only) into
  // one 288-byte Layer II frame; returns the bytes written.
  int Encode(const uint8_t* pcm, uint8_t* frame);

 private:
  bool open_ = false;
  std::unique_ptr<uint8_t[]> scratch_;
};

}  // namespace qel::player
