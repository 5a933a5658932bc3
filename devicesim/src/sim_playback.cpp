/*
 * Serves the device's remote playback. Handle checks an open request against the recording
 * catalogue, stores a SimPlayback under mu_ and returns its id, which stays in waiting_ until a
 * data connection claims it. Serve runs once per connection, either on a worker spawned by the
 * listener or from ServeIfWaiting on the shared data port. It takes the id out of waiting_, and
 * SendRange then streams bytes that FillPlaybackBytes generates, applying a fault list queued by
 * Script. Stalled connections block in WaitResume until Resume raises resumes_ and writes each
 * connection's eventfd. Every change to playbacks_ notifies cv_, so WaitForPlaybacks can follow
 * connections, bytes sent and endings.
 */
#include "sim_playback.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "commands.h"

namespace qel::sim {

namespace {

// Handle refuses any start or length that is not a multiple of this. For example, start 0x40000
// with length 0x20000 passes, but length 0x30000 does not.
constexpr uint64_t kBlock = 0x20000;  // ranges are whole 128 KiB blocks
// How long Serve waits for the 4-byte id on a connection of the playback's own port before closing
// it as invalid.
constexpr uint32_t kIdWaitMs = 10000;
// Buffer size SendRange fills and sends per step, so bytesSent grows by at most this much per
// AddSent.
constexpr size_t kSendChunk = 256 * 1024;
// Data connections served at once; more are closed at once.
constexpr size_t kMaxConnections = 64;

// DVR_PLAYBACK_REQUEST, the 32-byte payload of the open command.
constexpr size_t kKey1At = 0;
constexpr size_t kKey2At = 4;
// start and length are 64-bit, so bytes 24..27 are not read; mode is the single byte at 28 and
// must be 0 or 1.
constexpr size_t kStartAt = 8;
constexpr size_t kLengthAt = 16;
constexpr size_t kModeAt = 28;

template <class T>
T Read(const std::vector<uint8_t>& p, size_t at) {
  T v{};
  // A payload too short for the field leaves the value 0 instead of reading past the end, so a
  // truncated request reads as length 0 and is refused.
  if (p.size() >= at + sizeof v) std::memcpy(&v, p.data() + at, sizeof v);
  return v;
}

// key1 goes in the high half and key2 in the low half. Multiplying by an odd constant is a
// bijection on 64 bits, so distinct key pairs give distinct mixes.
uint64_t KeyMix(uint32_t key1, uint32_t key2) {
  return (static_cast<uint64_t>(key1) << 32 | key2) * 0xD6E8FEB86659FD93ull;
}
// An odd multiplier makes the word a bijection of the index for each key.
uint64_t WordAt(uint64_t keyMix, uint64_t index) { return (index ^ keyMix) * 0x9E3779B97F4A7C15ull; }

}  // namespace

// The word covering bytes 8*index to 8*index+7 of the stream for these keys, as FillPlaybackBytes
// lays them out.
uint64_t PlaybackWord(uint32_t key1, uint32_t key2, uint64_t index) { return WordAt(KeyMix(key1, key2), index); }

// Bytes depend only on their absolute offset, so any chunking yields the same stream. For example,
// offset 13 with n 10 gives index 1 and skip 5: it takes bytes 5..7 of word 1, no whole words,
// then the first 7 bytes of word 2.
void FillPlaybackBytes(uint32_t key1, uint32_t key2, uint64_t offset, uint8_t* out, size_t n) {
  const uint64_t key = KeyMix(key1, key2);
  uint64_t index = offset / 8;
  const size_t skip = static_cast<size_t>(offset % 8);
  // The part of a word before the first whole one, the whole words (the
  // simulator makes the bytes as it sends them, so this path is kept fast),
  // then the part of a word at the end. Words are little-endian, as the host.
  if (skip != 0 && n > 0) {
    const uint64_t word = WordAt(key, index++);
    const size_t take = std::min<size_t>(8 - skip, n);
    std::memcpy(out, reinterpret_cast<const uint8_t*>(&word) + skip, take);
    out += take;
    n -= take;
  }
  const size_t words = n / 8;
  for (size_t i = 0; i < words; ++i) {
    const uint64_t word = WordAt(key, index + i);
    std::memcpy(out + 8 * i, &word, 8);
  }
  out += 8 * words;
  index += words;
  n -= 8 * words;
  if (n > 0) {
    const uint64_t word = WordAt(key, index);
    std::memcpy(out, &word, n);
  }
}

// afterBytes counts from the start of the range, not of the recording, because SendRange compares
// it with bytes sent.
PlaybackFault PlaybackFault::CloseAfter(uint64_t bytes) {
  return PlaybackFault{PlaybackFaultKind::CloseAfter, bytes};
}
PlaybackFault PlaybackFault::StallAfter(uint64_t bytes) {
  return PlaybackFault{PlaybackFaultKind::StallAfter, bytes};
}

PlaybackServer::PlaybackServer(const RecordingCatalogue& recordings,
                               std::function<void(const std::string&)> log)
    : recordings_(recordings), log_(std::move(log)) {}

PlaybackServer::~PlaybackServer() { Stop(); }

bool PlaybackServer::Handles(uint32_t code) { return code == proto::CMD_PLAYBACK_OPEN; }

// The port is read under mu_ because SetOptions may replace options_ concurrently. If the port
// equals a nonzero sharedPort, no listener starts and connections arrive through ServeIfWaiting;
// otherwise each accepted socket gets a worker running Serve.
bool PlaybackServer::Start(uint32_t bindAddr, uint16_t sharedPort) {
  uint16_t port = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = false;
    port = options_.onDataPort ? sharedPort : options_.port;
  }
  // sharedPort_ also serves as the flag ServeIfWaiting checks; 0 means playback listens on its own
  // port.
  sharedPort_ = port != 0 && port == sharedPort ? sharedPort : 0;
  if (sharedPort_ != 0) return true;
  return listener_.Start("playback", bindAddr, port, [this](Socket s, uint32_t, uint16_t) {
    auto socket = std::make_shared<Socket>(std::move(s));
    workers_.Spawn([this, socket] { Serve(std::move(*socket)); });
  });
}

// The order matters. Stopping the listener first prevents new accepts. stopping_ makes WaitResume
// and any new Serve give up. shutdown wakes threads blocked in send, recv or poll. Only then does
// JoinAll wait, and clearing waiting_ afterwards makes earlier ids unclaimable.
void PlaybackServer::Stop() {
  listener_.Stop();
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (const Conn& c : conns_) ::shutdown(c.fd, SHUT_RDWR);
  }
  cv_.notify_all();
  workers_.JoinAll();
  std::lock_guard<std::mutex> lock(mu_);
  waiting_.clear();
}

// The reply payload is only the new 4-byte id, in host byte order.
SimReply PlaybackServer::Handle(const CommandContext& ctx, const SimRequest& r, Effects* fx) {
  SimPlayback p;
  p.sessionId = ctx.sessionId;
  p.key1 = Read<uint32_t>(r.payload, kKey1At);
  p.key2 = Read<uint32_t>(r.payload, kKey2At);
  p.start = Read<uint64_t>(r.payload, kStartAt);
  p.length = Read<uint64_t>(r.payload, kLengthAt);
  p.mode = Read<uint8_t>(r.payload, kModeAt);
  const std::optional<SimRecording> rec = recordings_.FindRecording(p.key1, p.key2);
  if (!rec) {
    fx->note = "no recording with these keys";
    return StatusReply(kStatusNoRecording);
  }
  // For example, with size 0x100000 and start 0xE0000, length 0x20000 passes and 0x40000 fails
  // since it exceeds size - start. Testing start > size first keeps that subtraction from
  // wrapping.
  const bool whole = p.start % kBlock == 0 && p.length % kBlock == 0 && p.length != 0;
  if (!whole || p.start > rec->size || p.length > rec->size - p.start || p.mode > 1) {
    fx->note = "range or mode refused";
    return StatusReply(kStatusBadParameter);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    p.id = nextId_++;
    // playbacks_ only grows, so the index kept in waiting_ stays valid. openedAt_ remembers
    // resumes_ so stalls count only resumes made after this open.
    waiting_[p.id] = playbacks_.size();
    playbacks_.push_back(p);
    openedAt_.push_back(resumes_);
  }
  cv_.notify_all();
  fx->note = "playback " + std::to_string(p.id) + ": " + std::to_string(p.length) + " bytes from " +
             std::to_string(p.start);
  SimReply reply;
  reply.payload.resize(4);
  std::memcpy(reply.payload.data(), &p.id, 4);
  return reply;
}

// Only unclaimed ids are dropped. A playback already sending keeps going, and its entry stays in
// playbacks_.
void PlaybackServer::EndSession(int32_t sessionId) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (playbacks_[it->second].sessionId == sessionId) {
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
}

void PlaybackServer::SetOptions(const PlaybackOptions& options) {
  std::lock_guard<std::mutex> lock(mu_);
  options_ = options;
}

// Each call queues one list. Serve gives the oldest list to the next connection presenting a valid
// id; with an empty queue a connection gets no faults.
void PlaybackServer::Script(std::vector<PlaybackFault> faults) {
  std::lock_guard<std::mutex> lock(mu_);
  faults_.push_back(std::move(faults));
}

// Resumes are counted rather than flagged, so a Resume arriving before a stall still releases it.
// For example, a playback opened at resumes_ 3 has its first stall wait for 4 and its second for
// 5.
void PlaybackServer::Resume() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++resumes_;
    const uint64_t one = 1;
    for (const Conn& c : conns_) (void)!::write(c.wake, &one, sizeof one);
  }
  cv_.notify_all();
}

std::vector<SimPlayback> PlaybackServer::Playbacks() const {
  std::lock_guard<std::mutex> lock(mu_);
  return playbacks_;
}

bool PlaybackServer::WaitForPlaybacks(const std::function<bool(const std::vector<SimPlayback>&)>& pred,
                                      uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(mu_);
  // pred is rechecked on each notify of cv_. The result is false when the timeout passes with pred
  // still false.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(playbacks_); });
}

// Notifying after each chunk lets WaitForPlaybacks observe progress while sending continues.
void PlaybackServer::AddSent(size_t index, uint64_t n) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    playbacks_[index].bytesSent += n;
  }
  cv_.notify_all();
}

// The check of stopping_ and resumes_ sits at the top of the loop, so a wake from Resume (eventfd)
// or Stop (shutdown makes the socket readable) is seen on the next pass. Bytes the client sends
// while stalled are read and dropped; recv returning 0 or an error ends the wait with false.
bool PlaybackServer::WaitResume(const Conn& conn, uint64_t until) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return false;
      if (resumes_ > until) return true;
    }
    pollfd fds[2] = {{conn.fd, POLLIN, 0}, {conn.wake, POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Draining the eventfd counter keeps the next poll from returning at once.
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      (void)!::read(conn.wake, &count, sizeof count);
    }
    if (fds[0].revents != 0) {
      uint8_t sink[4096];
      if (::recv(conn.fd, sink, sizeof sink, 0) <= 0) return false;  // the client closed
    }
  }
}

// Copies the playback under mu_ and sends without holding the lock. Faults run in list order, and
// a count below what was already sent sends nothing more. For example, StallAfter(0x40000) then
// CloseAfter(0x80000) on a 0x100000 range sends 0x40000, waits for a resume, sends up to 0x80000,
// then returns false.
bool PlaybackServer::SendRange(const Conn& conn, size_t index, const std::vector<PlaybackFault>& faults) {
  SimPlayback p;
  uint64_t resumesNeeded = 0;  // stall k waits for the k-th resume after the opening
  {
    std::lock_guard<std::mutex> lock(mu_);
    p = playbacks_[index];
    resumesNeeded = openedAt_[index];
  }
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kSendChunk]);
  uint64_t sent = 0;
  auto sendUpTo = [&](uint64_t limit) {
    while (sent < limit) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kSendChunk, limit - sent));
      // p.start + sent keeps each byte at its recording offset, so chunk boundaries never change
      // the content.
      FillPlaybackBytes(p.key1, p.key2, p.start + sent, buffer.get(), n);
      if (SendAll(conn.fd, buffer.get(), n) != IoResult::Ok) return false;
      sent += n;
      AddSent(index, n);
    }
    return true;
  };
  for (const PlaybackFault& fault : faults) {
    if (!sendUpTo(std::min(fault.afterBytes, p.length))) return false;
    if (fault.kind == PlaybackFaultKind::CloseAfter) {
      log_("playback " + std::to_string(p.id) + ": closing after " + std::to_string(sent) + " bytes");
      return false;
    }
    log_("playback " + std::to_string(p.id) + ": stalled after " + std::to_string(sent) + " bytes");
    if (!WaitResume(conn, resumesNeeded++)) return false;
  }
  return sendUpTo(p.length);
}

// Serve runs on the caller's thread, so this returns only after the range is sent and the
// connection closed.
bool PlaybackServer::ServeIfWaiting(Socket* socket, uint32_t id) {
  if (sharedPort_ == 0) return false;  // playback has a port of its own
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (waiting_.count(id) == 0) return false;
  }
  Serve(std::move(*socket), id);
  return true;
}

void PlaybackServer::Serve(Socket socket, std::optional<uint32_t> readId) {
  Conn conn;
  conn.fd = socket.fd();
  conn.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (conn.wake < 0) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Connections beyond kMaxConnections, or arriving during Stop, are turned away before any id
    // is read.
    if (stopping_ || conns_.size() >= kMaxConnections) {
      ::close(conn.wake);
      return;
    }
    conns_.push_back(conn);
  }
  uint32_t id = 0;
  std::optional<size_t> index;
  std::vector<PlaybackFault> faults;
  if (readId) id = *readId;
  // An id missing from waiting_ (unknown, already claimed, or dropped by EndSession) leaves index
  // empty. Erasing the id here lets each playback be served by at most one connection.
  if (readId || RecvExact(conn.fd, &id, sizeof id, kIdWaitMs) == IoResult::Ok) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = waiting_.find(id);
    if (it != waiting_.end()) {
      index = it->second;
      waiting_.erase(it);
      playbacks_[*index].connected = true;
      if (!faults_.empty()) {
        faults = std::move(faults_.front());
        faults_.pop_front();
      }
    }
  }
  cv_.notify_all();
  if (!index) {
    log_("playback data connection without a valid id (" + std::to_string(id) + "), closing");
  } else if (SendRange(conn, *index, faults)) {
    // The range is out: the device sees the end when the client closes.
    uint8_t sink[4096];
    // Reads until the client closes or errors, so the connection ends from the client side.
    while (::recv(conn.fd, sink, sizeof sink, 0) > 0) {
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The entry is found by fd, which stays open until socket.Close below, so no other connection
    // can hold the same fd meanwhile.
    conns_.erase(std::find_if(conns_.begin(), conns_.end(), [&](const Conn& c) { return c.fd == conn.fd; }));
    // ended is set however the connection finished: fully sent, cut by a fault, failed or stopped.
    if (index) playbacks_[*index].ended = true;
    ::close(conn.wake);
    socket.Close();
  }
  cv_.notify_all();
}

}  // namespace qel::sim
