// QELClient transaction rate: QEL_DVR_GetDeviceStatus (a 24-byte request and a
// 64-byte reply on the wire) on one session and on 16 sessions at once, beside a
// raw loopback TCP ping-pong of the same sizes measured in the same run.
//
//   BM_ClientSim   against the device simulator in this process
//   BM_ClientLean  against a minimal device in this process (decipher, answer,
//                  encipher; no bookkeeping), which isolates the client's own cost
//   BM_RawPingPong 24 bytes out, 64 bytes back, nothing else
//
// The figure of merit is client / raw. Run with QEL_ASSIST_KEY set.
#include <QELAssist.h>
#include <QELClient.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "commands.h"
#include "packet.h"
#include "qel/devicesim/devicesim.h"
#include "qel/socket.h"

namespace {

using namespace qel::proto;

constexpr int kMaxThreads = 16;
constexpr uint32_t kStatusRecordSize = 40;
constexpr size_t kRequestBytes = kPacketHeaderSize + kCommandHeaderSize;
constexpr size_t kReplyBytes = kPacketHeaderSize + PaddedBodyLength(kCommandHeaderSize + kStatusRecordSize);

bool SendAllBlocking(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool RecvAllBlocking(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

uint32_t Loopback() {
  uint32_t lo = 0;
  qel::ParseIPv4("127.0.0.1", &lo);
  return lo;
}

// One exchange of the minimal device: reads a request packet (in one receive
// when it has arrived whole), answers it with status 0 and a zeroed record (the
// login gets session id 1).
bool ServeOneRequest(int fd) {
  uint8_t packet[kMaxPacketLength];
  size_t have = 0;
  size_t total = kPacketHeaderSize;
  while (have < total) {
    const ssize_t r = ::recv(fd, packet + have, sizeof packet - have, 0);
    if (r <= 0) return false;
    have += static_cast<size_t>(r);
    if (total == kPacketHeaderSize && have >= kPacketHeaderSize) {
      PACKET_HEADER ph;
      std::memcpy(&ph, packet, sizeof ph);
      if (ph.length > kMaxBodyLength) return false;
      total += ph.length;
    }
  }
  const int bodyLength = static_cast<int>(total - kPacketHeaderSize);
  if (QEL_ASSIST_Decrypt(1, packet + kPacketHeaderSize, bodyLength) < 0) return false;
  COMMAND_HEADER request;
  std::memcpy(&request, packet + kPacketHeaderSize, sizeof request);
  uint8_t reply[kMaxPacketLength] = {};
  uint8_t* body = reply + kPacketHeaderSize;
  const COMMAND_HEADER ch{kCommandKindReply, 0, kCommandHeaderSize + kStatusRecordSize, request.sequence,
                          request.command};
  std::memcpy(body, &ch, sizeof ch);
  if (request.command == CMD_LOGIN) body[kCommandHeaderSize + 4] = 1;
  const int n = QEL_ASSIST_Encrypt(1, body, static_cast<int>(ch.length));
  if (n <= 0) return false;
  const PACKET_HEADER out{{kPacketMagic0, kPacketMagic1}, kPacketVersion, 1, static_cast<uint32_t>(n)};
  std::memcpy(reply, &out, sizeof out);
  return SendAllBlocking(fd, reply, kPacketHeaderSize + static_cast<size_t>(n));
}

// A loopback server with one thread per connection: either the minimal device
// or, raw, an answer of kReplyBytes to every kRequestBytes.
class LoopbackServer {
 public:
  explicit LoopbackServer(bool raw) : raw_(raw) {
    listener_ = qel::TcpListen(Loopback(), 0);
    port_ = qel::LocalPort(listener_);
    acceptor_ = std::thread([this] {
      while (!stop_) {
        qel::Socket s = qel::TcpAccept(listener_, 100);
        if (!s.valid()) continue;
        const int fd = s.Release();
        fds_.push_back(fd);
        workers_.emplace_back([fd, raw = raw_] {
          uint8_t req[kRequestBytes];
          const uint8_t rep[kReplyBytes] = {};
          if (raw) {
            while (RecvAllBlocking(fd, req, sizeof req) && SendAllBlocking(fd, rep, sizeof rep)) {
            }
          } else {
            while (ServeOneRequest(fd)) {
            }
          }
        });
      }
    });
  }
  uint16_t port() const { return port_; }

 private:
  bool raw_;
  qel::Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<int> fds_;
  std::vector<std::thread> workers_;
};

struct Environment {
  Environment() : lean(false), raw(true) {
    QEL_DVR_InitSDK();
    sim.Start();
    for (int i = 0; i < kMaxThreads; ++i) {
      simUsers.push_back(QEL_DVR_Login("127.0.0.1", sim.CommandPort(), "admin", "123456", nullptr));
      leanUsers.push_back(QEL_DVR_Login("127.0.0.1", lean.port(), "admin", "123456", nullptr));
      rawSockets.push_back(qel::TcpConnect(Loopback(), raw.port(), 5000));
    }
  }
  qel::sim::DeviceSim sim;
  LoopbackServer lean;
  LoopbackServer raw;
  std::vector<DVR_USER_HANDLE> simUsers;
  std::vector<DVR_USER_HANDLE> leanUsers;
  std::vector<qel::Socket> rawSockets;
};

Environment& Env() {
  // Kept to the end of the process: the servers' threads serve until it exits.
  static Environment* env = new Environment();
  return *env;
}

void RunClient(benchmark::State& state, DVR_USER_HANDLE user) {
  if (user == nullptr) {
    state.SkipWithError("login failed (is QEL_ASSIST_KEY set?)");
    return;
  }
  DVR_DEVICE_STATUS status;
  for (auto _ : state) {
    if (!QEL_DVR_GetDeviceStatus(user, &status)) {
      state.SkipWithError("transaction failed");
      break;
    }
    benchmark::DoNotOptimize(status);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ClientSim(benchmark::State& state) {
  Environment& env = Env();
  if (state.thread_index() == 0) env.sim.ClearRequests();  // keeps its request log small
  RunClient(state, env.simUsers[static_cast<size_t>(state.thread_index())]);
}
BENCHMARK(BM_ClientSim)->Threads(1)->Threads(kMaxThreads)->UseRealTime();

void BM_ClientLean(benchmark::State& state) {
  RunClient(state, Env().leanUsers[static_cast<size_t>(state.thread_index())]);
}
BENCHMARK(BM_ClientLean)->Threads(1)->Threads(kMaxThreads)->UseRealTime();

void BM_RawPingPong(benchmark::State& state) {
  const int fd = Env().rawSockets[static_cast<size_t>(state.thread_index())].fd();
  uint8_t req[kRequestBytes] = {};
  uint8_t rep[kReplyBytes];
  for (auto _ : state) {
    if (!SendAllBlocking(fd, req, sizeof req) || !RecvAllBlocking(fd, rep, sizeof rep)) {
      state.SkipWithError("raw exchange failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawPingPong)->Threads(1)->Threads(kMaxThreads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
