// The sound output of a player and, created alone, the audio handle of the
// Layer II codec exports.
//
// The ALSA output and the Layer II encoder come with the engine; until then
// Open finds no sound device (so the player plays without sound, as it does on
// a PC without one) and Encode produces nothing.
#pragma once
#include <cstdint>

namespace qel::player {

class CPCMWaveOut {
 public:
  CPCMWaveOut() = default;
  virtual ~CPCMWaveOut() = default;
  CPCMWaveOut(const CPCMWaveOut&) = delete;
  CPCMWaveOut& operator=(const CPCMWaveOut&) = delete;

  // Opens the sound device for a playing player. False when there is none.
  bool Open();
  void Close();
  bool IsOpen() const { return open_; }
  // Makes the output audible / silent. False without an open output.
  bool Start();
  bool Stop();
  // Volume 0..100. False without an open output or for a volume above 100.
  bool SetVolume(int volume);

  // Encodes one 4608-byte block of 16-bit stereo pairs (left samples only) into
  // one 288-byte Layer II frame; returns the bytes written.
  int Encode(const uint8_t* pcm, uint8_t* frame);

 private:
  bool open_ = false;
};

}  // namespace qel::player
