#include "pcm_wave_out.h"

namespace qel::player {

namespace {
constexpr uint32_t kScratchBytes = 64 * 1024;
}

CPCMWaveOut::CPCMWaveOut() : scratch_(std::make_unique<uint8_t[]>(kScratchBytes)) {}

CPCMWaveOut::~CPCMWaveOut() { Close(); }

bool CPCMWaveOut::Open() {
  Close();
  open_ = false;  // no sound device yet
  return open_;
}

void CPCMWaveOut::Close() { open_ = false; }

uint8_t* CPCMWaveOut::Scratch() { return scratch_.get(); }

int CPCMWaveOut::DecodeFrame(const uint8_t* frame, uint32_t size, uint8_t* pcmOut) {
  if (frame == nullptr || pcmOut == nullptr || size < layer2::kFrameBytes) return 0;
  return Decode(frame, pcmOut);
}

bool CPCMWaveOut::WritePcm(const uint8_t*, uint32_t) { return false; }

void CPCMWaveOut::OnPlayControl(int, int) {}

void CPCMWaveOut::ResetPcm() {}

bool CPCMWaveOut::Start() { return open_; }

bool CPCMWaveOut::Stop() { return open_; }

bool CPCMWaveOut::SetVolume(int volume) { return open_ && volume >= 0 && volume <= 100; }

int CPCMWaveOut::Encode(const uint8_t* pcm, uint8_t* frame) { return encoder_.Encode(pcm, frame); }

int CPCMWaveOut::Decode(const uint8_t* frame, uint8_t* pcm) {
  return decoder_.Decode(frame, layer2::kFrameBytes, pcm);
}

}  // namespace qel::player
