/*
 * The device's stream service. Command handlers open, start, close, purge, list and query streams,
 * kept in a map of up to 16 ids guarded by one mutex. Media records reach the client in one of two
 * ways: on a TCP data connection the client opens (ServeData), or over RTP/UDP pushed to the
 * client (StartStream). Either way a worker thread runs RunSender with a Sink, pacing records from
 * a RecordSource, holding while the channel has no video, and applying scripted faults taken by
 * record number. One condition variable, notified through Changed, wakes senders, Finish and
 * WaitForStreams; a stream is always erased from the map before Finish stops its sender.
 */
#include "stream_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>

#include "command_table.h"
#include "commands.h"
#include "rtp_packetiser.h"
#include "sim_records.h"

namespace qel::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Stream ids are the lowest free slot in 0..15; Open answers StreamsFull when all 16 are taken.
constexpr int32_t kMaxStreams = 16;  // stream ids 0..15
// The longest each of ServeData's two reads of a data connection's opening may wait, in
// milliseconds.
constexpr uint32_t kOpeningWaitMs = 10000;
// Data connections that may wait for their opening at once; more are closed.
constexpr size_t kMaxPendingData = 64;
// The only transport StartStream pushes over; a pushed stream with another transport is accepted
// but sends nothing.
constexpr int32_t kTransportRtp = 4;
// Stream id meaning every stream, both as Purge's argument and as a scripted fault's streamId in
// TakeFaults.
constexpr int32_t kAllStreams = -1;
constexpr uint16_t kStatusNoTransport = 16;  // the push socket cannot be made
// RTP video timestamp clock in Hz; at 25 frames a second each frame advances the timestamp by
// 90000 / 25 = 3600.
constexpr uint32_t kRtpVideoClock = 90000;

// Stream parameter codes the device answers from the stream itself.
constexpr int32_t kParaChannel = 1;
constexpr int32_t kParaSubStream = 5;
constexpr int32_t kParaVideo = 10;
constexpr int32_t kParaFrameRate = 11;
constexpr int32_t kParaResolution = 13;
constexpr int32_t kParaAudio = 30;

// A class-D address (224..239.x.x.x, network order): a multicast group.
bool IsGroup(uint32_t addrNet) {
  const uint32_t first = ntohl(addrNet) >> 24;
  return first >= 224 && first <= 239;
}

// Copies four bytes in host byte order from offset at. A payload too short yields 0, so a request
// without a stream id addresses stream 0.
int32_t ReadI32(const std::vector<uint8_t>& p, size_t at) {
  int32_t v = 0;
  if (p.size() >= at + 4) std::memcpy(&v, p.data() + at, 4);
  return v;
}

// The stream-parameter value of a picture size (0 CIF, 1 DCIF, 3 2CIF, 4 D1).
int32_t ResolutionParameter(uint8_t code) {
  // Bit 7 is masked off before matching, so 0x83 answers 3. Code 5 answers like 4, and any
  // unlisted code answers 0.
  switch (code & 0x7F) {
    case 1:
      return 1;
    case 3:
      return 3;
    case 4:
    case 5:
      return 4;
    default:
      return 0;
  }
}

// Text for the log line RunSender writes for each fault it takes; "?" covers a value outside the
// listed kinds.
const char* FaultName(StreamFaultKind k) {
  switch (k) {
    case StreamFaultKind::Silence:
      return "silence";
    case StreamFaultKind::CloseMidRecord:
      return "close in the middle of the record";
    case StreamFaultKind::BadMagic:
      return "bad magic";
    case StreamFaultKind::SizeMismatch:
      return "size mismatch";
    case StreamFaultKind::CutPayload:
      return "payload cut short";
    case StreamFaultKind::LosePacket:
      return "packet lost";
    case StreamFaultKind::DuplicatePacket:
      return "packet duplicated";
    case StreamFaultKind::ReorderPacket:
      return "packet reordered";
  }
  return "?";
}

// Maps the stream option's RTP mode to the packetiser's RFC 2190 mode; any mode other than B or C
// becomes A.
rtptest::Rfc2190Mode PlanMode(RtpMode m) {
  switch (m) {
    case RtpMode::B:
      return rtptest::Rfc2190Mode::B;
    case RtpMode::C:
      return rtptest::Rfc2190Mode::C;
    default:
      return rtptest::Rfc2190Mode::A;
  }
}

}  // namespace

// ---- stream faults -----------------------------------------------------------------

namespace {
// Shared part of the fault factories: kind, record number and packet index. Every other field
// keeps StreamFault's default.
StreamFault MakeFault(StreamFaultKind kind, uint32_t atRecord, uint32_t packet = 0) {
  StreamFault f;
  f.kind = kind;
  f.atRecord = atRecord;
  f.packet = packet;
  return f;
}
}  // namespace

// A silenceMs of 0 makes the silence last until Resume is called or the stream stops (see
// Silence).
StreamFault StreamFault::Silence(uint32_t atRecord, uint32_t silenceMs) {
  StreamFault f = MakeFault(StreamFaultKind::Silence, atRecord);
  f.silenceMs = silenceMs;
  return f;
}
StreamFault StreamFault::CloseMidRecord(uint32_t atRecord) {
  return MakeFault(StreamFaultKind::CloseMidRecord, atRecord);
}
StreamFault StreamFault::BadMagic(uint32_t atRecord) {
  return MakeFault(StreamFaultKind::BadMagic, atRecord);
}
// The delta is added to the real payload size before it is written into the frame header's size
// field, so a negative delta makes it smaller.
StreamFault StreamFault::SizeMismatch(uint32_t atRecord, int32_t delta) {
  StreamFault f = MakeFault(StreamFaultKind::SizeMismatch, atRecord);
  f.sizeDelta = delta;
  return f;
}
// keepBytes 0 keeps half the payload. A value larger than the payload keeps all of it (see
// RunSender).
StreamFault StreamFault::CutPayload(uint32_t atRecord, uint32_t keepBytes) {
  StreamFault f = MakeFault(StreamFaultKind::CutPayload, atRecord);
  f.keepBytes = keepBytes;
  return f;
}
// packet indexes the record's RTP packets; RtpSink::Send clamps it to the last one. TcpSink
// ignores these three kinds.
StreamFault StreamFault::LosePacket(uint32_t atRecord, uint32_t packet) {
  return MakeFault(StreamFaultKind::LosePacket, atRecord, packet);
}
StreamFault StreamFault::DuplicatePacket(uint32_t atRecord, uint32_t packet) {
  return MakeFault(StreamFaultKind::DuplicatePacket, atRecord, packet);
}
StreamFault StreamFault::ReorderPacket(uint32_t atRecord, uint32_t packet) {
  return MakeFault(StreamFaultKind::ReorderPacket, atRecord, packet);
}
// Returns a copy that TakeFaults matches only on stream id, or on every stream when id is
// kAllStreams.
StreamFault StreamFault::OnStream(int32_t id) const {
  StreamFault f = *this;
  f.streamId = id;
  return f;
}

// ---- streams and their senders ------------------------------------------------------------

struct StreamServer::Stream {
  // id is the map key; sessionId and connection come from the opening command's context, and
  // sessionId is checked against a data connection's opening.
  int32_t id = 0;
  int32_t sessionId = 0;
  uint32_t connection = 0;
  int32_t channel = 0;
  int32_t transport = 0;
  // True when Open saw a client address or port: the device then sends over UDP after StartStream
  // instead of waiting for a data connection.
  bool push = false;
  bool sub = false;
  bool talk = false;  // opened for the older firmware's talk
  uint32_t clientAddr = 0;  // network order
  uint16_t clientPort = 0;
  uint32_t deviceAddr = 0;  // network order
  uint16_t devicePort = 0;  // data port, or the push socket's port
  // Becomes Transferring while a sender runs. A TCP sender that ends sets it back to Open; a
  // close-mid-record fault leaves it Closed.
  uint32_t state = kStreamOpen;
  StreamOptions options;
  // Media and options are captured at Open, so a later LoadMedia or SetOptions changes only
  // streams opened afterwards.
  std::shared_ptr<const Media> media;
  // Seconds of the first record's time stamp: the fixed option value if nonzero, else the wall
  // clock at Open.
  uint32_t startSeconds = 0;
  // Sender state, under the server's lock.
  bool stop = false;
  // True while a sender thread owns the stream. Finish waits for it to become false, and while it
  // is true a second data connection or start is turned away.
  bool sending = false;
  // Kept so Finish can shut the TCP connection down and wake a sender blocked in SendAll.
  int fd = -1;  // data connection being sent on
  uint64_t records = 0;
  // Copied from the sink's count after each record, so Streams can report it.
  uint64_t packets = 0;
};

// The transport RunSender hands each record to once faults have been applied to its bytes.
class StreamServer::Sink {
 public:
  virtual ~Sink() = default;
  // Sends one record (its bytes as the faults left them); packet faults apply
  // where there are packets. closeMid: send only the first half. False when the
  // stream can send no more.
  virtual bool Send(const MediaRecord& record, const std::vector<uint8_t>& bytes,
                    const std::vector<StreamFault>& faults, bool closeMid) = 0;
  // Sends what is still held back (the stream sends nothing more for now).
  virtual void Flush() {}
  // Datagrams sent so far; RtpSink counts each successful send, TcpSink never changes it.
  uint64_t packets = 0;
};

// Frame records back to back on the data connection.
class StreamServer::TcpSink : public StreamServer::Sink {
 public:
  explicit TcpSink(int fd) : fd_(fd) {}
  bool Send(const MediaRecord&, const std::vector<uint8_t>& bytes, const std::vector<StreamFault>&,
            bool closeMid) override {
    size_t n = bytes.size();
    // closeMid keeps the whole header and half the payload, rounding down: a header plus 1001
    // payload bytes sends the header plus 500.
    if (closeMid) n = sizeof(SIM_FRAME_HEADER) + (n - sizeof(SIM_FRAME_HEADER)) / 2;
    // Fails only when SendAll does not report Ok, which RunSender treats as the client being gone.
    return SendAll(fd_, bytes.data(), n) == IoResult::Ok;
  }

 private:
  int fd_;
};

// RTP over UDP: video records in RFC 2190 fragments (payload type 34), audio
// records whole (payload type 97), each with its own SSRC and sequence numbers.
class StreamServer::RtpSink : public StreamServer::Sink {
 public:
  // Audio uses the SSRC after video's; both packetisers start from the same first sequence number.
  RtpSink(Socket socket, uint32_t addr, uint16_t port, const StreamOptions& o)
      : socket_(std::move(socket)),
        addr_(addr),
        port_(port),
        options_(o),
        video_(o.rtpSsrc, o.firstRtpSequence),
        audio_(o.rtpSsrc + 1, o.firstRtpSequence) {
    plan_.mode = PlanMode(o.rtpMode);
    // Clamped to at least one byte so the plan never asks for zero-sized fragments.
    plan_.bytesPerPacket = std::max<uint32_t>(o.rtpFrameBytes, 1);
    plan_.splitInsideBytes = o.rtpSplitInsideBytes;
    plan_.markLast = true;
  }

  bool Send(const MediaRecord& record, const std::vector<uint8_t>& bytes,
            const std::vector<StreamFault>& faults, bool closeMid) override {
    std::vector<rtptest::Bytes> packets;
    const uint32_t index = static_cast<uint32_t>(record.index);
    if (record.video) {
      // The frame rate is read from byte 26 of the record; a record of 26 bytes or fewer gives 25,
      // and the floor of 1 keeps the division defined. A rate of 30 gives a step of 3000.
      const uint8_t rate = std::max<uint8_t>(bytes.size() > 26 ? bytes[26] : 25, 1);
      const uint32_t step =
          options_.rtpTimestampStep ? options_.rtpTimestampStep : kRtpVideoClock / rate;
      packets = video_.PacketiseFrame(bytes, options_.firstRtpTimestamp + index * step, plan_);
    } else {
      // Audio timestamps advance by kAudioSamplesPerFrame per record index, and each audio record
      // goes out as a single packet.
      packets.push_back(audio_.PacketiseRecord(
          kRtpAudioPayloadType, bytes, options_.firstRtpTimestamp + index * kAudioSamplesPerFrame));
    }
    std::optional<size_t> reorderAt;
    // Faults are applied in list order, so a later fault's index refers to the list as earlier
    // losses or duplicates left it.
    for (const StreamFault& f : faults) {
      if (packets.empty()) break;
      // An index past the end lands on the last packet: packet 9 of a 3-packet frame hits packet
      // 2.
      const size_t k = std::min<size_t>(f.packet, packets.size() - 1);
      const auto at = packets.begin() + static_cast<std::ptrdiff_t>(k);
      if (f.kind == StreamFaultKind::LosePacket) packets.erase(at);
      if (f.kind == StreamFaultKind::DuplicatePacket) {
        rtptest::Bytes copy = *at;
        // The copy goes in front of the original, so the two go out back to back.
        packets.insert(at, std::move(copy));
      }
      if (f.kind == StreamFaultKind::ReorderPacket) reorderAt = k;
    }
    // Sends the first half of the packets, rounding down: a 3-packet frame sends 1.
    if (closeMid) packets.resize(packets.size() / 2);
    for (size_t i = 0; i < packets.size(); ++i) {
      // Only one reorder index is kept per record, the last fault's. The held packet goes out
      // after the next packet, which may belong to the next record; if nothing follows, it waits
      // for Flush.
      if (reorderAt && i == *reorderAt) {
        held_ = std::move(packets[i]);  // goes out behind the next packet
        continue;
      }
      SendPacket(packets[i]);
      if (held_) {
        SendPacket(*held_);
        held_.reset();
      }
    }
    // Always true: a failed UDP send only leaves the packet uncounted, so an RTP sender ends on
    // stop, not on send errors.
    return true;
  }

  // Releases a packet held back by a reorder fault; RunSender calls it only when the record limit
  // is reached.
  void Flush() override {
    if (held_) SendPacket(*held_);
    held_.reset();
  }

 private:
  void SendPacket(const rtptest::Bytes& p) {
    if (UdpSendTo(socket_, p.data(), p.size(), addr_, port_)) ++packets;
  }

  Socket socket_;
  uint32_t addr_;
  uint16_t port_;
  StreamOptions options_;
  rtptest::RtpPacketiser video_;
  rtptest::RtpPacketiser audio_;
  rtptest::FragmentPlan plan_;
  std::optional<rtptest::Bytes> held_;
};

// ---- the server ---------------------------------------------------------------------

StreamServer::StreamServer(DeviceModel& model, std::function<void(const std::string&)> log)
    : model_(model), log_(std::move(log)) {}

StreamServer::~StreamServer() { Stop(); }

bool StreamServer::Start(uint32_t bindAddr, uint16_t dataPort) {
  bindAddr_ = bindAddr;
  // Each accepted data connection gets its own worker running ServeData. The socket goes into a
  // shared_ptr because std::function needs a copyable callable.
  return listener_.Start("data", bindAddr, dataPort, [this](Socket s, uint32_t peer, uint16_t peerPort) {
    log_("data connection from " + FormatIPv4(peer) + ":" + std::to_string(peerPort));
    auto socket = std::make_shared<Socket>(std::move(s));
    workers_.Spawn([this, socket] { ServeData(std::move(*socket)); });
  });
}

// Order: stop accepting; set stopping_ so new ServeData calls return at once; shut down
// connections still waiting for their opening; finish every stream; join all workers. Clearing
// stopping_ afterwards lets Start run again.
void StreamServer::Stop() {
  listener_.Stop();
  std::vector<std::shared_ptr<Stream>> streams;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (auto& [id, s] : streams_) streams.push_back(s);
    streams_.clear();
    for (int fd : pendingData_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& s : streams) Finish(s);
  workers_.JoinAll();
  std::lock_guard<std::mutex> lock(mu_);
  stopping_ = false;
}

// Wakes every waiter on cv_: paced or held senders, Finish, Silence and WaitForStreams.
void StreamServer::Changed() { cv_.notify_all(); }

// Call without mu_ held and after the stream has left the map. Returns once its sender has ended,
// or at once when nothing was sending.
void StreamServer::Finish(const std::shared_ptr<Stream>& s) {
  std::unique_lock<std::mutex> lock(mu_);
  s->stop = true;
  if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
  cv_.notify_all();
  cv_.wait(lock, [&] { return !s->sending; });
}

// The caller must hold mu_; a null result means no such id.
std::shared_ptr<StreamServer::Stream> StreamServer::Find(int32_t id) const {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : it->second;
}

// Lists exactly the codes Handle dispatches; any other code reaching Handle answers
// kStatusUnknownCommand.
bool StreamServer::Handles(uint32_t code) {
  using namespace proto;
  switch (code) {
    case CMD_OPEN_VIDEO_STREAM:
    case CMD_START_VIDEO_STREAM:
    case CMD_CLOSE_VIDEO_STREAM:
    case CMD_PURGE_VIDEO_STREAM:
    case CMD_GET_VIDEO_STREAM_LIST:
    case CMD_GET_VIDEO_STREAM_PARA:
    case CMD_SET_VIDEO_STREAM_PARA:
      return true;
    default:
      return false;
  }
}

SimReply StreamServer::Handle(const CommandContext& ctx, const SimRequest& r, Effects* fx) {
  using namespace proto;
  switch (r.code) {
    case CMD_OPEN_VIDEO_STREAM:
      return Open(ctx, r, fx);
    case CMD_START_VIDEO_STREAM:
      return StartStream(r, fx);
    case CMD_CLOSE_VIDEO_STREAM:
      return Close(r, fx);
    case CMD_PURGE_VIDEO_STREAM:
      return Purge(r, fx);
    case CMD_GET_VIDEO_STREAM_LIST:
      return List();
    case CMD_GET_VIDEO_STREAM_PARA:
      return GetPara(r);
    case CMD_SET_VIDEO_STREAM_PARA:
      return SetPara(r, fx);
    default:
      return StatusReply(kStatusUnknownCommand);
  }
}

SimReply StreamServer::Open(const CommandContext& ctx, const SimRequest& r, Effects* fx) {
  proto::STREAM_OPEN_REQUEST q;
  std::memcpy(&q, r.payload.data(), sizeof q);
  const DeviceProfile profile = model_.Profile();
  // Accepts channel numbers from 0 up to the profile's channel count, inclusive.
  if (q.channel < 0 || q.channel > profile.channels) {
    fx->note = "no channel " + std::to_string(q.channel);
    return StatusReply(kStatusBadChannel);
  }
  uint32_t client = 0;
  std::memcpy(&client, q.clientAddr, sizeof client);
  // Any nonzero client address or port marks a push; both zero means the client will fetch over a
  // data connection.
  const bool push = client != 0 || q.clientPort != 0;
  // The device pushes only to the client that asks, never to a third address;
  // a multicast group is no third host: it sends to the group on its data port.
  if (push && q.transport == kTransportRtp &&
      ((client != ctx.peerAddr && !IsGroup(client)) || q.clientPort == 0)) {
    fx->note = "push to " + FormatIPv4(client) + ":" + std::to_string(q.clientPort) +
               " refused: the client is " + FormatIPv4(ctx.peerAddr);
    return StatusReply(kStatusBadParameter);
  }
  auto s = std::make_shared<Stream>();
  uint32_t count = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    int32_t id = 0;
    while (id < kMaxStreams && streams_.count(id) != 0) ++id;
    if (id == kMaxStreams) {
      fx->note = "every stream in use";
      return StatusReply(kStatusStreamsFull);
    }
    s->id = id;
    s->sessionId = ctx.sessionId;
    s->connection = ctx.connection;
    s->channel = q.channel;
    s->transport = q.transport;
    s->push = push;
    s->sub = q.subStream != 0;
    s->talk = q.oldTalk != 0;
    s->clientAddr = client;
    s->clientPort = q.clientPort;
    s->deviceAddr = ctx.localAddr;
    // Fetched streams report the data listener's port; pushed streams get a port once StartStream
    // binds their UDP socket.
    s->devicePort = push ? 0 : listener_.Port();
    s->options = options_;
    s->media = media_;
    s->startSeconds = options_.firstTimeStamp != 0 ? options_.firstTimeStamp
                                                   : static_cast<uint32_t>(std::time(nullptr));
    streams_[id] = s;
    // The number of open streams, this one included, returned in the reply.
    count = static_cast<uint32_t>(streams_.size());
  }
  Changed();
  fx->note = "stream " + std::to_string(s->id) + " opened: channel " + std::to_string(s->channel) +
             (s->sub ? " sub-stream" : " main stream") +
             (push ? ", pushed to " + FormatIPv4(client) + ":" + std::to_string(q.clientPort) +
                         " over transport " + std::to_string(q.transport)
                   : ", fetched from the data port") +
             (s->media ? "" : " (no media loaded: it stays silent)");
  SIM_STREAM_OPEN_REPLY reply{};
  reply.sessionId = ctx.sessionId;
  reply.streamId = s->id;
  reply.count = count;
  return SimReply{0, RecordBytes(reply), false};
}

SimReply StreamServer::StartStream(const SimRequest& r, Effects* fx) {
  // Fetched, already sending or closed streams answer status 0 and change nothing.
  const int32_t id = ReadI32(r.payload, 0);
  std::shared_ptr<Stream> s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    s = Find(id);
    if (!s) return StatusReply(kStatusNoStream);
    if (!s->push || s->sending || s->state == kStreamClosed) return StatusReply(0);
    if (s->transport != kTransportRtp) {
      fx->note = "stream " + std::to_string(id) + ": no push over transport " +
                 std::to_string(s->transport) + ", nothing is sent";
      return StatusReply(0);
    }
  }
  // Bound outside the lock, on an ephemeral port of the address given to Start.
  Socket udp = UdpBind(bindAddr_, 0);
  if (!udp.valid()) return StatusReply(kStatusNoTransport);
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A Close between the two locked sections has set stop; the unused socket is then dropped.
    if (s->stop) return StatusReply(kStatusNoStream);  // closed meanwhile
    s->sending = true;
    s->state = kStreamTransferring;
    s->devicePort = LocalPort(udp);
  }
  Changed();
  fx->note = "stream " + std::to_string(id) + " pushed over RTP";
  auto socket = std::make_shared<Socket>(std::move(udp));
  // For a multicast group the datagrams go to the group on the device's data port; otherwise they
  // go to the client's port.
  const uint16_t port = IsGroup(s->clientAddr) ? listener_.Port() : s->clientPort;
  // The worker owns the RtpSink. When RunSender returns, sending is cleared so a waiting Finish
  // can return.
  workers_.Spawn([this, s, socket, port] {
    RtpSink sink(std::move(*socket), s->clientAddr, port, s->options);
    RunSender(s, sink);
    {
      std::lock_guard<std::mutex> lock(mu_);
      s->sending = false;
    }
    Changed();
  });
  return StatusReply(0);
}

SimReply StreamServer::Close(const SimRequest& r, Effects* fx) {
  const int32_t id = ReadI32(r.payload, 0);
  std::shared_ptr<Stream> s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    s = Find(id);
    if (!s) return StatusReply(kStatusNoStream);
    // Erased first so no other command or data connection can find the stream; Finish then runs
    // outside the lock because it takes mu_ itself and waits.
    streams_.erase(id);
  }
  Finish(s);
  Changed();
  fx->note =
      "stream " + std::to_string(id) + " closed after " + std::to_string(s->records) + " records";
  return StatusReply(0);
}

SimReply StreamServer::Purge(const SimRequest& r, Effects* fx) {
  const int32_t id = ReadI32(r.payload, 0);
  std::vector<std::shared_ptr<Stream>> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = streams_.begin(); it != streams_.end();) {
      // Id -1 purges every stream. An unknown id purges nothing and still answers status 0.
      if (id == kAllStreams || it->first == id) {
        gone.push_back(it->second);
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : gone) Finish(s);
  Changed();
  fx->note = std::to_string(gone.size()) + " streams purged";
  return StatusReply(0);
}

void StreamServer::EndSession(int32_t sessionId) {
  std::vector<std::shared_ptr<Stream>> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = streams_.begin(); it != streams_.end();) {
      // Ends every stream of the session, whatever its transport; logs and notifies only when some
      // stream was closed.
      if (it->second->sessionId == sessionId) {
        gone.push_back(it->second);
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : gone) Finish(s);
  if (!gone.empty()) {
    Changed();
    log_("session " + std::to_string(sessionId) + " ended: " + std::to_string(gone.size()) +
         " streams closed");
  }
}

std::vector<int32_t> StreamServer::EndTalkStreams(int32_t sessionId, int32_t channel) {
  std::vector<std::shared_ptr<Stream>> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto it = streams_.begin(); it != streams_.end();) {
      const Stream& s = *it->second;
      // Only streams opened with the older firmware's talk flag, for that session and channel, are
      // closed; their ids are returned.
      if (s.talk && s.sessionId == sessionId && s.channel == channel) {
        gone.push_back(it->second);
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::vector<int32_t> ids;
  for (auto& s : gone) {
    Finish(s);
    ids.push_back(s->id);
    log_("stream " + std::to_string(s->id) + " of the talk on channel " + std::to_string(channel) +
         " closed: the voice went off");
  }
  if (!gone.empty()) Changed();
  return ids;
}

SimReply StreamServer::List() {
  std::vector<uint8_t> list;
  std::lock_guard<std::mutex> lock(mu_);
  // One STREAM_ENTRY per open stream, concatenated; with no streams the payload is empty.
  for (const auto& [id, s] : streams_) {
    proto::STREAM_ENTRY e{};
    e.streamId = s->id;
    e.sessionId = s->sessionId;
    e.channel = s->channel;
    e.transport = s->transport;
    e.sourceAddr = s->deviceAddr;
    e.sourcePort = s->devicePort;
    e.destAddr = s->clientAddr;
    e.destPort = s->clientPort;
    e.state = s->state;
    std::vector<uint8_t> bytes = RecordBytes(e);
    list.insert(list.end(), bytes.begin(), bytes.end());
  }
  return SimReply{0, std::move(list), false};
}

SimReply StreamServer::GetPara(const SimRequest& r) {
  const uint64_t key = RequestKey(KeyFrom::StreamPara, r.payload, 0);
  // A value stored by SetPara under the same key wins over anything derived from the stream.
  if (auto stored = model_.Record(proto::CMD_GET_VIDEO_STREAM_PARA, key)) {
    return SimReply{0, std::move(*stored), false};
  }
  // Otherwise the request's stream id and code are echoed with value 0, filled in only when the
  // stream exists and the code is one listed here.
  proto::STREAM_PARA p{ReadI32(r.payload, 0), ReadI32(r.payload, 4), 0};
  std::lock_guard<std::mutex> lock(mu_);
  if (std::shared_ptr<Stream> s = Find(p.streamId)) {
    // The clip is the sub-stream's or the main stream's; without media, frame rate and resolution
    // answer 0.
    const VideoClip* clip = s->media ? &StreamClip(*s->media, s->sub) : nullptr;
    switch (p.code) {
      case kParaChannel:
        p.value = s->channel;
        break;
      case kParaSubStream:
        p.value = s->sub ? 1 : 0;
        break;
      case kParaVideo:
        p.value = 1;
        break;
      case kParaFrameRate:
        p.value = clip ? clip->frameRate : 0;
        break;
      case kParaResolution:
        p.value = clip ? ResolutionParameter(clip->resolution) : 0;
        break;
      case kParaAudio:
        // Answers 0 when audio is enabled and the media has audio frames, 1 otherwise.
        p.value = s->options.audio && s->media && !s->media->audio.frames.empty() ? 0 : 1;
        break;
      default:
        break;
    }
  }
  return SimReply{0, RecordBytes(p), false};
}

SimReply StreamServer::SetPara(const SimRequest& r, Effects* fx) {
  const uint64_t key = RequestKey(KeyFrom::StreamPara, r.payload, 0);
  // Every set is stored for later GetPara replies, whatever its code.
  model_.SetRecord(proto::CMD_GET_VIDEO_STREAM_PARA, r.payload, key);
  proto::STREAM_PARA p;
  std::memcpy(&p, r.payload.data(), sizeof p);
  // Only a channel change within 1..channels also moves a live stream; RunSender picks up the new
  // channel at its next record.
  if (p.code == kParaChannel && p.value >= 1 && p.value <= model_.Profile().channels) {
    std::lock_guard<std::mutex> lock(mu_);
    if (std::shared_ptr<Stream> s = Find(p.streamId)) {
      s->channel = p.value;
      fx->note = "stream " + std::to_string(p.streamId) + " switched to channel " +
                 std::to_string(p.value);
    }
  }
  Changed();
  return StatusReply(0);
}

// ---- data connections and senders --------------------------------------------------------

void StreamServer::ServeData(Socket socket) {
  // Registered as pending so Stop can shut the socket down while it waits for its opening. When
  // stopping, or when 64 connections already wait, returning drops the connection.
  const int fd = socket.fd();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_ || pendingData_.size() >= kMaxPendingData) return;
    pendingData_.push_back(fd);
  }
  SIM_DATA_OPENING o{};
  // The first word alone first: a playback's id is all a playback sends.
  IoResult read = RecvExact(fd, &o.kind, sizeof o.kind, kOpeningWaitMs);
  // The playback handler may take the socket after only the kind word. If it does not, the rest of
  // the opening is read.
  bool routed = read == IoResult::Ok && sharing_.playback && sharing_.playback(&socket, o.kind);
  if (!routed && read == IoResult::Ok) {
    read = RecvExact(fd, reinterpret_cast<uint8_t*>(&o) + sizeof o.kind, sizeof o - sizeof o.kind, kOpeningWaitMs);
    // The talk handler sees an opening only when it does not match a live stream waiting for its
    // connection.
    routed = read == IoResult::Ok && sharing_.talk && !AwaitsConnection(o) && sharing_.talk(&socket, o);
  }
  SimDataOpening seen;
  std::shared_ptr<Stream> s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Removed from the pending list before any outcome, so Stop never shuts down an fd that has
    // already been routed or is sending.
    pendingData_.erase(std::find(pendingData_.begin(), pendingData_.end(), fd));
    if (routed) return;
    // The checks run in order and the first one that fails gives the reason; a complete opening
    // for stream 3 of another session reads "stream 3 belongs to session N".
    seen.complete = read == IoResult::Ok;
    if (seen.complete) {
      seen.kind = o.kind;
      seen.sessionId = o.sessionId;
      seen.streamId = o.streamId;
      std::shared_ptr<Stream> found = Find(o.streamId);
      if (o.kind != kDataOpeningLive) {
        seen.why = "opening kind " + std::to_string(o.kind) + " is not a live stream";
      } else if (!found) {
        seen.why = "no stream " + std::to_string(o.streamId);
      } else if (found->sessionId != o.sessionId) {
        seen.why = "stream " + std::to_string(o.streamId) + " belongs to session " +
                   std::to_string(found->sessionId);
      } else if (found->push) {
        seen.why = "stream " + std::to_string(o.streamId) + " is pushed, not fetched";
      } else if (found->sending || found->state == kStreamClosed) {
        seen.why = "stream " + std::to_string(o.streamId) + " already has its data connection";
      } else {
        // The stream is claimed under the same lock as the checks, so two connections for one
        // stream cannot both be accepted.
        seen.accepted = true;
        s = found;
        s->sending = true;
        s->fd = fd;
        s->state = kStreamTransferring;
      }
    } else {
      seen.why = "the 12-byte opening did not come";
    }
    // Every opening that was not routed is recorded, accepted or not.
    openings_.Add(seen);
  }
  Changed();
  if (!s) {
    log_("data connection dropped: " + seen.why);
    return;
  }
  log_("stream " + std::to_string(s->id) + " sent on its data connection");
  TcpSink sink(fd);
  RunSender(s, sink);
  {
    std::lock_guard<std::mutex> lock(mu_);
    s->sending = false;
    s->fd = -1;
    // A stream closed mid-record stays Closed. Otherwise it goes back to Open, so a new data
    // connection for it can be accepted.
    if (s->state == kStreamTransferring) s->state = kStreamOpen;
  }
  Changed();
}

// Takes mu_ itself, so call it without the lock; it applies the same conditions ServeData uses to
// accept.
bool StreamServer::AwaitsConnection(const SIM_DATA_OPENING& o) const {
  std::lock_guard<std::mutex> lock(mu_);
  const std::shared_ptr<Stream> s = o.kind == kDataOpeningLive ? Find(o.streamId) : nullptr;
  return s && s->sessionId == o.sessionId && !s->push && !s->sending && s->state != kStreamClosed;
}

bool StreamServer::WaitUntil(const std::shared_ptr<Stream>& s, Clock::time_point due) {
  std::unique_lock<std::mutex> lock(mu_);
  // An unpaced stream does not wait at all; either way the result is false once the stream is
  // stopped.
  if (s->options.paced) cv_.wait_until(lock, due, [&] { return s->stop; });
  return !s->stop;
}

bool StreamServer::HoldWhileNoVideo(const std::shared_ptr<Stream>& s, Clock::time_point* base) {
  const Clock::time_point start = Clock::now();
  std::unique_lock<std::mutex> lock(mu_);
  bool held = false;
  while (!s->stop && !model_.ChannelHasVideo(s->channel)) {
    held = true;
    cv_.wait(lock);
  }
  // base moves forward by the time held, so later records keep their spacing instead of bursting
  // to catch up: after a 2 s hold, a record due at 3040 ms falls 5040 ms after the old base.
  if (held) *base += Clock::now() - start;
  return !s->stop;
}

bool StreamServer::Silence(const std::shared_ptr<Stream>& s, const StreamFault& fault, Clock::time_point* base) {
  const Clock::time_point start = Clock::now();
  const uint32_t ms = fault.silenceMs;
  std::unique_lock<std::mutex> lock(mu_);
  // Ends on stop, on any Resume called after the fault was scripted, or after silenceMs; 0 waits
  // without a time limit.
  auto over = [&] { return s->stop || resumes_ != fault.resumesBefore; };
  if (ms == 0) {
    cv_.wait(lock, over);
  } else {
    cv_.wait_for(lock, std::chrono::milliseconds(ms), over);
  }
  *base += Clock::now() - start;
  return !s->stop;
}

std::vector<StreamFault> StreamServer::TakeFaults(int32_t streamId, uint64_t record) {
  std::vector<StreamFault> taken;
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end();) {
    // Faults fire once: each one is removed when taken for its record number and its stream, or
    // for any stream when it targets all streams.
    if (it->atRecord == record && (it->streamId == kAllStreams || it->streamId == streamId)) {
      taken.push_back(*it);
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void StreamServer::RunSender(const std::shared_ptr<Stream>& s, Sink& sink) {
  // Without media, the sender only waits to be stopped, so the stream stays silent.
  if (!s->media) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return s->stop; });
    return;
  }
  const std::string who = "stream " + std::to_string(s->id);
  RecordSource source(s->media, s->sub, s->options.audio, s->options.firstSequence,
                      s->startSeconds);
  Clock::time_point base = Clock::now();
  for (uint64_t n = 0;; ++n) {
    // At the record limit, the held packet is flushed, the packet count published, and the sender
    // idles until stopped; the connection stays open.
    if (s->options.recordLimit != 0 && n >= s->options.recordLimit) {
      sink.Flush();
      std::unique_lock<std::mutex> lock(mu_);
      s->packets = sink.packets;
      cv_.notify_all();
      cv_.wait(lock, [&] { return s->stop; });
      return;
    }
    int32_t channel;
    {
      // Read under the lock because SetPara can change it from a command thread.
      std::lock_guard<std::mutex> lock(mu_);
      channel = s->channel;
    }
    MediaRecord record;
    source.Next(static_cast<uint8_t>(channel), &record);
    // dueMs is relative to base, which holds and silences push forward.
    if (!WaitUntil(s, base + std::chrono::milliseconds(record.dueMs))) return;
    if (!HoldWhileNoVideo(s, &base)) return;
    const std::vector<StreamFault> faults = TakeFaults(s->id, n);
    std::vector<uint8_t>& bytes = record.bytes;
    // The payload is the bytes after SIM_FRAME_HEADER; byte faults below edit record.bytes in
    // place.
    const size_t payload = bytes.size() - sizeof(SIM_FRAME_HEADER);
    bool closeMid = false;
    for (const StreamFault& f : faults) {
      log_(who + " record " + std::to_string(n) + ": " + FaultName(f.kind));
      switch (f.kind) {
        case StreamFaultKind::Silence:
          if (!Silence(s, f, &base)) return;
          break;
        case StreamFaultKind::CloseMidRecord:
          closeMid = true;
          break;
        case StreamFaultKind::BadMagic:
          // Flips every bit of the first byte.
          bytes[0] ^= 0xFF;
          break;
        case StreamFaultKind::SizeMismatch: {
          // A payload of 1000 bytes with delta -8 writes 992.
          const uint32_t size = static_cast<uint32_t>(payload) + static_cast<uint32_t>(f.sizeDelta);
          std::memcpy(bytes.data() + offsetof(SIM_FRAME_HEADER, size), &size, sizeof size);
          break;
        }
        case StreamFaultKind::CutPayload:
          // With a 1000-byte payload, keepBytes 0 leaves header + 500 and keepBytes 300 leaves
          // header + 300.
          bytes.resize(sizeof(SIM_FRAME_HEADER) +
                       (f.keepBytes != 0 ? std::min<size_t>(f.keepBytes, payload) : payload / 2));
          break;
        default:
          break;  // packet faults: the sink applies them
      }
    }
    const bool sent = sink.Send(record, bytes, faults, closeMid);
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (sent) ++s->records;
      s->packets = sink.packets;
      // Marks the stream Closed; it stays in the map until a command closes it.
      if (closeMid) s->state = kStreamClosed;
    }
    Changed();
    if (!sent) {
      log_(who + ": the client is gone");
      return;
    }
    if (closeMid) {
      log_(who + " closed by the device in the middle of record " + std::to_string(n));
      return;
    }
  }
}

// ---- media, options, faults, inspection -------------------------------------------------

bool StreamServer::LoadMedia(const MediaFiles& files, std::string* error) {
  // The main video is required; sub video and audio are optional. media_ is replaced only when
  // every given file reads and parses, and only streams opened afterwards use it.
  auto media = std::make_shared<Media>();
  auto video = [&](const std::string& path, VideoClip* clip) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(path, &bytes, &why) || !ParseVideoClip(bytes, 25, clip, &why)) {
      if (error) *error = path + ": " + why;
      return false;
    }
    return true;
  };
  if (!video(files.mainVideo, &media->main)) return false;
  if (!files.subVideo.empty() && !video(files.subVideo, &media->sub)) return false;
  if (!files.audio.empty()) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (!ReadWholeFile(files.audio, &bytes, &why) || !ParseAudioClip(bytes, &media->audio, &why)) {
      if (error) *error = files.audio + ": " + why;
      return false;
    }
  }
  log_("media: main " + std::to_string(media->main.width) + "x" +
       std::to_string(media->main.height) + ", " + std::to_string(media->main.frames.size()) +
       " frames" +
       (media->sub.frames.empty() ? std::string()
                                  : "; sub " + std::to_string(media->sub.width) + "x" +
                                        std::to_string(media->sub.height)) +
       "; " + std::to_string(media->audio.frames.size()) + " audio frames");
  std::lock_guard<std::mutex> lock(mu_);
  media_ = std::move(media);
  return true;
}

bool StreamServer::HasMedia() const {
  std::lock_guard<std::mutex> lock(mu_);
  return media_ != nullptr;
}

void StreamServer::SetOptions(const StreamOptions& options) {
  std::lock_guard<std::mutex> lock(mu_);
  options_ = options;
}

StreamOptions StreamServer::Options() const {
  std::lock_guard<std::mutex> lock(mu_);
  return options_;
}

void StreamServer::Script(const StreamFault& fault) {
  std::lock_guard<std::mutex> lock(mu_);
  // Stamped with the current resume count, so only a Resume called after scripting ends this
  // fault's silence.
  faults_.push_back(fault);
  faults_.back().resumesBefore = resumes_;
}

void StreamServer::Resume() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Silence compares against this count, so every silence scripted before the call ends.
    ++resumes_;
  }
  Changed();
}

void StreamServer::ChannelVideoChanged() {
  // Taken and released so that a sender between its check and its wait sees the change.
  { std::lock_guard<std::mutex> lock(mu_); }
  Changed();
}

// The caller holds mu_; the client address is filled in only for pushed streams.
SimStream StreamServer::Snapshot(const Stream& s) const {
  SimStream out;
  out.id = s.id;
  out.sessionId = s.sessionId;
  out.connection = s.connection;
  out.channel = s.channel;
  out.transport = s.transport;
  out.push = s.push;
  out.subStream = s.sub;
  out.clientAddress = s.push ? FormatIPv4(s.clientAddr) : std::string();
  out.clientPort = s.clientPort;
  out.state = s.state;
  out.recordsSent = s.records;
  out.packetsSent = s.packets;
  return out;
}

// The caller must hold mu_.
std::vector<SimStream> StreamServer::SnapshotsLocked() const {
  std::vector<SimStream> out;
  for (const auto& [id, s] : streams_) out.push_back(Snapshot(*s));
  return out;
}

std::vector<SimStream> StreamServer::Streams() const {
  std::lock_guard<std::mutex> lock(mu_);
  return SnapshotsLocked();
}

bool StreamServer::WaitForStreams(const std::function<bool(const std::vector<SimStream>&)>& pred,
                                  uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(mu_);
  // pred runs under mu_ on a fresh snapshot at each wakeup, so it must not call Streams or any
  // other method that locks mu_. The result is false when the time runs out with pred still false.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return pred(SnapshotsLocked()); });
}

std::vector<SimDataOpening> StreamServer::DataOpenings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return openings_.Copy();
}

size_t StreamServer::DataOpeningCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return openings_.Total();
}

void StreamServer::SetLogWindow(size_t entries) {
  std::lock_guard<std::mutex> lock(mu_);
  openings_.SetWindow(entries);
}

}  // namespace qel::sim
