// Reading record files on their own: the read loop with a sink (what it hands
// on, in which order, and the end), damaged, truncated and unreadable files,
// positioning, and measuring frames and seconds.
#include "file_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_record.h"
#include "ps_media.h"

namespace qel::player {
namespace {

using pstest::Append;
using pstest::Bytes;

using pstest::TempDir;
using pstest::WriteFile;

// Builds the default record header with the three given letters at offset 32. Clearing all eight
// bytes there first leaves the letters followed by NULs. The tests count this header as 256 bytes
// when they measure positions.
Bytes Header(const char* subMagic) {
  Bytes h(kRecordHeaderSize);
  MakeDefaultRecordHeader(h.data());
  std::memset(h.data() + 32, 0, 8);
  std::memcpy(h.data() + 32, subMagic, 3);
  return h;
}

// The header is the FRAME_HEADER struct's own bytes, so the file layout follows the struct.
// Timestamps step one second every 25 sequence numbers (sequence 50 gives 1002). Payload bytes
// depend on the sequence, so two records of one size still differ and a shifted or swapped
// delivery shows.
Bytes Record(uint8_t type, uint32_t sequence, uint8_t iFrame, uint32_t size, uint8_t rate = 25) {
  FRAME_HEADER h{};
  h.magic = kFrameMagic;
  h.type = type;
  h.size = size;
  h.sequence = sequence;
  h.timestamp = 1000 + sequence / 25;
  h.subKind = type == FRAME_TYPE_VIDEO ? 1 : 2;
  h.resolution = 2;
  h.frameRate = type == FRAME_TYPE_VIDEO ? rate : 16;
  h.iFrame = iFrame;
  Bytes out(reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h) + sizeof h);
  for (uint32_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(0x20 + (sequence + i) % 200));
  return out;
}

// Video records first..last (an I-frame every 25), each followed by an audio record.
std::vector<Bytes> Records(uint32_t first, uint32_t last, uint8_t rate = 25) {
  std::vector<Bytes> out;
  for (uint32_t s = first; s <= last; ++s) {
    // An I-frame (iFrame 1) at first and every 25th after it, 3 otherwise. Video sizes run from
    // 300 to 999 bytes (sequence 701 gives 301), and audio is always 288.
    out.push_back(Record(FRAME_TYPE_VIDEO, s, (s - first) % 25 == 0 ? 1 : 3, 300 + s % 700, rate));
    out.push_back(Record(FRAME_TYPE_AUDIO, s, 0, 288));
  }
  return out;
}

Bytes Join(const Bytes& header, const std::vector<Bytes>& records) {
  Bytes file = header;
  for (const Bytes& r : records) Append(&file, r);
  return file;
}

// Runs a reader with a sink on a thread of its own until the end call.
class SinkRun {
 public:
  // The sink runs on the reader's thread. A null pointer is the end call, which must carry length
  // 0 and is counted; any other call is copied, since the buffer is the reader's. Every call wakes
  // WaitEnds. The thread starts last, once the sink is in target_.
  explicit SinkRun(CFileReader* reader) : reader_(reader) {
    target_.sink = [this](const uint8_t* data, int length) {
      std::lock_guard<std::mutex> lock(mu_);
      if (data == nullptr) {
        ++ends_;
        EXPECT_EQ(0, length);
      } else {
        calls_.emplace_back(data, data + length);
      }
      cv_.notify_all();
    };
    thread_ = std::thread([this] { reader_->Run(target_); });
  }
  ~SinkRun() { Stop(); }
  // Waits for the n-th end call.
  void WaitEnds(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    // There is no timeout: a reader that never ends hangs the test.
    cv_.wait(lock, [&] { return ends_ >= n; });
  }
  void Stop() {
    // The reader is told to stop before the join, or a Run that has not returned would keep the
    // join waiting. The joinable check makes a second Stop, as from the destructor, do nothing.
    reader_->Stop();
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Bytes> Calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  CFileReader* reader_;
  CFileReader::Target target_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Bytes> calls_;
  int ends_ = 0;
  std::thread thread_;
};

TEST(FileReader, PerMilleIsComputedIn64Bits) {
  // A zero total gives 0 instead of dividing by zero.
  EXPECT_EQ(0, PerMille(0, 0));
  EXPECT_EQ(500, PerMille(50, 100));
  EXPECT_EQ(750, PerMille(3ull << 30, 4ull << 30));       // 3 GB of 4 GB
  // One byte short of the whole rounds down to 999, so only the full size gives 1000.
  EXPECT_EQ(999, PerMille((1ull << 40) - 1, 1ull << 40));
  EXPECT_EQ(1000, PerMille(1ull << 40, 1ull << 40));
}

TEST(FileReader, SinkGetsTheHeaderEveryRecordAndTheEnd) {
  TempDir dir;
  std::vector<Bytes> records;
  for (uint32_t s = 1; s <= 100; ++s) records.push_back(Record(FRAME_TYPE_VIDEO, s, s % 25 == 1 ? 1 : 3, 500));
  Bytes header = Header("ZMT");
  WriteFile(dir.File("a.zmt"), Join(header, records));
  CFileReader reader(dir.File("a.zmt"), StreamFormat::FrameRecords);
  SinkRun run(&reader);
  run.WaitEnds(1);
  EXPECT_TRUE(reader.Ended());
  EXPECT_EQ(1000, reader.Position());
  std::vector<Bytes> calls = run.Calls();
  ASSERT_EQ(101u, calls.size());  // and the end: 102 calls
  // The file header comes through unchanged as the first call, before any record.
  EXPECT_EQ(header, calls[0]);
  for (size_t k = 0; k < records.size(); ++k) EXPECT_EQ(records[k], calls[k + 1]) << k;
}

TEST(FileReader, DamagedRecordsAreSkippedToTheNextHeader) {
  TempDir dir;
  std::vector<Bytes> records = Records(1, 30);
  Bytes file = Header("ZMT");
  std::vector<Bytes> want;
  for (size_t k = 0; k < records.size(); ++k) {
    Bytes r = records[k];
    // Record 4 (the video of sequence 3) and record 9 (the audio of sequence 5) are written but
    // left out of want. Every other record must come through unchanged and in order.
    if (k == 4) {
      r[0] ^= 0xFF;  // bad magic: the record is lost, 13 odd bytes of garbage follow
      Append(&file, r);
      Append(&file, Bytes(13, 0x5A));
      continue;
    }
    if (k == 9) {
      // A header whose size would not fit in the read buffer.
      FRAME_HEADER h;
      std::memcpy(&h, r.data(), sizeof h);
      // The original payload still follows the refused header, and the reader must get past it to
      // the next record.
      h.size = kMaxRecordPayload + 1;
      std::memcpy(r.data(), &h, sizeof h);
      Append(&file, r);
      continue;
    }
    Append(&file, r);
    want.push_back(r);
  }
  WriteFile(dir.File("d.zmt"), file);
  CFileReader reader(dir.File("d.zmt"), StreamFormat::FrameRecords);
  SinkRun run(&reader);
  run.WaitEnds(1);
  std::vector<Bytes> calls = run.Calls();
  ASSERT_EQ(want.size() + 1, calls.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(want[k], calls[k + 1]) << k;
}

TEST(FileReader, TruncatedAndEmptyFilesEnd) {
  TempDir dir;
  std::vector<Bytes> records = Records(1, 10);
  Bytes file = Join(Header("ZMT"), records);
  // The file holds the header and 20 records. Cutting 100 bytes cuts into the 288-byte payload of
  // the last audio record; cutting its size less 10 leaves only 10 bytes of its header; cutting
  // all but 256 leaves the header alone. Each case still ends, and the header call is the + 1.
  struct Case {
    const char* name;
    size_t cut;        // bytes cut from the end
    size_t delivered;  // records passed on
  } cases[] = {{"whole", 0, 20}, {"payload", 100, 19}, {"header", records.back().size() - 10, 19},
               {"empty", file.size() - 256, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.File("t.zmt"), Bytes(file.begin(), file.end() - static_cast<ptrdiff_t>(c.cut)));
    CFileReader reader(dir.File("t.zmt"), StreamFormat::FrameRecords);
    SinkRun run(&reader);
    run.WaitEnds(1);
    EXPECT_EQ(c.delivered + 1, run.Calls().size());
  }
}

TEST(FileReader, EndMarkerOfRecordsPassesTheFrameCheck) {
  FRAME_DESC desc;
  bool voice = false;
  // With no last header, the marker is a bare one of size 0 that the frame check accepts.
  FRAME_HEADER none = RecordEndMarker(nullptr);
  EXPECT_TRUE(CheckFrameHeader(none, &desc, &voice));
  EXPECT_EQ(0u, none.size);
  Bytes r = Record(FRAME_TYPE_AUDIO, 7, 0, 288);
  FRAME_HEADER last;
  std::memcpy(&last, r.data(), sizeof last);
  // From a last header, the marker keeps its type and sequence and sets the size to 0.
  FRAME_HEADER copy = RecordEndMarker(&last);
  EXPECT_EQ(FRAME_TYPE_AUDIO, copy.type);
  EXPECT_EQ(7u, copy.sequence);
  EXPECT_EQ(0u, copy.size);
  last.type = 5;  // would be refused: a plain video marker instead
  EXPECT_TRUE(CheckFrameHeader(RecordEndMarker(&last), &desc, &voice));
}

// A reader whose reads fail from the n-th on.
class FailingReader : public CFileReader {
 public:
  // Every ReadAt is counted, good or failed. From the failFrom-th call on, each call fails with
  // EIO and reads nothing.
  FailingReader(std::string path, int failFrom) : CFileReader(std::move(path), StreamFormat::FrameRecords), failFrom_(failFrom) {}
  int Reads() const { return reads_; }

 protected:
  ssize_t ReadAt(int fd, void* buffer, size_t length, uint64_t offset) override {
    if (++reads_ >= failFrom_) {
      errno = EIO;
      return -1;
    }
    return CFileReader::ReadAt(fd, buffer, length, offset);
  }

 private:
  const int failFrom_;
  // Atomic because the reader thread counts while the test thread reads Reads.
  std::atomic<int> reads_{0};
};

TEST(FileReader, ARepeatedReadErrorEndsTheFile) {
  TempDir dir;
  WriteFile(dir.File("e.zmt"), Join(Header("ZMT"), Records(1, 10)));
  // The header read, two records (header and payload each), then errors only.
  FailingReader reader(dir.File("e.zmt"), 6);
  SinkRun run(&reader);
  run.WaitEnds(1);
  // The file header and two records; the end call is still made.
  EXPECT_EQ(3u, run.Calls().size());
  // Five good reads, then the reader gives up after exactly kMaxReadErrors failed ones.
  EXPECT_EQ(5 + CFileReader::kMaxReadErrors, reader.Reads());
}

TEST(FileReader, ProgramStreamPiecesIncludingTheShortLastOne) {
  TempDir dir;
  // The bytes i * 7 make the order of the pieces checkable once they are joined again.
  Bytes body(300 * 1024);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
  Bytes file = Header("ZMP");
  Append(&file, body);
  WriteFile(dir.File("p.zmp"), file);
  CFileReader reader(dir.File("p.zmp"), StreamFormat::ProgramStream);
  SinkRun run(&reader);
  run.WaitEnds(1);
  std::vector<Bytes> calls = run.Calls();
  // The header, two full pieces, and a short last piece holding what remains.
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ(kFilePieceSize, calls[1].size());
  EXPECT_EQ(kFilePieceSize, calls[2].size());
  EXPECT_EQ(body.size() - 2 * kFilePieceSize, calls[3].size());
  Bytes joined;
  for (size_t k = 1; k < calls.size(); ++k) Append(&joined, calls[k]);
  EXPECT_EQ(body, joined);
}

TEST(FileReader, PositioningFindsTheNextHeaderAndPlaysAgainAfterTheEnd) {
  TempDir dir;
  std::vector<Bytes> records = Records(1, 200);
  Bytes file = Join(Header("ZMT"), records);
  WriteFile(dir.File("s.zmt"), file);
  CFileReader reader(dir.File("s.zmt"), StreamFormat::FrameRecords);
  uint64_t target = 0;
  EXPECT_FALSE(reader.SeekTarget(500, &target));  // not open yet
  SinkRun run(&reader);
  run.WaitEnds(1);
  // Positioning works once the reader has opened the file, even after it has ended.
  ASSERT_TRUE(reader.SeekTarget(500, &target));
  // The point is measured over the records (the size without the header).
  uint64_t middle = (file.size() - 256) / 2;
  // The first record boundary at or after the middle.
  uint64_t at = 256;
  // index counts the records before that boundary, so records[index] is the first one played after
  // the move.
  size_t index = 0;
  while (at < middle) at += records[index++].size();
  EXPECT_EQ(at, target);
  EXPECT_FALSE(reader.SeekTarget(-1, &target));
  EXPECT_FALSE(reader.SeekTarget(1000, &target));  // no header at or after the end
  size_t before = run.Calls().size();
  ASSERT_TRUE(reader.SeekTarget(500, &target));
  // Moving after the end starts play again from target. Only records[index] onward come through,
  // the file header is not sent again, and a second end call follows.
  reader.MoveTo(target, nullptr);
  run.WaitEnds(2);
  std::vector<Bytes> calls = run.Calls();
  ASSERT_EQ(before + records.size() - index, calls.size());
  EXPECT_EQ(records[index], calls[before]);
  EXPECT_EQ(records.back(), calls.back());
}

TEST(FileReader, PositioningInProgramStreams) {
  TempDir dir;
  // resize counts the header too, so this file holds under 100 KiB of data, and positioning in it
  // is refused.
  Bytes small = Header("ZMP");
  small.resize(100 * 1024, 0);
  WriteFile(dir.File("small.zmp"), small);
  Bytes large = Header("ZMP");
  large.resize(256 + 1000 * 1024, 0);
  WriteFile(dir.File("large.zmp"), large);
  // The targets lie on piece boundaries counted from the 256-byte header. 0 gives the first byte
  // after the header, and 999 lands seven pieces in.
  struct Case {
    const char* file;
    int perMille;
    bool ok;
    uint64_t target;
  } cases[] = {{"small.zmp", 500, false, 0},
               {"large.zmp", 0, true, 256},
               {"large.zmp", 500, true, 3 * kFilePieceSize + 256},
               {"large.zmp", 999, true, 7 * kFilePieceSize + 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.perMille));
    CFileReader reader(dir.File(c.file), StreamFormat::ProgramStream);
    SinkRun run(&reader);
    run.WaitEnds(1);
    uint64_t target = 0;
    EXPECT_EQ(c.ok, reader.SeekTarget(c.perMille, &target));
    if (c.ok) {
      EXPECT_EQ(c.target, target);
    }
  }
}

struct MeasureCase {
  const char* name;
  Bytes file;
  bool ok;
  int frames, seconds;
};

template <size_t N>
void ExpectMeasures(const std::string& path, StreamFormat format, const MeasureCase (&cases)[N]) {
  for (const MeasureCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.file);
    // The outputs start at -1 so that one left unwritten fails the comparison. Each case
    // overwrites the same path.
    int frames = -1, seconds = -1;
    EXPECT_EQ(c.ok, MeasureRecordFile(path, format, &frames, &seconds));
    if (c.ok) {
      EXPECT_EQ(c.frames, frames);
      EXPECT_EQ(c.seconds, seconds);
    }
  }
}

TEST(FileMeasure, FrameRecordFiles) {
  TempDir dir;
  // Only video records count as frames. Records(1, 250) holds 500 records but 250 frames, and 250
  // frames at rate 25 make 10 seconds; 2000 frames make 80. A zero rate, no video record, or a
  // header alone is refused.
  const MeasureCase cases[] = {
      {"1 to 250 at 25", Join(Header("ZMT"), Records(1, 250)), true, 250, 10},
      {"large", Join(Header("ZMT"), Records(100, 2099)), true, 2000, 80},
      {"rate 0", Join(Header("ZMT"), Records(1, 50, 0)), false, 0, 0},
      {"no video", Join(Header("ZMT"), {Record(FRAME_TYPE_AUDIO, 1, 0, 288)}), false, 0, 0},
      {"empty", Header("ZMT"), false, 0, 0},
  };
  ExpectMeasures(dir.File("m.zmt"), StreamFormat::FrameRecords, cases);
  // The last case left a header alone at this path, so null outputs get false here too, as does a
  // missing file.
  EXPECT_FALSE(MeasureRecordFile(dir.File("m.zmt"), StreamFormat::FrameRecords, nullptr, nullptr));
  EXPECT_FALSE(MeasureRecordFile(dir.File("missing"), StreamFormat::FrameRecords, nullptr, nullptr));
}

// A program stream of `seconds` seconds of device units (an I-frame with an
// information block every 25 units), in packs of 2000-byte video PES.
Bytes StreamFile(uint32_t firstTimestamp, uint32_t seconds, uint8_t rate) {
  Bytes es;
  // Each second is one I-frame unit with an information block holding timestamp firstTimestamp + s
  // and the rate, then 24 P units. That gives 25 units per second whatever the rate.
  for (uint32_t s = 0; s < seconds; ++s) {
    pstest::Info info;
    info.timestamp = firstTimestamp + s;
    info.frameRate = rate;
    Append(&es, pstest::DeviceUnit(pstest::VolFrame(352, 288, 3000), &info));
    for (int p = 0; p < 24; ++p) Append(&es, pstest::DeviceUnit(pstest::PFrame(900, static_cast<uint8_t>(p)), nullptr));
  }
  Bytes file = Header("ZMP");
  Append(&file, pstest::PackEs(0xE0, es, 2000));
  return file;
}

TEST(FileMeasure, ProgramStreamFiles) {
  TempDir dir;
  // Frames are expected to be seconds times the block rate, not the number of units written: 80
  // seconds at 12 give 960, though the file holds 2000 units.
  const MeasureCase cases[] = {
      {"10 s at 25", StreamFile(1000, 10, 25), true, 250, 10},
      {"80 s at 12 (longer than the tail)", StreamFile(5000, 80, 12), true, 960, 80},
      {"one unit", StreamFile(7, 1, 25), true, 25, 1},
      {"rate 0", StreamFile(1000, 3, 0), false, 0, 0},
      {"no information block", Join(Header("ZMP"), {pstest::PackEs(0xE0, pstest::DeviceUnit(pstest::PFrame(100, 1), nullptr), 2000)}), false, 0, 0},
  };
  ExpectMeasures(dir.File("m.zmp"), StreamFormat::ProgramStream, cases);
}

}  // namespace
}  // namespace qel::player
