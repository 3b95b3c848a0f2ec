/*
 * Wraps IPv4 TCP and UDP sockets as plain descriptors, with no state kept between calls. Numeric
 * addresses and ports are in host byte order here and are converted around the system calls. The
 * functions that open or accept a socket return a close-on-exec descriptor the caller must close,
 * or -1. A server listens, polls for readability and accepts; data then moves through the send and
 * receive calls, which return the system's count, possibly less than asked, or -1.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {

int tcp_listen_loopback(int port, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Address reuse lets a restarted program bind the port while old connections on it are still in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int socket_bound_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  return ntohs(addr.sin_port);
}

bool socket_poll_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  // A hang-up or an error counts as readable, so that the caller's next receive reports it. A
  // timeout and a failed poll both give false.
  return ::poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

void socket_set_send_timeout(int fd, int timeout_ms) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 us. A timeout of 0 sets both fields to 0, which the system
  // takes as no time limit.
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The flag makes just this call non-blocking: with nothing queued it returns -1 with EAGAIN, while
// 0 means the peer has closed the stream.
long socket_recv_now(int fd, void* data, size_t size) { return ::recv(fd, data, size, MSG_DONTWAIT); }

int tcp_accept(int listen_fd) { return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC); }

int tcp_connect(const char* host, int port) {
  char service[16];
  std::snprintf(service, sizeof service, "%d", port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // Only the first address found is tried. The lookup and the connect both block for as long as
  // the system lets them.
  if (::getaddrinfo(host, service, &hints, &res) != 0 || !res) return -1;
  int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC, res->ai_protocol);
  if (fd >= 0 && ::connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(res);
  return fd;
}

bool host_is_loopback(const char* host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
  bool all = true;
  for (addrinfo* a = res; a; a = a->ai_next) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) != 127) all = false;
  }
  ::freeaddrinfo(res);
  return all;
}

// Turns off Nagle's algorithm, so small writes do not wait for earlier data to be acknowledged.
void socket_set_nodelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// MSG_NOSIGNAL makes a send on a broken connection fail with EPIPE; SIGPIPE would by default end
// the process.
long socket_send(int fd, const void* data, size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); }
long socket_recv(int fd, void* data, size_t size) { return ::recv(fd, data, size, 0); }
// Ends both directions but leaves the descriptor open, so socket_close is still needed.
void socket_shutdown(int fd) { ::shutdown(fd, SHUT_RDWR); }
void socket_close(int fd) { ::close(fd); }

namespace {

sockaddr_in ipv4_endpoint(uint32_t address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(address);
  return addr;
}

}  // namespace

bool parse_ipv4(const char* text, uint32_t* address) {
  if (!text) return false;
  uint32_t value = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return false;
      ++p;
    }
    if (*p < '0' || *p > '9') return false;
    uint32_t number = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      number = number * 10 + static_cast<uint32_t>(*p - '0');
      if (++digits > 3 || number > 255) return false;
      ++p;
    }
    value = (value << 8) | number;
  }
  if (*p != '\0') return false;
  *address = value;
  return true;
}

std::string ipv4_text(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                address & 0xFF);
  return text;
}

int udp_open_broadcast(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Without SO_BROADCAST the system refuses to send to a broadcast address.
  int one = 1;
  // Address reuse, never port reuse: with SO_REUSEPORT another program
  // could take over a share of the datagrams sent to us.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  const sockaddr_in addr = ipv4_endpoint(kAnyAddress, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

long udp_send_to(int fd, const void* data, size_t size, uint32_t address, int port) {
  const sockaddr_in addr = ipv4_endpoint(address, port);
  return ::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

long udp_receive_from(int fd, void* data, size_t size, uint32_t* address, int* port) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  const long n = ::recvfrom(fd, data, size, 0, reinterpret_cast<sockaddr*>(&addr), &len);
  // The sender is stored only when a datagram came; 0 is an empty datagram, not an end of stream.
  // A datagram longer than size is cut and its rest is lost.
  if (n >= 0) {
    if (address) *address = ntohl(addr.sin_addr.s_addr);
    if (port) *port = ntohs(addr.sin_port);
  }
  return n;
}

int tcp_listen_on(uint32_t address, int port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in addr = ipv4_endpoint(address, port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int tcp_accept_peer(int listen_fd, uint32_t* address) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  if (fd >= 0 && address) *address = ntohl(addr.sin_addr.s_addr);
  return fd;
}

int tcp_connect_within(uint32_t address, int port, int timeout_ms) {
  // Non-blocking so that connect returns at once and poll can limit the wait; the flag is removed
  // again before the descriptor is returned.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  const sockaddr_in addr = ipv4_endpoint(address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // After either error the connection attempt goes on in the background, so its end is awaited
    // with poll.
    if (errno != EINPROGRESS && errno != EINTR) {
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0 || !(p.revents & (POLLOUT | POLLERR | POLLHUP))) {
      ::close(fd);
      return -1;
    }
    // Becoming writable only shows that the attempt is over; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      ::close(fd);
      return -1;
    }
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

unsigned socket_poll_readable_set(const int* fds, int count, int timeout_ms) {
  pollfd p[8];
  if (count < 1 || count > 8) return 0;
  for (int i = 0; i < count; ++i) p[i] = pollfd{fds[i], POLLIN | POLLPRI, 0};
  if (::poll(p, static_cast<nfds_t>(count), timeout_ms) <= 0) return 0;
  // Bit i stands for fds[i]: when the first and third of three are ready, the result is 1 + 4 = 5.
  unsigned ready = 0;
  for (int i = 0; i < count; ++i)
    if (p[i].revents & (POLLIN | POLLPRI | POLLERR | POLLHUP)) ready |= 1u << i;
  return ready;
}

// Repeats only a call that a signal interrupted before any data moved. It may still send less than
// size, so the caller has to check the count.
long socket_send_retry(int fd, const void* data, size_t size) {
  for (;;) {
    const long n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

long socket_recv_retry(int fd, void* data, size_t size) {
  for (;;) {
    const long n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace platform
