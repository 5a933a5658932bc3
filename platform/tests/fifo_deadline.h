// Runs a call that might wait on a FIFO for a writer: on another thread, with
// a deadline. When it is still waiting at the deadline the test fails with
// what, and a writer opened and closed at once lets the call go on, so the
// test ends instead of hanging until CTest's time-out.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace qel::test {

template <class Call>
auto WithinDeadline(const std::string& fifo, const std::string& what, Call call) {
  auto running = std::async(std::launch::async, call);
  if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << what << " waits on the FIFO " << fifo;
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return running.get();
}

}  // namespace qel::test
