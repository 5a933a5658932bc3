// PC audio capture: the capture object and its exports.
#include "audio_capture.h"

#include <cstring>

#include "handles.h"
#include "sdk_state.h"
#include "session.h"

namespace qel::client {
namespace {

constexpr size_t kEncodedBufferSize = 20480;
const qel::PcmFormat kEncoderFormat{16, 2, 16000};

}  // namespace

// ---- the capture object ---------------------------------------------------------------

CAudioCapture& CAudioCapture::Instance() {
  // Never destroyed: a process may end while the capture thread runs (or from
  // inside one of its callbacks), and that thread uses the object to the end.
  static CAudioCapture* const capture = new CAudioCapture;
  return *capture;
}

CAudioCapture::CAudioCapture() : encodedFrame_(new uint8_t[kEncodedBufferSize]()) {
  audio_ = QEL_PLAYER_InitAudioHandle();
}

BOOL CAudioCapture::SetCallback(DVR_AUDIO_CALLBACK callback, void* user, int32_t which) {
  if (which < 0 || which > 2) return FALSE;
  if (which == 0 || which == 2) {
    std::lock_guard<std::recursive_mutex> lk(rawMu_);
    rawCallback_ = callback;
    rawUser_ = user;
  }
  if (which == 1 || which == 2) {
    std::lock_guard<std::recursive_mutex> lk(encodedMu_);
    encodedCallback_ = callback;
    encodedUser_ = user;
  }
  return TRUE;
}

BOOL CAudioCapture::Start(const DVR_AUDIO_CAPTURE& capture) {
  SetCallback(capture.rawCallback, capture.rawUser, 0);
  SetCallback(capture.encodedCallback, capture.encodedUser, 1);
  std::lock_guard<std::mutex> lk(controlMu_);
  if (device_) return FALSE;  // runs on with the callbacks just set

  qel::PcmFormat format = kEncoderFormat;
  if (capture.format != nullptr) {
    format.bitsPerSample = capture.format->bitsPerSample;
    format.channels = capture.format->channels;
    format.samplesPerSecond = capture.format->samplesPerSecond;
  }
  std::unique_ptr<qel::SoundCapture> device = qel::CreateSoundCapture();
  if (!device || !device->Supports(format)) return FALSE;
  format_ = format;
  {
    std::lock_guard<std::recursive_mutex> ek(encodedMu_);
    converter_.Reset(format);
  }
  if (!device->Open(format, kCaptureBlockSize, [this](const uint8_t* data, size_t bytes) { OnBlock(data, bytes); })) {
    return FALSE;
  }
  if (!device->Start()) {
    device->Close();
    return FALSE;
  }
  device_ = std::move(device);
  started_ = true;
  return TRUE;
}

void CAudioCapture::Stop() {
  SetCallback(nullptr, nullptr, 1);
  SetCallback(nullptr, nullptr, 0);
  std::lock_guard<std::mutex> lk(controlMu_);
  if (!device_) return;
  // The device's thread has handed out its last block when Stop returns; the
  // callbacks are already cleared, so nothing recorded after this reaches them.
  if (started_) device_->Stop();
  started_ = false;
  device_->Close();
  device_.reset();
}

void CAudioCapture::OnBlock(const uint8_t* data, size_t bytes) {
  {
    std::lock_guard<std::recursive_mutex> lk(rawMu_);
    if (rawCallback_ != nullptr) {
      rawCallback_(reinterpret_cast<const char*>(data), static_cast<int32_t>(bytes), DVR_AUDIO_RAW, rawUser_);
    }
  }
  std::lock_guard<std::recursive_mutex> lk(encodedMu_);
  if (encodedCallback_ == nullptr) return;
  if (format_ == kEncoderFormat) {
    // A block that is not full (the end of a recording) is not encoded.
    if (bytes == kCaptureBlockSize) EncodeBlock(data);
    return;
  }
  // Another format is converted first: the encoder would take its bytes for
  // 16-bit stereo 16 kHz sound and make noise of them.
  converter_.Feed(data, bytes, [this](const uint8_t* block) { EncodeBlock(block); });
}

void CAudioCapture::EncodeBlock(const uint8_t* block) {
  if (encodedCallback_ == nullptr || audio_ == nullptr) return;
  if (!QEL_PLAYER_EncodeAudioFrame(audio_, block, encodedFrame_.get())) return;
  encodedCallback_(reinterpret_cast<const char*>(encodedFrame_.get()), DVR_AUDIO_FRAME_SIZE, DVR_AUDIO_ENCODED,
                   encodedUser_);
}

}  // namespace qel::client

using namespace qel::client;

extern "C" {

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ClientAudioStart(const DVR_AUDIO_CAPTURE* capture) {
  if (capture == nullptr) return FALSE;
  return CAudioCapture::Instance().Start(*capture);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ClientAudioStop(void) {
  CAudioCapture::Instance().Stop();
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ClientSetVoiceCallBack(DVR_AUDIO_CALLBACK callback, void* user, int32_t which) {
  return CAudioCapture::Instance().SetCallback(callback, user, which);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ClientAddDVR(DVR_USER_HANDLE user) { return CheckUserHandle(user) ? TRUE : FALSE; }

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ClientDelDVR(LONG value) {
  if (value != 0) return TRUE;
  SetLastErr(DVR_ERR_PARAM);
  return FALSE;
}

}  // extern "C"
