// The 256 player ports: each entry holds the port's player (or none) and an
// in-use flag. The two are independent: opening a port sets the flag, stopping
// deletes the player and keeps the flag, releasing a system port clears the
// flag and keeps the player.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "base_player.h"

namespace qel::player {

class CPortTable {
 public:
  static constexpr int kPortCount = 256;
  static constexpr int kFirstSysPort = 128;

  static bool ValidPort(int port) { return port >= 0 && port < kPortCount; }

  // The port's player, or null. Callers keep the reference for the length of
  // one call, so a player stopped meanwhile is freed only after that call.
  std::shared_ptr<CQELBasePlayer> Get(int port);
  // Opens the port with player: sets the in-use flag and shuts down the player
  // that was there. The port loses the sound mark, as at a stop.
  void Open(int port, std::shared_ptr<CQELBasePlayer> player);
  // Takes the player off the port and clears the port's sound mark; the
  // in-use flag stays.
  std::shared_ptr<CQELBasePlayer> Take(int port);

  // The port whose sound is audible, or -1.
  std::atomic<int>& SoundPort() { return soundPort_; }

  // Lowest free system port, now marked in use; -1 when all 128 are in use.
  int AllocSysPort();
  // Clears the in-use flag of a system port; false for any other port.
  bool ReleaseSysPort(int port);

 private:
  struct Entry {
    std::shared_ptr<CQELBasePlayer> player;
    bool inUse = false;
  };
  void ForgetSoundPort(int port);

  std::mutex lock_;
  Entry entries_[kPortCount];
  std::atomic<int> soundPort_{-1};
};

CPortTable& Ports();

// The player on a port for an export, applying the common port rules: a port
// outside 0..255 stores PLAYER_ERR_PARAM, an empty port PLAYER_ERR_PORT_EMPTY,
// and null is returned for both.
std::shared_ptr<CQELBasePlayer> PortPlayer(int port);

}  // namespace qel::player
