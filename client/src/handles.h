// The seven handle lists. Every object the library hands out is registered in
// one list under a handle value that is never reused while the process lives,
// so a stale handle is refused and never reaches another object. The lists
// share one lock, HandleListLock, which lives as long as the library is loaded;
// they hold shared references, so an object that a call has looked up stays
// alive until that call returns even if another thread closes its handle.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "qel/sync.h"
#include "qel/wintypes.h"

namespace qel::client {

enum class ListKind : int {
  Session = 0,  // CDVRSession, DVR_USER_HANDLE
  RealPlay,     // live and talk streams, DVR_REAL_HANDLE / DVR_TALK_HANDLE
  Playback,     // playback and download, DVR_PLAYBACK_HANDLE
  Upgrade,      // DVR_UPGRADE_HANDLE
  LogFind,      // DVR_LOG_HANDLE
  FileFind,     // DVR_FIND_HANDLE
  FileFindEx,   // DVR_FIND_EX_HANDLE
  Count
};

// The last-error code of a lookup that misses in the list.
DWORD UnknownHandleError(ListKind kind);

// Base of every listed object.
class CListedObject {
 public:
  virtual ~CListedObject() = default;
  CListedObject(const CListedObject&) = delete;
  CListedObject& operator=(const CListedObject&) = delete;

  // The handle applications see.
  void* Handle() const { return handle_; }
  // The session the object belongs to (a session: itself).
  void* Owner() const { return owner_; }

  // The object's destroy operation: stops its threads and closes its
  // connections. Called once, after the object has left its list.
  virtual void Close() = 0;

 protected:
  // owner: the session handle; nullptr for a session, which owns itself.
  explicit CListedObject(void* owner);

 private:
  void* handle_;
  void* owner_;
};

class HandleRegistry {
 public:
  RecursiveLock& Lock() { return lock_; }

  void Add(ListKind kind, std::shared_ptr<CListedObject> object);
  std::shared_ptr<CListedObject> Find(ListKind kind, const void* handle);
  // Removes one object; nullptr when it is not listed.
  std::shared_ptr<CListedObject> Remove(ListKind kind, const void* handle);
  // Removes every object of a list, or every one that belongs to a session,
  // in the order they were added.
  std::vector<std::shared_ptr<CListedObject>> TakeAll(ListKind kind);
  std::vector<std::shared_ptr<CListedObject>> TakeOwnedBy(ListKind kind, const void* session);
  size_t Count(ListKind kind);

 private:
  struct Entry {
    uintptr_t handle;
    std::shared_ptr<CListedObject> object;
  };
  std::vector<Entry>& List(ListKind kind) { return lists_[static_cast<int>(kind)]; }

  RecursiveLock lock_;
  std::vector<Entry> lists_[static_cast<int>(ListKind::Count)];
};

// The process-wide registry: built when the library loads, never destroyed.
HandleRegistry& Registry();

// Looks a handle up in its list. On a miss stores the list's error code as the
// last error and returns nullptr; a hit leaves the last error as it was.
std::shared_ptr<CListedObject> CheckHandle(ListKind kind, const void* handle);

template <class T>
std::shared_ptr<T> CheckHandleAs(ListKind kind, const void* handle) {
  return std::static_pointer_cast<T>(CheckHandle(kind, handle));
}

// The lookups of the lists whose objects other families define (sessions:
// CheckUserHandle in session.h).
inline std::shared_ptr<CListedObject> CheckRealHandle(const void* h) { return CheckHandle(ListKind::RealPlay, h); }
inline std::shared_ptr<CListedObject> CheckPlaybackHandle(const void* h) { return CheckHandle(ListKind::Playback, h); }
inline std::shared_ptr<CListedObject> CheckUpgradeHandle(const void* h) { return CheckHandle(ListKind::Upgrade, h); }
inline std::shared_ptr<CListedObject> CheckLogFindHandle(const void* h) { return CheckHandle(ListKind::LogFind, h); }
inline std::shared_ptr<CListedObject> CheckFileFindHandle(const void* h) { return CheckHandle(ListKind::FileFind, h); }
inline std::shared_ptr<CListedObject> CheckFileFindExHandle(const void* h) {
  return CheckHandle(ListKind::FileFindEx, h);
}

}  // namespace qel::client
