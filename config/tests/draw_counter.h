// Counts the pictures a live-view dialog's drawing callback has drawn, so a
// test can wait (with a deadline) for pictures instead of for time.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qel::config::test {

class DrawCounter {
 public:
  // Called from the drawing thread after each picture.
  void Drawn() {
    std::lock_guard<std::mutex> lk(mu_);
    ++draws_;
    cv_.notify_all();
  }
  // True once count pictures were drawn; false after 30 s without them.
  bool WaitDraws(int count) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(30), [&] { return draws_ >= count; });
  }
  int Draws() {
    std::lock_guard<std::mutex> lk(mu_);
    return draws_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int draws_ = 0;
};

}  // namespace qel::config::test
