#include "player_core.h"

namespace qel::player {

namespace {
thread_local int tLastError = 0;
}  // namespace

DebugPrinter& PlayerDebug() {
  static DebugPrinter* printer = new DebugPrinter(0, 0);  // outlives every player thread
  return *printer;
}

int LastError() { return tLastError; }
void SetLastError(int code) { tLastError = code; }

}  // namespace qel::player
