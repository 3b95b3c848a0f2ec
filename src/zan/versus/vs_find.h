// Finding another player's game on the local network: each side sends a
// beacon by UDP broadcast every half second and listens on a TCP port of the
// system's choosing; of two games that see each other's fitting beacons the
// one with the smaller nonce connects and the other accepts. Whether the two
// can really play is the hello exchange's decision.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zan::vsnet {

constexpr int kBeaconPort = 19873;
constexpr int kBeaconVersion = 2;
constexpr int kBeaconIntervalMs = 500;
// A connection is taken only from an address that sent a fitting beacon
// this recently; another waits this long for one.
constexpr int kBeaconMemoryMs = 5000;
constexpr int kUnknownPeerWaitMs = 1000;

// "ZANVS<version> <nonce hex> <port> <rom> <kind>", no NUL or newline.
struct VsBeacon {
  int version = 0;
  uint64_t nonce = 0;
  unsigned port = 0;
  std::string rom;
  std::string kind;
};

std::string beacon_text(uint64_t nonce, unsigned port, const std::string& rom, const std::string& kind);
// True when the datagram is a beacon another game of ours would answer:
// five fields, version 2, a nonce other than `own_nonce`, the same ROM
// identity and kind, a port of 1..65535. Which side connects is not
// checked here.
bool beacon_fits(const char* data, size_t size, uint64_t own_nonce, const std::string& rom, const std::string& kind,
                 VsBeacon* out);

// Where beacons go: ZAN_VS_NET_BROADCAST, a dotted IPv4 address, default
// 255.255.255.255 (read once). False when the setting is not an address:
// then no broadcast beacon is sent.
bool broadcast_destination(uint32_t* address);

// The search. Blocks until a player is connected (the socket is returned
// and the caller owns it), or `stop` is set (-1, seen within 100 ms), or at
// once when the ports cannot be opened (-1 with *no_network set to "no
// network: could not open the local network's ports"). ZAN_VS_NET_PEER
// ("a.b.c.d" or "a.b.c.d:port", read per call) names one more beacon
// destination. When the broadcast destination lies in 127.0.0.0/8 the TCP
// listener takes 127.0.0.1 only.
int find_player(uint64_t nonce, const std::string& rom, const std::string& kind, const std::atomic<bool>& stop,
                std::string* no_network);

}  // namespace zan::vsnet
