// Remote firmware upgrade throughput: one 32 MiB image sent with
// QEL_DVR_RemoteUpgrade to the device simulator (token, size, 512-byte blocks,
// MD5 digest; the device digests what it receives and checks the digest), timed
// until the device has checked it, beside a raw loopback TCP transfer of the
// same number of bytes measured in the same run.
//
//   BM_Upgrade       the client's upgrade to the simulator, end to end
//   BM_RawTcp/512    the bytes sent in 512-byte sends, read in 64 KiB receives
//   BM_RawTcp/65536  the bytes sent in 64 KiB sends
//   BM_Md5           QELAssist's MD5 over the image in memory (the digest's share)
//
// bytes_per_second is the figure of merit; upgrade / raw is the ratio to watch.
// Run with QEL_ASSIST_KEY set.
#include <QELAssist.h>
#include <QELClient.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qel/devicesim/devicesim.h"
#include "qel/socket.h"
#include "qel/window.h"

namespace {

constexpr size_t kImageBytes = 32u << 20;
constexpr UINT kNotifyMessage = 2024;
constexpr uint32_t kWaitMs = 60000;

uint32_t Loopback() {
  uint32_t lo = 0;
  qel::ParseIPv4("127.0.0.1", &lo);
  return lo;
}

std::vector<uint8_t> ImageBytes() {
  std::vector<uint8_t> bytes(kImageBytes);
  uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

struct Environment {
  Environment() : window(64, 64) {
    QEL_DVR_InitSDK();
    QEL_DVR_RegistMessage(window.hwnd(), kNotifyMessage);
    sim.Start();
    user = QEL_DVR_Login("127.0.0.1", sim.CommandPort(), "admin", "123456", nullptr);
    char pattern[] = "/tmp/qel_upgrade_bench_XXXXXX";
    const int fd = ::mkstemp(pattern);
    image = pattern;
    const std::vector<uint8_t> bytes = ImageBytes();
    if (fd >= 0) {
      if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) image.clear();
      ::close(fd);
    }
  }
  ~Environment() {
    if (!image.empty()) ::unlink(image.c_str());
  }
  qel::HeadlessWindow window;
  qel::sim::DeviceSim sim;
  DVR_USER_HANDLE user = nullptr;
  std::string image;
};

Environment& Env() {
  static Environment env;
  return env;
}

void BM_Upgrade(benchmark::State& state) {
  Environment& env = Env();
  if (env.user == nullptr || env.image.empty()) {
    state.SkipWithError("no session or no image (is QEL_ASSIST_KEY set?)");
    return;
  }
  for (auto _ : state) {
    const size_t done = env.sim.Upgrades().size();
    DVR_UPGRADE_HANDLE h = QEL_DVR_RemoteUpgrade(env.user, env.sim.UpgradePort(), env.image.c_str());
    if (h == nullptr) {
      state.SkipWithError("upgrade refused");
      break;
    }
    const bool checked = env.sim.WaitForUpgrades(
        [&](const auto& u) { return u.size() > done && u[done].ended && u[done].digestOk; }, kWaitMs);
    qel::PostedMessage msg{};
    env.window.WaitMessage(&msg, kWaitMs);
    QEL_DVR_CloseUpgradeHandle(h);
    if (!checked || msg.wParam != DVR_NOTIFY_UPGRADE_SENT) {
      state.SkipWithError("the device did not get the image whole");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kImageBytes));
}
BENCHMARK(BM_Upgrade)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawTcp(benchmark::State& state) {
  const size_t sendSize = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> bytes = ImageBytes();
  qel::Socket listener = qel::TcpListen(Loopback(), 0);
  const uint16_t port = qel::LocalPort(listener);
  for (auto _ : state) {
    std::thread receiver([&] {
      qel::Socket s = qel::TcpAccept(listener, kWaitMs);
      std::vector<uint8_t> buffer(65536);
      while (::recv(s.fd(), buffer.data(), buffer.size(), 0) > 0) {
      }
    });
    qel::Socket s = qel::TcpConnect(Loopback(), port, kWaitMs);
    for (size_t off = 0; off < bytes.size(); off += sendSize) {
      const size_t n = std::min(sendSize, bytes.size() - off);
      if (qel::SendAll(s.fd(), bytes.data() + off, n) != qel::IoResult::Ok) {
        state.SkipWithError("raw send failed");
        break;
      }
    }
    s.Close();
    receiver.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kImageBytes));
}
BENCHMARK(BM_RawTcp)->Arg(512)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Md5(benchmark::State& state) {
  const std::vector<uint8_t> bytes = ImageBytes();
  for (auto _ : state) {
    MD5_CTX ctx;
    QEL_ASSIST_MD5Init(&ctx);
    QEL_ASSIST_MD5Update(&ctx, bytes.data(), static_cast<unsigned int>(bytes.size()));
    QEL_ASSIST_MD5Final(&ctx);
    benchmark::DoNotOptimize(ctx.digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kImageBytes));
}
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
