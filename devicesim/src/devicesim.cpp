// DeviceSim: the listener, one thread per connection, the scripted faults and
// the request log around the device model and its live streams.
#include "qel/devicesim/devicesim.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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
#include "recent_log.h"
#include "sim_alarm.h"
#include "sim_listener.h"
#include "sim_playback.h"
#include "sim_recordings.h"
#include "sim_wire.h"
#include "sim_upgrade.h"
#include "sim_talk.h"
#include "stream_server.h"

namespace qel::sim {

// ---- faults ----------------------------------------------------------------------

namespace {
// Builds a fault that carries only a kind, with every other field left at its default.
Fault Make(FaultKind kind) {
  Fault f;
  f.kind = kind;
  return f;
}

// Pause between the pieces of a split reply, long enough for each piece to
// leave as a segment of its own.
constexpr uint32_t kSplitPauseMs = 20;

// Formats a command code as eight upper-case hex digits, so 0x1234 becomes "0x00001234"; the ten
// characters and the terminator fit in the 16-byte buffer.
std::string Hex(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

// Yields the hex code followed by the command's name, or "(unknown)" when FindCommand finds no
// entry for the code.
std::string CommandName(uint32_t code) {
  const proto::CommandInfo* info = proto::FindCommand(code);
  return Hex(code) + " " + (info ? info->name : "(unknown)");
}
}  // namespace

// A scripted reply: Answer returns this status and payload in place of the device's own answer,
// and none of the model's effects happen.
Fault Fault::Reply(std::vector<uint8_t> payload, uint16_t status) {
  Fault f;
  f.payload = std::move(payload);
  f.status = status;
  return f;
}
// Engages the payload with an empty vector, so Answer still treats the fault as a scripted reply
// even when the status is 0.
Fault Fault::Status(uint16_t status) { return Reply({}, status); }
Fault Fault::Silent() { return Make(FaultKind::Silent); }
// Sets only the delay, so Serve pauses before answering and then answers normally unless other
// fields say otherwise.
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
Fault Fault::OtherKey() { return Make(FaultKind::OtherKey); }
Fault Fault::CipherMode(uint8_t mode) {
  Fault f;
  f.cipherMode = mode;
  return f;
}
Fault Fault::Split() { return Make(FaultKind::Split); }
// Returns a copy marked as always. TakeFaultAndRecord then leaves it at the front of its queue, or
// keeps it as the default, so it applies to every later request instead of just one.
Fault Fault::Always() const {
  Fault f = *this;
  f.always = true;
  return f;
}

// ---- the simulator -------------------------------------------------------------------

class DeviceSim::Impl {
 public:
  // model_ is declared before streams_, so it is already built when streams_ takes it; every
  // server logs through Log.
  explicit Impl(DeviceProfile profile)
      : model_(std::move(profile)), streams_(model_, [this](const std::string& line) { Log(line); }) {}
  // Stops the listener, the connection threads and the servers while the members they use still
  // exist.
  ~Impl() { Stop(); }

  bool Start(uint16_t port, const std::string& bindAddress, uint16_t dataPort);
  void Stop();

  DeviceModel model_;
  StreamServer streams_;
  UpgradeServer upgrades_{[this](const std::string& line) { Log(line); }};
  RecordingCatalogue recordings_;
  PlaybackServer playback_{recordings_, [this](const std::string& line) { Log(line); }};
  // Talk looks up a stream's channel by (session, stream id) among the live streams. It gets
  // nullopt when the id is unknown or the stream belongs to another session.
  TalkServer talk_{model_,
                   [this](int32_t session, int32_t stream) -> std::optional<int32_t> {
                     for (const SimStream& s : streams_.Streams()) {
                       if (s.id == stream && s.sessionId == session) return s.channel;
                     }
                     return std::nullopt;
                   },
                   [this](const std::string& line) { Log(line); }};
  // Guards the fields below that the connection threads and the public methods share, the Conn
  // fields included.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;  // requests, connections, stop and drop
  bool running_ = false;
  uint16_t port_ = 0;
  // Per-command queues of scripted faults; each request takes the front one.
  std::map<uint32_t, std::deque<Fault>> scripts_;
  // Used for requests that have no scripted fault queued for their code.
  std::optional<Fault> defaultFault_;
  // When false, keep-alives that have no scripted fault are answered with silence.
  bool answerKeepAlive_ = true;
  RecentLog<SimRequest> requests_{kSimDefaultLogWindow};
  size_t commandRequests_ = 0;  // requests other than keep-alives since the last clear
  // Replacement answers per command code, consulted before the model and the servers.
  std::map<uint32_t, SimHandler> handlers_;
  std::function<void(const std::string&)> log_;
  // Whether a log is attached: the per-request lines are only built then.
  std::atomic<bool> logging_{false};
  // Counts every connection ever accepted, and supplies the ids, so the first connection is 1.
  size_t accepted_ = 0;

  void Log(const std::string& line) const;
  void KickSession(int32_t sessionId);
  void DropConnections();

  // Shared through shared_ptr by the accepting thread, its serving thread and Stop, so it outlives
  // whichever of them finishes last.
  struct Conn {
    uint32_t id = 0;
    uint32_t peerAddr = 0;   // network order
    uint32_t localAddr = 0;  // network order
    int fd = -1;            // closed by the connection's own thread, under mu_
    int32_t sessionId = 0;  // mirror of the connection's session, under mu_
    bool dropped = false;   // told to end (stop, drop, kick)
    // Set by Serve on exit under mu_; ReapFinished joins only threads that have it set.
    bool finished = false;
    std::thread thread;
  };

  void Accept(Socket s, uint32_t peer, uint16_t peerPort);
  void Serve(std::shared_ptr<Conn> conn);
  // Takes the fault for a request and records the request, in one step.
  Fault TakeFaultAndRecord(const SimRequest& request);
  SimReply Answer(const Conn& conn, SessionState* session, const SimRequest& request,
                  const Fault& fault, Effects* effects);
  // The session of a connection ended: its streams go with it.
  void EndSession(int32_t sessionId);
  bool Send(Conn& conn, const std::vector<uint8_t>& packet, const Fault& fault);
  // Waits ms, or less when the connection is told to end. False when it is.
  bool Pause(Conn& conn, uint32_t ms);
  void ShutdownLocked(Conn& conn);
  void ReapFinished();

  // Held for the whole of Start and Stop so the two never interleave.
  std::mutex lifecycle_;  // orders Start and Stop
  Listener listener_;
  // True while Stop runs: Accept refuses new connections and Pause returns at once.
  bool stopping_ = false;
  std::list<std::shared_ptr<Conn>> conns_;
  // Last: it logs through the members above, so it stops before they go.
  PeriodicAlarmSender alarms_{[this](const std::string& line) { Log(line); }};
};

// Copies the callback under mu_ and calls it outside the lock, so a callback that reads the
// simulator cannot deadlock on mu_.
void DeviceSim::Impl::Log(const std::string& line) const {
  std::function<void(const std::string&)> log;
  {
    std::lock_guard<std::mutex> lock(mu_);
    log = log_;
  }
  if (log) log(line);
}

// Starts the command listener, then the stream, playback, upgrade and talk servers. On any failure
// it stops them all and returns false.
bool DeviceSim::Impl::Start(uint16_t port, const std::string& bindAddress, uint16_t dataPort) {
  std::lock_guard<std::mutex> life(lifecycle_);
  uint32_t addr = 0;
  // Fails, without touching anything, when the simulator is already running or the bind address
  // does not parse as IPv4.
  if (running_ || !ParseIPv4(bindAddress, &addr)) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Cleared before listening so that the first Accept is not refused.
    stopping_ = false;
  }
  // The listener hands each accepted socket to Accept.
  if (!listener_.Start("command", addr, port, [this](Socket s, uint32_t peer, uint16_t peerPort) {
        Accept(std::move(s), peer, peerPort);
      })) {
    Log("cannot listen on " + bindAddress + " (" + LastListenProblem() + ")");
    return false;
  }
  // Playback and talk whose port is the data port are served there.
  streams_.ShareDataPort(
      {[this](Socket* s, uint32_t firstWord) { return playback_.ServeIfWaiting(s, firstWord); },
       [this](Socket* s, const SIM_DATA_OPENING& o) { return talk_.ServeOpening(s, o); }});
  // The chain stops at the first server that fails to start. Playback and talk take
  // streams_.DataPort() so they share the port the stream server reports.
  const bool started = streams_.Start(addr, dataPort) && playback_.Start(addr, streams_.DataPort()) &&
                       upgrades_.Start(addr) && talk_.Start(addr, streams_.DataPort());
  if (!started) {
    // Stopping a server that did not start does nothing.
    Log("cannot listen on " + bindAddress + " (" + LastListenProblem() + ")");
    // Every server is stopped in reverse order, whether or not it got as far as starting.
    talk_.Stop();
    upgrades_.Stop();
    playback_.Stop();
    streams_.Stop();
    listener_.Stop();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Stores the port the listener reports, which is what CommandPort returns.
    port_ = listener_.Port();
    running_ = true;
  }
  Log("listening on " + bindAddress + ":" + std::to_string(port_) + ", stream data on port " +
      std::to_string(streams_.DataPort()));
  return true;
}

// Stops listening, ends and joins every connection thread, and then stops the servers. The
// connections go first because their sessions end through those servers.
void DeviceSim::Impl::Stop() {
  std::lock_guard<std::mutex> life(lifecycle_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A second Stop, or the destructor after Stop, returns here and does nothing.
    if (!running_) return;
    running_ = false;
    stopping_ = true;
  }
  // Wakes connection threads waiting in Pause so they see stopping_.
  cv_.notify_all();
  listener_.Stop();

  std::list<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The list is swapped out under the lock and joined outside it, because each Serve takes mu_
    // as it exits; joining under mu_ would deadlock.
    for (auto& c : conns_) ShutdownLocked(*c);
    conns.swap(conns_);
  }
  cv_.notify_all();
  // Joining here also ends each thread's session through EndSession before the servers stop.
  for (auto& c : conns) c->thread.join();
  // The data port's workers may serve playback and talk connections: those
  // servers end them before the stream server joins its workers.
  streams_.StopAccepting();
  talk_.Stop();
  upgrades_.Stop();
  playback_.Stop();
  streams_.Stop();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Cleared so that a later Start accepts connections again.
    stopping_ = false;
  }
  Log("stopped");
}

// Caller holds mu_. Only shutdown is called, not close: the descriptor stays owned by its Serve
// thread, which closes it, and blocked sends and reads wake up.
void DeviceSim::Impl::ShutdownLocked(Conn& conn) {
  conn.dropped = true;
  if (conn.fd >= 0) ::shutdown(conn.fd, SHUT_RDWR);
}

// Ends every current connection but leaves the listener accepting new ones.
void DeviceSim::Impl::DropConnections() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& c : conns_) ShutdownLocked(*c);
  }
  cv_.notify_all();
}

// Ends each connection whose mirrored session matches, the calling connection included when its
// session matches.
void DeviceSim::Impl::KickSession(int32_t sessionId) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& c : conns_) {
      if (c->sessionId == sessionId) ShutdownLocked(*c);
    }
  }
  cv_.notify_all();
}

// Finished connections are taken out under mu_ and joined after it is released. It runs on each
// accept, so finished threads are collected lazily.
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

// Registers the socket as a connection and starts a thread that runs Serve for it.
void DeviceSim::Impl::Accept(Socket s, uint32_t peer, uint16_t peerPort) {
  ReapFinished();
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // The local address is kept for CommandContext; it is 0 when getsockname fails.
  const bool named = ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&local), &len) == 0;
  auto conn = std::make_shared<Conn>();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A connection that arrives while Stop is running gets no Conn and no thread.
    if (stopping_) return;
    conn->id = static_cast<uint32_t>(++accepted_);
    conn->peerAddr = peer;
    conn->localAddr = named ? local.sin_addr.s_addr : 0;
    conn->fd = s.Release();
    conns_.push_back(conn);
    // The thread is assigned before mu_ is released, so Stop, which swaps conns_ under mu_, never
    // finds a Conn without a joinable thread.
    conn->thread = std::thread([this, conn] { Serve(conn); });
  }
  cv_.notify_all();
  Log("connection " + std::to_string(conn->id) + " from " + FormatIPv4(peer) + ":" +
      std::to_string(peerPort));
}

// Order of precedence: a scripted fault for the code, then keep-alive silencing, then the default
// fault, and otherwise an empty Fault. For example, with two faults scripted for a code, the first
// two requests of that code take them in turn and the third falls through.
Fault DeviceSim::Impl::TakeFaultAndRecord(const SimRequest& request) {
  Fault fault;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.Add(request);
    // Keep-alives are counted in the log's total but not in commandRequests_.
    if (request.code != proto::CMD_KEEPALIVE) ++commandRequests_;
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
  // Wakes WaitForRequests, which waits on the request total.
  cv_.notify_all();
  return fault;
}

// Chooses who answers: a scripted reply, then a registered handler, then the model or the server
// that owns the code.
SimReply DeviceSim::Impl::Answer(const Conn& conn, SessionState* session,
                                 const SimRequest& request, const Fault& fault, Effects* effects) {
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
  // A handler replaces both the model's admission check and its effects for that code.
  if (handler) return handler(request);
  const uint32_t code = request.code;
  // A voice-status request is handled by the model first; only a successful request whose first
  // payload byte is 0 and that has at least two bytes frees the talk streams.
  if (code == proto::CMD_SET_VOICE_STATUS) {
    // The older firmware's talk ends with the voice going off (no talk stop
    // comes): the stream it opened is freed then, not kept until log-out.
    SimReply reply = model_.Handle(session, request, effects);
    if (reply.status == 0 && request.payload.size() >= 2 && request.payload[0] == 0) {
      // The second payload byte is passed to EndTalkStreams, and the streams it ends are handed to
      // talk_.
      talk_.EndOldTalks(session->sessionId, streams_.EndTalkStreams(session->sessionId, request.payload[1]));
    }
    return reply;
  }
  // Codes that no server claims are answered by the model alone.
  if (!UpgradeServer::Handles(code) && !StreamServer::Handles(code) && !PlaybackServer::Handles(code) &&
      !RecordingCatalogue::Handles(code) && !TalkServer::Handles(code)) {
    return model_.Handle(session, request, effects);
  }
  // The servers beside the model answer only what the model admits.
  SimReply refusal;
  // The model checks the session and the request; when it refuses, its reply is returned and no
  // server sees the request.
  if (!model_.Admit(*session, request, &refusal, effects)) return refusal;
  if (UpgradeServer::Handles(code)) return upgrades_.Handle(request, effects);
  if (RecordingCatalogue::Handles(code)) return recordings_.Handle(request, effects);
  const CommandContext ctx{conn.id, session->sessionId, conn.peerAddr, conn.localAddr};
  if (StreamServer::Handles(code)) return streams_.Handle(ctx, request, effects);
  if (TalkServer::Handles(code)) return talk_.Handle(ctx, request, effects);
  // Only playback codes are left to reach this point.
  return playback_.Handle(ctx, request, effects);
}

// Talk, streams and playback release the session's resources before the model forgets the session.
void DeviceSim::Impl::EndSession(int32_t sessionId) {
  talk_.EndSession(sessionId);
  streams_.EndSession(sessionId);
  playback_.EndSession(sessionId);
  model_.EndSession(sessionId);
}

// wait_for with a predicate returns that predicate, so this returns true after a full wait and
// false once stop or drop is signalled.
bool DeviceSim::Impl::Pause(Conn& conn, uint32_t ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return !cv_.wait_for(lock, std::chrono::milliseconds(ms),
                       [&] { return stopping_ || conn.dropped; });
}

// Writes the packet either whole or in the pieces the fault's kind asks for. It returns false as
// soon as a write fails or the connection is told to end.
bool DeviceSim::Impl::Send(Conn& conn, const std::vector<uint8_t>& packet, const Fault& fault) {
  auto sendRange = [&](size_t from, size_t to) {
    // An empty range counts as sent, so cuts that coincide are harmless.
    return from >= to || SendAll(conn.fd, packet.data() + from, to - from) == IoResult::Ok;
  };
  const size_t header = proto::kPacketHeaderSize;
  const size_t total = packet.size();
  switch (fault.kind) {
    case FaultKind::CloseMidReply:
      // Sends the header and half the body, then stops. With header H and a 10-byte body, H+5
      // bytes go out.
      return sendRange(0, header + (total - header) / 2);
    case FaultKind::Split: {
      // Four pieces: three bytes, the rest of the header, half the body, the other half. With an
      // empty body, the last two pieces are empty but the pauses still happen.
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

// Reads requests in a loop, records each one, applies its fault and answers it, until the peer
// closes, a read is malformed, or a fault or drop ends the connection. Then it ends the session
// and closes the descriptor.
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
    // The session as it stood before this request; a log-in changes it only in the reply.
    request.sessionId = session.sessionId;
    request.kind = wire.command.kind;
    request.status = wire.command.status;
    request.cipherMode = wire.packet.cipherMode;
    request.bodyLength = wire.packet.length;
    request.payload = wire.payload;
    Fault fault = TakeFaultAndRecord(request);
    // Read once per request, so the request's two log lines agree even if SetLog runs in between.
    const bool logging = logging_.load(std::memory_order_relaxed);
    const std::string what = !logging ? std::string()
                                      : who + " seq " + std::to_string(request.sequence) + " " +
                                            CommandName(request.code) + " (" +
                                            std::to_string(request.payload.size()) + " bytes)";

    // A delay cut short by stop or drop ends the connection without any answer.
    if (fault.delayMs != 0 && !Pause(*conn, fault.delayMs)) break;
    if (fault.kind == FaultKind::Silent) {
      Log(what + ": no answer");
      // The request was recorded, but nothing is sent, and the connection keeps reading.
      continue;
    }
    if (fault.kind == FaultKind::Close) {
      Log(what + ": closing without an answer");
      break;
    }
    Effects effects;
    const int32_t before = session.sessionId;
    SimReply reply = Answer(*conn, &session, request, fault, &effects);
    // When a request moves the connection to another session, the old session's streams end.
    if (before != 0 && session.sessionId != before) streams_.EndSession(before);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Mirrors the session so KickSession can find this connection.
      conn->sessionId = session.sessionId;
    }
    if (logging) {
      Log(what + " -> status " + std::to_string(reply.status) + ", " +
          std::to_string(reply.payload.size()) + " bytes" +
          (effects.note.empty() ? "" : "; " + effects.note));
    }
    // The request was answered with no reply packet at all.
    if (reply.noReply) continue;
    std::vector<uint8_t> packet;
    // EncodeReply also receives the fault.
    if (!EncodeReply(wire, reply, fault, &packet)) {
      Log(who + ": the reply cannot be enciphered (is QEL_ASSIST_KEY set?)");
      break;
    }
    if (!Send(*conn, packet, fault)) break;
    if (fault.kind == FaultKind::CloseMidReply) {
      Log(who + ": closed in the middle of the reply");
      break;
    }
    // The kick comes after the reply is sent, so the requester gets its answer before any
    // connection is shut.
    if (effects.kickSession) KickSession(*effects.kickSession);
  }
  // A connection that ends logged in takes its session's talk, streams and playback with it.
  if (session.sessionId != 0) EndSession(session.sessionId);
  {
    std::lock_guard<std::mutex> lock(mu_);
    ::close(conn->fd);
    // Cleared under mu_ after closing, so ShutdownLocked never acts on a descriptor this
    // connection has already closed.
    conn->fd = -1;
    conn->sessionId = 0;
    // Marks the Conn for ReapFinished and removes it from OpenConnections.
    conn->finished = true;
  }
  // Wakes waiters on the shared condition variable after the connection ends.
  cv_.notify_all();
}

// ---- the public face ---------------------------------------------------------------------

DeviceSim::DeviceSim(DeviceProfile profile) : impl_(std::make_unique<Impl>(std::move(profile))) {}
// Stops before impl_ is destroyed; Impl's own destructor then finds it stopped.
DeviceSim::~DeviceSim() { impl_->Stop(); }

bool DeviceSim::Start(uint16_t port, const std::string& bindAddress, uint16_t dataPort) {
  return impl_->Start(port, bindAddress, dataPort);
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

uint16_t DeviceSim::DataPort() const { return impl_->streams_.DataPort(); }

DeviceProfile DeviceSim::Profile() const { return impl_->model_.Profile(); }
void DeviceSim::SetProfile(const DeviceProfile& profile) { impl_->model_.SetProfile(profile); }

// Appends to the code's queue; faults apply in the order they are scripted.
void DeviceSim::Script(uint32_t code, const Fault& fault) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->scripts_[code].push_back(fault);
}

// Replaces any earlier default, whether or not that one had been used.
void DeviceSim::SetDefaultFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->defaultFault_ = fault;
}

// Also turns keep-alive answering back on.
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

void DeviceSim::SetRecordings(std::vector<SimRecording> recordings) {
  impl_->recordings_.SetRecordings(std::move(recordings));
}
std::vector<SimRecording> DeviceSim::Recordings() const { return impl_->recordings_.Recordings(); }

std::vector<uint8_t> DeviceSim::PtzPresets(int channel) const { return impl_->model_.PtzPresets(channel); }
uint32_t DeviceSim::ChangeCounter() const { return impl_->model_.ChangeCounter(); }
void DeviceSim::SetChangeCounter(uint32_t value) { impl_->model_.SetChangeCounter(value); }
void DeviceSim::BumpChangeCounter() { impl_->model_.BumpChangeCounter(); }

std::vector<SimRequest> DeviceSim::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->requests_.Copy();
}

// Searches only the entries the log window still holds.
std::vector<SimRequest> DeviceSim::RequestsFor(uint32_t code) const {
  std::vector<SimRequest> out;
  std::lock_guard<std::mutex> lock(impl_->mu_);
  for (const SimRequest& r : impl_->requests_.Entries()) {
    if (r.code == code) out.push_back(r);
  }
  return out;
}

size_t DeviceSim::RequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->requests_.Total();
}

size_t DeviceSim::CommandRequestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->commandRequests_;
}

// Woken by each recorded request; returns false if the total is still below n when the timeout
// ends.
bool DeviceSim::WaitForRequests(size_t n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mu_);
  return impl_->cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return impl_->requests_.Total() >= n; });
}

// The same window size applies to the request log and to the stream server's log.
void DeviceSim::SetLogWindow(size_t entries) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu_);
    impl_->requests_.SetWindow(entries);
  }
  impl_->streams_.SetLogWindow(entries);
}

// Resets the non-keep-alive count along with the log.
void DeviceSim::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->requests_.Clear();
  impl_->commandRequests_ = 0;
}

void DeviceSim::SetRecord(uint32_t code, std::vector<uint8_t> record, uint64_t key) {
  impl_->model_.SetRecord(code, std::move(record), key);
}

std::optional<std::vector<uint8_t>> DeviceSim::Record(uint32_t code, uint64_t key) const {
  return impl_->model_.Record(code, key);
}

// Takes precedence over the model and the servers, but not over a scripted reply.
void DeviceSim::SetHandler(uint32_t code, SimHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->handlers_[code] = std::move(handler);
}

size_t DeviceSim::AcceptedConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  return impl_->accepted_;
}

// Connections that have finished but not yet been reaped are not counted.
size_t DeviceSim::OpenConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  size_t open = 0;
  for (const auto& c : impl_->conns_) open += c->finished ? 0 : 1;
  return open;
}

// accepted_ only grows, so pass AcceptedConnections() + 1 to wait for the next connection.
bool DeviceSim::WaitForConnections(size_t accepted, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(impl_->mu_);
  return impl_->cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return impl_->accepted_ >= accepted; });
}

void DeviceSim::DropConnections() { impl_->DropConnections(); }

std::vector<int32_t> DeviceSim::Sessions() const { return impl_->model_.Sessions(); }

// Fails only when the stream media fails to load. An audio file that is missing or unreadable just
// leaves talk without a voice.
bool DeviceSim::LoadMedia(const MediaFiles& files, std::string* error) {
  if (!impl_->streams_.LoadMedia(files, error)) return false;
  // The device talks back with the live streams' audio.
  AudioClip voice;
  std::vector<uint8_t> bytes;
  if (!files.audio.empty() && ReadWholeFile(files.audio, &bytes, nullptr) && ParseAudioClip(bytes, &voice, nullptr)) {
    impl_->talk_.SetVoice(std::move(voice.frames));
  }
  return true;
}

uint16_t DeviceSim::TalkPort() const { return impl_->talk_.Port(); }
void DeviceSim::SetTalkOptions(const TalkOptions& options) { impl_->talk_.SetOptions(options); }
std::vector<SimTalk> DeviceSim::Talks() const { return impl_->talk_.Talks(); }
bool DeviceSim::WaitForTalks(const std::function<bool(const std::vector<SimTalk>&)>& pred,
                             uint32_t timeoutMs) const {
  return impl_->talk_.WaitForTalks(pred, timeoutMs);
}
bool DeviceSim::HasMedia() const { return impl_->streams_.HasMedia(); }
void DeviceSim::SetStreamOptions(const StreamOptions& options) { impl_->streams_.SetOptions(options); }
StreamOptions DeviceSim::GetStreamOptions() const { return impl_->streams_.Options(); }
void DeviceSim::ScriptStream(const StreamFault& fault) { impl_->streams_.Script(fault); }
void DeviceSim::ResumeStreams() { impl_->streams_.Resume(); }

void DeviceSim::SetChannelVideo(int channel, bool hasVideo) {
  impl_->model_.SetChannelVideo(channel, hasVideo);
  impl_->streams_.ChannelVideoChanged();
}

std::vector<SimStream> DeviceSim::Streams() const { return impl_->streams_.Streams(); }

bool DeviceSim::WaitForStreams(const std::function<bool(const std::vector<SimStream>&)>& pred,
                               uint32_t timeoutMs) const {
  return impl_->streams_.WaitForStreams(pred, timeoutMs);
}

std::vector<SimDataOpening> DeviceSim::DataOpenings() const {
  return impl_->streams_.DataOpenings();
}
size_t DeviceSim::DataOpeningCount() const { return impl_->streams_.DataOpeningCount(); }

void DeviceSim::SetPlaybackOptions(const PlaybackOptions& options) { impl_->playback_.SetOptions(options); }
uint16_t DeviceSim::PlaybackPort() const { return impl_->playback_.Port(); }
void DeviceSim::ScriptPlayback(const PlaybackFault& fault) { impl_->playback_.Script({fault}); }
void DeviceSim::ScriptPlayback(std::vector<PlaybackFault> faults) { impl_->playback_.Script(std::move(faults)); }
void DeviceSim::ResumePlaybacks() { impl_->playback_.Resume(); }
std::vector<SimPlayback> DeviceSim::Playbacks() const { return impl_->playback_.Playbacks(); }
bool DeviceSim::WaitForPlaybacks(const std::function<bool(const std::vector<SimPlayback>&)>& pred,
                                 uint32_t timeoutMs) const {
  return impl_->playback_.WaitForPlaybacks(pred, timeoutMs);
}

uint16_t DeviceSim::UpgradePort() const { return impl_->upgrades_.Port(); }
void DeviceSim::SetUpgradeOptions(const UpgradeOptions& options) { impl_->upgrades_.SetOptions(options); }
void DeviceSim::ReleaseUpgrades() { impl_->upgrades_.Release(); }
std::vector<SimUpgrade> DeviceSim::Upgrades() const { return impl_->upgrades_.Upgrades(); }
bool DeviceSim::WaitForUpgrades(const std::function<bool(const std::vector<SimUpgrade>&)>& pred,
                                uint32_t timeoutMs) const {
  return impl_->upgrades_.WaitForUpgrades(pred, timeoutMs);
}

bool DeviceSim::SendAlarmTcp(const std::vector<uint8_t>& message, const std::string& host, uint16_t port,
                             const std::vector<size_t>& cuts, uint32_t timeoutMs) const {
  const bool sent = SendAlarmOverTcp(message, host, port, cuts, timeoutMs);
  impl_->Log("alarm of " + std::to_string(message.size()) + " bytes over TCP to " + host + ":" +
             std::to_string(port) + (sent ? "" : " failed"));
  return sent;
}

bool DeviceSim::SendAlarmUdp(const std::vector<uint8_t>& datagram, const std::string& host, uint16_t port) const {
  const bool sent = SendAlarmOverUdp(datagram, host, port);
  impl_->Log("alarm of " + std::to_string(datagram.size()) + " bytes over UDP to " + host + ":" +
             std::to_string(port) + (sent ? "" : " failed"));
  return sent;
}

bool DeviceSim::StartPeriodicAlarms(const PeriodicAlarmOptions& options) {
  // The channel count comes from the current profile.
  return impl_->alarms_.Start(options, impl_->model_.Profile().channels, 1);
}
void DeviceSim::StopPeriodicAlarms() { impl_->alarms_.Stop(); }
uint64_t DeviceSim::PeriodicAlarmsSent() const { return impl_->alarms_.Sent(); }

// The D1 video, the CIF video and the audio, in that order, all taken from dir.
MediaFiles SampleMedia(const std::string& dir) {
  return MediaFiles{dir + "/sample_d1.m4v", dir + "/sample_cif.m4v", dir + "/sample_16k.mp2"};
}

std::string SampleMediaDir() { return QEL_SIM_MEDIA_DIR; }

// logging_ lets Serve skip building request lines without taking mu_.
void DeviceSim::SetLog(std::function<void(const std::string& line)> log) {
  std::lock_guard<std::mutex> lock(impl_->mu_);
  impl_->logging_.store(static_cast<bool>(log));
  impl_->log_ = std::move(log);
}

}  // namespace qel::sim
