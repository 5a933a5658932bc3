// Searching a recorder disk's file tables by channel, record type, time and
// card number. The result is a copy of the matching recordings, paged for the
// caller; it does not refer to the disk afterwards.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "disk_file_system.h"

namespace qel::player::disk {

struct SearchQuery {
  int channel = 0;                     // 0..16 (0: every channel of a backup disk)
  int type = 0;                        // 0 all, 1..4 one record type, 5 by card number
  std::optional<int64_t> start;        // seconds since 1970
  std::optional<int64_t> end;
  const char* card = nullptr;          // NUL-terminated, any length
};

class CDiskSearch {
 public:
  static constexpr int kDefaultPageSize = 50;

  // Runs the query; null when the disk refuses it (channel out of range for
  // the disk, time outside a recording partition, partition not loaded).
  static std::unique_ptr<CDiskSearch> Run(const CQELFileSystem& disk, const SearchQuery& query,
                                          int pageSize);

  int Total() const { return static_cast<int>(items_.size()); }
  int Pages() const { return pages_; }
  // Copies page `page` (from 0) into items; false when the page does not exist.
  // With no results at all, page 0 gives 0 items.
  bool Page(int page, DISK_FILE_ITEM* items, int* count) const;

 private:
  std::vector<DISK_FILE_ITEM> items_;
  int pageSize_ = kDefaultPageSize;
  int pages_ = 0;
};

// Search type of a record-type code, as reported in DISK_FILE_ITEM.
uint32_t SearchTypeOfCode(uint32_t code);

}  // namespace qel::player::disk
