#include "pcm_wave_out.h"

namespace qel::player {

CPCMWaveOut::CPCMWaveOut() : scratch_(new uint8_t[kScratchSize]()) {}

bool CPCMWaveOut::Open() {
  Close();
  open_ = false;  // no sound device yet
  return open_;
}

void CPCMWaveOut::Close() { open_ = false; }

bool CPCMWaveOut::Start() { return open_; }

bool CPCMWaveOut::Stop() { return open_; }

bool CPCMWaveOut::SetVolume(int volume) { return open_ && volume >= 0 && volume <= 100; }

int CPCMWaveOut::DecodeFrame(const uint8_t* frame, uint32_t size, uint8_t* pcmOut) {
  (void)frame;
  (void)size;
  (void)pcmOut;
  return 0;  // no Layer II decoder yet
}

bool CPCMWaveOut::WritePcm(const uint8_t* pcm, uint32_t bytes) {
  (void)pcm;
  (void)bytes;
  return false;
}

void CPCMWaveOut::OnPlayControl(int oldMode, int newMode) {
  (void)oldMode;
  (void)newMode;
}

void CPCMWaveOut::ResetPcm() {}

int CPCMWaveOut::Encode(const uint8_t* pcm, uint8_t* frame) {
  (void)pcm;
  (void)frame;
  return 0;  // no Layer II encoder yet
}

}  // namespace qel::player
