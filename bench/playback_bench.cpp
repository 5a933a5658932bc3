// Remote download rate.
//
//   BM_Download        QEL_DVR_DownFileByName of a 64 MiB range from the device
//                      simulator in this process, into the data callback only:
//                      open request, data connection, 128 KiB blocks, finish
//   BM_DownloadToFile  the same into a file in the temporary folder
//   BM_RawTcp          64 MiB sent over a fresh loopback TCP connection from a
//                      prefilled buffer and received into a 128 KiB buffer,
//                      nothing else
//
// Figure of merit: Download / RawTcp in bytes per second (goal: at least 0.5).
// The simulator makes the recording's bytes as it sends them, which counts
// against the download. Run with QEL_ASSIST_KEY set.
#include <QELClient.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "qel/devicesim/devicesim.h"
#include "qel/socket.h"

namespace {

constexpr uint64_t kRange = 64ull << 20;
constexpr uint32_t kKey1 = 1;
constexpr uint32_t kKey2 = 2;
constexpr size_t kRecvBlock = 0x20000;

uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

// Counts what the data callback receives and wakes the benchmark at the end of the range.
struct Sink {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t bytes = 0;

  static void QEL_CALL Callback(DVR_PLAYBACK_HANDLE, int32_t type, const void*, int32_t length, void* user) {
    auto* self = static_cast<Sink*>(user);
    if (type != DVR_DATA_PLAYBACK) return;
    std::lock_guard<std::mutex> lk(self->mu);
    self->bytes += static_cast<uint64_t>(length);
    if (self->bytes >= kRange) self->cv.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lk(mu);
    bytes = 0;
  }
  void WaitAll() {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [&] { return bytes >= kRange; });
  }
};

struct Device {
  Device() {
    QEL_DVR_InitSDK();
    qel::sim::SimRecording r;
    r.key1 = kKey1;
    r.key2 = kKey2;
    r.startTime = 1600000000;
    r.endTime = r.startTime + 3600;
    r.size = kRange;
    sim.SetRecordings({r});
    sim.Start();
    user = QEL_DVR_Login("127.0.0.1", sim.CommandPort(), "admin", "123456", nullptr);
  }
  ~Device() {
    QEL_DVR_Logout(user);
    sim.Stop();
    QEL_DVR_DeInitSDK();
  }
  qel::sim::DeviceSim sim;
  DVR_USER_HANDLE user = nullptr;
};

Device& TheDevice() {
  static Device device;
  return device;
}

// One download of the range; the data callback is set before any block can
// arrive because the simulator holds the data until it is resumed.
void DownloadOnce(benchmark::State& state, Device& d, Sink& sink, const char* file) {
  sink.Reset();
  d.sim.ScriptPlayback(qel::sim::PlaybackFault::StallAfter(0));
  DVR_PLAYBACK_HANDLE h = QEL_DVR_DownFileByName(d.user, d.sim.PlaybackPort(), kKey1, kKey2, 0, kRange, file);
  if (h == nullptr) {
    state.SkipWithError("the download did not open");
    return;
  }
  QEL_DVR_DownSetDataCallBack(h, &Sink::Callback, &sink);
  d.sim.ResumePlaybacks();
  sink.WaitAll();
  QEL_DVR_DownFileStop(h);
}

void RunDownload(benchmark::State& state, const char* file) {
  Device& d = TheDevice();
  if (d.user == nullptr) {
    state.SkipWithError("no session (is QEL_ASSIST_KEY set?)");
    return;
  }
  Sink sink;
  for (auto _ : state) DownloadOnce(state, d, sink, file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRange));
}

void BM_Download(benchmark::State& state) { RunDownload(state, nullptr); }
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_DownloadToFile(benchmark::State& state) {
  const std::string path = "/tmp/bench_playback_" + std::to_string(::getpid()) + ".qel";
  RunDownload(state, path.c_str());
  ::unlink(path.c_str());
}
BENCHMARK(BM_DownloadToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_RawTcp(benchmark::State& state) {
  qel::Socket listener = qel::TcpListen(Loopback(), 0);
  const uint16_t port = qel::LocalPort(listener);
  std::unique_ptr<uint8_t[]> out(new uint8_t[kRecvBlock * 2]);
  qel::sim::FillPlaybackBytes(kKey1, kKey2, 0, out.get(), kRecvBlock * 2);
  std::unique_ptr<uint8_t[]> in(new uint8_t[kRecvBlock]);
  for (auto _ : state) {
    std::thread sender([&] {
      qel::Socket s = qel::TcpAccept(listener, 10000);
      for (uint64_t sent = 0; sent < kRange; sent += kRecvBlock * 2) {
        if (qel::SendAll(s.fd(), out.get(), kRecvBlock * 2) != qel::IoResult::Ok) break;
      }
    });
    qel::Socket c = qel::TcpConnect(Loopback(), port, 10000);
    uint64_t got = 0;
    while (got < kRange) {
      const ssize_t n = ::recv(c.fd(), in.get(), kRecvBlock, MSG_WAITALL);
      if (n <= 0) break;
      got += static_cast<uint64_t>(n);
    }
    sender.join();
    if (got != kRange) state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRange));
}
BENCHMARK(BM_RawTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
