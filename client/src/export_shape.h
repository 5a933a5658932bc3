// The shape every thin command export follows: look the handle up (1005 on a
// miss, nothing sent), run the body (argument checks, then one request), store
// its result as the thread's last error and return 1 when it is 0.
#pragma once
#include "sdk_state.h"
#include "session.h"

namespace qel::client {

template <class Body>
BOOL UserCommand(const void* handle, Body&& body) {
  const std::shared_ptr<CDVRSession> session = CheckUserHandle(handle);
  if (!session) return FALSE;
  return StoreResult(body(*session));
}

// Reads a record of fixed size: the first `size` reply payload bytes go to `out`
// on success only.
inline DWORD ReadRecord(CDVRSession& session, uint32_t code, void* out, uint32_t size) {
  CommandReply reply;
  const DWORD result = session.Request(code, nullptr, 0, &reply);
  if (result == 0) reply.CopyPayload(out, size);
  return result;
}

}  // namespace qel::client
