/*
 * Guards the entries with lock_ while the audible port lives in a separate atomic, and shuts down
 * or hands out replaced players only after the lock is released, so no player teardown runs under
 * it.
 */
#include "port_table.h"

#include "QELPlayer.h"
#include "player_core.h"

namespace qel::player {

std::shared_ptr<CQELBasePlayer> CPortTable::Get(int port) {
  if (!ValidPort(port)) return nullptr;
  std::lock_guard<std::mutex> lock(lock_);
  return entries_[port].player;
}

void CPortTable::ForgetSoundPort(int port) {
  int sound = port;
  // The compare-and-swap clears the sound mark only when it points at this port; another port's
  // mark is left alone.
  soundPort_.compare_exchange_strong(sound, -1);
}

void CPortTable::Open(int port, std::shared_ptr<CQELBasePlayer> player) {
  ForgetSoundPort(port);
  {
    std::lock_guard<std::mutex> lock(lock_);
    entries_[port].inUse = true;
    // Swapping leaves the previous player in the parameter, to be shut down below.
    entries_[port].player.swap(player);
  }
  if (player) player->Shutdown();  // the old player, outside the lock
}

std::shared_ptr<CQELBasePlayer> CPortTable::Take(int port) {
  ForgetSoundPort(port);
  std::lock_guard<std::mutex> lock(lock_);
  return std::move(entries_[port].player);
}

int CPortTable::AllocSysPort() {
  std::lock_guard<std::mutex> lock(lock_);
  // Ports below kFirstSysPort are never handed out here; the first free one found from 128 upward
  // is returned.
  for (int port = kFirstSysPort; port < kPortCount; ++port) {
    if (!entries_[port].inUse) {
      entries_[port].inUse = true;
      return port;
    }
  }
  return -1;
}

bool CPortTable::ReleaseSysPort(int port) {
  if (port < kFirstSysPort || port >= kPortCount) return false;
  std::lock_guard<std::mutex> lock(lock_);
  entries_[port].inUse = false;
  return true;
}

CPortTable& Ports() {
  // Never destroyed: players still open at process exit keep running until the
  // process ends instead of being torn down in an unknown order.
  static CPortTable* table = new CPortTable;
  return *table;
}

std::shared_ptr<CQELBasePlayer> PortPlayer(int port) {
  if (!CPortTable::ValidPort(port)) {
    SetLastError(PLAYER_ERR_PARAM);
    return nullptr;
  }
  std::shared_ptr<CQELBasePlayer> player = Ports().Get(port);
  if (!player) SetLastError(PLAYER_ERR_PORT_EMPTY);
  return player;
}

}  // namespace qel::player
