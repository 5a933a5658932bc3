// A listening TCP socket with its accept thread, shared by the command port
// and the stream data port. Stop wakes the thread at once and joins it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "qel/socket.h"

namespace qel::sim {

class Listener {
 public:
  // Called on the accept thread for every connection accepted.
  using AcceptFn = std::function<void(Socket socket, uint32_t peerAddr, uint16_t peerPort)>;

  Listener() = default;
  ~Listener() { Stop(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Listens on addrNet:port (0: an ephemeral port) and starts accepting.
  // name ("command", "data", ...) names the port in LastListenProblem.
  bool Start(const char* name, uint32_t addrNet, uint16_t port, AcceptFn onAccept);
  // Closes the socket and waits for the accept thread; nothing is accepted after it returns.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // Port listened on (host order); stays readable after Stop.
  uint16_t Port() const { return port_; }

 private:
  void Loop();

  Socket socket_;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  AcceptFn onAccept_;
  std::thread thread_;
};

// Why the last Listener::Start of this thread failed, naming the port the way
// qel-devicesim does ("command port 3721: the port is taken by another program").
std::string LastListenProblem();

}  // namespace qel::sim
