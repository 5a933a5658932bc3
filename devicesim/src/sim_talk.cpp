/*
 * Simulates the device's talk service: the three talk commands create, start and end talks held in
 * an id table and a history, while talk connections are matched to a talk by their opening record.
 * These connections arrive on a listener of their own or are handed over by the shared data port.
 * A matched connection has its frames read on the serving thread; when the talk has voice, a
 * sender thread writes it back on that connection, or as UDP packets for a started RTP push talk.
 * One mutex guards every talk record and the tables, and one condition variable wakes WaitForTalks
 * and also paces and ends the senders. A talk ends through Finish or the end of its connection,
 * and each of these waits until the talk's sender count is zero, so no voice leaves after the end.
 */
#include "sim_talk.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "command_table.h"
#include "commands.h"
#include "rtp_packetiser.h"
#include "sim_records.h"

namespace qel::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Open takes the lowest free id; with all 16 in the table it answers kStatusStreamsFull.
constexpr int32_t kMaxTalks = 16;  // talk ids 0..15
constexpr int32_t kTransportRtp = 4;
// How long a connection on the talk's own port may take to send its whole opening record before it
// is dropped.
constexpr uint32_t kOpeningWaitMs = 10000;
// Opening kinds as ServeConnection reads them: 2 names a fetched talk opened by the talk command,
// 3 the older talk that rides on a live stream.
constexpr uint32_t kOpeningFetchedTalk = 2;
constexpr uint32_t kOpeningOldTalk = 3;
// Largest payload a received talk frame may announce; a larger one drops the connection.
constexpr uint32_t kMaxTalkPayload = 4096;
// Frames kept per talk; later ones are counted as refused, so a long talk
// cannot fill the memory.
constexpr size_t kMaxKeptFrames = 100000;
// Connections served at once; a further one is returned from at once without its opening being
// read.
constexpr size_t kMaxPendingConnections = 64;
// Answer to a start when the UDP socket for RTP voice cannot be bound.
constexpr uint16_t kStatusNoTransport = 16;
// Frame i is due 72*i ms after the sender starts, e.g. frame 10 at 720 ms; its header's seconds
// stamp adds i*72/1000, so frames 0..13 share the start second and frame 14 is one later.
constexpr uint32_t kVoiceFrameMs = 72;
constexpr uint32_t kVoiceSsrc = 0x51E1A000;

// Reads a native-order 32-bit value at offset `at`; a payload too short yields 0, so a start or
// stop request without an id acts on talk 0.
int32_t ReadI32(const std::vector<uint8_t>& p, size_t at) {
  int32_t v = 0;
  if (p.size() >= at + 4) std::memcpy(&v, p.data() + at, 4);
  return v;
}

}  // namespace

// Per-talk state shared by the command handlers, the serving thread and a sender; options, voice
// and clientAddr are set before the talk is published, and the rest is read and written under mu_.
struct TalkServer::Talk {
  SimTalk info;            // under the server's lock
  uint32_t clientAddr = 0;  // network order
  TalkOptions options;
  // Snapshot of the server's voice when the talk was made; a later SetVoice does not change it.
  std::shared_ptr<const std::vector<std::vector<uint8_t>>> voice;
  bool stop = false;        // the talk has ended on the device
  // Set when the serving thread's reading has ended, which tells the talk's sender to stop.
  bool connectionDone = false;
  int fd = -1;              // its talk connection while served
  // Finish and the end of a connection both wait for this count to drop to 0.
  int senders = 0;          // voice senders running
};

TalkServer::TalkServer(DeviceModel& model, LiveChannelFn liveChannel, std::function<void(const std::string&)> log)
    : model_(model), liveChannel_(std::move(liveChannel)), log_(std::move(log)) {}

// Stop ends every live talk and joins every thread before the members are destroyed.
TalkServer::~TalkServer() { Stop(); }

bool TalkServer::Start(uint32_t bindAddr, uint16_t sharedPort) {
  bindAddr_ = bindAddr;
  uint16_t port;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Options are read under the lock because SetOptions may change them from another thread.
    port = options_.onDataPort ? sharedPort : options_.port;
  }
  // Nothing listens here when the chosen port is non-zero and equals sharedPort: e.g. onDataPort
  // with sharedPort 8000 leaves sharedPort_ at 8000 and returns true, and ServeOpening then
  // receives the connections.
  sharedPort_ = port != 0 && port == sharedPort ? sharedPort : 0;
  if (sharedPort_ != 0) return true;
  // Each accepted connection is served to its end on a worker thread of its own.
  return listener_.Start("talk", bindAddr, port, [this](Socket s, uint32_t peer, uint16_t peerPort) {
    log_("talk connection from " + FormatIPv4(peer) + ":" + std::to_string(peerPort));
    auto socket = std::make_shared<Socket>(std::move(s));
    workers_.Spawn([this, socket] { ServeConnection(std::move(*socket)); });
  });
}

// Closes the listener first so no new connection arrives, then under the lock sets stopping_ so a
// connection reaching ServeConnection meanwhile returns at once, and shuts down every served
// connection so its blocked reads return.
void TalkServer::Stop() {
  listener_.Stop();
  std::vector<std::shared_ptr<Talk>> live;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    talks_.clear();
    for (auto& t : history_) {
      if (!t->stop) live.push_back(t);
    }
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  // Finish runs outside the lock because it takes the lock itself and waits for the talk's
  // senders.
  for (auto& t : live) Finish(t);
  // A connection accepted just before the stop may have started a sender that
  // ended at once: joined by the second round.
  workers_.JoinAll();
  workers_.JoinAll();
  std::lock_guard<std::mutex> lock(mu_);
  // Cleared so the server can be started again.
  stopping_ = false;
}

bool TalkServer::Handles(uint32_t code) {
  return code == proto::CMD_OPEN_TALK_STREAM || code == proto::CMD_START_TALK_STREAM ||
         code == proto::CMD_CLOSE_TALK_STREAM;
}

// Any code other than open or start is treated as a stop, so callers check Handles first.
SimReply TalkServer::Handle(const CommandContext& ctx, const SimRequest& r, Effects* fx) {
  switch (r.code) {
    case proto::CMD_OPEN_TALK_STREAM:
      return Open(ctx, r, fx);
    case proto::CMD_START_TALK_STREAM:
      return StartTalk(r, fx);
    default:
      return StopTalk(r, fx);
  }
}

// A non-zero client address or port makes a pushed talk; otherwise the client fetches it by
// connecting with an opening of kind 2.
SimReply TalkServer::Open(const CommandContext& ctx, const SimRequest& r, Effects* fx) {
  proto::STREAM_OPEN_REQUEST q;
  std::memcpy(&q, r.payload.data(), sizeof q);
  if (q.channel < 0 || q.channel > model_.Profile().channels) {
    fx->note = "talk: no channel " + std::to_string(q.channel);
    return StatusReply(kStatusBadChannel);
  }
  uint32_t client = 0;
  // The address is copied byte for byte, so it keeps the request's byte order and can be compared
  // directly with the peer's address.
  std::memcpy(&client, q.clientAddr, sizeof client);
  const bool push = client != 0 || q.clientPort != 0;
  if (push && q.transport == kTransportRtp && (client != ctx.peerAddr || q.clientPort == 0)) {
    fx->note = "talk pushed to " + FormatIPv4(client) + ":" + std::to_string(q.clientPort) +
               " refused: the client is " + FormatIPv4(ctx.peerAddr);
    return StatusReply(kStatusBadParameter);
  }
  auto t = std::make_shared<Talk>();
  uint32_t count;
  {
    std::lock_guard<std::mutex> lock(mu_);
    int32_t id = 0;
    while (id < kMaxTalks && talks_.count(id) != 0) ++id;
    if (id == kMaxTalks) {
      fx->note = "every talk id in use";
      return StatusReply(kStatusStreamsFull);
    }
    t->info.id = id;
    t->info.sessionId = ctx.sessionId;
    t->info.channel = q.channel;
    t->info.transport = q.transport;
    t->info.push = push;
    t->info.clientAddress = push ? FormatIPv4(client) : std::string();
    t->info.clientPort = q.clientPort;
    t->clientAddr = client;
    // Options and voice are copied now, so later SetOptions or SetVoice calls affect only talks
    // opened afterwards.
    t->options = options_;
    t->voice = voice_;
    talks_[id] = t;
    // The history keeps the talk after it leaves the table, for Talks, WaitForTalks and the ending
    // of sessions.
    history_.push_back(t);
    // The reply's count is the number of talks now in the table, this one included.
    count = static_cast<uint32_t>(talks_.size());
  }
  Changed();
  fx->note = "talk " + std::to_string(t->info.id) + " opened on channel " + std::to_string(q.channel) +
             (push ? ", pushed to " + t->info.clientAddress + ":" + std::to_string(q.clientPort) : ", fetched");
  SIM_STREAM_OPEN_REPLY reply{};
  reply.sessionId = ctx.sessionId;
  reply.streamId = t->info.id;
  reply.count = count;
  return SimReply{0, RecordBytes(reply), false};
}

// A second start of the same talk answers success and changes nothing. Only a pushed RTP talk with
// non-empty voice gets a sender here; a fetched talk's voice starts when its connection arrives.
SimReply TalkServer::StartTalk(const SimRequest& r, Effects* fx) {
  const int32_t id = ReadI32(r.payload, 0);
  std::shared_ptr<Talk> t;
  bool rtp = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = talks_.find(id);
    if (it == talks_.end()) return StatusReply(kStatusNoTalk);
    t = it->second;
    if (t->info.started) return StatusReply(0);
    t->info.started = true;
    rtp = t->info.push && t->info.transport == kTransportRtp && t->voice && !t->voice->empty();
    // The sender is counted under the lock before its thread exists, so a Finish that runs in
    // between still waits for it.
    if (rtp) ++t->senders;
  }
  Changed();
  fx->note = "talk " + std::to_string(id) + " started";
  if (rtp) {
    // Bound to an ephemeral port on the server's address; when binding fails, the count is taken
    // back and the start answers kStatusNoTransport while the talk stays marked started.
    auto udp = std::make_shared<Socket>(UdpBind(bindAddr_, 0));
    if (!udp->valid()) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        --t->senders;
      }
      Changed();
      return StatusReply(kStatusNoTransport);
    }
    // The lambda holds t and udp, which keeps the talk and the socket alive while voice is sent;
    // fd -1 selects the RTP path.
    workers_.Spawn([this, t, udp] { SendVoice(t, -1, udp.get()); });
  }
  return StatusReply(0);
}

// The talk leaves the table before Finish, so its id is free again, and the reply is given only
// after any sender of it has returned.
SimReply TalkServer::StopTalk(const SimRequest& r, Effects* fx) {
  const int32_t id = ReadI32(r.payload, 0);
  std::shared_ptr<Talk> t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = talks_.find(id);
    if (it == talks_.end()) {
      fx->note = "talk stop for unknown talk " + std::to_string(id);
      return StatusReply(kStatusNoTalk);
    }
    t = it->second;
    talks_.erase(it);
  }
  Finish(t);
  fx->note = "talk " + std::to_string(id) + " stopped";
  return StatusReply(0);
}

// Removes the session's talks from the table and finishes every unfinished talk of it in the
// history, including older-way talks that were never in the table.
void TalkServer::EndSession(int32_t sessionId) {
  std::vector<std::shared_ptr<Talk>> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = talks_.begin(); it != talks_.end();) {
      it = it->second->info.sessionId == sessionId ? talks_.erase(it) : std::next(it);
    }
    for (auto& t : history_) {
      if (t->info.sessionId == sessionId && !t->stop) gone.push_back(t);
    }
  }
  for (auto& t : gone) Finish(t);
}

// Only older-way talks qualify; a fetched or pushed talk with a listed id is left to the talk
// commands.
void TalkServer::EndOldTalks(int32_t sessionId, const std::vector<int32_t>& streamIds) {
  std::vector<std::shared_ptr<Talk>> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& t : history_) {
      if (t->info.oldWay && t->info.sessionId == sessionId && !t->stop &&
          std::find(streamIds.begin(), streamIds.end(), t->info.id) != streamIds.end()) {
        gone.push_back(t);
      }
    }
  }
  for (auto& t : gone) Finish(t);
}

// Marks the talk ended, shuts its connection so a blocked read in ReceiveFrames returns, wakes
// paced senders, then blocks until the sender count is zero; it must be called without mu_ held.
void TalkServer::Finish(const std::shared_ptr<Talk>& t) {
  std::unique_lock<std::mutex> lock(mu_);
  t->stop = true;
  t->info.stopped = true;
  if (t->fd >= 0) ::shutdown(t->fd, SHUT_RDWR);
  cv_.notify_all();
  // No voice goes out after the talk has ended.
  cv_.wait(lock, [&] { return t->senders == 0; });
}

// Returns false without touching the socket when talk has a port of its own, or when a kind-2
// opening names no waiting fetched talk of that session. A kind-3 opening is always taken here and
// is checked against the live streams in ServeConnection. An accepted connection is served on the
// caller's thread until it ends.
bool TalkServer::ServeOpening(Socket* socket, const SIM_DATA_OPENING& opening) {
  if (sharedPort_ == 0) return false;  // talk has a port of its own
  if (opening.kind != kOpeningOldTalk) {
    std::lock_guard<std::mutex> lock(mu_);
    auto found = talks_.find(opening.streamId);
    if (opening.kind != kOpeningFetchedTalk || found == talks_.end() ||
        found->second->info.sessionId != opening.sessionId || found->second->info.push ||
        found->second->info.connected) {
      return false;
    }
  }
  ServeConnection(std::move(*socket), opening);
  return true;
}

// The fd is registered so Stop can shut it down; with stopping_ set or 64 connections already
// served, the function returns without serving it.
void TalkServer::ServeConnection(Socket socket, std::optional<SIM_DATA_OPENING> read) {
  const int fd = socket.fd();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_ || connections_.size() >= kMaxPendingConnections) return;
    connections_.push_back(fd);
  }
  SIM_DATA_OPENING o = read.value_or(SIM_DATA_OPENING{});
  // An opening already read by the data port counts as complete; otherwise it must arrive whole
  // within kOpeningWaitMs.
  const bool complete = read || RecvExact(fd, &o, sizeof o, kOpeningWaitMs) == IoResult::Ok;
  std::optional<int32_t> liveChannel;
  // The live-stream callback is called before mu_ is taken, so the stream server's code never runs
  // under this server's lock.
  if (complete && o.kind == kOpeningOldTalk) liveChannel = liveChannel_(o.sessionId, o.streamId);
  std::shared_ptr<Talk> t;
  std::string why;
  bool voice = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto found = talks_.find(o.streamId);
    if (!complete) {
      why = "the 12-byte opening did not come";
    } else if (o.kind == kOpeningFetchedTalk) {
      if (found == talks_.end()) {
        why = "no talk " + std::to_string(o.streamId);
      } else if (found->second->info.sessionId != o.sessionId) {
        why = "talk " + std::to_string(o.streamId) + " belongs to another session";
      } else if (found->second->info.push || found->second->info.connected) {
        why = "talk " + std::to_string(o.streamId) + " is pushed or has its connection";
      } else {
        t = found->second;
        voice = t->voice && !t->voice->empty();
      }
    } else if (o.kind == kOpeningOldTalk) {
      if (!liveChannel) {
        why = "no live stream " + std::to_string(o.streamId) + " of session " + std::to_string(o.sessionId);
      } else {
        // An older-way talk is made here, not by the talk command: it goes only into the history,
        // never into the id table, so StopTalk cannot reach it and only EndOldTalks, EndSession or
        // Stop end it.
        t = std::make_shared<Talk>();
        t->info.id = o.streamId;
        t->info.sessionId = o.sessionId;
        t->info.channel = *liveChannel;
        t->info.transport = 1;
        t->info.oldWay = true;
        t->options = options_;
        history_.push_back(t);
      }
    } else {
      why = "opening kind " + std::to_string(o.kind) + " is not a talk";
    }
    // connected turns away a second connection for the same fetched talk, and fd lets Finish shut
    // this one down.
    if (t) {
      t->info.connected = true;
      t->fd = fd;
      // A fetched talk's voice goes out on this connection, so its sender is counted before its
      // thread starts.
      if (voice) ++t->senders;
    }
  }
  Changed();
  if (t) {
    log_("talk " + std::to_string(t->info.id) + (t->info.oldWay ? " (older way)" : "") + " connected");
    if (voice) workers_.Spawn([this, t, fd] { SendVoice(t, fd, nullptr); });
    // Reads on this thread until the peer closes, a bad frame arrives or Finish shuts the fd.
    ReceiveFrames(t, fd);
  } else {
    log_("talk connection dropped: " + why);
  }
  // Setting connectionDone and shutting the fd stop the sender; the wait keeps this function, and
  // with it the socket, alive until the sender no longer uses fd.
  std::unique_lock<std::mutex> lock(mu_);
  if (t) {
    t->connectionDone = true;
    ::shutdown(fd, SHUT_RDWR);
    cv_.notify_all();
    cv_.wait(lock, [&] { return t->senders == 0; });
    t->fd = -1;
    t->info.ended = true;
  }
  // The fd leaves the served list for dropped connections too, freeing a place under the limit of
  // 64.
  connections_.erase(std::find(connections_.begin(), connections_.end(), fd));
  cv_.notify_all();
}

// Each frame is a SIM_FRAME_HEADER followed by h.size payload bytes. A bad magic or a payload
// above 4096 bytes is counted as refused, noted in why, and ends the connection; any read failure
// ends it without a note.
void TalkServer::ReceiveFrames(const std::shared_ptr<Talk>& t, int fd) {
  std::vector<uint8_t> frame;
  for (;;) {
    SIM_FRAME_HEADER h;
    if (RecvExact(fd, &h, sizeof h, QEL_INFINITE) != IoResult::Ok) return;
    std::string why;
    if (h.magic != kFrameMagic) {
      why = "talk frame with a bad magic";
    } else if (h.size > kMaxTalkPayload) {
      why = "talk frame of " + std::to_string(h.size) + " payload bytes";
    }
    if (!why.empty()) {
      std::lock_guard<std::mutex> lock(mu_);
      ++t->info.framesRefused;
      t->info.why = why;
      log_("talk " + std::to_string(t->info.id) + ": " + why + ", connection dropped");
      return;
    }
    // The kept frame holds the header and the payload together, as they came on the wire.
    frame.resize(sizeof h + h.size);
    std::memcpy(frame.data(), &h, sizeof h);
    if (RecvExact(fd, frame.data() + sizeof h, h.size, QEL_INFINITE) != IoResult::Ok) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Beyond 100000 kept frames each frame is still read, so the stream stays in step, but it is
      // only counted.
      if (t->info.framesReceived.size() < kMaxKeptFrames) {
        t->info.framesReceived.push_back(frame);
      } else {
        ++t->info.framesRefused;
      }
    }
    Changed();
  }
}

// Sends frames in a loop, wrapping round the list with frames[i % n], until voiceLimit frames have
// gone (0: no limit), the talk stops, its connection is done or a send fails. Callers start it
// only with non-empty voice, as the modulo needs at least one frame. Whatever ends the loop, it
// then waits for the talk to stop or its connection to finish before dropping the sender count.
void TalkServer::SendVoice(const std::shared_ptr<Talk>& t, int fd, const Socket* udp) {
  const auto& frames = *t->voice;
  rtptest::RtpPacketiser rtp(kVoiceSsrc, 0);
  const Clock::time_point base = Clock::now();
  const uint32_t start = static_cast<uint32_t>(std::time(nullptr));
  int32_t channel;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The channel is read once under the lock; each frame header carries it cut to 8 bits.
    channel = t->info.channel;
  }
  auto over = [&] { return t->stop || t->connectionDone; };
  for (uint64_t i = 0; t->options.voiceLimit == 0 || i < t->options.voiceLimit; ++i) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      // When paced, the sender sleeps until frame i's due time but wakes at once when the talk
      // ends; unpaced, it sends as fast as the socket takes the frames.
      if (t->options.paced) cv_.wait_until(lock, base + std::chrono::milliseconds(i * kVoiceFrameMs), over);
      if (over()) break;
    }
    const std::vector<uint8_t>& audio = frames[i % frames.size()];
    SIM_FRAME_HEADER h{};
    h.magic = kFrameMagic;
    h.type = kFrameTypeAudio;
    h.channel = static_cast<uint8_t>(channel);
    h.size = static_cast<uint32_t>(audio.size());
    h.sequence = static_cast<uint32_t>(i);
    h.timeStamp = start + static_cast<uint32_t>(i * kVoiceFrameMs / 1000);
    // tick is the frame's offset in milliseconds from the start, e.g. 720 for frame 10.
    h.tick = static_cast<uint32_t>(i * kVoiceFrameMs);
    h.subKind = kSubKindAudio;
    h.frameRate = kAudioFrameRate;
    std::vector<uint8_t> record(sizeof h + audio.size());
    std::memcpy(record.data(), &h, sizeof h);
    std::memcpy(record.data() + sizeof h, audio.data(), audio.size());
    bool sent;
    if (udp != nullptr) {
      // The whole record, header included, is packetised with the RTP timestamp i *
      // kAudioSamplesPerFrame and sent to the client's address and port.
      const rtptest::Bytes packet =
          rtp.PacketiseRecord(kRtpAudioPayloadType, record, static_cast<uint32_t>(i * kAudioSamplesPerFrame));
      sent = UdpSendTo(*udp, packet.data(), packet.size(), t->clientAddr, t->info.clientPort);
    } else {
      sent = SendAll(fd, record.data(), record.size()) == IoResult::Ok;
    }
    if (!sent) break;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++t->info.voiceFramesSent;
    }
    Changed();
  }
  std::unique_lock<std::mutex> lock(mu_);
  // After the last frame the voice stays silent until the talk ends.
  cv_.wait(lock, over);
  --t->senders;
  cv_.notify_all();
}

// Only talks opened afterwards take the new frames; an empty list makes those talks send no voice.
void TalkServer::SetVoice(std::vector<std::vector<uint8_t>> frames) {
  auto voice = std::make_shared<const std::vector<std::vector<uint8_t>>>(std::move(frames));
  std::lock_guard<std::mutex> lock(mu_);
  voice_ = voice;
}

void TalkServer::SetOptions(const TalkOptions& options) {
  std::lock_guard<std::mutex> lock(mu_);
  options_ = options;
}

// Copies of every talk ever opened or connected, ended ones included, in the order they were made.
std::vector<SimTalk> TalkServer::Talks() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<SimTalk> out;
  for (const auto& t : history_) out.push_back(t->info);
  return out;
}

// The predicate runs under mu_ on a fresh snapshot each time the condition variable is notified;
// the result is false if it still fails when the timeout passes.
bool TalkServer::WaitForTalks(const std::function<bool(const std::vector<SimTalk>&)>& pred,
                              uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    std::vector<SimTalk> out;
    for (const auto& t : history_) out.push_back(t->info);
    return pred(out);
  });
}

}  // namespace qel::sim
