/*
 * Runs the local network search as one loop on the calling thread: a timer sends beacons, a short
 * poll waits on the TCP listener and the UDP socket, and each fitting datagram or accepted
 * connection may settle the match. The beacon text is built and parsed by a matching pair of
 * functions, so a change to one format string needs the same change in the other. A connection
 * counts once a fitting beacon has come from its address, whichever of the two arrives first; the
 * search's own address book keeps both kinds of early arrival until they pair up or expire.
 */
#include "zan/versus/vs_find.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/socket.h"
#include "runtime/env.h"
#include "zan/versus/vs_wire.h"

namespace zan::vsnet {

std::string beacon_text(uint64_t nonce, unsigned port, const std::string& rom, const std::string& kind) {
  char text[160];
  const int n = std::snprintf(text, sizeof text, "ZANVS%d %s %u %s %s", kBeaconVersion, hex_u64(nonce).c_str(), port,
                              rom.c_str(), kind.c_str());
  if (n < 0) return {};
  // snprintf returns the length the full text would have had, so it is clamped to what the buffer
  // holds: for a text of 170 characters n is 170 and 159 are kept.
  return std::string(text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

bool beacon_fits(const char* data, size_t size, uint64_t own_nonce, const std::string& rom, const std::string& kind,
                 VsBeacon* out) {
  char text[200];
  // The datagram carries no terminating NUL, so it is cut to 199 bytes and terminated here before
  // sscanf reads it.
  if (size > sizeof text - 1) size = sizeof text - 1;
  std::memcpy(text, data, size);
  text[size] = '\0';
  int version = 0;
  char nonce_token[40] = {}, rom_token[80] = {}, kind_token[16] = {};
  unsigned port = 0;
  // Each width is one less than its array, leaving room for the NUL. Fields end at white space, so
  // a ROM identity or kind with a space in it, or longer than 79 or 15 characters, cannot match.
  if (std::sscanf(text, "ZANVS%d %39s %u %79s %15s", &version, nonce_token, &port, rom_token, kind_token) != 5)
    return false;
  if (version != kBeaconVersion) return false;
  const uint64_t nonce = std::strtoull(nonce_token, nullptr, 16);
  // A broadcast also reaches the sender's own socket; without the nonce test a game would find
  // itself.
  if (nonce == own_nonce || rom != rom_token || kind != kind_token || port < 1 || port > 65535) return false;
  if (out) {
    out->version = version;
    out->nonce = nonce;
    out->port = port;
    out->rom = rom_token;
    out->kind = kind_token;
  }
  return true;
}

bool broadcast_destination(uint32_t* address) {
  struct Destination {
    bool ok = false;
    uint32_t address = 0;
  };
  // Initialised on the first call, so the setting is read once and a bad address is reported once.
  // An empty setting counts as unset.
  static const Destination destination = [] {
    Destination d;
    const char* v = env_text("ZAN_VS_NET_BROADCAST");
    const char* text = v && *v ? v : "255.255.255.255";
    d.ok = platform::parse_ipv4(text, &d.address);
    if (!d.ok)
      std::fprintf(stderr, "vs-net: ZAN_VS_NET_BROADCAST=%s is not an IPv4 address; no broadcast beacons\n", text);
    return d;
  }();
  if (destination.ok && address) *address = destination.address;
  return destination.ok;
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNoNetwork = "no network: could not open the local network's ports";
constexpr int kPollMs = 100;
constexpr int kBacklog = 4;
constexpr int kConnectTimeoutMs = 2000;
constexpr size_t kMaxRemembered = 32;
constexpr size_t kMaxHeld = kBacklog;

struct Destination {
  uint32_t address = 0;
  int port = 0;
};

// ZAN_VS_NET_PEER: "a.b.c.d" or "a.b.c.d:port".
bool peer_destination(Destination* out) {
  const char* v = env_text("ZAN_VS_NET_PEER");
  if (!v || !*v) return false;
  const std::string text = v;
  const size_t colon = text.find(':');
  Destination d;
  d.port = kBeaconPort;
  if (!platform::parse_ipv4(text.substr(0, colon).c_str(), &d.address)) return false;
  // atoi gives 0 for a missing or non-numeric port, so "a.b.c.d:" fails the range check below and
  // names no peer.
  if (colon != std::string::npos) d.port = std::atoi(text.c_str() + colon + 1);
  if (d.port < 1 || d.port > 65535) return false;
  *out = d;
  return true;
}

// The addresses fitting beacons came from, and connections waiting for one.
class Peers {
 public:
  // Closes connections still waiting when the search ends. One handed out by take() has left the
  // list and belongs to the caller.
  ~Peers() {
    for (const Held& h : held_) platform::socket_close(h.fd);
  }

  void remember(uint32_t address, Clock::time_point now) {
    for (Seen& s : seen_)
      if (s.address == address) {
        s.at = now;
        return;
      }
    // A refreshed address keeps its place, so the entry dropped at 32 is the one added first, not
    // the one heard from least recently.
    if (seen_.size() >= kMaxRemembered) seen_.erase(seen_.begin());
    seen_.push_back({address, now});
  }

  bool recently_seen(uint32_t address, Clock::time_point now) const {
    for (const Seen& s : seen_)
      if (s.address == address && now - s.at <= std::chrono::milliseconds(kBeaconMemoryMs)) return true;
    return false;
  }

  void hold(int fd, uint32_t address, Clock::time_point now) {
    // Each held connection is an open socket owned here. A fifth one pushes out the oldest.
    if (held_.size() >= kMaxHeld) refuse(0);
    held_.push_back({fd, address, now + std::chrono::milliseconds(kUnknownPeerWaitMs)});
  }

  // The held connection from that address, handed over; -1 when none.
  int take(uint32_t address) {
    for (size_t i = 0; i < held_.size(); ++i)
      if (held_[i].address == address) {
        const int fd = held_[i].fd;
        held_.erase(held_.begin() + static_cast<long>(i));
        return fd;
      }
    return -1;
  }

  void refuse_expired(Clock::time_point now) {
    // refuse() erases entry i and the next one slides into its place, so i advances past kept
    // entries alone.
    for (size_t i = 0; i < held_.size();)
      if (held_[i].until <= now)
        refuse(i);
      else
        ++i;
  }

 private:
  struct Seen {
    uint32_t address;
    Clock::time_point at;
  };
  struct Held {
    int fd;
    uint32_t address;
    Clock::time_point until;
  };

  void refuse(size_t i) {
    std::fprintf(stderr, "vs-net: a connection from %s refused (no beacon from there)\n",
                 platform::ipv4_text(held_[i].address).c_str());
    std::fflush(stderr);
    platform::socket_close(held_[i].fd);
    held_.erase(held_.begin() + static_cast<long>(i));
  }

  std::vector<Seen> seen_;
  std::vector<Held> held_;
};

void log_connected() {
  std::fprintf(stderr, "vs-net: a player connected\n");
  std::fflush(stderr);
}

}  // namespace

int find_player(uint64_t nonce, const std::string& rom, const std::string& kind, const std::atomic<bool>& stop,
                std::string* no_network) {
  uint32_t broadcast = 0;
  const bool broadcasting = broadcast_destination(&broadcast);
  // A search kept on this machine (a loopback broadcast) accepts no
  // connection from elsewhere.
  const bool local_only = broadcasting && (broadcast >> 24) == 127;
  const int udp = platform::udp_open_broadcast(kBeaconPort);
  const int listener =
      udp < 0 ? -1 : platform::tcp_listen_on(local_only ? platform::kLoopbackAddress : platform::kAnyAddress, 0, kBacklog);
  // The listener asked for port 0, so the port the system chose has to be read back before the
  // beacon can name it.
  const int tcp_port = listener < 0 ? -1 : platform::socket_bound_port(listener);
  if (udp < 0 || listener < 0 || tcp_port < 0) {
    if (udp >= 0) platform::socket_close(udp);
    if (listener >= 0) platform::socket_close(listener);
    if (no_network) *no_network = kNoNetwork;
    return -1;
  }
  const std::string beacon = beacon_text(nonce, static_cast<unsigned>(tcp_port), rom, kind);
  std::fprintf(stderr, "vs-net: looking for a player (beacons on UDP %d, TCP %u, number %s)\n", kBeaconPort,
               static_cast<unsigned>(tcp_port), hex_u64(nonce).c_str());
  std::fflush(stderr);
  Destination peer;
  const bool to_peer = peer_destination(&peer);

  auto send_beacon = [&] {
    if (broadcasting) platform::udp_send_to(udp, beacon.data(), beacon.size(), broadcast, kBeaconPort);
    if (to_peer) platform::udp_send_to(udp, beacon.data(), beacon.size(), peer.address, peer.port);
  };

  Peers peers;
  int result = -1;
  Clock::time_point next_beacon = Clock::now();
  while (!stop.load() && result < 0) {
    Clock::time_point now = Clock::now();
    if (now >= next_beacon) {
      send_beacon();
      // Counted from now rather than from the missed time, so a pass held up by a slow connect is
      // not followed by a burst of beacons.
      next_beacon = now + std::chrono::milliseconds(kBeaconIntervalMs);
    }
    peers.refuse_expired(now);

    const int fds[2] = {listener, udp};
    const unsigned ready = platform::socket_poll_readable_set(fds, 2, kPollMs);
    // The poll may have used up its 100 ms, so the time is taken again before ages and deadlines
    // are worked out.
    now = Clock::now();
    if (ready & 1) {
      uint32_t from = 0;
      const int fd = platform::tcp_accept_peer(listener, &from);
      if (fd >= 0) {
        if (peers.recently_seen(from, now)) {
          log_connected();
          result = fd;
          break;
        }
        // The other side may connect before its beacon has been read here. If that beacon is ready
        // in this same pass, the UDP branch below picks the connection up at once.
        peers.hold(fd, from, now);
      }
    }
    if (ready & 2) {
      char datagram[200];
      uint32_t from = 0;
      const long n = platform::udp_receive_from(udp, datagram, sizeof datagram - 1, &from, nullptr);
      VsBeacon b;
      if (n <= 0 || !beacon_fits(datagram, static_cast<size_t>(n), nonce, rom, kind, &b)) continue;
      peers.remember(from, now);
      const int waiting = peers.take(from);
      if (waiting >= 0) {
        log_connected();
        result = waiting;
        break;
      }
      // The game with the smaller number connects. It beacons once more
      // first: the other game may have started after our last beacon, and
      // takes a connection only from an address it has a beacon from.
      if (b.nonce <= nonce) continue;
      send_beacon();
      // The address is the datagram's source and the port comes from the beacon's text. After a
      // failed connect the search goes on, and the next beacon from there tries again.
      const int fd = platform::tcp_connect_within(from, static_cast<int>(b.port), kConnectTimeoutMs);
      std::fprintf(stderr, "vs-net: a player at %s:%u: %s\n", platform::ipv4_text(from).c_str(), b.port,
                   fd >= 0 ? "connected" : "no connection");
      std::fflush(stderr);
      if (fd >= 0) result = fd;
    }
  }
  platform::socket_close(udp);
  platform::socket_close(listener);
  return result;
}

}  // namespace zan::vsnet
