/*
 * Simulates the device's firmware upgrade: the upgrade command issues a token, then a client on
 * the upgrade port sends that token and an image size and gets a 4-byte answer. When the answer is
 * 0, the client sends the image and a 16-byte MD5 digest. Each connection runs Serve, Transfer and
 * ReceiveImage on its own worker thread and owns one entry of upgrades_, which Update changes
 * under mu_ and announces on cv_ for WaitForUpgrades. Options can script a refusal, a close or a
 * hold after a byte count; a held transfer waits in HoldAt until Release or Stop.
 */
#include "sim_upgrade.h"

#include <QELAssist.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "commands.h"

namespace qel::sim {

namespace {

// How long the receiver waits for the opening words, and for each piece of the image.
constexpr uint32_t kReadTimeoutMs = 10000;
// Largest single read of the image.
constexpr size_t kChunkSize = 65536;
// Length of an MD5 digest.
constexpr size_t kDigestSize = 16;
// Tokens of the upgrade command: a recognisable high half and a counter.
constexpr uint32_t kTokenBase = 0x5E700000;

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

UpgradeServer::UpgradeServer(std::function<void(const std::string&)> log) : log_(std::move(log)) {}

UpgradeServer::~UpgradeServer() { Stop(); }

// stopping_ is cleared so connections are served again after an earlier Stop.
bool UpgradeServer::Start(uint32_t bindAddr) {
  uint16_t port = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = false;
    port = options_.port;
  }
  const bool started = listener_.Start("upgrade", bindAddr, port, [this](Socket s, uint32_t peer, uint16_t peerPort) {
    log_("upgrade connection from " + FormatIPv4(peer) + ":" + std::to_string(peerPort));
    auto socket = std::make_shared<Socket>(std::move(s));
    workers_.Spawn([this, socket] { Serve(std::move(*socket)); });
  });
  if (started) log_("upgrade data on port " + std::to_string(listener_.Port()));
  return started;
}

// Shutting the fds makes blocked reads return, and the notify wakes a held transfer, whose HoldAt
// then returns false.
void UpgradeServer::Stop() {
  listener_.Stop();
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  workers_.JoinAll();
}

bool UpgradeServer::Handles(uint32_t code) { return code == proto::CMD_REMOTE_UPGRADE; }

SimReply UpgradeServer::Handle(const SimRequest&, Effects* effects) {
  uint32_t token = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Tokens are kTokenBase plus a counter starting at 1, e.g. 0x5E700001 for the first; each
    // stays in issued_ until a connection uses it.
    token = kTokenBase + ++nextToken_;
    issued_.insert(token);
  }
  effects->note = "upgrade token " + std::to_string(token);
  std::vector<uint8_t> payload(4);
  // The token goes out as 4 bytes in host order, the order in which U32 reads it back.
  std::memcpy(payload.data(), &token, 4);
  return SimReply{0, std::move(payload), false};
}

void UpgradeServer::SetOptions(const UpgradeOptions& options) {
  std::lock_guard<std::mutex> lock(mu_);
  options_ = options;
}

// Releases are counted rather than flagged, so a hold that begins after a release still waits for
// the next one.
void UpgradeServer::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++releases_;
  }
  cv_.notify_all();
}

std::vector<SimUpgrade> UpgradeServer::Upgrades() const {
  std::lock_guard<std::mutex> lock(mu_);
  return upgrades_;
}

bool UpgradeServer::WaitForUpgrades(const std::function<bool(const std::vector<SimUpgrade>&)>& pred,
                                    uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(upgrades_); });
}

// Entries are only ever appended, so the index Serve hands out stays valid for the whole transfer.
void UpgradeServer::Update(size_t index, const std::function<void(SimUpgrade&)>& change) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    change(upgrades_[index]);
  }
  cv_.notify_all();
}

bool UpgradeServer::HoldAt(size_t index, uint64_t received) {
  log_("upgrade " + std::to_string(index) + " held at " + std::to_string(received) + " bytes");
  std::unique_lock<std::mutex> lock(mu_);
  // A release counts from the moment the hold shows in the record.
  const uint64_t releases = releases_;
  upgrades_[index].received = received;
  upgrades_[index].held = true;
  cv_.notify_all();
  // Wakes on a release made after the hold was recorded, or on Stop.
  cv_.wait(lock, [&] { return stopping_ || releases_ != releases; });
  upgrades_[index].held = false;
  cv_.notify_all();
  return !stopping_;
}

// Each connection gets a new entry at the end of upgrades_ and a copy of the options as they are
// at that moment; while stopping_ is set, the connection is not recorded.
void UpgradeServer::Serve(Socket socket) {
  const int fd = socket.fd();
  size_t index = 0;
  UpgradeOptions options;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    open_.push_back(fd);
    index = upgrades_.size();
    upgrades_.emplace_back();
    options = options_;
  }
  cv_.notify_all();
  Transfer(fd, index, options);
  SimUpgrade u;
  {
    std::lock_guard<std::mutex> lock(mu_);
    open_.erase(std::find(open_.begin(), open_.end(), fd));
    upgrades_[index].ended = true;
    u = upgrades_[index];
  }
  cv_.notify_all();
  log_("upgrade " + std::to_string(index) + ": " + std::to_string(u.received) + " of " +
       std::to_string(u.announcedSize) + " bytes, digest " + (u.digestOk ? "good" : "bad or missing") +
       (u.why.empty() ? "" : " (" + u.why + ")"));
}

void UpgradeServer::Transfer(int fd, size_t index, const UpgradeOptions& options) {
  auto drop = [&](const std::string& why) { Update(index, [&](SimUpgrade& u) { u.why = why; }); };
  uint8_t opening[8];
  if (RecvExact(fd, opening, 4, kReadTimeoutMs) != IoResult::Ok) return drop("no token");
  const uint32_t token = U32(opening);
  // The fixed front-board token is always accepted, while an issued token is used up, so a second
  // connection with the same token counts as unknown.
  bool known = token == kSimFrontBoardToken;
  {
    std::lock_guard<std::mutex> lock(mu_);
    known = issued_.erase(token) > 0 || known;
  }
  Update(index, [&](SimUpgrade& u) {
    u.token = token;
    u.tokenKnown = known;
  });
  if (RecvExact(fd, opening + 4, 4, kReadTimeoutMs) != IoResult::Ok) return drop("no image size");
  const uint32_t size = U32(opening + 4);
  // An unknown token is answered with kSimUpgradeUnknownToken whatever the options say; a known
  // one gets the scripted answer, and only 0 lets the image follow.
  const uint32_t answer = !known ? kSimUpgradeUnknownToken : options.answer;
  Update(index, [&](SimUpgrade& u) {
    u.sizeReceived = true;
    u.announcedSize = size;
    u.answer = answer;
  });
  if (SendAll(fd, &answer, sizeof answer, kReadTimeoutMs) != IoResult::Ok) return drop("the answer cannot be sent");
  if (answer != 0) return drop(!known ? "unknown token" : "refused by the scripted answer");
  ReceiveImage(fd, index, size, options);
}

void UpgradeServer::ReceiveImage(int fd, size_t index, uint64_t size, const UpgradeOptions& options) {
  auto fail = [&](uint64_t received, const std::string& why) {
    Update(index, [&](SimUpgrade& u) {
      u.received = received;
      u.why = why;
    });
  };
  std::vector<uint8_t> chunk(kChunkSize);
  MD5_CTX md5;
  QEL_ASSIST_MD5Init(&md5);
  uint64_t received = 0;
  bool held = false;
  while (received < size) {
    uint64_t want = std::min<uint64_t>(size - received, kChunkSize);
    // Close and hold limits are checked before each read, and the reads are capped at them; e.g.
    // with a close at 100000, the reads take 65536 and then at most 34464 bytes, and the transfer
    // ends with exactly 100000 received.
    if (received >= options.closeAfterBytes) return fail(received, "closed after " + std::to_string(received) + " bytes");
    // The hold happens at most once per transfer.
    if (!held && received >= options.holdAfterBytes) {
      held = true;
      if (!HoldAt(index, received)) return fail(received, "stopped while held");
    }
    // Never read past the point of a scripted close or hold.
    for (uint64_t limit : {options.closeAfterBytes, held ? UINT64_MAX : options.holdAfterBytes}) {
      if (limit > received) want = std::min(want, limit - received);
    }
    size_t got = 0;
    const IoResult r = RecvSome(fd, chunk.data(), static_cast<size_t>(want), kReadTimeoutMs, &got);
    // A timeout, an error or a zero-byte read before all size bytes have come ends the transfer.
    if (r != IoResult::Ok || got == 0) return fail(received, "the image ended early");
    QEL_ASSIST_MD5Update(&md5, chunk.data(), static_cast<unsigned int>(got));
    received += got;
    Update(index, [&](SimUpgrade& u) { u.received = received; });
  }
  QEL_ASSIST_MD5Final(&md5);
  uint8_t digest[kDigestSize];
  if (RecvExact(fd, digest, kDigestSize, kReadTimeoutMs) != IoResult::Ok) return fail(received, "no digest");
  Update(index, [&](SimUpgrade& u) {
    u.digestReceived = true;
    std::memcpy(u.sentDigest.data(), digest, kDigestSize);
    std::memcpy(u.imageDigest.data(), md5.digest, kDigestSize);
    u.digestOk = std::memcmp(digest, md5.digest, kDigestSize) == 0;
    if (!u.digestOk) u.why = "digest mismatch";
  });
  // After the digest the client closes; anything more is a fault of the transfer.
  uint8_t extra = 0;
  size_t got = 0;
  const IoResult r = RecvSome(fd, &extra, 1, kReadTimeoutMs, &got);
  // A close, or silence for kReadTimeoutMs, after the digest is accepted; only actual data is
  // recorded as a fault.
  if (r == IoResult::Ok && got > 0) fail(received, "bytes after the digest");
}

}  // namespace qel::sim
