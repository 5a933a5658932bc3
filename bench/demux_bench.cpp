// bench_demux: the program-stream demultiplexer's speed on a file.
//
//   bench_demux make-es IN.m4v OUT.m4v MEGABYTES
//       frames the MPEG-4 elementary stream IN (as ffmpeg's mpeg4 encoder
//       writes it) the way a recorder does, a unit per frame and an
//       information block after each I-frame, repeating it until OUT holds
//       MEGABYTES of video; bench/demux_compare.sh muxes it with ffmpeg.
//   bench_demux run FILE [RUNS]
//       demultiplexes FILE in 128 KB pieces, as the file reader hands them
//       over, RUNS times (best run counts), and prints the frames found and the
//       megabytes per second of processor time.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "file_reader.h"
#include "media.h"
#include "ps_demux.h"

namespace {

using qel::player::CMPEG4Stream;
using qel::player::FRAME_HEADER;

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void PutLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<uint8_t>(v >> (8 * k)));
}

int MakeEs(const char* in, const char* out, long megabytes) {
  std::ifstream f(in, std::ios::binary);
  std::vector<uint8_t> stream{std::istreambuf_iterator<char>(f), {}};
  qel::sim::VideoClip clip;
  std::string error;
  if (!qel::sim::ParseVideoClip(stream, 25, &clip, &error)) {
    std::fprintf(stderr, "bench_demux: %s: %s\n", in, error.c_str());
    return 1;
  }
  std::ofstream o(out, std::ios::binary);
  const uint64_t target = static_cast<uint64_t>(megabytes) << 20;
  uint64_t written = 0;
  uint32_t frame = 0;
  std::vector<uint8_t> unit;
  while (written < target) {
    for (const qel::sim::VideoFrame& vf : clip.frames) {
      unit.clear();
      unit.insert(unit.end(), {0x00, 0x00, 0x01, 0xBF});
      PutLe32(&unit, static_cast<uint32_t>(vf.data.size()));
      PutLe32(&unit, 0);
      unit.insert(unit.end(), vf.data.begin(), vf.data.end());
      if (vf.type == qel::sim::VopType::I) {
        std::vector<uint8_t> info(64, 0);
        uint32_t ts = 1700000000u + frame / 25;
        std::memcpy(info.data() + 4, &ts, 4);
        info[10] = 25 << 3;
        info[11] = 1;
        std::memcpy(info.data() + 12, "BENCH", 5);
        unit.insert(unit.end(), info.begin(), info.end());
      }
      o.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
      written += unit.size();
      ++frame;
    }
  }
  std::printf("%u frames, %llu bytes\n", frame, static_cast<unsigned long long>(written));
  return 0;
}

int Run(const char* path, int runs) {
  std::unique_ptr<uint8_t[]> piece(new uint8_t[qel::player::kFilePieceSize]);
  double best = 0;
  uint64_t bytes = 0, video = 0, audio = 0, videoBytes = 0;
  for (int r = 0; r < runs; ++r) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(path);
      return 1;
    }
    bytes = video = audio = videoBytes = 0;
    CMPEG4Stream demux([&](const FRAME_HEADER& h, const uint8_t*, uint32_t n) {
      if (h.type == 2) {
        ++video;
        videoBytes += n;
      } else {
        ++audio;
      }
      return 1;
    });
    double start = CpuSeconds();
    ssize_t n;
    while ((n = read(fd, piece.get(), qel::player::kFilePieceSize)) > 0) {
      demux.PutPiece(piece.get(), n);
      bytes += static_cast<uint64_t>(n);
    }
    demux.Flush();
    double seconds = CpuSeconds() - start;
    close(fd);
    if (r == 0 || seconds < best) best = seconds;
  }
  double mb = static_cast<double>(bytes) / (1 << 20);
  std::printf("bytes=%llu video=%llu audio=%llu video_bytes=%llu cpu_s=%.3f mb_per_s=%.1f\n",
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(video),
              static_cast<unsigned long long>(audio), static_cast<unsigned long long>(videoBytes), best,
              best > 0 ? mb / best : 0.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "make-es") == 0) return MakeEs(argv[2], argv[3], std::atol(argv[4]));
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "run") == 0) {
    return Run(argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 3);
  }
  std::fprintf(stderr, "usage: bench_demux make-es IN.m4v OUT.m4v MEGABYTES | run FILE [RUNS]\n");
  return 2;
}
