// TCP sockets over IPv4. Every descriptor made here is close-on-exec, so
// processes the program starts never keep a connection open.
#pragma once
#include <cstddef>
#include <cstdint>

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
// One send or receive call; the result is what the system call returned.
long socket_send(int fd, const void* data, size_t size);
long socket_recv(int fd, void* data, size_t size);
void socket_shutdown(int fd);
void socket_close(int fd);

}  // namespace platform
