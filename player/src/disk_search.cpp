// The search walks part 0 and then part 1 of one partition in file-index
// order: a recording disk keeps one partition per channel, a backup disk keeps
// every channel in partition 1.
#include "disk_search.h"

#include <algorithm>
#include <cstring>

namespace qel::player::disk {

namespace {

// The record-type code a search type selects; -1 selects every code.
int CodeOfSearchType(int type) {
  // Search types 1 to 4 select codes 0, 2, 1 and 3. Type 0 and type 5, the card search, give -1,
  // so a card search keeps every record type.
  switch (type) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 1;
    case 4: return 3;
    default: return -1;
  }
}

// The card text equals the entry's card number: the 10 bytes up to the
// first NUL, compared whole (a longer or shorter text never matches).
bool CardEquals(const FILE_ENTRY& e, const char* card) {
  // A stored card that fills all 10 bytes has no NUL, so strnlen bounds it. The given text is
  // measured up to 11, so a text of 11 or more characters fails instead of matching on its first
  // 10.
  const size_t stored = strnlen(e.card, sizeof e.card);
  const size_t given = strnlen(card, sizeof e.card + 1);
  return given == stored && std::memcmp(card, e.card, stored) == 0;
}

DISK_FILE_ITEM ItemOf(const FILE_ENTRY& e) {
  DISK_FILE_ITEM item{};
  item.fileNumber = e.fileNumber;
  item.type = SearchTypeOfCode(EntryType(e));
  item.channel = EntryChannel(e);
  item.state = EntryState(e) + 1;
  const TimeFields s = Unpack(e.start), t = Unpack(e.end);
  const uint16_t start[6] = {s.year, s.month, s.day, s.hour, s.minute, s.second};
  const uint16_t end[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  std::memcpy(item.start, start, sizeof start);
  std::memcpy(item.end, end, sizeof end);
  int64_t duration = SecondsOf(t) - SecondsOf(s);
  // A recording that starts and ends in the same second counts as 1 second, so its length is one
  // kBlockSize, not 0.
  if (duration == 0) duration = 1;
  item.duration = static_cast<unsigned int>(duration);
  item.length = duration > 0 ? static_cast<uint64_t>(duration) * kBlockSize : 0;
  return item;
}

}  // namespace

uint32_t SearchTypeOfCode(uint32_t code) {
  switch (code) {
    case 0: return 1;
    case 1: return 3;
    case 2: return 2;
    case 3: return 4;
    case 5: return 0;
    default: return 1;
  }
}

std::unique_ptr<CDiskSearch> CDiskSearch::Run(const CQELFileSystem& disk, const SearchQuery& q,
                                              int pageSize) {
  // Channels run from 0 to the disk's partition count. A recording disk has no channel 0, since
  // each channel is its own partition, while a backup disk reads every channel from partition 1.
  if (q.channel < 0 || static_cast<uint32_t>(q.channel) > disk.Partitions()) return nullptr;
  const bool backup = disk.Backup();
  if (!backup && q.channel == 0) return nullptr;
  const uint32_t partition = backup ? 1 : static_cast<uint32_t>(q.channel);
  if (!backup) {
    // Only a recording partition is checked up front: a query starting at or after its end, or
    // ending at or before its start, cannot match.
    if (q.start && *q.start >= disk.PartitionEnd(partition)) return nullptr;
    if (q.end && disk.PartitionStart(partition) >= *q.end) return nullptr;
  }
  const int code = CodeOfSearchType(q.type);

  auto search = std::make_unique<CDiskSearch>();
  for (uint32_t part = 0; part < kParts; ++part) {
    const CQELFileSystem::PartTables* tables = disk.Tables(partition, part);
    // One part without loaded tables fails the whole search, even after part 0 has matched.
    if (tables == nullptr) return nullptr;
    for (uint32_t i = 0; i < tables->count; ++i) {
      const FILE_ENTRY& e = tables->files[i];
      if (EntryUnused(e) || e.skip != 0) continue;
      if (q.channel != 0 && EntryChannel(e) != static_cast<uint32_t>(q.channel)) continue;
      if (code >= 0 && EntryType(e) != static_cast<uint32_t>(code)) continue;
      // Entries overlapping the half-open query range stay. With start 100 and end 200, an entry
      // from 150 to 300 stays, while one from 200 to 300 is dropped.
      if (q.start && !(*q.start < SecondsOf(Unpack(e.end)))) continue;
      if (q.end && !(*q.end > SecondsOf(Unpack(e.start)))) continue;
      if (q.card != nullptr && !CardEquals(e, q.card)) continue;
      search->items_.push_back(ItemOf(e));
    }
  }
  search->pageSize_ = pageSize == 0 ? kDefaultPageSize : pageSize;
  const auto total = static_cast<int64_t>(search->items_.size());
  // Rounds up: 120 items at 50 a page give (120 + 49) / 50 = 3 pages.
  search->pages_ = static_cast<int>((total + search->pageSize_ - 1) / search->pageSize_);
  return search;
}

bool CDiskSearch::Page(int page, DISK_FILE_ITEM* items, int* count) const {
  if (items == nullptr) return false;
  if (pages_ == 0) {
    if (count != nullptr) *count = 0;
    return true;
  }
  if (page < 0 || page >= pages_) return false;
  const size_t first = static_cast<size_t>(page) * static_cast<size_t>(pageSize_);
  // Only the last page is short: page 2 of 120 items starts at 100 and copies min(20, 50) = 20
  // items.
  const size_t n = std::min(items_.size() - first, static_cast<size_t>(pageSize_));
  std::memcpy(items, items_.data() + first, n * sizeof(DISK_FILE_ITEM));
  if (count != nullptr) *count = static_cast<int>(n);
  return true;
}

}  // namespace qel::player::disk
