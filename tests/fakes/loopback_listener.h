// The listening socket of a fake peer: 127.0.0.1, at a port the system
// picks, so tests never meet a peer of the machine or each other.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace fakes {

struct LoopbackListener {
  int fd = -1;
  uint16_t port = 0;
};

// Throws "<owner>: cannot listen" when the socket cannot be bound.
inline LoopbackListener listenOnLoopback(const std::string& owner, int backlog = SOMAXCONN) {
  LoopbackListener listener;
  listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.fd, backlog) != 0) {
    ::close(listener.fd);
    throw std::runtime_error(owner + ": cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len);
  listener.port = ntohs(addr.sin_port);
  return listener;
}

}  // namespace fakes
