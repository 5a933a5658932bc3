// The RTP receiver of a live view whose device pushes its stream over RTP
// (UDP unicast to the local port, or a multicast group on the device's data
// port). A thread of its own receives the packets, orders them by sequence
// number, reassembles video frame records from their RFC 2190 fragments and
// queues them, together with two kinds of small records, for the live view's
// worker, which takes them one by one with Read. Each record is one complete
// frame record (28-byte frame header plus payload) that the receiver passes on
// unread. The receiver sends nothing (no RTCP).
//
// Queues: video frames (payload type 34, 128 slots of up to 81920 bytes),
// queue A (type 97, 256 slots of 512 bytes, sequence-checked) and queue B
// (type 98, 256 slots of 256 bytes). All buffers are allocated at open;
// nothing is allocated while packets flow.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rfc2190.h"
#include "rtp_session.h"

namespace qel {
class DebugPrinter;
}

namespace qel::client {

inline constexpr size_t kRtpMaxFrameRecord = 81920;  // largest reassembled frame record
inline constexpr size_t kRtpFrameSlots = 128;
inline constexpr size_t kRtpSmallSlots = 256;
// A stream that brings nothing for this long gives up what it holds: packets
// kept back for reordering, and a last frame that no marker closed.
inline constexpr uint32_t kRtpIdleFlushMs = 300;
// A drain that meets a gap in the sequence numbers waits this long for the
// missing packet, which may only be late, before it goes on without it.
inline constexpr uint32_t kRtpGapWaitMs = 40;  // one frame interval at 25 frames per second
// How long the thread waits after a pass that ended inside a frame, for the
// rest of the frame's packets to arrive, before it polls again.
inline constexpr uint32_t kRtpFrameRestUs = 1000;
// Datagrams taken from the socket in one pass before the stores are drained.
inline constexpr size_t kRtpDatagramsPerPass = 128;
// More old video packets than this in a row mean the source restarted its numbering.
inline constexpr uint16_t kRtpMaxRejected = 5;

// What Read handed out.
enum RTP_RECORD_KIND : int {
  RTP_RECORD_FRAME = 0,   // a reassembled video frame record
  RTP_RECORD_TYPE97 = 1,  // a record from queue A
  RTP_RECORD_TYPE98 = 2,  // a record from queue B
};

inline constexpr uint16_t kRtpSlotFree = 10;
inline constexpr uint16_t kRtpSlotFull = 12;

struct RTP_SLOT {
  uint16_t state = kRtpSlotFree;
  uint32_t length = 0;  // bytes held
  uint32_t number = 0;  // arrival order
  std::unique_ptr<uint8_t[]> buffer;
};

// A first-in first-out queue of preallocated slots. Not locked: the receiver
// guards it.
class RTP_SLOT_QUEUE {
 public:
  RTP_SLOT_QUEUE(size_t slots, size_t slotSize);
  // Copies a record (at most slotSize bytes) into the next slot; false when every slot is full.
  bool Put(const uint8_t* data, size_t length);
  const RTP_SLOT& Front() const { return slots_[head_]; }
  void Pop();
  size_t Waiting() const { return count_; }
  void Clear();

 private:
  std::vector<RTP_SLOT> slots_;
  size_t head_ = 0;
  size_t count_ = 0;
  uint32_t nextNumber_ = 0;
};

class RTP_RECEIVER {
 public:
  // Opens the socket for a stream from deviceAddress (dotted text or a host
  // name; a multicast group address makes the receiver join that group on
  // dataPort, any other address receives unicast on localPort) and starts the
  // receive thread. nullptr, with a debug message, when an argument is missing
  // or 0, the address cannot be resolved, the port cannot be bound, the group
  // cannot be joined or memory runs out. The printer must outlive the receiver.
  static std::unique_ptr<RTP_RECEIVER> Open(const char* deviceAddress, uint16_t localPort,
                                            uint16_t dataPort, const DebugPrinter& debug);
  ~RTP_RECEIVER();  // Close
  RTP_RECEIVER(const RTP_RECEIVER&) = delete;
  RTP_RECEIVER& operator=(const RTP_RECEIVER&) = delete;

  // Starts the receive thread again after Stop (Open starts it). Datagrams that
  // arrived meanwhile wait on the socket. False once closed.
  bool Start();
  // Stops the receive thread and waits for it; what is queued stays readable.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  // Forgets the stream's state: sequence and timestamp, the frame being
  // assembled and every queued record. The current video source is kept.
  void Reset();

  // Copies the next record into dst: a type-97 record first, then a type-98
  // record, then a video frame. Returns its length, with *kind set to its
  // RTP_RECORD_KIND and, for a frame, *backlog to the number of frames still
  // queued behind it (either pointer may be null). Waits up to waitMs for a
  // record (QEL_INFINITE: without limit; a record wakes the wait at once);
  // 0 when none came or the receiver is closing. A record longer than
  // capacity is dropped with a debug message (records never exceed
  // kRtpMaxFrameRecord bytes).
  int Read(void* dst, size_t capacity, int* kind, int* backlog, uint32_t waitMs = 1);

  // Stops the thread, wakes every Read (which then returns 0) and closes the
  // socket, which also leaves a joined group. Reads may still be called
  // afterwards; the object itself must outlive every call in progress.
  void Close();

  // Waits up to waitMs until the thread has taken at least n datagrams from the
  // socket in all and finished the passes that took them. True when it has.
  bool WaitReceived(uint64_t n, uint32_t waitMs);

  bool Multicast() const { return multicast_; }
  uint16_t BoundPort() const { return boundPort_; }

 private:
  RTP_RECEIVER(std::unique_ptr<RTP_SESSION> session, const DebugPrinter& debug);

  // Receive thread.
  void ThreadLoop();
  int PollTimeoutMs() const;
  // One pass: receive what waits, drain the stores. Returns the datagrams received.
  size_t Pass(bool readable);
  void Wake();

  // Under workMu_.
  // A gap in one packet sequence (video, or type-97 records) being waited out.
  struct GapWait {
    bool open = false;
    uint64_t since = 0;  // kit clock, ms
  };
  // Whether a packet numbered seq must wait because the packets between `last`
  // (the last one taken, when have is set) and it are missing and have been
  // missing for less than kRtpGapWaitMs. A store half full waits no longer:
  // holding more back would soon overflow it and lose every packet it holds.
  bool WaitAtGap(GapWait& gap, const RTP_PACKET_STORE& store, bool have, uint16_t last,
                 uint16_t seq) const;
  void DrainVideo(bool force);
  void DrainOther(bool force);
  void AssembleVideo(const RTP_PACKET_ENTRY& e);
  void FinishFrame();
  void ResetLocked();
  // Queues a record; false when the queue is full (for queue A and B the
  // consumer then wakes the thread once it has made room).
  bool PutRecord(RTP_SLOT_QUEUE& queue, const uint8_t* data, size_t length, bool wantRoom);

  const DebugPrinter& debug_;
  std::unique_ptr<RTP_SESSION> session_;
  const bool multicast_;
  const uint16_t boundPort_;
  int wakeFd_ = -1;  // eventfd that wakes the thread's poll
  std::thread thread_;
  std::atomic<bool> running_{false};

  // Owned by the receive thread.
  uint64_t lastArrival_ = 0;  // kit clock, ms
  bool idleFlushDone_ = true;
  GapWait videoGap_;
  GapWait recordGap_;  // type-97 records
  bool holding_ = false;      // packets or a partial frame are held back

  // Stream state: the thread holds workMu_ for each pass, Reset takes it too.
  std::mutex workMu_;
  bool haveSsrc_ = false;
  uint32_t currentSsrc_ = 0;
  bool haveLast_ = false;
  uint32_t lastTimestamp_ = 0;
  uint16_t lastSequence_ = 0;
  uint16_t rejectedCount_ = 0;
  std::unique_ptr<uint8_t[]> assembly_;
  size_t assemblyLength_ = 0;
  bool discardFrame_ = false;  // the frame being assembled grew too large
  RFC2190_PARTIAL partial_;
  bool haveLastA_ = false;
  uint16_t lastSequenceA_ = 0;

  // The queues: workMu_ before queueMu_ when both are held.
  std::mutex queueMu_;
  std::condition_variable queueCv_;
  RTP_SLOT_QUEUE frames_;
  RTP_SLOT_QUEUE queueA_;
  RTP_SLOT_QUEUE queueB_;
  bool roomWanted_ = false;  // a small record waits for room in its queue
  uint64_t received_ = 0;    // datagrams the thread has taken from the socket
  std::atomic<bool> closing_{false};
};

}  // namespace qel::client
