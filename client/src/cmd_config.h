// Configuration records by type number: the read and write dispatch that the
// two configuration exports and the channel-title setter share.
#pragma once
#include <cstdint>

#include "session.h"

namespace qel::client {

// Reads the record of a read type into buffer. returned may be null. Returns
// 0, 12 for a type that is not a read type, 13 for a size the record does not
// fit, 0xFFFFFFFF for the types that always fail, or the request's result.
// buffer and *returned are written on success only.
DWORD DispatchGetConfig(CDVRSession& session, uint32_t type, void* buffer, uint32_t size, uint32_t* returned);
// Writes the record of a write type from buffer; results as above.
DWORD DispatchSetConfig(CDVRSession& session, uint32_t type, const void* buffer, uint32_t size);

}  // namespace qel::client
