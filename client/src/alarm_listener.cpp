#include "alarm_listener.h"

namespace qel::client {

AlarmListenerState& AlarmListener() {
  // Kept to the end of the process, like the handle lists.
  static AlarmListenerState* state = new AlarmListenerState();
  return *state;
}

namespace {
[[maybe_unused]] const AlarmListenerState& g_loadTimeListener = AlarmListener();
}  // namespace

bool StopAlarmListener() {
  AlarmListenerState& l = AlarmListener();
  LockGuard lk(l.lock);
  if (!l.running) return false;
  l.running = false;
  return true;
}

}  // namespace qel::client
