#include "pcm_wave_out.h"

namespace qel::player {

bool CPCMWaveOut::Open() {
  Close();
  open_ = false;  // no sound device yet
  return open_;
}

void CPCMWaveOut::Close() { open_ = false; }

bool CPCMWaveOut::Start() { return open_; }

bool CPCMWaveOut::Stop() { return open_; }

bool CPCMWaveOut::SetVolume(int volume) { return open_ && volume >= 0 && volume <= 100; }

int CPCMWaveOut::Encode(const uint8_t* pcm, uint8_t* frame) {
  (void)pcm;
  (void)frame;
  return 0;  // no Layer II encoder yet
}

}  // namespace qel::player
