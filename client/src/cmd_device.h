// Device information and maintenance requests that other families reuse.
#pragma once
#include <cstdint>

#include "session.h"

namespace qel::client {

// The device's mask of channels that carry video (bit i: channel i).
DWORD RequestActualChans(CDVRSession& session, uint32_t* mask);

}  // namespace qel::client
