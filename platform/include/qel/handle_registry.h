// A table of objects named by opaque handles. A handle is a sequence number
// (starting at 1) cast to the handle's pointer type, so it is never 0 and never
// reused while the process lives: a stale handle finds nothing and never
// reaches another object. Objects are held as shared pointers and handed out
// as such, so callers use them outside the table's lock.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace qel {

template <typename Handle, typename T>
class HandleRegistry {
 public:
  Handle Add(std::shared_ptr<T> object) {
    std::lock_guard<std::mutex> lk(mu_);
    const uint64_t id = ++lastId_;
    objects_.emplace(id, std::move(object));
    return reinterpret_cast<Handle>(static_cast<uintptr_t>(id));
  }

  std::shared_ptr<T> Find(Handle h) {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = objects_.find(IdOf(h));
    return it == objects_.end() ? nullptr : it->second;
  }

  // Takes the object out of the table; the caller releases it after the lock,
  // in case its destructor calls back.
  std::shared_ptr<T> Remove(Handle h) {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = objects_.find(IdOf(h));
    if (it == objects_.end()) return nullptr;
    std::shared_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  static uint64_t IdOf(Handle h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

  std::mutex mu_;
  uint64_t lastId_ = 0;
  std::unordered_map<uint64_t, std::shared_ptr<T>> objects_;
};

}  // namespace qel
