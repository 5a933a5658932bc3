/*
 * Runs a scripted device on a loopback port for client tests, speaking the packet framing that
 * BuildRaw writes and Serve reads. The constructor starts an accept thread, and that thread starts
 * one Serve thread per connection. Serve deciphers each request, records it and logs an 'R' event.
 * It then asks Respond for a reply, sends it and logs an 'S' event. All recorded state and
 * scripting maps are guarded by mu_, and cv_ wakes WaitFor and interrupts reply delays. Tests
 * script replies with the setters before or during a run.
 */
#include "fake_device.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "QELAssist.h"

namespace qel::client::testing {

namespace pr = qel::proto;

void PutU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes BuildRaw(const RawReply& r) {
  Bytes body;
  PutU16(body, r.kind);
  PutU16(body, r.status);
  // By default the command header length is 16 plus the payload size (the five fields just written
  // take 16 bytes), so an 8-byte payload gives 24.
  PutU32(body, r.headerLengthOverride >= 0 ? static_cast<uint32_t>(r.headerLengthOverride)
                                           : static_cast<uint32_t>(16 + r.payload.size()));
  PutU32(body, r.sequence);
  PutU32(body, r.command);
  body.insert(body.end(), r.payload.begin(), r.payload.end());
  const size_t plain = body.size();
  // Grows the buffer past the padded length so the cipher can write in place; only the first
  // `plain` bytes are handed to it as input.
  body.resize(pr::PaddedBodyLength(static_cast<uint32_t>(plain)) + 8);
  const int n = QEL_ASSIST_Encrypt(pr::CipherTypeForMode(r.mode), body.data(), static_cast<int>(plain));
  // If encryption returns zero or less, the plain bytes are sent unenciphered.
  body.resize(n > 0 ? static_cast<size_t>(n) : plain);
  Bytes out;
  out.push_back(static_cast<uint8_t>(r.magic[0]));
  out.push_back(static_cast<uint8_t>(r.magic[1]));
  out.push_back(2);
  out.push_back(r.mode);
  PutU32(out, r.packetLengthOverride >= 0 ? static_cast<uint32_t>(r.packetLengthOverride)
                                          : static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes ReplyPacket(uint32_t sequence, uint32_t command, uint16_t status, const Bytes& payload,
                  uint8_t mode) {
  RawReply r;
  r.mode = mode;
  r.status = status;
  r.sequence = sequence;
  r.command = command;
  r.payload = payload;
  return BuildRaw(r);
}

// Listening on port 0 lets the system pick a free port, which LocalPort reads back for port().
FakeDevice::FakeDevice() {
  uint32_t loopback = 0;
  ParseIPv4("127.0.0.1", &loopback);
  listener_ = TcpListen(loopback, 0);
  port_ = LocalPort(listener_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Shutting down the open connections makes each Serve thread's blocking receive fail, and
// notify_all ends any reply delay early. The acceptor is joined before the workers because it may
// still append to workers_ until it sees stopping_.
FakeDevice::~FakeDevice() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stopping_ = true;
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  listener_.Shutdown();
  acceptor_.join();
  for (std::thread& t : workers_) t.join();
}

void FakeDevice::AcceptLoop() {
  for (;;) {
    // The 50 ms accept timeout lets the loop check stopping_ regularly instead of blocking
    // forever.
    Socket s = TcpAccept(listener_, 50);
    std::lock_guard<std::mutex> lk(mu_);
    if (stopping_) return;
    if (!s.valid()) continue;
    ++accepted_;
    const int fd = s.Release();
    fds_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

namespace {

bool SendPieces(int fd, const Response& resp) {
  size_t at = 0;
  // Sends each listed piece size, then whatever is left in one last send. For example, 20 bytes
  // with pieces {3, 5} go out as 3, 5 and 12. Empty bytes send nothing and still return true.
  for (size_t i = 0; i <= resp.pieces.size() && at < resp.bytes.size(); ++i) {
    const size_t n = i < resp.pieces.size() ? std::min(resp.pieces[i], resp.bytes.size() - at)
                                            : resp.bytes.size() - at;
    if (SendAll(fd, resp.bytes.data() + at, n, 5000) != IoResult::Ok) return false;
    at += n;
    if (at < resp.bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  return true;
}

}  // namespace

void FakeDevice::DropConnections() {
  std::lock_guard<std::mutex> lk(mu_);
  for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
}

void FakeDevice::Serve(int fd) {
  std::vector<uint8_t> buf(pr::kMaxPacketLength + 16);
  for (;;) {
    if (RecvExact(fd, buf.data(), 8, QEL_INFINITE) != IoResult::Ok) break;
    pr::PACKET_HEADER ph;
    std::memcpy(&ph, buf.data(), sizeof ph);
    // Rejects lengths above the body maximum so the read below always fits in buf.
    if (ph.length > pr::kMaxBodyLength) break;
    if (RecvExact(fd, buf.data() + 8, ph.length, QEL_INFINITE) != IoResult::Ok) break;
    uint8_t* body = buf.data() + 8;
    // Deciphers the body in place using the mode taken from the packet header.
    QEL_ASSIST_Decrypt(pr::CipherTypeForMode(ph.cipherMode), body, static_cast<int>(ph.length));
    pr::COMMAND_HEADER ch;
    std::memcpy(&ch, body, sizeof ch);
    RecordedRequest r;
    r.command = ch.command;
    r.sequence = ch.sequence;
    r.kind = ch.kind;
    r.headerLength = ch.length;
    r.wireBodyLength = ph.length;
    r.cipherMode = ph.cipherMode;
    // The payload is the smaller of what the command header claims and what was actually received.
    // For example, a header length of 40 with 48 body bytes yields 24 payload bytes.
    const uint32_t n = std::min<uint32_t>(ch.length >= 16 ? ch.length - 16 : 0, ph.length - 16);
    r.payload.assign(body + 16, body + 16 + n);
    {
      std::lock_guard<std::mutex> lk(mu_);
      requests_.push_back(r);
      events_.push_back(Event('R', r.command));
    }
    cv_.notify_all();
    const Response resp = Respond(r);
    // Waiting on cv_ with the stopping_ predicate lets the destructor cut a long delay short.
    if (resp.delayMs > 0) {
      std::unique_lock<std::mutex> lk(mu_);
      cv_.wait_for(lk, std::chrono::milliseconds(resp.delayMs), [this] { return stopping_; });
    }
    if (!SendPieces(fd, resp)) break;
    {
      std::lock_guard<std::mutex> lk(mu_);
      events_.push_back(Event('S', r.command));
    }
    cv_.notify_all();
    if (resp.close) break;
  }
  // The descriptor is removed under the lock before closing, so the destructor and DropConnections
  // never shut down a descriptor this thread has already closed.
  std::lock_guard<std::mutex> lk(mu_);
  fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
  ::close(fd);
}

// Picks a reply in this order: a queued one-shot handler, then the persistent handler, then the
// scripted status and payload. A login reply checks the credentials. Any other command gets a
// zero-filled payload sized by the command table's reply entry.
Response FakeDevice::Respond(const RecordedRequest& r) {
  Handler h;
  Bytes payload;
  uint16_t status = 0;
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto one = oneShots_.find(r.command);
    if (one != oneShots_.end() && !one->second.empty()) {
      h = std::move(one->second.front());
      one->second.erase(one->second.begin());
    } else if (auto it = handlers_.find(r.command); it != handlers_.end()) {
      h = it->second;
    }
    if (!h) {
      if (auto st = statuses_.find(r.command); st != statuses_.end()) status = st->second;
      if (auto p = payloads_.find(r.command); p != payloads_.end()) {
        payload = p->second;
      } else if (r.command == pr::CMD_LOGIN) {
        // Reads the user from the first 20 payload bytes and the password from the next 8, each
        // stopping at the first zero byte.
        const std::string user(reinterpret_cast<const char*>(r.payload.data()),
                               strnlen(reinterpret_cast<const char*>(r.payload.data()), 20));
        const std::string pass(reinterpret_cast<const char*>(r.payload.data()) + 20,
                               strnlen(reinterpret_cast<const char*>(r.payload.data()) + 20, 8));
        if (user != user_ || pass != password_) status = refusedStatus_;
        // The login reply payload is a zero word followed by the session id.
        PutU32(payload, 0);
        PutU32(payload, static_cast<uint32_t>(sessionId_));
      } else if (const pr::CommandInfo* info = pr::FindCommand(r.command);
                 info != nullptr && info->reply[0] > 0) {
        payload = Zeros(static_cast<size_t>(info->reply[0]));
      }
    }
  }
  // Handlers run outside the lock, so they may call the device's own locking methods without
  // deadlocking.
  if (h) return h(r);
  // A reboot gets an empty Response: no bytes are sent and the connection stays open.
  if (r.command == pr::CMD_REBOOT) return Response{};
  return Response::Of(ReplyPacket(r.sequence, r.command, status, payload));
}

void FakeDevice::SetReplyPayload(uint32_t command, Bytes payload) {
  std::lock_guard<std::mutex> lk(mu_);
  payloads_[command] = std::move(payload);
}

void FakeDevice::SetStatus(uint32_t command, uint16_t status) {
  std::lock_guard<std::mutex> lk(mu_);
  statuses_[command] = status;
}

void FakeDevice::SetHandler(uint32_t command, Handler h) {
  std::lock_guard<std::mutex> lk(mu_);
  handlers_[command] = std::move(h);
}

void FakeDevice::PushHandler(uint32_t command, Handler h) {
  std::lock_guard<std::mutex> lk(mu_);
  oneShots_[command].push_back(std::move(h));
}

void FakeDevice::SetCredentials(std::string user, std::string password, uint16_t refusedStatus) {
  std::lock_guard<std::mutex> lk(mu_);
  user_ = std::move(user);
  password_ = std::move(password);
  refusedStatus_ = refusedStatus;
}

std::vector<RecordedRequest> FakeDevice::Requests() {
  std::lock_guard<std::mutex> lk(mu_);
  return requests_;
}

std::vector<RecordedRequest> FakeDevice::RequestsFor(uint32_t command) {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.command == command) out.push_back(r);
  }
  return out;
}

// Counts by copying the matching requests through RequestsFor.
size_t FakeDevice::Count(uint32_t command) { return RequestsFor(command).size(); }

bool FakeDevice::WaitFor(uint32_t command, size_t n, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(mu_);
  // The predicate is re-evaluated whenever Serve records a request and notifies cv_.
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
    if (command == kAny) return requests_.size() >= n;
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const auto& r) {
             return r.command == command;
           })) >= n;
  });
}

// For example, Event('S', 5) gives "S5".
std::string FakeDevice::Event(char what, uint32_t command) {
  std::string e(1, what);
  e += std::to_string(command);
  return e;
}

std::vector<std::string> FakeDevice::Events() {
  std::lock_guard<std::mutex> lk(mu_);
  return events_;
}

int FakeDevice::Accepted() {
  std::lock_guard<std::mutex> lk(mu_);
  return accepted_;
}

}  // namespace qel::client::testing
