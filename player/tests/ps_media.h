// Test media for program streams and record files: MPEG-4 video and Layer II
// audio made with ffmpeg's own encoders, the video framed the device's way and
// muxed into a program stream by ffmpeg; temporary folders and files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media.h"
#include "ps_writer.h"

namespace qel::pstest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  bool Ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& data);
// Runs a shell command; true when it exits with 0.
bool Shell(const std::string& command);
bool HaveFfmpeg();
// "codec,packets" per stream, as counted by ffprobe.
std::vector<std::string> ProbeCounts(const std::string& path);

// The information blocks of MakeDeviceProgramStream: a second per 25 frames.
inline constexpr uint32_t kFirstTimestamp = 1700000000u;
inline constexpr uint8_t kChannel = 2;
inline constexpr const char* kChannelName = "CAM-1";
inline constexpr uint16_t kExtra = 0x0102;

struct DeviceProgramStream {
  sim::VideoClip video;  // the frames that went in
  sim::AudioClip audio;
  Bytes stream;          // the muxed program stream
};

// 3 s of testsrc2 video at size ("352x288") made by the mpeg4 encoder with its
// default threads, 3 s of 16 kHz mono 32 kbit/s Layer II, the video framed in
// device units with an information block after each I-frame, muxed with
// ffmpeg -f format ("vob" or "mpeg") in dir.
bool MakeDeviceProgramStream(const TempDir& dir, const std::string& size, const std::string& format,
                             DeviceProgramStream* out, std::string* error);

}  // namespace qel::pstest
