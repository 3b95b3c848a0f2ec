// TCP and UDP sockets over IPv4. Every descriptor made here is
// close-on-exec, so processes the program starts never keep a connection
// open, and no send raises SIGPIPE.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Listens on 127.0.0.1:port (0 = the system chooses) with address reuse.
// Returns the descriptor or -1.
int tcp_listen_loopback(int port, int backlog);
// The port a bound socket has, or -1.
int socket_bound_port(int fd);
// Waits up to timeout_ms for the socket to become readable.
bool socket_poll_readable(int fd, int timeout_ms);
// Accepts one connection; -1 on failure.
int tcp_accept(int listen_fd);
// Resolves host (IPv4) and connects to its first address; -1 on failure.
int tcp_connect(const char* host, int port);
// True when every IPv4 address the host resolves to is in 127.0.0.0/8.
bool host_is_loopback(const char* host);
void socket_set_nodelay(int fd);
// A send that cannot go on for timeout_ms fails (EAGAIN) instead of blocking
// for ever on a peer that stopped reading.
void socket_set_send_timeout(int fd, int timeout_ms);
// Receives what is there without waiting; like socket_recv otherwise.
long socket_recv_now(int fd, void* data, size_t size);
// One send or receive call; the result is what the system call returned.
long socket_send(int fd, const void* data, size_t size);
long socket_recv(int fd, void* data, size_t size);
void socket_shutdown(int fd);
void socket_close(int fd);

// IPv4 addresses below are numbers in host order: 127.0.0.1 is 0x7F000001.
constexpr uint32_t kLoopbackAddress = 0x7F000001;
constexpr uint32_t kAnyAddress = 0;
// A dotted address of four decimal numbers 0-255 ("192.0.2.1"); false for
// any other text (host names included).
bool parse_ipv4(const char* text, uint32_t* address);
std::string ipv4_text(uint32_t address);

// A UDP socket bound to every local address at `port`, with address reuse
// (so that several programs on one machine can bind the same port) and
// broadcast sends allowed. -1 when it cannot be made or bound.
int udp_open_broadcast(int port);
long udp_send_to(int fd, const void* data, size_t size, uint32_t address, int port);
// Receives one datagram; its sender's address and port go to *address and
// *port. The result is what the system call returned.
long udp_receive_from(int fd, void* data, size_t size, uint32_t* address, int* port);

// Listens on address:port (port 0: the system chooses) with address reuse;
// -1 on failure.
int tcp_listen_on(uint32_t address, int port, int backlog);
// Accepts one connection and gives its peer's address; -1 on failure.
int tcp_accept_peer(int listen_fd, uint32_t* address);
// Connects to address:port, giving up after timeout_ms; the socket is
// blocking afterwards. -1 on failure.
int tcp_connect_within(uint32_t address, int port, int timeout_ms);

// Waits up to timeout_ms for any of `count` sockets to become readable
// (normal or priority data, or an error or hang-up). Bit i of the result is
// set when fds[i] is; 0 on a time-out or a failed poll.
unsigned socket_poll_readable_set(const int* fds, int count, int timeout_ms);

// One send or receive like socket_send / socket_recv, repeated while the
// call is interrupted by a signal (and only then).
long socket_send_retry(int fd, const void* data, size_t size);
long socket_recv_retry(int fd, void* data, size_t size);

}  // namespace platform
