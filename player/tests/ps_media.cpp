/*
 * Builds the test media by running ffmpeg and ffprobe through the shell in a temporary folder.
 * MakeDeviceProgramStream encodes video and audio, parses both into frames, rewrites the video as
 * device units with an information block after each I-frame, muxes both with stream copy and reads
 * the result back. The parsed frames are what the test expects the demultiplexer to return.
 * ProbeCounts lets the test check the muxed file's packet counts, and TempDir deletes the folder
 * and everything in it when destroyed.
 */
#include "ps_media.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace qel::pstest {

TempDir::TempDir() {
  char tmpl[] = "/tmp/qel_ps_XXXXXX";
  // mkdtemp fills in the Xs in place; on failure path_ stays empty and Ok() reports false.
  if (mkdtemp(tmpl)) path_ = tmpl;
}

TempDir::~TempDir() {
  // Removes only a folder that mkdtemp created, together with all files written into it.
  if (!path_.empty()) Shell("rm -rf '" + path_ + "'");
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty buffer.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool HaveFfmpeg() {
  // Both tools must run; their output is discarded.
  return Shell("ffmpeg -version > /dev/null 2>&1 && ffprobe -version > /dev/null 2>&1");
}

std::vector<std::string> ProbeCounts(const std::string& path) {
  std::string cmd =
      "ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of csv=p=0 '" +
      path + "'";
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  // An empty list here makes the test's two-line check fail.
  if (!p) return lines;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  pclose(p);
  return lines;
}

bool MakeDeviceProgramStream(const TempDir& dir, const std::string& size, const std::string& format,
                             DeviceProgramStream* out, std::string* error) {
  const std::string ff = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
  // -bf 0 keeps B-frames out so the order in the file is the order of the frames, and -f m4v
  // writes a raw elementary stream for ParseVideoClip.
  if (!Shell(ff + "-f lavfi -i testsrc2=size=" + size + ":rate=25 -t 3 -c:v mpeg4 -g 25 -bf 0 -f m4v '" +
             dir.File("v.m4v") + "'") ||
      !Shell(ff + "-f lavfi -i sine=frequency=660:beep_factor=3:sample_rate=16000 -t 3 -ac 1 -ar 16000 "
                  "-c:a mp2 -b:a 32k -f mp2 '" + dir.File("a.mp2") + "'")) {
    *error = "ffmpeg could not encode";
    return false;
  }
  if (!sim::ParseVideoClip(ReadFile(dir.File("v.m4v")), 25, &out->video, error) ||
      !sim::ParseAudioClip(ReadFile(dir.File("a.mp2")), &out->audio, error)) {
    return false;
  }
  Bytes es;
  for (size_t k = 0; k < out->video.frames.size(); ++k) {
    Info info;
    // One second per 25 frames: frame 50 gets kFirstTimestamp + 2.
    info.timestamp = kFirstTimestamp + static_cast<uint32_t>(k / 25);
    info.channel = kChannel;
    info.name = kChannelName;
    info.extra = kExtra;
    bool key = out->video.frames[k].type == sim::VopType::I;
    // Only I-frames carry an information block; other frames get the bare unit.
    Append(&es, DeviceUnit(out->video.frames[k].data, key ? &info : nullptr));
  }
  WriteFile(dir.File("dev.m4v"), es);
  const std::string muxed = dir.File("out." + format);
  // -c copy keeps the device units and audio frames byte for byte, so what the demultiplexer
  // returns can be compared with the parsed frames.
  if (!Shell(ff + "-f m4v -framerate 25 -i '" + dir.File("dev.m4v") + "' -f mp3 -i '" + dir.File("a.mp2") +
             "' -map 0 -map 1 -c copy -f " + format + " '" + muxed + "'")) {
    *error = "ffmpeg could not mux";
    return false;
  }
  out->stream = ReadFile(muxed);
  return true;
}

}  // namespace qel::pstest
