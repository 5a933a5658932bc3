// The device's firmware upgrade: the upgrade command hands out a token, and a
// receiver on the upgrade port takes the token, the image size, the image and
// its MD5 digest, checks size and digest (digest through QELAssist) and
// records the outcome for tests.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device_model.h"
#include "qel/devicesim/devicesim.h"
#include "qel/socket.h"
#include "sim_listener.h"
#include "sim_workers.h"

namespace qel::sim {

class UpgradeServer {
 public:
  explicit UpgradeServer(std::function<void(const std::string&)> log);
  ~UpgradeServer();
  UpgradeServer(const UpgradeServer&) = delete;
  UpgradeServer& operator=(const UpgradeServer&) = delete;

  // Listens for upgrade data connections on bindAddr at the port of the
  // options (0: an ephemeral port).
  bool Start(uint32_t bindAddr);
  // Closes the port and every data connection and waits for their threads.
  void Stop();
  uint16_t Port() const { return listener_.Port(); }

  // Whether code is the upgrade command answered here.
  static bool Handles(uint32_t code);
  // Answers the upgrade command of a logged-in session: a new token.
  SimReply Handle(const SimRequest& request, Effects* effects);

  void SetOptions(const UpgradeOptions& options);
  void Release();
  std::vector<SimUpgrade> Upgrades() const;
  bool WaitForUpgrades(const std::function<bool(const std::vector<SimUpgrade>&)>& pred,
                       uint32_t timeoutMs) const;

 private:
  void Serve(Socket socket);
  // Takes the token and the image size, answers them and receives the image;
  // a transfer that ends early records why.
  void Transfer(int fd, size_t index, const UpgradeOptions& options);
  // Receives the image of `size` bytes and the digest of upgrade `index`.
  void ReceiveImage(int fd, size_t index, uint64_t size, const UpgradeOptions& options);
  // Waits while the image is held at `received` bytes; false when stopping.
  bool HoldAt(size_t index, uint64_t received);
  void Update(size_t index, const std::function<void(SimUpgrade&)>& change);

  std::function<void(const std::string&)> log_;
  Listener listener_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  UpgradeOptions options_;
  uint64_t releases_ = 0;
  uint32_t nextToken_ = 0;
  std::set<uint32_t> issued_;  // tokens handed out and not used yet
  std::vector<SimUpgrade> upgrades_;
  std::vector<int> open_;      // data connections being served
  WorkerThreads workers_;  // one per data connection
};

}  // namespace qel::sim
