// PC audio capture: the process's one capture object. It records the PC's
// microphone in 4608-byte blocks, hands each block to the application's raw
// callback, and encodes the sound into 288-byte Layer II frames for the encoded
// callback. The encoder takes 16-bit stereo 16 kHz blocks (it uses the first
// sample of each pair); a capture in another format is converted to that
// before it is encoded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "QELClient.h"
#include "QELPlayer.h"
#include "qel/sound_capture.h"

namespace qel::client {

inline constexpr size_t kCaptureBlockSize = DVR_AUDIO_BLOCK_SIZE;
inline constexpr size_t kCaptureBlocks = 5;

// Header-only, so that tests drive it directly.
// Turns PCM of any capture format into 16-bit stereo 16 kHz blocks of
// kCaptureBlockSize bytes: the first channel of each sample, resampled by
// linear interpolation, on both channels of the output.
class CPcmToEncoderBlocks {
 public:
  void Reset(const qel::PcmFormat& from) {
    from_ = from;
    history_.clear();
    base_ = 0;
    next_ = 0;
    filled_ = 0;
  }
  // Takes bytes of the input format (whole sample frames) and calls
  // onBlock(const uint8_t* block) for every output block they complete.
  template <class OnBlock>
  void Feed(const uint8_t* data, size_t bytes, OnBlock&& onBlock) {
    const size_t frameBytes = from_.BytesPerFrame();
    for (size_t at = 0; at + frameBytes <= bytes; at += frameBytes) {
      history_.push_back(FirstSample(data + at));
      Produce(onBlock);
    }
  }

 private:
  int16_t FirstSample(const uint8_t* frame) const {
    if (from_.bitsPerSample == 8) return static_cast<int16_t>((frame[0] - 128) * 256);
    return static_cast<int16_t>(frame[0] | frame[1] << 8);
  }
  template <class OnBlock>
  void Produce(OnBlock& onBlock) {
    constexpr uint64_t kOutRate = 16000;
    for (;;) {
      const uint64_t pos = next_ * from_.samplesPerSecond;  // next output's position, in 1/16000 input samples
      const uint64_t k = pos / kOutRate;
      const uint64_t frac = pos % kOutRate;
      if (k + 1 >= base_ + history_.size()) break;  // needs input k + 1
      const int32_t a = history_[k - base_];
      const int32_t b = history_[k + 1 - base_];
      const auto y = static_cast<int16_t>(a + (b - a) * static_cast<int64_t>(frac) / static_cast<int64_t>(kOutRate));
      out_[filled_++] = y;
      out_[filled_++] = y;
      ++next_;
      if (filled_ == out_.size()) {
        onBlock(reinterpret_cast<const uint8_t*>(out_.data()));
        filled_ = 0;
      }
      // Drop the inputs no later output needs.
      const uint64_t keep = next_ * from_.samplesPerSecond / kOutRate;
      while (base_ < keep && !history_.empty()) {
        history_.erase(history_.begin());
        ++base_;
      }
    }
  }

  qel::PcmFormat from_;
  std::vector<int16_t> history_;  // input samples from index base_ on
  uint64_t base_ = 0;
  uint64_t next_ = 0;  // index of the next output sample
  std::vector<int16_t> out_ = std::vector<int16_t>(kCaptureBlockSize / 2);
  size_t filled_ = 0;  // samples of out_ filled
};

class CAudioCapture {
 public:
  // Created on first use (its encoder handle from the player library) and
  // never destroyed, so that no exit stops or joins the capture thread.
  static CAudioCapture& Instance();
  ~CAudioCapture() = delete;

  BOOL Start(const DVR_AUDIO_CAPTURE& capture);
  void Stop();
  BOOL SetCallback(DVR_AUDIO_CALLBACK callback, void* user, int32_t which);

 private:
  CAudioCapture();
  void OnBlock(const uint8_t* data, size_t bytes);
  // Under the encoded lock: encodes one 4608-byte 16-bit stereo 16 kHz block
  // and hands the frame to the encoded callback.
  void EncodeBlock(const uint8_t* block);

  // Locks stand for critical sections: recursive, so that a callback may
  // replace its own pair.
  std::recursive_mutex encodedMu_;  // the encoded pair, the encoder, the frame buffer and the converter
  DVR_AUDIO_CALLBACK rawCallback_ = nullptr;
  void* rawUser_ = nullptr;
  std::recursive_mutex rawMu_;  // the raw pair
  DVR_AUDIO_CALLBACK encodedCallback_ = nullptr;
  void* encodedUser_ = nullptr;
  std::unique_ptr<uint8_t[]> encodedFrame_;
  QEL_AUDIO_HANDLE audio_ = nullptr;

  std::mutex controlMu_;  // start and stop
  std::unique_ptr<qel::SoundCapture> device_;
  qel::PcmFormat format_;
  bool started_ = false;
  CPcmToEncoderBlocks converter_;
};

}  // namespace qel::client
