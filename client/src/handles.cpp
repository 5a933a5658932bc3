/*
 * Tracks the library's objects in one list per kind, each entry pairing an integer handle with a
 * shared reference. A CListedObject takes a fresh value from an atomic counter when it is built
 * and records its owning session. Every list operation runs under one recursive lock. Find returns
 * a reference, while Remove, TakeAll and TakeOwnedBy move references out, so callers can run Close
 * after the lock is released. CheckHandle wraps Find and stores the list's error code when the
 * lookup misses.
 */
#include "handles.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "QELClient.h"
#include "sdk_state.h"

namespace qel::client {

namespace {

// Handle values count up from here and are never given out twice.
std::atomic<uintptr_t> g_nextHandle{0x1000};

// fetch_add lets objects built on different threads still get distinct values.
void* NewHandleValue() {
  return reinterpret_cast<void*>(g_nextHandle.fetch_add(1));
}

}  // namespace

// Both file-search lists share one code; any other value falls through to DVR_ERR_PARAM.
DWORD UnknownHandleError(ListKind kind) {
  switch (kind) {
    case ListKind::Session: return DVR_ERR_USER_HANDLE;
    case ListKind::RealPlay: return DVR_ERR_REAL_HANDLE;
    case ListKind::Playback: return DVR_ERR_DOWN_HANDLE;
    case ListKind::Upgrade: return DVR_ERR_UPGRADE_HANDLE;
    case ListKind::LogFind: return DVR_ERR_LOG_HANDLE;
    case ListKind::FileFind:
    case ListKind::FileFindEx: return DVR_ERR_FIND_HANDLE;
    case ListKind::Count: break;
  }
  return DVR_ERR_PARAM;
}

CListedObject::CListedObject(void* owner) : handle_(NewHandleValue()), owner_(owner) {
  // A session passes nullptr, so its Owner() equals its own handle, the value that other objects
  // store as their owner.
  if (owner_ == nullptr) owner_ = handle_;
}

void HandleRegistry::Add(ListKind kind, std::shared_ptr<CListedObject> object) {
  // The handle is kept as an integer, so lookups compare values and never dereference what a
  // caller passes in.
  const uintptr_t h = reinterpret_cast<uintptr_t>(object->Handle());
  LockGuard lk(lock_);
  List(kind).push_back(Entry{h, std::move(object)});
}

std::shared_ptr<CListedObject> HandleRegistry::Find(ListKind kind, const void* handle) {
  const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  LockGuard lk(lock_);
  for (const Entry& e : List(kind)) {
    if (e.handle == h) return e.object;
  }
  return nullptr;
}

std::shared_ptr<CListedObject> HandleRegistry::Remove(ListKind kind, const void* handle) {
  const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  LockGuard lk(lock_);
  std::vector<Entry>& list = List(kind);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->handle == h) {
      // The reference is moved out before erase, so the object outlives its entry.
      std::shared_ptr<CListedObject> object = std::move(it->object);
      list.erase(it);
      return object;
    }
  }
  return nullptr;
}

std::vector<std::shared_ptr<CListedObject>> HandleRegistry::TakeAll(ListKind kind) {
  LockGuard lk(lock_);
  std::vector<std::shared_ptr<CListedObject>> out;
  for (Entry& e : List(kind)) out.push_back(std::move(e.object));
  List(kind).clear();
  return out;
}

std::vector<std::shared_ptr<CListedObject>> HandleRegistry::TakeOwnedBy(ListKind kind,
                                                                        const void* session) {
  LockGuard lk(lock_);
  std::vector<std::shared_ptr<CListedObject>> out;
  std::vector<Entry>& list = List(kind);
  // The stable partition keeps other sessions' entries in order at the front and moves the owned
  // ones, also in order, to the back. For example, [A(s1), B(s2), C(s1)] taken for s1 leaves [B]
  // and returns [A, C].
  auto keep = std::stable_partition(list.begin(), list.end(), [session](const Entry& e) {
    return e.object->Owner() != session;
  });
  for (auto it = keep; it != list.end(); ++it) out.push_back(std::move(it->object));
  list.erase(keep, list.end());
  return out;
}

size_t HandleRegistry::Count(ListKind kind) {
  LockGuard lk(lock_);
  return List(kind).size();
}

HandleRegistry& Registry() {
  // Built on first use, which the load-time initialiser below forces, and kept
  // to the very end of the process so that no export ever meets a missing lock.
  static HandleRegistry* registry = new HandleRegistry();
  // The registry is never deleted, so its lock outlives static destruction.
  return *registry;
}

namespace {
// The lists and their lock exist from load on, before any export can run.
[[maybe_unused]] const HandleRegistry& g_loadTimeRegistry = Registry();
}  // namespace

std::shared_ptr<CListedObject> CheckHandle(ListKind kind, const void* handle) {
  // A null handle skips the lookup and counts as a miss.
  std::shared_ptr<CListedObject> object = handle ? Registry().Find(kind, handle) : nullptr;
  if (!object) SetLastErr(UnknownHandleError(kind));
  return object;
}

}  // namespace qel::client
