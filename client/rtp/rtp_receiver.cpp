// The RTP receiver: receive thread, reordering, frame assembly and the record queues.
#include "rtp_receiver.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>

#include "qel/clock.h"
#include "qel/debug.h"
#include "qel/sync.h"
#include "qel/wintypes.h"

namespace qel::client {

namespace {

// The waits run on the kit's replaceable clock, so that tests can hold them.
constexpr uint64_t kIdleFlush = kRtpIdleFlushMs;
constexpr uint64_t kGapWait = kRtpGapWaitMs;

}  // namespace

RTP_SLOT_QUEUE::RTP_SLOT_QUEUE(size_t slots, size_t slotSize) : slots_(slots) {
  for (RTP_SLOT& s : slots_) s.buffer = std::make_unique_for_overwrite<uint8_t[]>(slotSize);
}

bool RTP_SLOT_QUEUE::Put(const uint8_t* data, size_t length) {
  if (count_ == slots_.size()) return false;
  RTP_SLOT& s = slots_[(head_ + count_) % slots_.size()];
  std::memcpy(s.buffer.get(), data, length);
  s.length = static_cast<uint32_t>(length);
  s.number = nextNumber_++;
  s.state = kRtpSlotFull;
  ++count_;
  return true;
}

void RTP_SLOT_QUEUE::Pop() {
  slots_[head_].state = kRtpSlotFree;
  head_ = (head_ + 1) % slots_.size();
  // An empty queue starts again at its first slot, so that a reader that keeps
  // up uses the same few slots (and pages) over and over.
  if (--count_ == 0) head_ = 0;
}

void RTP_SLOT_QUEUE::Clear() {
  for (RTP_SLOT& s : slots_) s.state = kRtpSlotFree;
  head_ = 0;
  count_ = 0;
  nextNumber_ = 0;
}

RTP_RECEIVER::RTP_RECEIVER(std::unique_ptr<RTP_SESSION> session, const DebugPrinter& debug)
    : debug_(debug),
      session_(std::move(session)),
      multicast_(session_->Multicast()),
      boundPort_(session_->LocalPort()),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      assembly_(std::make_unique_for_overwrite<uint8_t[]>(kRtpMaxFrameRecord)),
      frames_(kRtpFrameSlots, kRtpMaxFrameRecord),
      queueA_(kRtpSmallSlots, kRtpSlotSizeA),
      queueB_(kRtpSmallSlots, kRtpSlotSizeB) {}

std::unique_ptr<RTP_RECEIVER> RTP_RECEIVER::Open(const char* deviceAddress, uint16_t localPort,
                                                 uint16_t dataPort, const DebugPrinter& debug) {
  if (deviceAddress == nullptr || *deviceAddress == '\0' || localPort == 0 || dataPort == 0) {
    debug.Print(2, "RTP: open needs a device address, a local port and a data port");
    return nullptr;
  }
  uint32_t addr = 0;
  if (!ResolveDeviceAddress(deviceAddress, &addr)) {
    debug.Print(2, "RTP: cannot resolve device address %s", deviceAddress);
    return nullptr;
  }
  try {
    std::unique_ptr<RTP_SESSION> session = RTP_SESSION::Create(addr, localPort, dataPort, debug);
    if (!session) return nullptr;
    std::unique_ptr<RTP_RECEIVER> r(new RTP_RECEIVER(std::move(session), debug));
    if (r->wakeFd_ < 0) {
      debug.Print(2, "RTP: cannot create the wake-up descriptor (errno %d)", errno);
      return nullptr;
    }
    if (!r->Start()) return nullptr;
    return r;
  } catch (const std::bad_alloc&) {
    debug.Print(2, "RTP: out of memory opening the receiver");
    return nullptr;
  }
}

RTP_RECEIVER::~RTP_RECEIVER() {
  Close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool RTP_RECEIVER::Start() {
  if (closing_.load() || !session_) return false;
  if (thread_.joinable()) return true;
  lastArrival_ = qel::NowMs();
  idleFlushDone_ = false;
  videoGap_ = {};
  recordGap_ = {};
  holding_ = true;  // whatever was held before a Stop is flushed in time
  running_ = true;
  char text[64];
  std::snprintf(text, sizeof text, "RTP receiver this=%p, Exception", static_cast<void*>(this));
  try {
    thread_ = StartGuardedThread([this] { ThreadLoop(); }, text, debug_, 1);
  } catch (const std::system_error& e) {
    running_ = false;
    debug_.Print(2, "RTP: cannot start the receive thread: %s", e.what());
    return false;
  }
  return true;
}

void RTP_RECEIVER::Stop() {
  running_ = false;
  Wake();
  if (thread_.joinable()) thread_.join();
}

void RTP_RECEIVER::Close() {
  {
    std::lock_guard<std::mutex> lk(queueMu_);
    closing_ = true;
  }
  queueCv_.notify_all();
  Stop();
  session_.reset();
}

void RTP_RECEIVER::Wake() {
  const uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

void RTP_RECEIVER::Reset() {
  std::lock_guard<std::mutex> lk(workMu_);
  ResetLocked();
}

void RTP_RECEIVER::ResetLocked() {
  haveLast_ = false;
  rejectedCount_ = 0;
  assemblyLength_ = 0;
  discardFrame_ = false;
  partial_ = {};
  haveLastA_ = false;
  std::lock_guard<std::mutex> lk(queueMu_);
  frames_.Clear();
  queueA_.Clear();
  queueB_.Clear();
  roomWanted_ = false;
}

// ---- receive thread ----

int RTP_RECEIVER::PollTimeoutMs() const {
  // The earliest of: the end of a gap's wait, the idle flush.
  std::optional<uint64_t> due;
  for (const GapWait* g : {&videoGap_, &recordGap_}) {
    if (g->open && (!due || g->since + kGapWait < *due)) due = g->since + kGapWait;
  }
  if (!idleFlushDone_ && holding_ && (!due || lastArrival_ + kIdleFlush < *due)) {
    due = lastArrival_ + kIdleFlush;
  }
  if (!due) return -1;  // nothing to do until a datagram or a wake-up
  const uint64_t now = qel::NowMs();
  if (*due <= now) return 0;
  return static_cast<int>(std::min<uint64_t>(*due - now, 0x7FFFFFFF));
}

bool RTP_RECEIVER::WaitAtGap(GapWait& gap, const RTP_PACKET_STORE& store, bool have, uint16_t last,
                             uint16_t seq) const {
  if (!have || !SeqAfter(seq, static_cast<uint16_t>(last + 1))) {
    gap.open = false;
    return false;
  }
  const uint64_t now = qel::NowMs();
  if (!gap.open) {
    gap.open = true;
    gap.since = now;
  }
  if (now - gap.since < kGapWait && store.Stored() < kRtpStoreEntries / 2) return true;
  debug_.Print(5, "RTP: packets %u to %u missing: going on without them", static_cast<uint16_t>(last + 1),
               static_cast<uint16_t>(seq - 1));
  gap.open = false;
  return false;
}

void RTP_RECEIVER::ThreadLoop() {
  while (running_.load()) {
    pollfd fds[2] = {{session_->Fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int r = ::poll(fds, 2, PollTimeoutMs());
    if (r < 0) {
      if (errno == EINTR) continue;
      debug_.Print(2, "RTP: poll failed (errno %d)", errno);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      (void)!::read(wakeFd_, &count, sizeof count);
      idleFlushDone_ = false;  // room was made in a queue: look at what is held again
    }
    if (!running_.load()) break;
    bool midFrame = false;
    {
      std::lock_guard<std::mutex> lk(workMu_);
      const size_t got = Pass(fds[0].revents != 0);
      midFrame = got > 0 && got < kRtpDatagramsPerPass && assemblyLength_ != 0;
    }
    // A device sends a frame's packets back to back: when a pass that emptied
    // the socket ends inside a frame, the rest of it is a moment away. Waiting
    // that moment lets the next pass take the whole rest at once instead of
    // waking once per packet. A pass that did not empty the socket goes on at once.
    if (midFrame) std::this_thread::sleep_for(std::chrono::microseconds(kRtpFrameRestUs));
  }
}

size_t RTP_RECEIVER::Pass(bool readable) {
  const size_t got = readable ? session_->ReceiveWaiting(kRtpDatagramsPerPass) : 0;
  const uint64_t now = qel::NowMs();
  if (got > 0) {
    lastArrival_ = now;
    idleFlushDone_ = false;
  }
  DrainOther(false);
  DrainVideo(false);
  if (got == 0 && !idleFlushDone_ && now - lastArrival_ >= kIdleFlush) {
    // The stream has paused or ended: hand over everything held back.
    DrainOther(true);
    DrainVideo(true);
    FinishFrame();
    idleFlushDone_ = true;
  }
  holding_ = session_->VideoStore().Stored() != 0 || session_->OtherStore().Stored() != 0 ||
             assemblyLength_ != 0;
  if (got > 0) {
    // Counted once the pass has dealt with them: a waiter then sees their records
    // queued and any gap they opened already waiting.
    {
      std::lock_guard<std::mutex> lk(queueMu_);
      received_ += got;
    }
    queueCv_.notify_all();
  }
  return got;
}

// Video packets are processed while they follow the last one taken without a
// gap. At a gap the drain stops so that the missing packet, if it is only late
// (also when it comes in a later pass, after the marker of its frame has
// released the packets behind it), can still be sorted in; after kRtpGapWaitMs
// the drain goes on without it. force (the stream went idle): everything
// stored goes, gaps or not.
void RTP_RECEIVER::DrainVideo(bool force) {
  RTP_PACKET_STORE& store = session_->VideoStore();
  while (RTP_PACKET_ENTRY* e = store.Release(force)) {
    const bool sameSource = haveSsrc_ && e->ssrc == currentSsrc_;
    if (!force && WaitAtGap(videoGap_, store, sameSource && haveLast_, lastSequence_, e->sequence)) {
      store.PutBack(e);
      return;
    }
    if (!haveSsrc_) {
      haveSsrc_ = true;
      currentSsrc_ = e->ssrc;
    } else if (e->ssrc != currentSsrc_) {
      debug_.Print(4, "RTP: video source changed from %08X to %08X: receiver reset", currentSsrc_,
                   e->ssrc);
      currentSsrc_ = e->ssrc;
      ResetLocked();
    }
    AssembleVideo(*e);
    store.Free(e);
  }
}

void RTP_RECEIVER::AssembleVideo(const RTP_PACKET_ENTRY& e) {
  if (rejectedCount_ > kRtpMaxRejected) {
    debug_.Print(4, "RTP: %u old video packets in a row: receiver reset", rejectedCount_);
    ResetLocked();
  }
  RFC2190_HEADER h;
  const size_t size = e.PayloadSize();
  if (!ParseRfc2190Header(e.payload, size, &h)) {
    debug_.Print(3, "RTP: video packet %u: %zu payload bytes, shorter than its header: dropped",
                 e.sequence, size);
    return;
  }
  const uint16_t s = e.sequence;
  const uint32_t t = e.timestamp;
  if (haveLast_ && (!SeqAfter(s, lastSequence_) || TimestampBefore(t, lastTimestamp_))) {
    ++rejectedCount_;
    debug_.Print(5, "RTP: video packet %u (time %u) older than %u (time %u): dropped", s, t,
                 lastSequence_, lastTimestamp_);
    return;
  }
  rejectedCount_ = 0;
  // A new timestamp begins a new frame; the one before is complete as far as it came.
  if (!haveLast_ || t != lastTimestamp_) FinishFrame();
  if (!discardFrame_ && AppendRfc2190Data(e.payload, size, h, assembly_.get(), &assemblyLength_,
                                          kRtpMaxFrameRecord, &partial_) < 0) {
    debug_.Print(3, "RTP: video frame larger than %zu bytes: dropped", kRtpMaxFrameRecord);
    discardFrame_ = true;
    assemblyLength_ = 0;
    partial_ = {};
  }
  // The marker closes the frame, also when it is the frame's only packet.
  if (e.marker) FinishFrame();
  haveLast_ = true;
  lastSequence_ = s;
  lastTimestamp_ = t;
}

void RTP_RECEIVER::FinishFrame() {
  if (assemblyLength_ != 0 && !discardFrame_ &&
      !PutRecord(frames_, assembly_.get(), assemblyLength_, false)) {
    debug_.Print(3, "RTP: %zu frames waiting: frame lost", kRtpFrameSlots);
  }
  assemblyLength_ = 0;
  discardFrame_ = false;
  partial_ = {};
}

void RTP_RECEIVER::DrainOther(bool force) {
  RTP_PACKET_STORE& store = session_->OtherStore();
  while (RTP_PACKET_ENTRY* e = store.Release(force)) {
    if (e->payloadType == kRtpTypeSmallA) {
      if (!force && WaitAtGap(recordGap_, store, haveLastA_, lastSequenceA_, e->sequence)) {
        store.PutBack(e);
        return;
      }
      if (haveLastA_ && !SeqAfter(e->sequence, lastSequenceA_)) {
        debug_.Print(5, "RTP: record %u not after %u: dropped", e->sequence, lastSequenceA_);
      } else if (!PutRecord(queueA_, e->payload, e->PayloadSize(), true)) {
        store.PutBack(e);
        return;
      } else {
        haveLastA_ = true;
        lastSequenceA_ = e->sequence;
      }
    } else if (!PutRecord(queueB_, e->payload, e->PayloadSize(), true)) {
      store.PutBack(e);
      return;
    }
    store.Free(e);
  }
}

bool RTP_RECEIVER::PutRecord(RTP_SLOT_QUEUE& queue, const uint8_t* data, size_t length,
                             bool wantRoom) {
  {
    std::lock_guard<std::mutex> lk(queueMu_);
    if (!queue.Put(data, length)) {
      if (wantRoom) roomWanted_ = true;
      return false;
    }
  }
  queueCv_.notify_all();
  return true;
}

// ---- consumer ----

bool RTP_RECEIVER::WaitReceived(uint64_t n, uint32_t waitMs) {
  std::unique_lock<std::mutex> lk(queueMu_);
  return queueCv_.wait_for(lk, std::chrono::milliseconds(waitMs), [&] { return received_ >= n; });
}

int RTP_RECEIVER::Read(void* dst, size_t capacity, int* kind, int* backlog, uint32_t waitMs) {
  std::unique_lock<std::mutex> lk(queueMu_);
  auto ready = [this] {
    return closing_.load() || queueA_.Waiting() != 0 || queueB_.Waiting() != 0 ||
           frames_.Waiting() != 0;
  };
  if (waitMs == QEL_INFINITE) {
    queueCv_.wait(lk, ready);
  } else if (waitMs != 0) {
    queueCv_.wait_for(lk, std::chrono::milliseconds(waitMs), ready);
  }
  if (closing_.load()) return 0;
  RTP_SLOT_QUEUE* queue = nullptr;
  int k = RTP_RECORD_FRAME;
  if (queueA_.Waiting() != 0) {
    queue = &queueA_;
    k = RTP_RECORD_TYPE97;
  } else if (queueB_.Waiting() != 0) {
    queue = &queueB_;
    k = RTP_RECORD_TYPE98;
  } else if (frames_.Waiting() != 0) {
    queue = &frames_;
  } else {
    return 0;
  }
  const RTP_SLOT& slot = queue->Front();
  const uint32_t length = slot.length;
  const bool fits = length <= capacity;
  if (fits) std::memcpy(dst, slot.buffer.get(), length);
  queue->Pop();
  const size_t behind = queue->Waiting();
  const bool wake = k != RTP_RECORD_FRAME && roomWanted_;
  if (wake) roomWanted_ = false;
  lk.unlock();
  if (wake) Wake();
  if (!fits) {
    debug_.Print(2, "RTP: record of %u bytes does not fit a %zu-byte buffer: dropped", length,
                 capacity);
    return 0;
  }
  if (kind != nullptr) *kind = k;
  if (backlog != nullptr) *backlog = k == RTP_RECORD_FRAME ? static_cast<int>(behind) : 0;
  return static_cast<int>(length);
}

}  // namespace qel::client
