// Helpers of the player tests: ffmpeg-made MPEG-4 streams cut into frame
// records, the decoder run directly on the same records, and a clock that
// hands each timed wait of a player to the test.
#pragma once
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "frame_record.h"
#include "qel/clock.h"
#include "qel_decoder.h"

namespace playertest {

using qel::player::FRAME_HEADER;
using qel::player::RECORD_FILE_HEADER;

inline std::string MediaDir() { return PLAYER_MEDIA_DIR; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Vop {
  std::vector<uint8_t> bytes;
  int codingType = 0;  // 0 I, 1 P, 2 B, 3 S
};

// Cuts an elementary stream into one record per VOP: the headers in front of a
// VOP travel with it.
inline std::vector<Vop> SplitVops(const std::vector<uint8_t>& s) {
  std::vector<Vop> vops;
  size_t start = 0;
  bool inVop = false;
  int type = 0;
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    if (inVop) {
      vops.push_back({std::vector<uint8_t>(s.begin() + start, s.begin() + i), type});
      start = i;
      inVop = false;
    }
    if (s[i + 3] == 0xB6) {
      inVop = true;
      type = i + 4 < s.size() ? s[i + 4] >> 6 : 0;
    }
    i += 2;
  }
  if (inVop) vops.push_back({std::vector<uint8_t>(s.begin() + start, s.end()), type});
  return vops;
}

inline std::vector<uint8_t> StreamHeader(const char* subMagic, const char* channel = "CHAN3") {
  RECORD_FILE_HEADER h{};
  std::memcpy(h.magic, "QORVINE", 8);
  std::memcpy(h.subMagic, subMagic, std::strlen(subMagic));
  std::memcpy(h.channelName, channel, std::strlen(channel));
  std::vector<uint8_t> bytes(sizeof h);
  std::memcpy(bytes.data(), &h, sizeof h);
  return bytes;
}

inline FRAME_HEADER VideoHeader(uint32_t sequence, bool iFrame, uint32_t size,
                                uint8_t resolution = 2, uint8_t rate = 25,
                                uint32_t timestamp = 1700000000) {
  FRAME_HEADER h{};
  h.magic = qel::player::kFrameMagic;
  h.type = qel::player::FRAME_TYPE_VIDEO;
  h.size = size;
  h.sequence = sequence;
  h.timestamp = timestamp;
  h.subKind = 1;
  h.resolution = resolution;
  h.frameRate = rate;
  h.iFrame = iFrame ? 1 : 2;
  return h;
}

inline FRAME_HEADER OtherHeader(uint8_t type, uint32_t sequence, uint32_t size) {
  FRAME_HEADER h{};
  h.magic = qel::player::kFrameMagic;
  h.type = type;
  h.size = size;
  h.sequence = sequence;
  h.timestamp = 1700000000;
  return h;
}

inline std::vector<uint8_t> Record(const FRAME_HEADER& h, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes(sizeof h + payload.size());
  std::memcpy(bytes.data(), &h, sizeof h);
  if (!payload.empty()) std::memcpy(bytes.data() + sizeof h, payload.data(), payload.size());
  return bytes;
}

// A picture as the player hands it out: YV12 in the 704-stride layout, only
// the top-left width x height is meaningful.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;  // tightly packed planes
};

inline Picture FromPlayerBuffer(const uint8_t* buf, int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  for (int r = 0; r < height; ++r) p.y.insert(p.y.end(), buf + r * 704, buf + r * 704 + width);
  const uint8_t* v = buf + 405504;
  const uint8_t* u = buf + 506880;
  for (int r = 0; r < height / 2; ++r) {
    p.v.insert(p.v.end(), v + r * 352, v + r * 352 + width / 2);
    p.u.insert(p.u.end(), u + r * 352, u + r * 352 + width / 2);
  }
  return p;
}

// The decoder run directly on the records, one call per record, with the
// player's picture memory and buffer layout; onPicture(buffer, width, height)
// sees every picture that comes out (with DECODE_IN_PLACE in flags, the
// buffer is only valid when the call copied into it).
template <typename OnPicture>
void DecodeRecords(const std::vector<Vop>& vops, OnPicture&& onPicture, unsigned flags = 0) {
  std::vector<uint8_t> work(DECODER_PICTURE_MEMORY_SIZE);
  std::vector<uint8_t> buf(655360);
  CMpeg4Decoder* dec = DecoderCreate(704, 576, work.data(), 405504, 506880, 704, 352);
  for (const Vop& vop : vops) {
    DECODE_OUTPUT o{};
    o.planeY = buf.data();
    o.planeV = buf.data() + 405504;
    o.planeU = buf.data() + 506880;
    o.strideY = 704;
    o.strideU = o.strideV = 352;
    DecoderDecode(dec, vop.bytes.data(), static_cast<int>(vop.bytes.size()), 0, flags, &o);
    if (o.ready) onPicture(buf.data(), o.width, o.height);
  }
  DecoderDestroy(dec);
}

// The pictures of the records decoded as the player does.
inline std::vector<Picture> DecodeDirect(const std::vector<Vop>& vops) {
  std::vector<Picture> out;
  DecodeRecords(vops, [&out](const uint8_t* buf, int width, int height) {
    out.push_back(FromPlayerBuffer(buf, width, height));
  });
  return out;
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    se += d * d;
  }
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

// A clock for pacing tests. Every timed wait of a player is queued for the
// test, which reads how long the player asked to wait (NextWait) and then lets
// the time run to its end (Finish). Time moves only through Finish.
class StepClock : public qel::Clock {
 public:
  uint64_t NowMs() override {
    std::lock_guard<std::mutex> lk(mu_);
    return now_;
  }
  void SleepMs(uint32_t ms) override {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    WaitUntil(lock, cv, NowMs() + ms, [] { return false; });
  }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 uint64_t deadlineMs, const std::function<bool()>& ready) override {
    if (ready()) return true;
    uint64_t id;
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (now_ >= deadlineMs) return false;
      id = ++serial_;
      pending_.push_back({id, deadlineMs, deadlineMs - now_, lock.mutex(), &cv});
    }
    testCv_.notify_all();
    bool result = false;
    while (true) {
      if (ready()) {
        result = true;
        break;
      }
      if (NowMs() >= deadlineMs) break;
      cv.wait(lock);
    }
    // A Finish aimed at this wait may still be about to touch the waiter's
    // mutex and condition (which may live on the waiter's stack): leave only
    // once it has, and without holding the mutex it needs.
    lock.unlock();
    {
      std::unique_lock<std::mutex> lk(mu_);
      testCv_.wait(lk, [&] {
        auto it = Find(id);
        return it == pending_.end() || !it->finishing || it->notified;
      });
      auto it = Find(id);
      if (it != pending_.end()) pending_.erase(it);
    }
    testCv_.notify_all();
    lock.lock();
    return result;
  }

  // The length of the oldest timed wait in progress; -1 when none comes
  // within the (generous, real-time) limit.
  int64_t NextWait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lk(mu_);
    if (!testCv_.wait_for(lk, limit, [&] { return !pending_.empty() && !pending_.front().finishing; })) {
      return -1;
    }
    return static_cast<int64_t>(pending_.front().length);
  }
  // Moves the time to the end of the oldest wait and wakes it.
  void Finish() {
    std::mutex* m;
    std::condition_variable* cv;
    uint64_t id;
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (pending_.empty()) return;
      Pending& p = pending_.front();
      p.finishing = true;
      if (p.deadline > now_) now_ = p.deadline;
      m = p.mu;
      cv = p.cv;
      id = p.id;
    }
    { std::lock_guard<std::mutex> lk(*m); }
    cv->notify_all();
    // Done with the waiter's mutex and condition: it may leave now. Then wait
    // for it to leave so that the next NextWait sees a new wait.
    std::unique_lock<std::mutex> lk(mu_);
    auto it = Find(id);
    if (it != pending_.end()) it->notified = true;
    testCv_.notify_all();
    testCv_.wait_for(lk, std::chrono::seconds(20), [&] { return Find(id) == pending_.end(); });
  }
  // Moves the time on by ms without waking anyone: time that passes while the
  // player waits on something else (a pause, say).
  void Advance(uint64_t ms) {
    std::lock_guard<std::mutex> lk(mu_);
    now_ += ms;
  }
  // NextWait and Finish in one; returns the length.
  int64_t Step() {
    int64_t n = NextWait();
    if (n >= 0) Finish();
    return n;
  }

 private:
  struct Pending {
    uint64_t id;
    uint64_t deadline;
    uint64_t length;
    std::mutex* mu;
    std::condition_variable* cv;
    bool finishing = false;  // a Finish took it and will wake it
    bool notified = false;   // that Finish no longer touches its mutex and condition
  };
  // The wait with this id in pending_, or its end. Caller holds mu_.
  std::deque<Pending>::iterator Find(uint64_t id) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
      if (it->id == id) return it;
    return pending_.end();
  }
  std::mutex mu_;
  std::condition_variable testCv_;
  uint64_t now_ = 5000000;
  uint64_t serial_ = 0;
  std::deque<Pending> pending_;
};

}  // namespace playertest
