// The threads of a simulator server, one per connection it serves: a finished
// thread is joined when the next one starts, the others at JoinAll (after the
// server has woken them, e.g. by shutting their sockets down).
#pragma once
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace qel::sim {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  ~WorkerThreads() { JoinAll(); }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  void Spawn(std::function<void()> body) {
    JoinFinished();
    auto w = std::make_shared<Worker>();
    Worker* raw = w.get();
    std::lock_guard<std::mutex> lock(mu_);
    workers_.push_back(w);
    w->thread = std::thread([this, raw, body = std::move(body)] {
      body();
      std::lock_guard<std::mutex> done(mu_);
      raw->done = true;
    });
  }

  void JoinAll() {
    std::list<std::shared_ptr<Worker>> all;
    {
      std::lock_guard<std::mutex> lock(mu_);
      all.swap(workers_);
    }
    for (auto& w : all) w->thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };

  void JoinFinished() {
    std::list<std::shared_ptr<Worker>> done;
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->done) {
          done.push_back(*it);
          it = workers_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& w : done) w->thread.join();
  }

  std::mutex mu_;
  std::list<std::shared_ptr<Worker>> workers_;
};

}  // namespace qel::sim
