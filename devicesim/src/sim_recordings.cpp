// The recording catalogue and the answers of the recording searches and of
// the offset/time conversion.
#include "sim_recordings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "search_records.h"
#include "sim_records.h"

namespace qel::sim {

namespace {

// Time and card searches send all-ones for every channel; FromZeroBased turns that into 0 and any
// other value into a 1-based number.
constexpr uint32_t kAllChannels = 0xFFFFFFFFu;  // time and card searches, channel counted from 0
constexpr uint16_t kAllDisks = 0xFFFF;
constexpr uint32_t kPerPage = proto::kFileRecordsPerPage;
// Analysis types map to bits 0..8 of analysisEvents, so a search for type 9 or above matches
// nothing.
constexpr uint32_t kAnalysisTypes = 9;

// Where the simulator puts its values in the 64 bytes the client passes through.
constexpr size_t kNameAt = 0;
// The 64-byte head holds the name (up to 31 bytes) at 0, the 8-byte size at 32 and the card number
// (up to 23 bytes) at 40.
constexpr size_t kNameField = 32;
constexpr size_t kSizeAt = 32;
constexpr size_t kCardAt = 40;

// What one search asks for, with channel and disk counted from 1 (0: all).
struct Query {
  uint32_t fileType = 0;  // 0: every type
  // start and end form an inclusive window, and a recording matches when its span touches it at
  // all.
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t channel = 0;
  uint32_t disk = 0;
  const char* card = nullptr;   // card search: the card number (empty: any recording with one)
  int analysisType = -1;        // analysis search: the type asked for
  uint32_t page = 0;            // 0 and 1: the first page
};

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A caller's count from 0 (all-ones: all) as a count from 1 (0: all).
uint32_t FromZeroBased(uint32_t value, uint32_t all) { return value == all ? 0 : value + 1; }

// All set conditions must hold, and each unset one (0, null or -1) imposes nothing. For example,
// channel 2 with disk 0 matches every disk of channel 2 that overlaps the window.
bool Matches(const SimRecording& r, const Query& q) {
  if (q.channel != 0 && static_cast<uint32_t>(r.channel) != q.channel) return false;
  if (q.disk != 0 && static_cast<uint32_t>(r.disk) != q.disk) return false;
  if (q.fileType != 0 && r.fileType != q.fileType) return false;
  if (r.startTime > q.end || r.endTime < q.start) return false;
  if (q.card != nullptr) {
    if (r.cardNumber.empty()) return false;
    // A given card number must equal the recording's exactly.
    if (q.card[0] != '\0' && r.cardNumber != q.card) return false;
  }
  if (q.analysisType >= 0) {
    if (q.analysisType >= static_cast<int>(kAnalysisTypes)) return false;
    // For example, type 3 requires bit 3 (value 8) of analysisEvents.
    if ((r.analysisEvents & (1u << q.analysisType)) == 0) return false;
  }
  return true;
}

// A generated name looks like "CH01-D2-100" for channel 1, disk 2, start 100; snprintf cuts it to
// 31 characters.
std::string NameOf(const SimRecording& r) {
  if (!r.name.empty()) return r.name;
  char text[kNameField];
  std::snprintf(text, sizeof text, "CH%02d-D%d-%u", r.channel, r.disk, r.startTime);
  return text;
}

// The 64 bytes at the start of both record forms.
void FillHead(const SimRecording& r, uint8_t* head) {
  const std::string name = NameOf(r);
  // The record is zeroed beforehand, so copying at most 31 bytes keeps a terminating zero at byte
  // 31.
  std::memcpy(head + kNameAt, name.data(), std::min(name.size(), kNameField - 1));
  std::memcpy(head + kSizeAt, &r.size, sizeof r.size);
  // At most 23 bytes are copied, so byte 63 stays zero as the card number's terminator.
  std::memcpy(head + kCardAt, r.cardNumber.data(), std::min<size_t>(r.cardNumber.size(), 23));
}

DVR_FILE_DATA PlainRecord(const SimRecording& r) {
  DVR_FILE_DATA d{};
  FillHead(r, d.byData);
  d.lFileType = static_cast<LONG>(r.fileType);
  d.dwStartTime = r.startTime;
  d.lChannel = r.channel - 1;  // the device counts from 0; the client adds 1
  d.lDisk = r.disk - 1;
  d.dwValue80 = r.analysisEvents;
  d.dwEndTime = r.endTime;
  d.dwFileKey1 = r.key1;
  d.dwFileKey2 = r.key2;
  return d;
}

// Unlike PlainRecord, channel and disk stay 1-based here, stored in single signed bytes.
proto::ALG_FILE_DATA AnalysisRecord(const SimRecording& r) {
  proto::ALG_FILE_DATA d{};
  FillHead(r, d.head);
  d.word64 = r.startTime;
  d.word68 = r.endTime;
  d.word72 = r.key1;
  d.word76 = r.key2;
  d.byte80 = static_cast<int8_t>(r.fileType);
  d.byte81 = static_cast<int8_t>(r.channel);  // the analysis search counts from 1
  d.byte82 = static_cast<int8_t>(r.disk);
  return d;
}

// Card searches reuse this by copying their fields into a FIND_BY_TIME.
Query TimeQuery(const proto::FIND_BY_TIME& f) {
  Query q;
  q.fileType = f.fileType;
  q.start = f.startTime;
  q.end = f.endTime;
  q.channel = FromZeroBased(f.channel, kAllChannels);
  q.disk = FromZeroBased(f.disk, kAllDisks);
  q.page = f.page;
  return q;
}

// The conditions of an analysis search, read by their tags.
Query AnalysisQuery(const proto::ALG_FIND& f) {
  // With no time condition the window is 0 to all-ones, so any time matches. At most 8 conditions
  // are read, unknown tags are skipped, a repeated tag overrides the earlier one, and channel and
  // disk are taken as sent without the 0-based conversion.
  Query q;
  q.page = f.page;
  q.end = 0xFFFFFFFFu;
  const uint32_t used = std::min<uint32_t>(f.conditionCount, 8);
  for (uint32_t i = 0; i < used; ++i) {
    const proto::ALG_CONDITION& c = f.condition[i];
    switch (c.tag) {
      case proto::kAlgTagChannel: q.channel = ReadU32(c.values); break;
      case proto::kAlgTagDisk: q.disk = ReadU32(c.values); break;
      case proto::kAlgTagTime:
        q.start = ReadU32(c.values);
        q.end = ReadU32(c.values + 4);
        break;
      case proto::kAlgTagAnalysis: q.analysisType = c.values[0]; break;
      default: break;
    }
  }
  return q;
}

// The page the query names, as the index of its first match.
size_t FirstOfPage(uint32_t page) { return page <= 1 ? 0 : static_cast<size_t>(page - 1) * kPerPage; }

}  // namespace

// Builds three runs: channel 1 disk 1 with 70 recordings, channel 1 disk 2 with 30 starting where
// that run ends, and channel 2 disk 1 with 12. key1 is channel<<8|disk and key2 the 1-based
// position in the run, so every key pair differs; the third of channel 1 disk 2 is (0x102, 3).
std::vector<SimRecording> DefaultRecordings() {
  constexpr uint32_t kBase = 1577923200;  // 2020-01-02 00:00:00
  constexpr uint32_t kSpacing = 600;      // one recording every 10 minutes
  constexpr uint32_t kLength = 590;
  std::vector<SimRecording> out;
  auto add = [&](int channel, int disk, uint32_t count, uint32_t firstStart) {
    for (uint32_t i = 0; i < count; ++i) {
      SimRecording r;
      r.key1 = static_cast<uint32_t>(channel << 8 | disk);
      r.key2 = i + 1;
      r.channel = channel;
      r.disk = disk;
      r.fileType = 1 + i % 2;
      r.startTime = firstStart + i * kSpacing;
      r.endTime = r.startTime + kLength;
      // Sizes step by 0x8000 and are not always whole 128 KiB blocks. For example, i 1 gives
      // 0x108000, so a playback range there can reach at most 0x100000.
      r.size = 0x100000 + static_cast<uint64_t>(i) * 0x8000;  // 1 MiB and up
      // Every fifth recording has a card: i 0 gets CARD1000, i 5 gets CARD1001.
      if (i % 5 == 0) r.cardNumber = "CARD" + std::to_string(1000 + i / 5);
      // Every third recording has one analysis bit, cycling through 9 types: i 0 sets bit 0, i 3
      // bit 1, and i 27 wraps to bit 0.
      if (i % 3 == 0) r.analysisEvents = 1u << (i / 3 % kAnalysisTypes);
      out.push_back(r);
    }
  };
  add(1, 1, 70, kBase);
  add(1, 2, 30, kBase + 70 * kSpacing);
  add(2, 1, 12, kBase);
  return out;
}

RecordingCatalogue::RecordingCatalogue() : current_(std::make_shared<const List>(DefaultRecordings())) {}

// The list is built before locking, so the lock covers only the pointer swap. Searches already
// holding the old list keep using it.
void RecordingCatalogue::SetRecordings(std::vector<SimRecording> recordings) {
  auto next = std::make_shared<const List>(std::move(recordings));
  std::lock_guard<std::mutex> lock(mu_);
  current_ = std::move(next);
}

std::shared_ptr<const RecordingCatalogue::List> RecordingCatalogue::Current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}

std::vector<SimRecording> RecordingCatalogue::Recordings() const { return *Current(); }

// On duplicate key pairs the first in list order wins.
const SimRecording* RecordingCatalogue::Find(const List& list, uint32_t key1, uint32_t key2) {
  for (const SimRecording& r : list) {
    if (r.key1 == key1 && r.key2 == key2) return &r;
  }
  return nullptr;
}

std::optional<SimRecording> RecordingCatalogue::FindRecording(uint32_t key1, uint32_t key2) const {
  const std::shared_ptr<const List> list = Current();
  const SimRecording* r = Find(*list, key1, key2);
  if (r == nullptr) return std::nullopt;
  return *r;
}

// For example, start 1000, end 1590, size 0x100000, time 1295: t is 295, and 1777*295 plus
// 146*295/590 (=73) gives 0x80000, half the recording. A zero or reversed span gives offset 0.
uint64_t RecordingCatalogue::OffsetAt(const SimRecording& r, uint32_t time) {
  if (time <= r.startTime || r.endTime <= r.startTime) return 0;
  if (time >= r.endTime) return r.size;
  const uint64_t span = r.endTime - r.startTime;
  // size * (time - start) / span without overflow for any 64-bit size.
  const uint64_t t = time - r.startTime;
  return r.size / span * t + r.size % span * t / span;
}

// This is the inverse of the OffsetAt example: offset 0x80000 gives 590*0x80000/0x100000 = 295, so
// 1295. A zero span returns startTime.
uint32_t RecordingCatalogue::TimeAt(const SimRecording& r, uint64_t offset) {
  if (r.size == 0 || offset == 0) return r.startTime;
  if (offset >= r.size) return r.endTime;
  const uint64_t span = r.endTime > r.startTime ? r.endTime - r.startTime : 0;
  // span * offset / size in 128 bits: span fits 32 bits and offset < size.
  __extension__ using Wide = unsigned __int128;
  return r.startTime + static_cast<uint32_t>(static_cast<Wide>(offset) * span / r.size);
}

bool RecordingCatalogue::Handles(uint32_t code) {
  return code == proto::CMD_FIND_FILE_BY_TIME || code == proto::CMD_FIND_FILE_BY_CARD ||
         code == proto::CMD_FIND_ANALYSIS_FILE || code == proto::CMD_CONVERT_FILE_RECORD;
}

// The list is taken once, so a SetRecordings during the request does not change the answer. Each
// request is read by copying its whole record out of the payload.
SimReply RecordingCatalogue::Handle(const SimRequest& request, Effects* effects) const {
  const std::shared_ptr<const List> list = Current();
  const uint8_t* p = request.payload.data();
  if (request.code == proto::CMD_CONVERT_FILE_RECORD) {
    proto::FILE_CONVERT_REQUEST c;
    std::memcpy(&c, p, sizeof c);
    const SimRecording* r = Find(*list, c.key1, c.key2);
    if (r == nullptr) return StatusReply(kStatusNoRecording);
    // The conversion fills the other half of the request record, and that record is the reply. Any
    // other code is refused.
    if (c.code == proto::kConvertTimesToOffsets) {
      c.startOffset = OffsetAt(*r, c.startTime);
      c.endOffset = OffsetAt(*r, c.endTime);
    } else if (c.code == proto::kConvertOffsetsToTimes) {
      c.startTime = TimeAt(*r, c.startOffset);
      c.endTime = TimeAt(*r, c.endOffset);
    } else {
      return StatusReply(kStatusBadParameter);
    }
    effects->note = "conversion " + std::to_string(c.code) + " of " + NameOf(*r);
    return SimReply{0, RecordBytes(c), false};
  }

  Query q;
  std::string card;
  if (request.code == proto::CMD_FIND_FILE_BY_TIME) {
    proto::FIND_BY_TIME f;
    std::memcpy(&f, p, sizeof f);
    q = TimeQuery(f);
  } else if (request.code == proto::CMD_FIND_FILE_BY_CARD) {
    proto::FIND_BY_CARD f;
    std::memcpy(&f, p, sizeof f);
    proto::FIND_BY_TIME t{};
    t.fileType = f.fileType;
    t.startTime = f.startTime;
    t.endTime = f.endTime;
    t.channel = f.channel;
    t.disk = f.disk;
    t.page = f.page;
    q = TimeQuery(t);
    // The card number may fill its field without a terminator, hence strnlen. q.card points into
    // card, which lives until Handle returns.
    card.assign(f.cardNumber, ::strnlen(f.cardNumber, sizeof f.cardNumber));
    q.card = card.c_str();
  } else {
    proto::ALG_FIND f;
    std::memcpy(&f, p, sizeof f);
    q = AnalysisQuery(f);
  }

  std::vector<const SimRecording*> found;
  for (const SimRecording& r : *list) {
    if (Matches(r, q)) found.push_back(&r);
  }
  // A stable sort keeps catalogue order among equal start times, so pages come out the same on
  // every search.
  std::stable_sort(found.begin(), found.end(), [](const SimRecording* a, const SimRecording* b) {
    return a->startTime < b->startTime;
  });
  effects->note = std::to_string(found.size()) + " recordings, page " + std::to_string(q.page);
  // No match is answered with a status rather than an empty page.
  if (found.empty()) return StatusReply(kStatusNoRecording);

  const uint32_t total = static_cast<uint32_t>(found.size());
  // For example, 70 matches give 2 pages. Page 2 starts at 50 with 20 records, and page 3 starts
  // at min(100, 70) = 70 with 0 records.
  const uint32_t pages = (total + kPerPage - 1) / kPerPage;
  const size_t first = std::min<size_t>(FirstOfPage(q.page), found.size());
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(found.size() - first, kPerPage));
  if (request.code == proto::CMD_FIND_ANALYSIS_FILE) {
    // The reply is zeroed before filling, so record slots past count are sent as zero bytes.
    auto reply = std::make_unique<proto::ALG_FIND_REPLY>();
    *reply = proto::ALG_FIND_REPLY{};
    reply->pageCount = pages;
    reply->word4 = kPerPage;
    reply->fileCount = total;
    reply->count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) reply->records[i] = AnalysisRecord(*found[first + i]);
    return SimReply{0, RecordBytes(*reply), false};
  }
  auto reply = std::make_unique<proto::FIND_REPLY>();
  *reply = proto::FIND_REPLY{};
  reply->pageCount = pages;
  reply->recordsPerPage = kPerPage;
  reply->fileCount = total;
  // This echoes the page as the client sent it, so 0 stays 0 even though it names the first page.
  reply->word12 = q.page;
  reply->count = static_cast<int32_t>(count);
  for (uint32_t i = 0; i < count; ++i) reply->records[i] = PlainRecord(*found[first + i]);
  return SimReply{0, RecordBytes(*reply), false};
}

}  // namespace qel::sim
