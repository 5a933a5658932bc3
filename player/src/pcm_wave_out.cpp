/*
 * Wires a platform sound output to a PCM ring: WritePcm queues decoded PCM with a cap that depends
 * on whether the output is audible, the output's callback drains it through Fill, and lock_ guards
 * output_ while Open, Close, Start, Stop and the volume calls change or use it.
 */
#include "pcm_wave_out.h"

#include <algorithm>
#include <cstring>

#include "QELPlayer.h"
#include "player_core.h"

namespace qel::player {

CPCMWaveOut::CPCMWaveOut() : scratch_(std::make_unique<uint8_t[]>(kScratchBytes)) {}

CPCMWaveOut::~CPCMWaveOut() { Close(); }

bool CPCMWaveOut::Open() {
  // Close takes lock_ itself, so it has to run before the lock here is taken.
  Close();
  std::lock_guard<std::mutex> lock(lock_);
  ring_.Reset();
  qel::SetSoundDebugPrinter(&PlayerDebug());
  output_ = qel::OpenSoundOutput([this](uint8_t* pcm, uint32_t bytes) { Fill(pcm, bytes); });
  open_ = output_ != nullptr;
  return open_;
}

void CPCMWaveOut::Close() {
  std::unique_ptr<qel::SoundOutput> output;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Moving output_ out under the lock makes every other method see no output before the feeder
    // is waited for.
    output = std::move(output_);
    open_ = false;
    audible_ = false;
  }
  output.reset();  // waits for the feeder, outside the lock
  ring_.Reset();
}

void CPCMWaveOut::Fill(uint8_t* pcm, uint32_t bytes) {
  uint32_t got = ring_.Read(bytes, pcm);
  // A short read is padded with silence: bytes 4000 with 1000 queued writes 3000 zero bytes after
  // the PCM.
  std::memset(pcm + got, 0, bytes - got);
}

int CPCMWaveOut::DecodeFrame(const uint8_t* frame, uint32_t size, uint8_t* pcmOut) {
  if (frame == nullptr || pcmOut == nullptr || size < layer2::kFrameBytes) return 0;
  return Decode(frame, pcmOut);
}

bool CPCMWaveOut::WritePcm(const uint8_t* pcm, uint32_t bytes) {
  if (pcm == nullptr || !open_) return false;
  ring_.WriteNewest(pcm, bytes, audible_ ? qel::kSoundBytesPerSecond : qel::kSoundQuarterBytes);
  return true;
}

void CPCMWaveOut::OnPlayControl(int, int newMode) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!output_ || !audible_) return;
  if (newMode == PLAY_CONTROL_PAUSE)
    output_->Stop();
  else
    output_->Start();
}

bool CPCMWaveOut::Start() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!output_) return false;
  audible_ = output_->Start();
  return audible_;
}

bool CPCMWaveOut::Stop() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!output_) return false;
  output_->Stop();
  audible_ = false;
  return true;
}

bool CPCMWaveOut::SetVolume(int volume) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!output_ || volume < 0 || volume > 100) return false;
  // Volume 100 gives attenuation 0 and volume 0 gives -3000; GetVolume inverts this, clamping
  // attenuations below -3000 to 0 (-4500 gives -50, then 0).
  return output_->SetAttenuation(volume * 30 - 3000);
}

int CPCMWaveOut::GetVolume() const {
  std::lock_guard<std::mutex> lock(lock_);
  if (!output_) return -1;
  return std::max(0, output_->Attenuation() / 30 + 100);
}

int CPCMWaveOut::Encode(const uint8_t* pcm, uint8_t* frame) { return encoder_.Encode(pcm, frame); }

int CPCMWaveOut::Decode(const uint8_t* frame, uint8_t* pcm) {
  return decoder_.Decode(frame, layer2::kFrameBytes, pcm);
}

}  // namespace qel::player
