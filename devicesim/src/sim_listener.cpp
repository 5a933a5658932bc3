/*
 * Runs one accept thread per listening socket. Start opens the socket and an eventfd, then starts
 * Loop, which polls both and hands each accepted connection to the callback. Stop signals the
 * eventfd so that poll returns at once, joins the thread, and only then closes both descriptors.
 */
#include "sim_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qel::sim {

namespace {
// Per thread, so LastListenProblem must be read on the thread that called Start.
thread_local std::string lastProblem;
}  // namespace

std::string LastListenProblem() { return lastProblem; }

bool Listener::Start(const char* name, uint32_t addrNet, uint16_t port, AcceptFn onAccept) {
  if (Running()) return false;
  Socket s = TcpListen(addrNet, port);
  if (!s.valid()) {
    const int err = errno;
    lastProblem = std::string(name) + " port " + std::to_string(port) + ": " +
                  (err == EADDRINUSE ? std::string("the port is taken by another program") : std::strerror(err));
    return false;
  }
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return false;
  socket_ = std::move(s);
  wakeFd_ = wake;
  // LocalPort reports the actual port, so a request for port 0 yields the ephemeral port chosen.
  port_ = LocalPort(socket_);
  onAccept_ = std::move(onAccept);
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void Listener::Stop() {
  if (!Running()) return;
  uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  thread_.join();
  socket_.Close();
  ::close(wakeFd_);
  wakeFd_ = -1;
}

void Listener::Loop() {
  for (;;) {
    pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // A wake signal wins over a connection ready at the same time, so nothing is accepted once
    // Stop has signalled.
    if (n < 0 || (fds[1].revents & POLLIN)) break;
    uint32_t peer = 0;
    uint16_t peerPort = 0;
    Socket s = TcpAccept(socket_, 0, &peer, &peerPort);
    if (s.valid()) onAccept_(std::move(s), peer, peerPort);
  }
}

}  // namespace qel::sim
