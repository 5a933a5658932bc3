// Live-view receive rate and cost.
//
//   BM_LiveTcp/sim  one live view fetching an unpaced stream over TCP from the
//                   device simulator: frame records per second and bytes per
//                   second into the data callback
//   BM_LiveTcp/lean the same bytes sent on the view's data connection by a
//                   minimal sender (the one of BM_RawTcp), so that only the
//                   receiving side is measured
//   BM_LiveRtp/sim  the same stream pushed by the simulator over RTP (unicast)
//   BM_LiveRtp/lean the RTP packets of BM_RawUdp sent to the view's port by
//                   the minimal sender of BM_RawUdp
//   BM_RawTcp/0     the same frame-record bytes sent over a loopback TCP
//                   connection and received into a buffer, nothing else
//                   (default socket buffers, which the system grows itself)
//   BM_RawTcp/1     the same with the socket options of the client's data
//                   connection (fixed 512 KiB buffers, no delay)
//   BM_RawUdp       the same records cut into the same RTP packets, sent over
//                   loopback UDP and received, nothing else
//   BM_Live64       64 views of 2 Mbit/s streams paced at 25 frames per second,
//                   TCP or RTP: the processor time of this process (getrusage,
//                   user + system) per second of wall time, in cores. The
//                   devices run in a child process, so only the receiving side
//                   is counted.
//
// Figures of merit: LiveTcp / RawTcp and LiveRtp / RawUdp (goal: at least 0.5;
// the lean forms compare like with like, the sim forms include the simulator's
// own cost of making the stream);
// Live64 "cores" (goal: below 0.25). Run with QEL_ASSIST_KEY set.
#include <QELClient.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qel/devicesim/devicesim.h"
#include "qel/socket.h"
#include "rtp_packetiser.h"
#include "sim_child.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRecords = 2000;  // video frame records of the D1 main stream per run
constexpr int kViews = 64;
constexpr int kStreamsPerDevice = 16;
constexpr int kDevices = kViews / kStreamsPerDevice;
constexpr double kWindowSeconds = 4.0;
constexpr const char* kSenderEnv = "QEL_LIVE_BENCH_SENDER";

uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Counts what a view's data callback receives; keeps the records when asked.
struct Sink {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t records = 0;
  uint64_t bytes = 0;
  uint32_t lastSequence = 0;
  Clock::time_point first{};
  Clock::time_point last{};
  bool keep = false;
  std::vector<Bytes> kept;
  uint32_t endSequence = 0xFFFFFFFF;  // the record that ends a run: the waiter is woken for it only

  static void QEL_CALL Callback(DVR_REAL_HANDLE, int32_t type, const void* data, int32_t length, void* user) {
    if (type != DVR_DATA_LIVE_FRAME) return;
    auto* s = static_cast<Sink*>(user);
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lk(s->mu);
    if (s->records == 0) s->first = now;
    s->last = now;
    ++s->records;
    s->bytes += static_cast<uint64_t>(length);
    std::memcpy(&s->lastSequence, static_cast<const uint8_t*>(data) + 12, 4);
    if (s->keep) {
      const auto* p = static_cast<const uint8_t*>(data);
      s->kept.emplace_back(p, p + length);
    }
    if (s->lastSequence == s->endSequence) s->cv.notify_all();
  }
  // Waits for the last record of the run, or until nothing has come for idleMs.
  void WaitForEnd(uint32_t lastSeq, uint32_t idleMs) {
    std::unique_lock<std::mutex> lk(mu);
    endSequence = lastSeq;
    auto done = [&] { return records > 0 && lastSequence == lastSeq; };
    for (uint64_t seen = ~0ull; !done() && seen != records;) {
      seen = records;
      cv.wait_for(lk, std::chrono::milliseconds(idleMs), done);
    }
  }
};

qel::sim::StreamOptions Unpaced(uint32_t limit) {
  qel::sim::StreamOptions o;
  o.paced = false;
  o.audio = false;
  o.recordLimit = limit;
  o.firstTimeStamp = 1700000000;
  return o;
}

uint16_t FreeUdpPort() {
  qel::Socket s = qel::UdpBind(Loopback(), 0);
  return qel::LocalPort(s);
}

// A view of `channel` fetched over TCP from dataPort, or pushed over RTP to a free local port.
DVR_CLIENT_INFO Request(uint16_t dataPort, int32_t channel, bool rtp, Sink* sink) {
  DVR_CLIENT_INFO info{};
  info.channel = channel;
  info.recvMode = rtp ? 0 : 1;
  info.transport = rtp ? DVR_TRANSPORT_RTP : DVR_TRANSPORT_TCP;
  info.dataPort = dataPort;
  info.localPort = rtp ? FreeUdpPort() : 0;
  info.localIp = "127.0.0.1";
  info.dataCallback = &Sink::Callback;
  info.user = sink;
  return info;
}

// The minimal senders, shared by the raw transfers and the lean live views.
void SendStreamOnce(const qel::Socket& listener, const Bytes& stream, bool readOpening) {
  qel::Socket s = qel::TcpAccept(listener, 5000);
  uint8_t opening[12];
  if (s.valid() && (!readOpening || qel::RecvExact(s.fd(), opening, sizeof opening, 5000) == qel::IoResult::Ok)) {
    qel::SendAll(s.fd(), stream.data(), stream.size());
  }
}

void SendPackets(const std::vector<Bytes>& packets, uint16_t port) {
  qel::Socket tx = qel::UdpBind(Loopback(), 0);
  for (const Bytes& p : packets) qel::UdpSendTo(tx, p.data(), p.size(), Loopback(), port);
}

struct Environment {
  Environment() {
    QEL_DVR_InitSDK();
    // A device without media: its streams open and send nothing, the lean
    // senders send instead.
    if (quiet.Start()) quietUser = QEL_DVR_Login("127.0.0.1", quiet.CommandPort(), "admin", "123456", nullptr);
    ok = sim.LoadMedia(qel::sim::SampleMedia(qel::sim::SampleMediaDir())) && sim.Start();
    user = ok ? QEL_DVR_Login("127.0.0.1", sim.CommandPort(), "admin", "123456", nullptr) : nullptr;
    if (user == nullptr) return;
    // The stream's records once, fetched over TCP: the bytes of the raw transfers.
    sim.SetStreamOptions(Unpaced(kRecords));
    Sink sink;
    sink.keep = true;
    const DVR_CLIENT_INFO info = Request(sim.DataPort(), 1, false, &sink);
    DVR_REAL_HANDLE h = QEL_DVR_StartRealPlay(user, &info);
    if (h == nullptr) return;
    sink.WaitForEnd(kRecords - 1, 5000);
    QEL_DVR_StopRealPlay(h);
    records = std::move(sink.kept);
    for (const Bytes& r : records) {
      stream.insert(stream.end(), r.begin(), r.end());
      maxRecord = std::max(maxRecord, r.size());
    }
    // The same cut as the simulator's: mode A, 1400 frame bytes per packet, a 90 kHz clock.
    qel::rtptest::RtpPacketiser packetiser(0x51E10000, 0);
    qel::rtptest::FragmentPlan plan;
    for (size_t i = 0; i < records.size(); ++i) {
      for (Bytes& p : packetiser.PacketiseFrame(records[i], static_cast<uint32_t>(i * 3600), plan)) {
        packets.push_back(std::move(p));
      }
    }
  }
  bool ok = false;
  qel::sim::DeviceSim sim;
  DVR_USER_HANDLE user = nullptr;
  qel::sim::DeviceSim quiet;
  DVR_USER_HANDLE quietUser = nullptr;
  std::vector<Bytes> records;
  Bytes stream;
  size_t maxRecord = 0;
  std::vector<Bytes> packets;
};

Environment& Env() {
  static Environment* env = new Environment();  // kept to the end of the process
  return *env;
}

bool Ready(benchmark::State& state) {
  if (Env().records.size() != kRecords) {
    state.SkipWithError("no stream from the simulator (is QEL_ASSIST_KEY set? sample media built?)");
    return false;
  }
  return true;
}

void Report(benchmark::State& state, uint64_t records, uint64_t bytes, double seconds) {
  state.SetIterationTime(seconds);
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records) / seconds);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / seconds / 1e6);
  state.counters["received"] = benchmark::Counter(static_cast<double>(records) / kRecords);
}

void RunLive(benchmark::State& state, bool rtp) {
  if (!Ready(state)) return;
  const bool lean = state.range(0) != 0;
  state.SetLabel(lean ? "lean" : "sim");
  Environment& env = Env();
  env.sim.SetStreamOptions(Unpaced(kRecords));
  qel::Socket listener = qel::TcpListen(Loopback(), 0);
  for (auto _ : state) {
    Sink sink;
    DVR_CLIENT_INFO info = Request((lean ? env.quiet : env.sim).DataPort(), 1, rtp, &sink);
    std::thread sender;
    if (lean && !rtp) {
      info.dataPort = qel::LocalPort(listener);  // the view fetches from the minimal sender
      sender = std::thread([&] { SendStreamOnce(listener, env.stream, true); });
    }
    DVR_REAL_HANDLE h = QEL_DVR_StartRealPlay(lean ? env.quietUser : env.user, &info);
    if (h == nullptr) {
      if (sender.joinable()) sender.join();
      state.SkipWithError("the view did not start");
      return;
    }
    if (lean && rtp) sender = std::thread([&] { SendPackets(env.packets, static_cast<uint16_t>(info.localPort)); });
    sink.WaitForEnd(kRecords - 1, 1000);
    if (sender.joinable()) sender.join();
    QEL_DVR_StopRealPlay(h);
    env.sim.ClearRequests();
    env.quiet.ClearRequests();
    std::lock_guard<std::mutex> lk(sink.mu);
    if (sink.records < 2) {
      state.SkipWithError("no records arrived");
      return;
    }
    Report(state, sink.records, sink.bytes, Seconds(sink.last - sink.first));
  }
}

void BM_LiveTcp(benchmark::State& state) { RunLive(state, false); }
BENCHMARK(BM_LiveTcp)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LiveRtp(benchmark::State& state) { RunLive(state, true); }
BENCHMARK(BM_LiveRtp)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawTcp(benchmark::State& state) {
  if (!Ready(state)) return;
  const Bytes& stream = Env().stream;
  const bool clientOptions = state.range(0) != 0;
  state.SetLabel(clientOptions ? "client socket options" : "default socket options");
  qel::Socket listener = qel::TcpListen(Loopback(), 0);
  for (auto _ : state) {
    std::thread sender([&] { SendStreamOnce(listener, stream, false); });
    qel::Socket rx = qel::TcpConnect(Loopback(), qel::LocalPort(listener), 5000);
    if (clientOptions) {
      const int one = 1;
      const int bytes = 524288;
      ::setsockopt(rx.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::setsockopt(rx.fd(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
      ::setsockopt(rx.fd(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    std::vector<uint8_t> buffer(262144);
    size_t got = 0;
    Clock::time_point first{};
    while (got < stream.size()) {
      const ssize_t n = ::recv(rx.fd(), buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      if (got == 0) first = Clock::now();
      got += static_cast<size_t>(n);
    }
    const auto last = Clock::now();
    sender.join();
    Report(state, got == stream.size() ? kRecords : 0, got, Seconds(last - first));
  }
}
BENCHMARK(BM_RawTcp)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawUdp(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::vector<Bytes>& packets = Env().packets;
  size_t total = 0;
  for (const Bytes& p : packets) total += p.size();
  for (auto _ : state) {
    qel::Socket rx = qel::UdpBind(Loopback(), 0);
    const int size = 4 << 20;
    ::setsockopt(rx.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);  // as the RTP receiver does
    const uint16_t port = qel::LocalPort(rx);
    std::thread sender([&] { SendPackets(packets, port); });
    uint8_t buffer[2048];
    size_t got = 0;
    size_t count = 0;
    Clock::time_point first{};
    Clock::time_point last{};
    while (count < packets.size()) {
      size_t n = 0;
      if (qel::UdpRecvFrom(rx, buffer, sizeof buffer, 200, &n) != qel::IoResult::Ok) break;  // the rest was lost
      last = Clock::now();
      if (count == 0) first = last;
      ++count;
      got += n;
    }
    sender.join();
    // Records counted in proportion to the packets that arrived.
    Report(state, kRecords * count / packets.size(), got, Seconds(last - first));
    state.counters["packets lost"] = benchmark::Counter(static_cast<double>(packets.size() - count));
  }
}
BENCHMARK(BM_RawUdp)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- 64 paced views ---------------------------------------------------------------------

// Processor seconds (user + system) and voluntary context switches of this process.
void Usage(double* cpuSeconds, double* switches) {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  *cpuSeconds = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  *switches = static_cast<double>(u.ru_nvcsw);
}

void BM_Live64(benchmark::State& state) {
  const bool rtp = state.range(0) != 0;
  state.SetLabel(rtp ? "RTP" : "TCP");
  qel::bench::SimulatorChild senders;
  if (!senders.Start(kSenderEnv, "1", kDevices)) {
    state.SkipWithError("the sender process did not start");
    return;
  }
  QEL_DVR_InitSDK();
  std::vector<DVR_USER_HANDLE> users;
  for (auto& [command, data] : senders.ports) {
    users.push_back(QEL_DVR_Login("127.0.0.1", command, "admin", "123456", nullptr));
    if (users.back() == nullptr) {
      state.SkipWithError("login failed (is QEL_ASSIST_KEY set?)");
      return;
    }
  }
  std::vector<Sink> sinks(kViews);
  std::vector<DVR_REAL_HANDLE> views;
  for (int i = 0; i < kViews; ++i) {
    const uint16_t dataPort = senders.ports[static_cast<size_t>(i / kStreamsPerDevice)].second;
    const DVR_CLIENT_INFO info = Request(dataPort, 1 + i % 4, rtp, &sinks[static_cast<size_t>(i)]);
    DVR_REAL_HANDLE h = QEL_DVR_StartRealPlay(users[static_cast<size_t>(i / kStreamsPerDevice)], &info);
    if (h == nullptr) {
      state.SkipWithError("a view did not start");
      break;
    }
    views.push_back(h);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // every stream under way, buffers touched
  for (auto _ : state) {
    uint64_t records0 = 0, bytes0 = 0;
    for (Sink& s : sinks) {
      std::lock_guard<std::mutex> lk(s.mu);
      records0 += s.records;
      bytes0 += s.bytes;
    }
    double cpu0 = 0, switches0 = 0, cpu1 = 0, switches1 = 0;
    Usage(&cpu0, &switches0);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kWindowSeconds));
    Usage(&cpu1, &switches1);
    const double cpu = cpu1 - cpu0;
    const double wall = Seconds(Clock::now() - t0);
    uint64_t records = 0, bytes = 0;
    for (Sink& s : sinks) {
      std::lock_guard<std::mutex> lk(s.mu);
      records += s.records;
      bytes += s.bytes;
    }
    state.SetIterationTime(wall);
    state.counters["cores"] = benchmark::Counter(cpu / wall);
    state.counters["sleeps/record"] =
        benchmark::Counter((switches1 - switches0) / static_cast<double>(std::max<uint64_t>(records - records0, 1)));
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records - records0) / wall);
    state.counters["Mbit/s per view"] =
        benchmark::Counter(static_cast<double>(bytes - bytes0) * 8 / wall / 1e6 / kViews);
  }
  for (DVR_REAL_HANDLE h : views) QEL_DVR_StopRealPlay(h);
  for (DVR_USER_HANDLE u : users) QEL_DVR_Logout(u);
}
BENCHMARK(BM_Live64)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // The sending side of BM_Live64: kDevices simulators, streams paced at the frame rate.
  if (std::getenv(kSenderEnv) != nullptr) return qel::bench::ServeSimulators(kDevices);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
