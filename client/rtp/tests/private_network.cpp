/*
 * Puts the calling thread into a network namespace of its own with loopback up, and routes the
 * multicast range over that loopback. Where a plain unshare is refused, a user namespace is made
 * first and the caller's uid and gid are mapped to root inside it, which gives the rights the
 * network namespace needs. Both functions return empty text on success and otherwise the failing
 * step with the errno text. The route is added to whatever namespace the calling thread is in when
 * it runs.
 */
#include "private_network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "qel/socket.h"

namespace qel::client::test {
namespace {

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool WriteFile(const char* path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  // Success is read from the stream state after the flush, so a write the kernel rejects shows up
  // as false.
  return static_cast<bool>(f.flush());
}

}  // namespace

std::string EnterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return Errno("unshare(CLONE_NEWNET)");
    // Writing "deny" here must come before the gid_map write, or that write is refused; its own
    // result is not checked because a failure surfaces at the gid_map step.
    WriteFile("/proc/self/setgroups", "deny");
    // Each map line is "inside outside count": root inside maps to the caller's one id outside.
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
      return Errno("user namespace map");
    }
  }
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return Errno("socket");
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are read first so that setting UP and RUNNING keeps every other flag
  // loopback already has.
  if (::ioctl(s.fd(), SIOCGIFFLAGS, &ifr) != 0) return Errno("SIOCGIFFLAGS lo");
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
  if (::ioctl(s.fd(), SIOCSIFFLAGS, &ifr) != 0) return Errno("SIOCSIFFLAGS lo");
  return "";
}

std::string RouteMulticastOverLoopback() {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return Errno("socket");
  rtentry rt{};
  auto* dst = reinterpret_cast<sockaddr_in*>(&rt.rt_dst);
  auto* mask = reinterpret_cast<sockaddr_in*>(&rt.rt_genmask);
  dst->sin_family = AF_INET;
  dst->sin_addr.s_addr = htonl(0xE0000000u);
  mask->sin_family = AF_INET;
  mask->sin_addr.s_addr = htonl(0xF0000000u);
  rt.rt_flags = RTF_UP;
  // rt_dev takes a non-const char pointer, so the name sits in a writable array.
  char dev[] = "lo";
  rt.rt_dev = dev;
  if (::ioctl(s.fd(), SIOCADDRT, &rt) != 0) return Errno("SIOCADDRT 224.0.0.0/4 dev lo");
  return "";
}

}  // namespace qel::client::test
