// The alarm listener's process-wide state, set up when the library loads: its
// lock, not running, no sockets, no threads, no callback.
#pragma once
#include "qel/sync.h"

namespace qel::client {

struct AlarmListenerState {
  RecursiveLock lock;
  bool running = false;
};
AlarmListenerState& AlarmListener();

// Stops the listener when it runs; false when it was not running.
bool StopAlarmListener();

}  // namespace qel::client
