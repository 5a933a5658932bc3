// ffmpeg's own Layer II codecs (mp2, mp2fixed encoders; mp2 decoder) driven
// through libavcodec at 16 kHz, one channel, 32 kbit/s: the reference the
// kit's Layer II codec is checked and measured against. Also the test
// signals both use.
#pragma once
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::test {

// A speech-like test signal: a few harmonics of a gliding fundamental under a
// syllable-rate envelope, plus a little noise; deterministic.
inline std::vector<int16_t> SpeechLike(size_t samples, double level = 0.5, uint32_t seed = 1) {
  std::vector<int16_t> out(samples);
  double phase = 0;
  uint32_t lcg = seed;
  for (size_t i = 0; i < samples; ++i) {
    double t = static_cast<double>(i) / 16000.0;
    double f0 = 140.0 + 60.0 * std::sin(2 * M_PI * 0.7 * t);
    phase += 2 * M_PI * f0 / 16000.0;
    double v = 0;
    for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
    double env = 0.55 + 0.45 * std::sin(2 * M_PI * 3.0 * t);
    lcg = lcg * 1664525u + 1013904223u;
    double noise = (static_cast<int32_t>(lcg >> 8) - (1 << 23)) / static_cast<double>(1 << 23);
    double s = level * 32767.0 * (0.5 * env * v + 0.02 * noise);
    out[i] = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, s))));
  }
  return out;
}

// Interleaves mono samples into 16-bit stereo pairs; right gets `right` (or
// the left sample when empty).
inline std::vector<uint8_t> ToStereoBytes(const std::vector<int16_t>& left,
                                          const std::vector<int16_t>& right = {}) {
  std::vector<uint8_t> out(left.size() * 4);
  for (size_t i = 0; i < left.size(); ++i) {
    int16_t pair[2] = {left[i], right.empty() ? left[i] : right[i]};
    std::memcpy(&out[4 * i], pair, 4);
  }
  return out;
}

// Signal-to-noise ratio in dB of `test` against `ref` where ref[i] pairs with
// test[i + delay], over n samples from `from`.
inline double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, size_t delay,
                    size_t from, size_t n) {
  double sig = 0, err = 0;
  for (size_t i = from; i < from + n; ++i) {
    double r = ref[i], d = test[i + delay] - r;
    sig += r * r;
    err += d * d;
  }
  return err == 0 ? 200.0 : 10.0 * std::log10(sig / err);
}

class FfmpegCodec {
 public:
  FfmpegCodec(const char* name, bool encoder) {
    codec_ = encoder ? avcodec_find_encoder_by_name(name) : avcodec_find_decoder_by_name(name);
    if (!codec_) throw std::runtime_error(std::string("ffmpeg has no codec ") + name);
    ctx_ = avcodec_alloc_context3(codec_);
    ctx_->sample_rate = 16000;
    av_channel_layout_default(&ctx_->ch_layout, 1);
    if (encoder) {
      ctx_->bit_rate = 32000;
      ctx_->sample_fmt = AV_SAMPLE_FMT_S16;
      ctx_->flags |= AV_CODEC_FLAG_BITEXACT;
    }
    if (avcodec_open2(ctx_, codec_, nullptr) < 0) throw std::runtime_error("avcodec_open2");
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
  }
  ~FfmpegCodec() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
  }
  FfmpegCodec(const FfmpegCodec&) = delete;
  FfmpegCodec& operator=(const FfmpegCodec&) = delete;

  // Encodes 1152 mono samples; appends the packets that come out.
  void Encode(const int16_t* samples, std::vector<std::vector<uint8_t>>& packets) {
    frame_->nb_samples = 1152;
    frame_->format = AV_SAMPLE_FMT_S16;
    frame_->sample_rate = 16000;
    av_channel_layout_default(&frame_->ch_layout, 1);
    if (av_frame_get_buffer(frame_, 0) < 0) throw std::runtime_error("av_frame_get_buffer");
    std::memcpy(frame_->data[0], samples, 1152 * sizeof(int16_t));
    frame_->pts = pts_;
    pts_ += 1152;
    if (avcodec_send_frame(ctx_, frame_) < 0) throw std::runtime_error("avcodec_send_frame");
    av_frame_unref(frame_);
    while (avcodec_receive_packet(ctx_, packet_) == 0) {
      packets.emplace_back(packet_->data, packet_->data + packet_->size);
      av_packet_unref(packet_);
    }
  }

  // Decodes one frame; appends the mono samples that come out.
  void Decode(const uint8_t* data, size_t size, std::vector<int16_t>& samples) {
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = static_cast<int>(size);
    if (avcodec_send_packet(ctx_, packet_) < 0) throw std::runtime_error("avcodec_send_packet");
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
      const int16_t* p = reinterpret_cast<const int16_t*>(frame_->data[0]);
      samples.insert(samples.end(), p, p + frame_->nb_samples);
      av_frame_unref(frame_);
    }
  }

 private:
  const AVCodec* codec_ = nullptr;
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t pts_ = 0;
};

// ffmpeg-made frames of a mono signal (a whole number of 1152-sample frames).
inline std::vector<std::vector<uint8_t>> FfmpegEncode(const char* encoder,
                                                      const std::vector<int16_t>& signal) {
  FfmpegCodec enc(encoder, true);
  std::vector<std::vector<uint8_t>> packets;
  for (size_t i = 0; i + 1152 <= signal.size(); i += 1152) enc.Encode(&signal[i], packets);
  return packets;
}

}  // namespace qel::test
