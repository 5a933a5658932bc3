// A log that keeps only its most recent entries: a simulator that runs for
// hours must not grow with every request it serves. The total number of
// entries added stays countable after the oldest have been dropped.
#pragma once
#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace qel::sim {

template <class T>
class RecentLog {
 public:
  explicit RecentLog(size_t window) : window_(window) {}

  void Add(T entry) {
    ++total_;
    entries_.push_back(std::move(entry));
    Trim();
  }
  // Keeps at most window entries from now on (at least one).
  void SetWindow(size_t window) {
    window_ = window == 0 ? 1 : window;
    Trim();
  }
  void Clear() {
    entries_.clear();
    total_ = 0;
  }
  // Entries added since the last Clear, including those dropped.
  size_t Total() const { return total_; }
  const std::deque<T>& Entries() const { return entries_; }
  std::vector<T> Copy() const { return std::vector<T>(entries_.begin(), entries_.end()); }

 private:
  void Trim() {
    while (entries_.size() > window_) entries_.pop_front();
  }

  size_t window_;
  size_t total_ = 0;
  std::deque<T> entries_;
};

}  // namespace qel::sim
