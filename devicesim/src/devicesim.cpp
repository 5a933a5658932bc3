// DeviceSim: the listener, one thread per connection, the scripted faults and
// the request log around the device model.
#include "qel/devicesim/devicesim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "commands.h"
#include "device_model.h"
#include "qel/socket.h"
#include "sim_wire.h"

namespace qel::sim {

// ---- faults ----------------------------------------------------------------------

namespace {
Fault Make(FaultKind kind) {
  Fault f;
  f.kind = kind;
  return f;
}

// Pause between the pieces of a split reply, long enough for each piece to
// leave as a segment of its own.
constexpr uint32_t kSplitPauseMs = 20;

std::string Hex(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

std::string CommandName(uint32_t code) {
  const proto::CommandInfo* info = proto::FindCommand(code);
  return Hex(code) + " " + (info ? info->name : "(unknown)");
}
}  // namespace

Fault Fault::Reply(std::vector<uint8_t> payload, uint16_t status) {
  Fault f;
  f.payload = std::move(payload);
  f.status = status;
  return f;
}
Fault Fault::Status(uint16_t status) { return Reply({}, status); }
Fault Fault::Silent() { return Make(FaultKind::Silent); }
Fault Fault::Delay(uint32_t ms) {
  Fault f;
  f.delayMs = ms;
  return f;
}
Fault Fault::Close() { return Make(FaultKind::Close); }
Fault Fault::CloseMidReply() { return Make(FaultKind::CloseMidReply); }
Fault Fault::WrongMagic() { return Make(FaultKind::WrongMagic); }
Fault Fault::OverlongBody() { return Make(FaultKind::OverlongBody); }
Fault Fault::WrongSequence() { return Make(FaultKind::WrongSequence); }
Fault Fault::WrongKind() { return Make(FaultKind::WrongKind); }
Fault Fault::CipherMode(uint8_t mode) {
  Fault f;
  f.cipherMode = mode;
  return f;
}
Fault Fault::Split() { return Make(FaultKind::Split); }
Fault Fault::Always() const {
  Fault f = *this;
  f.always = true;
  return f;
}

// ---- the simulator -------------------------------------------------------------------

class DeviceSim::Impl {
 public:
  explicit Impl(DeviceProfile profile) : model_(std::move(profile)) {}
  ~Impl() { Stop(); }

  bool Start(uint16_t port, const std::string& bindAddress);
  void Stop();

  DeviceModel model_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;  // requests, connections, stop and drop
  bool running_ = false;
  uint16_t port_ = 0;
  std::map<uint32_t, std::deque<Fault>> scripts_;
  std::optional<Fault> defaultFault_;
  bool answerKeepAlive_ = true;
  std::vector<SimRequest> requests_;
  std::map<uint32_t, SimHandler> handlers_;
  std::function<void(const std::string&)> log_;
  size_t accepted_ = 0;

  void Log(const std::string& line) const;
  void KickSession(int32_t sessionId);
  void DropConnections();

  struct Conn {
    uint32_t id = 0;
    int fd = -1;            // closed by the connection's own thread, under mu_
    int32_t sessionId = 0;  // mirror of the connection's session, under mu_
    bool dropped = false;   // told to end (stop, drop, kick)
    bool finished = false;
    std::thread thread;
  };

  void AcceptLoop();
  void Serve(std::shared_ptr<Conn> conn);
  // Takes the fault for a request and records the request, in one step.
  Fault TakeFaultAndRecord(const SimRequest& request);
  SimReply Answer(SessionState* session, const SimRequest& request, const Fault& fault,
                  Effects* effects);
  bool Send(Conn& conn, const std::vector<uint8_t>& packet, const Fault& fault);
  // Waits ms, or less when the connection is told to end. False when it is.
  bool Pause(Conn& conn, uint32_t ms);
  void ShutdownLocked(Conn& conn);
  void ReapFinished();

  std::mutex lifecycle_;  // orders Start and Stop
  Socket listener_;
  int wakeFd_ = -1;
  bool stopping_ = false;
  std::thread acceptThread_;
  std::list<std::shared_ptr<Conn>> conns_;
};

void DeviceSim::Impl::Log(const std::string& line) const {
  std::function<void(const std::string&)> log;
  {
    std::lock_guard<std::mutex> lock(mu_);
    log = log_;
  }
  if (log) log(line);
}

bool DeviceSim::Impl::Start(uint16_t port, const std::string& bindAddress) {
  std::lock_guard<std::mutex> life(lifecycle_);
  uint32_t addr = 0;
  if (running_ || !ParseIPv4(bindAddress, &addr)) return false;
  Socket listener = TcpListen(addr, port);
  if (!listener.valid()) {
    Log("cannot listen on " + bindAddress + ":" + std::to_string(port));
    return false;
  }
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return false;
  listener_ = std::move(listener);
  wakeFd_ = wake;
  {
    std::lock_guard<std::mutex> lock(mu_);
    port_ = LocalPort(listener_);
    running_ = true;
    stopping_ = false;
  }
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  Log("listening on " + bindAddress + ":" + std::to_string(port_));
  return true;
}

void DeviceSim::Impl::Stop() {
  std::lock_guard<std::mutex> life(lifecycle_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!running_) return;
    running_ = false;
    stopping_ = true;
  }
  cv_.notify_all();
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  acceptThread_.join();
  listener_.Close();
  ::close(wakeFd_);
  wakeFd_ = -1;

  std::list<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& c : conns_) ShutdownLocked(*c);
    conns.swap(conns_);
  }
  cv_.notify_all();
  for (auto& c : conns) c->thread.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = false;
  }
  Log("stopped");
}

void DeviceSim::Impl::ShutdownLocked(Conn& conn) {
  conn.dropped = true;
  if (conn.fd >= 0) ::shutdown(conn.fd, SHUT_RDWR);
}

void DeviceSim::Impl::DropConnections() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& c : conns_) ShutdownLocked(*c);
  }
  cv_.notify_all();
}

void DeviceSim::Impl::KickSession(int32_t sessionId) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& c : conns_) {
      if (c->sessionId == sessionId) ShutdownLocked(*c);
    }
  }
  cv_.notify_all();
}

void DeviceSim::Impl::ReapFinished() {
  std::list<std::shared_ptr<Conn>> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if ((*it)->finished) {
        done.push_back(*it);
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : done) c->thread.join();
}

void DeviceSim::Impl::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) break;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) break;
    }
    uint32_t peer = 0;
    uint16_t peerPort = 0;
    Socket s = TcpAccept(listener_, 0, &peer, &peerPort);
    if (!s.valid()) continue;
    ReapFinished();
    auto conn = std::make_shared<Conn>();
    {
      std::lock_guard<std::mutex> lock(mu_);
      conn->id = static_cast<uint32_t>(++accepted_);
      conn->fd = s.Release();
      conns_.push_back(conn);
      conn->thread = std::thread([this, conn] { Serve(conn); });
    }
    cv_.notify_all();
    Log("connection " + std::to_string(conn->id) + " from " + FormatIPv4(peer) + ":" +
        std::to_string(peerPort));
  }
}

Fault DeviceSim::Impl::TakeFaultAndRecord(const SimRequest& request) {
  Fault fault;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
    auto script = scripts_.find(request.code);
    if (script != scripts_.end() && !script->second.empty()) {
      fault = script->second.front();
      if (!fault.always) script->second.pop_front();
    } else if (request.code == proto::CMD_KEEPALIVE && !answerKeepAlive_) {
      fault = Fault::Silent();
    } else if (defaultFault_) {
      fault = *defaultFault_;
      if (!fault.always) defaultFault_.reset();
    }
  }
  cv_.notify_all();
  return fault;
}

SimReply DeviceSim::Impl::Answer(SessionState* session, const SimRequest& request,
                                 const Fault& fault, Effects* effects) {
  if (fault.status || fault.payload) {
    // A scripted reply stands in for the device's own answer and its effects.
    return SimReply{fault.status.value_or(0), fault.payload.value_or(std::vector<uint8_t>{}),
                    false};
  }
  SimHandler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = handlers_.find(request.code);
    if (it != handlers_.end()) handler = it->second;
  }
  if (handler) return handler(request);
  return model_.Handle(session, request, effects);
}

bool DeviceSim::Impl::Pause(Conn& conn, uint32_t ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return !cv_.wait_for(lock, std::chrono::milliseconds(ms),
                       [&] { return stopping_ || conn.dropped; });
}

bool DeviceSim::Impl::Send(Conn& conn, const std::vector<uint8_t>& packet, const Fault& fault) {
  auto sendRange = [&](size_t from, size_t to) {
    return from >= to || SendAll(conn.fd, packet.data() + from, to - from) == IoResult::Ok;
  };
  const size_t header = proto::kPacketHeaderSize;
  const size_t total = packet.size();
  switch (fault.kind) {
    case FaultKind::CloseMidReply:
      return sendRange(0, header + (total - header) / 2);
    case FaultKind::Split: {
      const size_t cuts[] = {0, 3, header, header + (total - header) / 2, total};
      for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        if (i > 0 && !Pause(conn, kSplitPauseMs)) return false;
        if (!sendRange(cuts[i], cuts[i + 1])) return false;
      }
      return true;
    }
    default:
      return sendRange(0, total);
  }
}

void DeviceSim::Impl::Serve(std::shared_ptr<Conn> conn) {
  const std::string who = "connection " + std::to_string(conn->id);
  SessionState session;
  for (;;) {
    WireRequest wire;
    std::string why;
    ReadResult read = ReadRequest(conn->fd, &wire, &why);
    if (read == ReadResult::Closed) {
      Log(who + " closed");
      break;
    }
    if (read == ReadResult::Malformed) {
      Log(who + ": malformed request (" + why + "), dropping the connection");
      break;
    }
    SimRequest request;
    request.connection = conn->id;
    request.code = wire.command.command;
    request.sequence = wire.command.sequence;
    request.sessionId = session.sessionId;
    request.kind = wire.command.kind;
    request.status = wire.command.status;
    request.cipherMode = wire.packet.cipherMode;
    request.bodyLength = wire.packet.length;
    request.payload = wire.payload;
    Fault fault = TakeFaultAndRecord(request);
    const std::string what = who + " seq " + std::to_string(request.sequence) + " " +
                             CommandName(request.code) + " (" +
                             std::to_string(request.payload.size()) + " bytes)";

    if (fault.delayMs != 0 && !Pause(*conn, fault.delayMs)) break;
    if (fault.kind == FaultKind::Silent) {
      Log(what + ": no answer");
      continue;
    }
    if (fault.kind == FaultKind::Close) {
      Log(what + ": closing without an answer");
      break;
    }
    Effects effects;
    SimReply reply = Answer(&session, request, fault, &effects);
    {
      std::lock_guard<std::mutex> lock(mu_);
      conn->sessionId = session.sessionId;
    }
    Log(what + " -> status " + std::to_string(reply.status) + ", " +
        std::to_string(reply.payload.size()) + " bytes" +
        (effects.note.empty() ? "" : "; " + effects.note));
    if (reply.noReply) continue;
    std::vector<uint8_t> packet;
    if (!EncodeReply(wire, reply, fault, &packet)) {
      Log(who + ": the reply cannot be enciphered (is QEL_ASSIST_KEY set?)");
      break;
    }
    if (!Send(*conn, packet, fault)) break;
    if (fault.kind == FaultKind::CloseMidReply) {
      Log(who + ": closed in the middle of the reply");
      break;
    }
    if (effects.kickSession) KickSession(*effects.kickSession);
  }
  if (session.sessionId != 0) model_.EndSession(session.sessionId);
  {
    std::lock_guard<std::mutex> lock(mu_);
    ::close(conn->fd);
    conn->fd = -1;
    conn->sessionId = 0;
    conn->finished = true;
  }
  cv_.notify_all();
}

// ---- the public face ---------------------------------------------------------------------

DeviceSim::DeviceSim(DeviceProfile profile) : impl_(std::make_unique<Impl>(std::move(profile))) {}
DeviceSim::~DeviceSim() { impl_->Stop(); }

bool DeviceSim::Start(uint16_t port, const std::string& bindAddress) {
  return impl_->Start(port, bindAddress);
}
void DeviceSim::Stop() { impl_->Stop(); }

bool DeviceSim::Running() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->running_;
}

uint16_t DeviceSim::CommandPort() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->port_;
}

DeviceProfile DeviceSim::Profile() const { return impl_->model_.Profile(); }
void DeviceSim::SetProfile(const DeviceProfile& profile) { impl_->model_.SetProfile(profile); }

void DeviceSim::Script(uint32_t code, const Fault& fault) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->scripts_[code].push_back(fault);
}

void DeviceSim::SetDefaultFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->defaultFault_ = fault;
}

void DeviceSim::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->scripts_.clear();
  impl_->defaultFault_.reset();
  impl_->answerKeepAlive_ = true;
}

void DeviceSim::SetKeepAliveAnswering(bool answer) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->answerKeepAlive_ = answer;
}

uint32_t DeviceSim::ChangeCounter() const { return impl_->model_.ChangeCounter(); }
void DeviceSim::SetChangeCounter(uint32_t value) { impl_->model_.SetChangeCounter(value); }
void DeviceSim::BumpChangeCounter() { impl_->model_.BumpChangeCounter(); }

std::vector<SimRequest> DeviceSim::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->requests_;
}

std::vector<SimRequest> DeviceSim::RequestsFor(uint32_t code) const {
  std::vector<SimRequest> out;
  std::lock_guard<std::mutex> lock(impl_->mu_);
  for (const SimRequest& r : impl_->requests_) {
    if (r.code == code) out.push_back(r);
  }
  return out;
}

size_t DeviceSim::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->requests_.size();
}

bool DeviceSim::WaitForRequests(size_t n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mu_);
  return impl_->cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return impl_->requests_.size() >= n; });
}

void DeviceSim::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->requests_.clear();
}

void DeviceSim::SetRecord(uint32_t code, std::vector<uint8_t> record, uint64_t key) {
  impl_->model_.SetRecord(code, std::move(record), key);
}

std::optional<std::vector<uint8_t>> DeviceSim::Record(uint32_t code, uint64_t key) const {
  return impl_->model_.Record(code, key);
}

void DeviceSim::SetHandler(uint32_t code, SimHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->handlers_[code] = std::move(handler);
}

size_t DeviceSim::AcceptedConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->accepted_;
}

size_t DeviceSim::OpenConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  size_t open = 0;
  for (const auto& c : impl_->conns_) open += c->finished ? 0 : 1;
  return open;
}

bool DeviceSim::WaitForConnections(size_t accepted, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mu_);
  return impl_->cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return impl_->accepted_ >= accepted; });
}

void DeviceSim::DropConnections() { impl_->DropConnections(); }

std::vector<int32_t> DeviceSim::Sessions() const { return impl_->model_.Sessions(); }

void DeviceSim::SetLog(std::function<void(const std::string& line)> log) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->log_ = std::move(log);
}

}  // namespace qel::sim
