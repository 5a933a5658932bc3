// Recorder-disk read and download rate.
//
//   BM_DiskFileRead     QEL_PLAYER_DiskFileRead of a 64 MiB recording (512
//                       blocks of 128 KiB) in 2 MiB calls
//   BM_DiskFileDown     QEL_PLAYER_DiskFileDown of the same recording into a
//                       record file in the temporary folder, until done (the
//                       progress is polled every millisecond)
//   BM_PlainPread       pread of the same 512 blocks at the same offsets
//   BM_PlainCopy        pread of the same blocks and write into a file
//   BM_DdRead           dd bs=128K of the same bytes to /dev/null
//   BM_DdCopy           dd bs=128K of the same bytes into a file
//
// Figures of merit: DiskFileRead / PlainPread (goal: at least 0.8) and
// DiskFileDown / PlainPread (goal: at least 0.7); as a download also writes,
// DiskFileDown / PlainCopy is the like-for-like figure. The image sits in the page
// cache after the first pass (it and the copies are kept in /dev/shm when
// there is one), so the figures compare the code paths, not the disk. The dd
// figures include starting the process.
#include <QELPlayer.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qel/fd_io.h"

namespace {

constexpr int kBlocks = 512;
constexpr int64_t kBlock = QEL_PLAYER_DISK_BLOCK_SIZE;
constexpr int64_t kBytes = kBlocks * kBlock;
constexpr unsigned kFile = 1000001;
// The generator's default first data sector; the recording starts at block 1.
constexpr int64_t kFirstDataSector = 20480;

struct Image {
  std::string dir, path, out;
  QEL_DISK_HANDLE disk = nullptr;

  Image() {
    // In memory where there is a tmpfs, so that writeback of the downloaded
    // copies does not blur the figures.
    char shm[] = "/dev/shm/qel_diskbench_XXXXXX";
    char tmp[] = "/tmp/qel_diskbench_XXXXXX";
    char* tmpl = mkdtemp(shm) != nullptr ? shm : mkdtemp(tmp);
    if (tmpl == nullptr) std::abort();
    dir = tmpl;
    path = dir + "/disk.img";
    out = dir + "/down.zmp";
    std::ofstream(dir + "/spec.json")
        << "{\"path\": \"" << path << "\", \"recordings\": [{\"partition\": 1, \"seconds\": "
        << kBlocks << "}]}";
    const std::string cmd = std::string(QEL_PYTHON3) + " " + QEL_DISK_IMAGE_TOOL + " " + dir +
                            "/spec.json > /dev/null";
    if (std::system(cmd.c_str()) != 0) std::abort();
    setenv("QEL_RAW_DRIVES", ("0=" + path).c_str(), 1);
    disk = QEL_PLAYER_DiskInit(0);
    if (disk == nullptr) std::abort();
  }
  ~Image() {
    QEL_PLAYER_DiskDeinit(disk);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
};

Image& TheImage() {
  static Image image;
  return image;
}

void BM_DiskFileRead(benchmark::State& state) {
  Image& img = TheImage();
  std::vector<uint8_t> buf(16 * kBlock);
  for (auto _ : state) {
    QEL_DISK_FILE_HANDLE f = QEL_PLAYER_DiskFileOpen(img.disk, kFile);
    int64_t total = 0, n;
    while ((n = QEL_PLAYER_DiskFileRead(f, buf.data(), static_cast<int64_t>(buf.size()))) > 0)
      total += n;
    QEL_PLAYER_DiskFileClose(f);
    if (total != kBytes) state.SkipWithError("short read");
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_DiskFileDown(benchmark::State& state) {
  Image& img = TheImage();
  for (auto _ : state) {
    QEL_DISK_FILE_HANDLE f = QEL_PLAYER_DiskFileDown(img.disk, kFile, img.out.c_str());
    int pos;
    while ((pos = QEL_PLAYER_DiskFileGetDownPos(f)) >= 0 && pos < 1000)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QEL_PLAYER_DiskFileClose(f);
    if (pos != 1000) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

// The same blocks read with pread, optionally written to a file as well.
void PlainLoop(benchmark::State& state, bool copy) {
  Image& img = TheImage();
  std::vector<uint8_t> buf(kBlock);
  const int in = ::open(img.path.c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    const int out =
        copy ? ::open(img.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    for (int b = 0; b < kBlocks; ++b) {
      const off_t at = (kFirstDataSector + 256 * b) * 512;
      if (::pread(in, buf.data(), kBlock, at) != kBlock) state.SkipWithError("pread");
      if (copy && !qel::WriteAll(out, buf.data(), kBlock)) state.SkipWithError("write");
    }
    if (out >= 0) ::close(out);
  }
  ::close(in);
  state.SetBytesProcessed(state.iterations() * kBytes);
}
void BM_PlainPread(benchmark::State& state) { PlainLoop(state, false); }
void BM_PlainCopy(benchmark::State& state) { PlainLoop(state, true); }

void Dd(benchmark::State& state, bool copy) {
  Image& img = TheImage();
  const std::string cmd = "dd if='" + img.path + "' of='" + (copy ? img.out : "/dev/null") +
                          "' bs=128K skip=" + std::to_string(kFirstDataSector / 256) +
                          " count=" + std::to_string(kBlocks) + " status=none";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("dd");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
void BM_DdRead(benchmark::State& state) { Dd(state, false); }
void BM_DdCopy(benchmark::State& state) { Dd(state, true); }

BENCHMARK(BM_DiskFileRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdRead)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DiskFileDown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdCopy)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
