// Layer II encoder for talk audio: one block of 1152 16-bit stereo pairs at
// 16 kHz (only the left sample of each pair is used) becomes one 288-byte
// MPEG-2 lower-sampling-frequency frame, single channel, 32 kbit/s, header
// FF F5 48 C4.
//
// There is no psychoacoustic model: bits go greedily to the subband with the
// largest remaining value, starting from a fixed per-subband table. Subbands
// whose three scale factors are all the silence index get no bits. The writer
// is bounded to the frame, and the allocation never asks for more than it.
#pragma once
#include <cstdint>

#include "layer2_tables.h"

namespace qel::player::layer2 {

class Encoder {
 public:
  Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Encodes one 4608-byte PCM block into frame (288 bytes); returns the bytes
  // written (always 288).
  int Encode(const uint8_t* pcm, uint8_t* frame);

  // Allocation value (0 = no samples) and quantiser class each subband got in
  // the last frame, for tests and diagnostics.
  const int* LastAllocation() const { return alloc_; }

 private:
  void Analyse();
  void ChooseScaleFactors();
  void Allocate();
  void Write(uint8_t* frame);

  // Input history: 480 samples of the previous frame, then the 1152 new ones.
  int16_t history_[480 + kSamplesPerFrame];
  // Subband samples in PCM units with 8 fraction bits.
  int32_t samples_[kBlocks][kSubbands];
  int scf_[kCodedSubbands][3];  // scale factor used for each part
  int scfsi_[kCodedSubbands];
  int sent_[kCodedSubbands];    // scale factors transmitted
  int alloc_[kCodedSubbands];
};

}  // namespace qel::player::layer2
