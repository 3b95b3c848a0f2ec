// Finding a player: the beacon's text and checks, and searches on this
// machine's loopback broadcast (the fixture refuses any other destination):
// two finders meeting, beacons that must be ignored, connections from
// addresses that sent no beacon, the direct peer destination, stopping, and
// ports that cannot be opened.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "platform/socket.h"
#include "support/scoped_env.h"
#include "vs_net_fixture.h"

namespace {

using namespace zan::vsnet;
using env_test::ScopedEnv;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kRom = "0123456789abcdef";

TEST(VsBeacon, TextAndChecks) {
  // The number is padded to 16 hexadecimal digits, the port is plain decimal.
  EXPECT_EQ(beacon_text(0x20, 40001, kRom, "vs"), "ZANVS2 0000000000000020 40001 0123456789abcdef vs");
  const struct {
    const char* text;
    bool fits;
  } cases[] = {
      {"ZANVS2 0000000000000020 40001 0123456789abcdef vs", true},
      {"ZANVS2 20 40001 0123456789abcdef vs", true},  // the nonce is read as a number
      {"ZANVS2 0000000000000010 40001 0123456789abcdef vs", false},  // our own number
      {"ZANVS2 0000000000000020 40001 0123456789abcdee vs", false},  // another ROM
      {"ZANVS2 0000000000000020 40001 0123456789abcdef0 vs", false},
      {"ZANVS2 0000000000000020 40001 0123456789abcdef exchange", false},  // another kind
      {"ZANVS3 0000000000000020 40001 0123456789abcdef vs", false},
      {"ZANVS 0000000000000020 40001 0123456789abcdef vs", false},
      {"ZANVS2 0000000000000020 0 0123456789abcdef vs", false},
      {"ZANVS2 0000000000000020 65536 0123456789abcdef vs", false},
      {"ZANVS2 0000000000000020 -1 0123456789abcdef vs", false},
      {"ZANVS2 0000000000000020 40001 0123456789abcdef", false},  // four fields
      {"zanvs2 0000000000000020 40001 0123456789abcdef vs", false},
      {"", false},
  };
  for (const auto& c : cases) {
    VsBeacon b;
    // The own number is 0x10 here, so the row that carries 10 is refused while 20 fits.
    EXPECT_EQ(beacon_fits(c.text, std::strlen(c.text), 0x10, kRom, "vs", &b), c.fits) << c.text;
    if (c.fits) {
      EXPECT_EQ(b.nonce, 0x20u);
      EXPECT_EQ(b.port, 40001u);
    }
  }
  // Bytes past the 199 a datagram is read into never count.
  std::string long_one = "ZANVS2 0000000000000020 40001 0123456789abcdef vs";
  // 49 characters of beacon and 300 spaces make 349, well past the limit, and the text still fits.
  long_one.append(300, ' ');
  EXPECT_TRUE(beacon_fits(long_one.data(), long_one.size(), 0x10, kRom, "vs", nullptr));
  // Twenty bytes end inside the number, after 13 of its 16 digits: the length given decides, not
  // what lies behind it in memory.
  EXPECT_FALSE(beacon_fits(long_one.data(), 20, 0x10, kRom, "vs", nullptr));
}

// One search on its own thread.
class Finder {
 public:
  // The search starts at construction. The ROM and the kind are captured by copy, as the thread
  // outlives the constructor's parameters.
  Finder(uint64_t nonce, std::string rom = kRom, std::string kind = "vs")
      : thread_([this, nonce, rom, kind] {
          result_ = find_player(nonce, rom, kind, stop_, &no_network_);
          ended_at_ = Clock::now();
          // Set last: whoever sees done_ true may read result_, no_network_ and ended_at_, which
          // are not atomic. Read them after wait() has returned true or after stop().
          done_.store(true);
        }) {}
  // Joining comes first, so result_ is final when it is looked at. The Finder owns the found
  // socket and closes it; tests must not.
  ~Finder() {
    stop();
    if (result_ >= 0) platform::socket_close(result_);
  }
  // May be called more than once: a test calls it and the destructor calls it again, when there is
  // nothing left to join.
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  bool wait(std::chrono::milliseconds limit) { return vs_test::eventually([&] { return done_.load(); }, limit); }
  bool done() const { return done_.load(); }
  int result() const { return result_; }
  const std::string& no_network() const { return no_network_; }
  Clock::time_point ended_at() const { return ended_at_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  // Differs from the -1 of a search that ended without a player.
  int result_ = -2;
  std::string no_network_;
  Clock::time_point ended_at_;
  // Declared last, because members are built in this order and the thread uses the ones above as
  // soon as it starts.
  std::thread thread_;
};

// Hears the beacons on the beacon port, as another game on this machine.
class Listener {
 public:
  // Opened while a Finder has the same port open, so both must be able to share it; ok() tells
  // whether that worked.
  Listener() : fd_(platform::udp_open_broadcast(kBeaconPort)) {}
  ~Listener() { platform::socket_close(fd_); }
  bool ok() const { return fd_ >= 0; }
  // The TCP port of the next beacon with that nonce.
  std::optional<unsigned> port_of(uint64_t nonce, std::chrono::milliseconds limit = 2000ms) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      // Short polls let the loop notice its deadline even when no beacon arrives.
      if (!platform::socket_poll_readable(fd_, 50)) continue;
      char text[200];
      const long n = platform::udp_receive_from(fd_, text, sizeof text - 1, nullptr, nullptr);
      VsBeacon b;
      // A beacon with the own number does not fit, so nonce + 1 is passed as ours to let the
      // wanted one through. Fitting beacons from others are then skipped by their number.
      if (n > 0 && beacon_fits(text, static_cast<size_t>(n), nonce + 1, kRom, "vs", &b) && b.nonce == nonce)
        return b.port;
    }
    return std::nullopt;
  }

 private:
  int fd_;
};

// Sends beacons of our own making to the loopback broadcast.
void send_beacon(const std::string& text) {
  // Port 0 lets the system choose the sending port, so the beacon port is left to the finders and
  // listeners.
  const int fd = platform::udp_open_broadcast(0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(platform::udp_send_to(fd, text.data(), text.size(), vs_test::kLoopbackBroadcastAddress, kBeaconPort),
            static_cast<long>(text.size()));
  platform::socket_close(fd);
}

// A TCP connection to 127.0.0.1:port from the given local address.
int connect_from(const char* local, unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  // The local port stays 0, for the system to choose; just the address matters, as that is what
  // the finder compares with the beacons it heard.
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, local, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the peer closed the connection within the limit.
bool closed_by_peer(int fd, std::chrono::milliseconds limit) {
  // A closed connection turns readable as well, and recv then gives 0, or a negative value after a
  // reset. Waiting data means it is still open, and costs one byte of it.
  if (!platform::socket_poll_readable(fd, static_cast<int>(limit.count()))) return false;
  char byte;
  return platform::socket_recv(fd, &byte, 1) <= 0;
}

class VsFind : public vs_test::VersusNetTest {};

TEST_F(VsFind, TwoGamesMeetAndTheSmallerNumberConnects) {
  testing::internal::CaptureStderr();
  const auto start = Clock::now();
  // The optionals build each Finder in place, which it needs because its thread holds its this
  // pointer. The larger number starts first and so is the one already searching.
  std::optional<Finder> small, large;
  large.emplace(0x2000);
  small.emplace(0x1000);
  const bool ended = large->wait(5s) && small->wait(5s);
  // Taken before the assert, so that standard error is restored and its text can be shown when a
  // search did not end.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended) << err;
  ASSERT_GE(small->result(), 0) << err;
  ASSERT_GE(large->result(), 0) << err;
  EXPECT_LT(std::max(small->ended_at(), large->ended_at()) - start, 1500ms) << err;

  unsigned large_port = 0;
  // Both searches write to the same standard error. The larger one's line is found by its number,
  // and going back from there to "TCP " gives the port on that line.
  const size_t at = err.find(", number 0000000000002000)");
  ASSERT_NE(at, std::string::npos) << err;
  const size_t tcp = err.rfind("TCP ", at);
  large_port = static_cast<unsigned>(std::atoi(err.c_str() + tcp + 4));
  EXPECT_NE(err.find("vs-net: looking for a player (beacons on UDP 19873, TCP "), std::string::npos);
  // The port called is the larger number's, so it was the smaller number that connected; the other
  // way round, its own port would stand here.
  EXPECT_NE(err.find("vs-net: a player at 127.0.0.1:" + std::to_string(large_port) + ": connected\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("vs-net: a player connected\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("refused"), std::string::npos) << err;

  // The two sockets are the two ends of one connection.
  ASSERT_EQ(platform::socket_send(small->result(), "hi", 2), 2);
  char text[2] = {};
  ASSERT_TRUE(platform::socket_poll_readable(large->result(), 2000));
  ASSERT_EQ(platform::socket_recv(large->result(), text, 2), 2);
  EXPECT_EQ(std::string(text, 2), "hi");
}

TEST_F(VsFind, UnfittingBeaconsAreIgnoredAndAFittingOneIsFollowed) {
  constexpr uint64_t kOwn = 0x5000;
  testing::internal::CaptureStderr();
  Finder finder(kOwn);
  Listener sniffer;
  ASSERT_TRUE(sniffer.ok());
  ASSERT_TRUE(sniffer.port_of(kOwn).has_value());  // it is searching

  struct Case {
    const char* what;
    std::string text_before_port, text_after_port;
    int listener = -1;
  };
  // The faulty beacons carry 9000, above our 5000, so that nothing but the fault keeps the finder
  // from connecting. The last row is sound, but its number 1 is below ours: that side has to
  // connect, and the finder waits for it.
  Case cases[] = {
      {"own number", "ZANVS2 0000000000005000 ", " 0123456789abcdef vs"},
      {"other ROM", "ZANVS2 0000000000009000 ", " fedcba9876543210 vs"},
      {"other kind", "ZANVS2 0000000000009000 ", " 0123456789abcdef exchange"},
      {"version 3", "ZANVS3 0000000000009000 ", " 0123456789abcdef vs"},
      {"four fields", "ZANVS2 0000000000009000 ", " 0123456789abcdef"},
      {"smaller number", "ZANVS2 0000000000000001 ", " 0123456789abcdef vs"},
  };
  for (Case& c : cases) {
    // Each case gets a port of its own, so a connection made by mistake shows which beacon caused
    // it.
    c.listener = platform::tcp_listen_loopback(0, 1);
    ASSERT_GE(c.listener, 0);
    const std::string text = c.text_before_port + std::to_string(platform::socket_bound_port(c.listener)) +
                             c.text_after_port;
    // UDP does not promise delivery, and a lost beacon would let the case pass without having been
    // tried.
    send_beacon(text);
    send_beacon(text);
  }
  send_beacon("ZANVS2 0000000000009000 0 0123456789abcdef vs");  // port 0
  std::this_thread::sleep_for(700ms);
  for (Case& c : cases) {
    // A connection waiting in the backlog makes the listener readable without an accept, so after
    // the pause a look without waiting is enough.
    EXPECT_FALSE(platform::socket_poll_readable(c.listener, 0)) << c.what;
    platform::socket_close(c.listener);
  }
  EXPECT_FALSE(finder.done());

  const int target = platform::tcp_listen_loopback(0, 1);
  const int port = platform::socket_bound_port(target);
  // The same number 9000 as in the refused beacons, now with everything right: having been refused
  // before does not count against it.
  send_beacon("ZANVS2 0000000000009000 " + std::to_string(port) + " 0123456789abcdef vs");
  ASSERT_TRUE(finder.wait(3s));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GE(finder.result(), 0) << err;
  const int accepted = platform::tcp_accept(target);
  EXPECT_GE(accepted, 0);
  const std::string line = "vs-net: a player at 127.0.0.1:" + std::to_string(port) + ": connected\n";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  // The first and the last such line are at the same place, so there was exactly one.
  EXPECT_EQ(err.find("vs-net: a player at"), err.find(line)) << err;  // the only connect
  EXPECT_EQ(err.rfind("vs-net: a player at"), err.find(line)) << err;
  platform::socket_close(accepted);
  platform::socket_close(target);
}

TEST_F(VsFind, ConnectionsFromAddressesWithoutBeaconsAreRefusedAfterASecond) {
  constexpr uint64_t kOwn = 0x7000;
  testing::internal::CaptureStderr();
  Finder finder(kOwn);
  Listener sniffer;
  ASSERT_TRUE(sniffer.ok());
  const std::optional<unsigned> port = sniffer.port_of(kOwn);
  ASSERT_TRUE(port.has_value());

  // 127.0.0.2 sent nothing; 127.0.0.1 sent only the finder's own beacons.
  const auto start = Clock::now();
  const int stranger = connect_from("127.0.0.2", *port);
  const int neighbour = connect_from("127.0.0.1", *port);
  ASSERT_GE(stranger, 0);
  ASSERT_GE(neighbour, 0);
  // Still open at 800 ms and closed within the next 1000, so the refusal falls around one second.
  // The check on the total below allows 50 ms less than that second.
  EXPECT_FALSE(closed_by_peer(stranger, 800ms));
  EXPECT_TRUE(closed_by_peer(stranger, 1000ms));
  EXPECT_TRUE(closed_by_peer(neighbour, 500ms));
  EXPECT_GE(Clock::now() - start, 950ms);
  // Refusing connections does not end the search.
  EXPECT_FALSE(finder.done());

  // A connection whose beacon follows within the second is the player.
  const int player = connect_from("127.0.0.1", *port);
  ASSERT_GE(player, 0);
  std::this_thread::sleep_for(300ms);
  // Number 3 is below 7000, so the finder does not call port 4000 but takes the connection that is
  // already waiting, 300 ms old by now.
  send_beacon("ZANVS2 0000000000000003 4000 0123456789abcdef vs");
  ASSERT_TRUE(finder.wait(2s));
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_GE(finder.result(), 0) << err;
  EXPECT_NE(err.find("vs-net: a connection from 127.0.0.2 refused (no beacon from there)\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("vs-net: a connection from 127.0.0.1 refused (no beacon from there)\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("vs-net: a player connected\n"), std::string::npos) << err;
  // The bytes come out at player, so the search returned that connection and not one of the
  // refused ones.
  ASSERT_EQ(platform::socket_send(finder.result(), "ok", 2), 2);
  char text[2] = {};
  ASSERT_TRUE(platform::socket_poll_readable(player, 2000));
  EXPECT_EQ(platform::socket_recv(player, text, 2), 2);
  for (int fd : {stranger, neighbour, player}) platform::socket_close(fd);
}

TEST_F(VsFind, PeerSettingAddsADestination) {
  const int direct = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(direct, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The system chose this port. Beacons broadcast to the beacon port do not arrive here, so what
  // is counted below was sent to the peer setting's address.
  const int port = platform::socket_bound_port(direct);
  const struct {
    std::string peer;
    bool reaches;
  } cases[] = {
      {"127.0.0.1:" + std::to_string(port), true},
      {"localhost:" + std::to_string(port), false},  // not a dotted address
      {"127.0.0.1:0", false},
  };
  for (const auto& c : cases) {
    // Set before the search starts and kept until after it has ended.
    ScopedEnv peer("ZAN_VS_NET_PEER", c.peer.c_str());
    testing::internal::CaptureStderr();
    auto finder = std::make_unique<Finder>(0x42);
    int beacons = 0;
    std::string first;
    const auto end = Clock::now() + 1200ms;
    while (Clock::now() < end) {
      if (!platform::socket_poll_readable(direct, 50)) continue;
      char text[200];
      const long n = ::recv(direct, text, sizeof text, 0);
      if (n > 0 && first.empty()) first.assign(text, static_cast<size_t>(n));
      beacons += n > 0;
    }
    // Ends the search and joins its thread, so its output is complete when the capture is taken.
    finder.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    if (!c.reaches) {
      EXPECT_EQ(beacons, 0) << c.peer;
      continue;
    }
    // In 1200 ms beacons go out at about 0, 500 and 1000 ms, which makes three; the limits allow
    // one fewer or one more.
    EXPECT_GE(beacons, 2) << c.peer;  // at once, then every 500 ms
    EXPECT_LE(beacons, 4) << c.peer;
    const size_t tcp = err.find("TCP ");
    ASSERT_NE(tcp, std::string::npos) << err;
    // The direct destination gets the usual beacon text, with the TCP port that the search
    // reported.
    EXPECT_EQ(first, "ZANVS2 0000000000000042 " + std::to_string(std::atoi(err.c_str() + tcp + 4)) + " " + kRom + " vs");
  }
  ::close(direct);
}

TEST_F(VsFind, StopEndsTheSearchWithinAPoll) {
  Finder finder(0x99);
  Listener sniffer;
  ASSERT_TRUE(sniffer.ok());
  // Hearing a beacon first makes sure that the stop meets a running search, and gives the port to
  // try afterwards.
  const std::optional<unsigned> port = sniffer.port_of(0x99);
  ASSERT_TRUE(port.has_value());
  const auto stopped = Clock::now();
  finder.stop();
  EXPECT_EQ(finder.result(), -1);
  // The end is timed on the search's own thread, so the join in stop() is not counted.
  EXPECT_LT(finder.ended_at() - stopped, 150ms);
  // A stopped search and one without a network both give -1; this text tells them apart.
  EXPECT_TRUE(finder.no_network().empty());
  EXPECT_LT(connect_from("127.0.0.1", *port), 0);  // the listener is closed
}

TEST_F(VsFind, PortsThatCannotBeOpenedMeanNoNetwork) {
  // A program holding the beacon port without address reuse.
  const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kBeaconPort);
  // The address left at zero means all interfaces. As this socket does not allow reuse, the finder
  // cannot open the port even if it asks to share it.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  Finder finder(0x1);
  // The search has to give up by itself, as nothing stops it here.
  ASSERT_TRUE(finder.wait(1s));
  EXPECT_EQ(finder.result(), -1);
  EXPECT_EQ(finder.no_network(), "no network: could not open the local network's ports");
  ::close(holder);
}

}  // namespace
