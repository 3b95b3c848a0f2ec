#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "console/sio_link.h"
#include "platform/socket.h"

using namespace gba;
using namespace std::chrono_literals;

namespace {

template <class Pred>
bool eventually(Pred p, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (p()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return p();
}

struct Pair {
  SioLink* parent = nullptr;
  SioLink* child = nullptr;
  int port = 0;
};

// A parent on a port the system chose and a child connected to it.
Pair make_pair_links(uint32_t parent_token = 0, uint32_t child_token = 0) {
  Pair p;
  const int fd = platform::tcp_listen_loopback(0, 1);
  EXPECT_GE(fd, 0);
  p.port = platform::socket_bound_port(fd);
  p.parent = sio_link_create(true, p.port, "127.0.0.1", fd, parent_token);
  p.child = sio_link_create(false, p.port, "127.0.0.1", -1, child_token);
  return p;
}

void stop(Pair& p) {
  sio_link_shutdown(p.parent);
  sio_link_shutdown(p.child);
}

// The parent's start at `clock` reaches the linked child at `child_clock` of
// its own time, with its word, and the child's reply comes back.
void expect_start_and_reply(Pair& p, uint64_t clock, uint64_t child_clock) {
  std::thread child([&] {
    p.child->child_wait(child_clock + 6075);
    uint64_t at = 0;
    uint16_t word = 0;
    ASSERT_TRUE(p.child->peek_start(&at, &word));
    EXPECT_EQ(at, child_clock);
    EXPECT_EQ(word, 0x1234);
    p.child->pop_start();
    EXPECT_FALSE(p.child->peek_start(&at, &word));
    p.child->send_reply(0x5678);
  });
  p.parent->send_start(clock, 0x1234);
  uint16_t reply = 0;
  EXPECT_TRUE(p.parent->wait_reply(clock + 6075, &reply));
  EXPECT_EQ(reply, 0x5678);
  child.join();
}

// How often `text` occurs in `all`.
size_t count_of(const std::string& all, const std::string& text) {
  size_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
  return n;
}

}  // namespace

TEST(SioLinkMessage, SixteenBytesLittleEndian) {
  LinkMessage m;
  m.kind = kLinkStart;
  m.flag = 1;
  m.word = 0xBEEF;
  m.reserved = 0x11223344;
  m.clock = 0x0102030405060708ull;
  uint8_t b[16];
  encode_link_message(m, b);
  const uint8_t want[16] = {4, 1, 0xEF, 0xBE, 0x44, 0x33, 0x22, 0x11, 8, 7, 6, 5, 4, 3, 2, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], want[i]) << i;
  const LinkMessage back = decode_link_message(b);
  EXPECT_EQ(back.kind, m.kind);
  EXPECT_EQ(back.word, m.word);
  EXPECT_EQ(back.reserved, m.reserved);
  EXPECT_EQ(back.clock, m.clock);
}

TEST(SioLinkClock, OffsetIsNearestWholeFrameHalvesAwayFromZero) {
  struct {
    int64_t diff, offset;
  } cases[] = {
      {1000000 - 100000, 842688}, {140448, 280896},  {-140448, -280896}, {140447, 0},
      {-140447, 0},               {0, 0},            {280896, 280896},   {-421344, -561792},
  };
  for (const auto& c : cases) EXPECT_EQ(sio_link_clock_offset(c.diff), c.offset) << c.diff;
}

TEST(SioLinkSetting, RefusedValuesGiveNoLink) {
  const char* refused[] = {"parent", "host:5000", "child:0", "child:65536", "parent:-3", "child:5000@10.1.2.3"};
  for (const char* v : refused) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(sio_link_from_setting(v), nullptr) << v;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[sio-link] QUILLON_LINK="), std::string::npos) << v << ": " << err;
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(sio_link_from_setting(""), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  sio_link_from_setting("child:0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[sio-link] QUILLON_LINK=child:0: bad port\n");
  testing::internal::CaptureStderr();
  sio_link_from_setting("host:1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[sio-link] QUILLON_LINK=host:1: expected parent:PORT or child:PORT[@HOST]\n");
}

TEST(SioLinkSetting, ChildWithHostConnectsThere) {
  const int fd = platform::tcp_listen_loopback(0, 1);
  const int port = platform::socket_bound_port(fd);
  SioLink* parent = sio_link_create(true, port, "127.0.0.1", fd, 0);
  const std::string value = "child:" + std::to_string(port) + "@localhost";
  SioLink* child = sio_link_from_setting(value.c_str());
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(child->is_parent());
  parent->advance(0);
  child->advance(0);
  child->wait_for_peer(3000);
  EXPECT_TRUE(child->linked());
  EXPECT_TRUE(eventually([&] { return parent->linked(); }));
  sio_link_shutdown(parent);
  sio_link_shutdown(child);
}

TEST(SioLinkPair, HelloBeforeFirstAdvanceLinksAtThatAdvance) {
  Pair p = make_pair_links();
  p.parent->advance(1000000);
  std::this_thread::sleep_for(300ms);  // the hello reaches the child before it has started
  EXPECT_FALSE(p.child->linked());
  p.child->advance(100000);
  EXPECT_TRUE(eventually([&] { return p.child->linked() && p.parent->linked(); }));
  // The child's view of the parent's time starts at its own clock.
  EXPECT_EQ(p.child->peer_time(), 100000u);
  // A time stamp of the parent arrives shifted by the 3-frame offset.
  p.parent->send_time(1000000 + 5000);
  EXPECT_TRUE(eventually([&] { return p.child->peer_time() == 1000000 + 5000 - 842688; }));
  stop(p);
}

TEST(SioLinkPair, StartAndReplyExchangeWords) {
  Pair p = make_pair_links();
  p.parent->advance(0);
  p.child->advance(0);
  ASSERT_TRUE(eventually([&] { return p.child->linked() && p.parent->linked(); }));
  expect_start_and_reply(p, 100, 100);
  stop(p);
}

// A child that connected but starts only after the parent has given up
// waiting for its hello reply connects again and links once it starts;
// while held it is never linked.
TEST(SioLinkPair, ChildHeldPastTheHelloTimeoutLinksWhenLetGo) {
  testing::internal::CaptureStderr();
  Pair p = make_pair_links();
  p.parent->advance(1000000);
  // The parent drops the silent child 10 s after its hello.
  EXPECT_FALSE(eventually([&] { return p.child->linked() || p.parent->linked(); }, 11500ms));
  p.child->advance(100000);
  ASSERT_TRUE(eventually([&] { return p.child->linked() && p.parent->linked(); }));
  // A live link: a time stamp crosses, shifted by the 3-frame offset, and a
  // start gets its reply.
  p.parent->send_time(1000000 + 5000);
  EXPECT_TRUE(eventually([&] { return p.child->peer_time() == 1000000 + 5000 - 842688; }));
  expect_start_and_reply(p, 1010000, 1010000 - 842688);
  stop(p);
  std::this_thread::sleep_for(50ms);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string port = std::to_string(p.port);
  EXPECT_GE(count_of(err, "[sio-link] parent: no hello reply from the peer within 10 s; dropped it, waiting for "
                          "another on port " + port + "\n"), 1u) << err;
  EXPECT_GE(count_of(err, "[sio-link] child: the parent closed the connection before the link was made; "
                          "connecting again to port " + port + "\n"), 1u) << err;
  EXPECT_EQ(count_of(err, "[sio-link] parent: the child is linked\n"), 1u) << err;
  EXPECT_EQ(count_of(err, "[sio-link] child: linked to the parent (clock offset 842688)\n"), 1u) << err;
}

TEST(SioLinkPair, ChildModeChangeCountsAtTheParentFromTPlusWindow) {
  Pair p = make_pair_links();
  p.parent->advance(500000);
  p.child->advance(500000);
  ASSERT_TRUE(eventually([&] { return p.child->linked() && p.parent->linked(); }));
  const uint64_t T = 600000;
  p.child->set_mode(true, T);
  ASSERT_TRUE(eventually([&] { return p.parent->peer_in_multi(); }));
  EXPECT_FALSE(p.parent->peer_mode_at(T + 0x10000 - 1));
  EXPECT_TRUE(p.parent->peer_mode_at(T + 0x10000));
  stop(p);
}

TEST(SioLinkPair, LossWhileWaitingForReplyGivesAllOnesAndStaysLost) {
  Pair p = make_pair_links();
  p.parent->advance(0);
  p.child->advance(0);
  ASSERT_TRUE(eventually([&] { return p.child->linked() && p.parent->linked(); }));
  // Captured before the drop can happen: on a loaded machine the dropper may
  // run before this thread gets back.
  testing::internal::CaptureStderr();
  p.parent->send_start(10, 0x1111);
  std::thread dropper([&] {
    std::this_thread::sleep_for(100ms);
    sio_link_shutdown(p.child);
  });
  uint16_t word = 0;
  EXPECT_FALSE(p.parent->wait_reply(100, &word));
  dropper.join();
  EXPECT_EQ(word, 0xFFFF);
  EXPECT_TRUE(eventually([&] { return !p.parent->linked(); }));
  std::this_thread::sleep_for(50ms);
  const std::string err = testing::internal::GetCapturedStderr();
  // The parent learns of the loss from its reader (the peer closed) or, when
  // its own time stamp goes out after the close, from the send.
  const bool closed = err.find("[sio-link] link lost (closed)") != std::string::npos;
  const bool send_failed = err.find("[sio-link] link lost (send failed)") != std::string::npos;
  EXPECT_TRUE(closed || send_failed) << err;
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(p.parent->linked());
  EXPECT_FALSE(p.parent->peer_mode_at(1u << 30));  // a lost link answers at once
  sio_link_shutdown(p.parent);
}

TEST(SioLinkPair, DifferentSessionTokensNeverLink) {
  testing::internal::CaptureStderr();
  Pair p = make_pair_links(sio_link_token_from_text("alpha"), sio_link_token_from_text("beta"));
  p.parent->advance(0);
  p.child->advance(0);
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(p.child->linked());
  EXPECT_FALSE(p.parent->linked());
  stop(p);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("session token differs"), std::string::npos) << err;
}

TEST(SioLinkPair, SameSessionTokenLinks) {
  const uint32_t token = sio_link_token_from_text("shared secret");
  Pair p = make_pair_links(token, token);
  p.parent->advance(0);
  p.child->advance(0);
  EXPECT_TRUE(eventually([&] { return p.child->linked() && p.parent->linked(); }));
  stop(p);
}

TEST(SioLinkProcess, StartParentOnPortZeroReturnsChosenPort) {
  testing::internal::CaptureStderr();
  const int port = sio_link_start_parent(0, 0);
  EXPECT_GT(port, 0);
  EXPECT_NE(sio_link_instance(), nullptr);
  EXPECT_TRUE(sio_link_instance()->is_parent());
  sio_link_stop();
  EXPECT_EQ(sio_link_instance(), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[sio-link] parent on port " + std::to_string(port)), std::string::npos) << err;
  EXPECT_FALSE(sio_link_start_child(0, 0));
  EXPECT_FALSE(sio_link_start_child(70000, 0));
}

// The game's own starts take the session token's text, so a caller needs no
// QUILLON_LINK_TOKEN of its own.
TEST(SioLinkProcess, StartsCarryTheGivenToken) {
  const struct {
    const char* peer_token;
    bool links;
  } cases[] = {{"0123456789abcdef0123456789abcdef", true}, {"another token", false}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const int port = sio_link_start_parent(0, 0, "0123456789abcdef0123456789abcdef");
    ASSERT_GT(port, 0);
    SioLink* child = sio_link_create(false, port, "127.0.0.1", -1, sio_link_token_from_text(c.peer_token));
    child->advance(0);
    EXPECT_EQ(eventually([&] { return child->linked() && sio_link_instance()->linked(); }, 1500ms), c.links)
        << c.peer_token;
    sio_link_shutdown(child);
    sio_link_stop();

    const int fd = platform::tcp_listen_loopback(0, 1);
    const int parent_port = platform::socket_bound_port(fd);
    SioLink* parent = sio_link_create(true, parent_port, "127.0.0.1", fd, sio_link_token_from_text(c.peer_token));
    parent->advance(0);
    ASSERT_TRUE(sio_link_start_child(parent_port, 0, "0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(eventually([&] { return parent->linked() && sio_link_instance()->linked(); }, 1500ms), c.links)
        << c.peer_token;
    sio_link_stop();
    sio_link_shutdown(parent);
    testing::internal::GetCapturedStderr();
  }
}

// What a receiver takes as the protocol's own message; each row one field
// out of place.
TEST(SioLinkMessage, WellFormedByKindFieldsAndDirection) {
  const struct {
    const char* name;
    LinkMessage m;
    bool at_parent, at_child;
  } cases[] = {
      {"hello with a token", {kLinkHello, 0, 0, 0x1234, 5000}, false, true},
      {"hello with a flag", {kLinkHello, 1, 0, 0, 5000}, false, false},
      {"hello reply", {kLinkHelloReply, 1, 0, 0x1234, 0}, true, false},
      {"hello reply with a clock", {kLinkHelloReply, 0, 0, 0, 7}, false, false},
      {"time stamp", {kLinkTime, 0, 0, 0, 123}, true, true},
      {"time stamp with a word", {kLinkTime, 0, 9, 0, 123}, false, false},
      {"time stamp with reserved bits", {kLinkTime, 0, 0, 1, 123}, false, false},
      {"start", {kLinkStart, 0, 0xBEEF, 0, 123}, true, true},
      {"start with a flag", {kLinkStart, 1, 0xBEEF, 0, 123}, false, false},
      {"reply", {kLinkReply, 0, 0xBEEF, 0, 0}, true, true},
      {"reply with a clock", {kLinkReply, 0, 0xBEEF, 0, 1}, false, false},
      {"mode on", {kLinkMode, 1, 0, 0, 123}, true, true},
      {"mode with flag 2", {kLinkMode, 2, 0, 0, 123}, false, false},
      {"child time", {kLinkChildTime, 0, 0, 0, 123}, true, true},
      {"child time past any console's clock", {kLinkChildTime, 0, 0, 0, kLinkClockLimit}, false, false},
      {"child time just under it", {kLinkChildTime, 0, 0, 0, kLinkClockLimit - 1}, true, true},
      {"kind 0", {0, 0, 0, 0, 0}, false, false},
      {"kind 8", {8, 0, 0, 0, 0}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(link_message_well_formed(c.m, true), c.at_parent) << c.name;
    EXPECT_EQ(link_message_well_formed(c.m, false), c.at_child) << c.name;
  }
}

namespace {

// The next whole message on a raw peer's connection; kind 0 when none came
// within 3 s.
LinkMessage next_message(int fd) {
  uint8_t b[16];
  size_t done = 0;
  while (done < 16) {
    if (!platform::socket_poll_readable(fd, 3000)) return {};
    const long n = platform::socket_recv(fd, b + done, 16 - done);
    if (n <= 0) return {};
    done += static_cast<size_t>(n);
  }
  return decode_link_message(b);
}

// A raw peer in the parent's place, for a child link under test.
struct RawParent {
  int listen = -1, fd = -1, port = 0;
  RawParent() {
    listen = platform::tcp_listen_loopback(0, 1);
    port = platform::socket_bound_port(listen);
  }
  ~RawParent() {
    if (fd >= 0) platform::socket_close(fd);
    if (listen >= 0) platform::socket_close(listen);
  }
  // The next connection, in place of the current one.
  bool accept(int ms = 3000) {
    drop();
    if (!platform::socket_poll_readable(listen, ms)) return false;
    fd = platform::tcp_accept(listen);
    return fd >= 0;
  }
  void drop() {
    if (fd >= 0) platform::socket_close(fd);
    fd = -1;
  }
  bool send(const LinkMessage& m) {
    uint8_t b[16];
    encode_link_message(m, b);
    return platform::socket_send(fd, b, sizeof b) == 16;
  }
  // The next message from the child; kind 0 when none came within 3 s.
  LinkMessage next() { return next_message(fd); }
};

// A child of `parent` that has heard a hello (clock 1000000) and a start
// on its first connection and has not started: its hello is pending.
void connect_unstarted_child(RawParent& parent, SioLink** child) {
  *child = sio_link_create(false, parent.port, "127.0.0.1", -1, 0);
  ASSERT_TRUE(parent.accept());
  ASSERT_TRUE(parent.send({kLinkHello, 0, 0, 0, 1000000}));
  ASSERT_TRUE(parent.send({kLinkStart, 0, 0xBEEF, 0, 5000}));
  uint64_t clock = 0;
  uint16_t word = 0;
  ASSERT_TRUE(eventually([&] { return (*child)->peek_start(&clock, &word); }));  // the hello before it is in too
}

}  // namespace

// The parent's one hello sets the child's offset; a second hello, however
// far its clock, neither moves it nor brings another hello reply.
TEST(SioLinkPair, RepeatedHelloKeepsTheOffset) {
  RawParent parent;
  SioLink* child = sio_link_create(false, parent.port, "127.0.0.1", -1, 0);
  child->advance(100000);
  ASSERT_TRUE(parent.accept());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(parent.send({kLinkHello, 0, 0, 0, 1000000}));
  EXPECT_EQ(parent.next().kind, kLinkHelloReply);
  ASSERT_TRUE(eventually([&] { return child->linked(); }));
  ASSERT_TRUE(parent.send({kLinkHello, 0, 0, 0, 1ull << 40}));
  child->child_send_time(200000);
  // The child's next message is its time (no second reply), shifted by the
  // first hello's 3 frames.
  const LinkMessage time = parent.next();
  EXPECT_EQ(time.kind, kLinkChildTime);
  EXPECT_EQ(time.clock, 200000u + 842688u);
  sio_link_shutdown(child);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("linked to the parent"), err.rfind("linked to the parent")) << err;
}

// What the child heard on a connection that ends before it linked is
// forgotten with it: it connects again, the new connection's hello sets the
// offset, and once linked a lost link stays lost.
TEST(SioLinkPair, ChildDroppedBeforeItLinkedConnectsAgain) {
  testing::internal::CaptureStderr();
  RawParent parent;
  SioLink* child = nullptr;
  ASSERT_NO_FATAL_FAILURE(connect_unstarted_child(parent, &child));
  uint64_t clock = 0;
  uint16_t word = 0;
  parent.drop();
  ASSERT_TRUE(parent.accept());
  // The first connection's hello is no longer pending and its start is gone.
  child->advance(100000);
  EXPECT_FALSE(child->linked());
  EXPECT_FALSE(child->peek_start(&clock, &word));
  ASSERT_TRUE(parent.send({kLinkHello, 0, 0, 0, 2000000}));
  EXPECT_EQ(parent.next().kind, kLinkHelloReply);
  ASSERT_TRUE(eventually([&] { return child->linked(); }));
  // 1900000 cycles apart: 7 frames.
  child->child_send_time(200000);
  const LinkMessage time = parent.next();
  EXPECT_EQ(time.kind, kLinkChildTime);
  EXPECT_EQ(time.clock, 200000u + 7 * 280896u);
  parent.drop();
  EXPECT_TRUE(eventually([&] { return !child->linked(); }));
  EXPECT_FALSE(parent.accept(1000));
  sio_link_shutdown(child);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "[sio-link] child: the parent closed the connection before the link was made; "
                          "connecting again to port " + std::to_string(parent.port) + "\n"), 1u) << err;
  EXPECT_EQ(count_of(err, "[sio-link] child: linked to the parent"), 1u) << err;
}

// A child stopped while connected, before it linked, does not connect again.
TEST(SioLinkPair, ChildStoppedBeforeItLinkedStaysDown) {
  RawParent parent;
  SioLink* child = nullptr;
  ASSERT_NO_FATAL_FAILURE(connect_unstarted_child(parent, &child));
  sio_link_shutdown(child);
  EXPECT_EQ(parent.next().kind, 0);  // closed, with no hello reply
  EXPECT_FALSE(parent.accept(1000));
  child->advance(0);
  EXPECT_FALSE(child->linked());
}

namespace {

// A raw peer in the child's place, for a parent link under test.
struct RawChild {
  int fd = -1;
  explicit RawChild(int port) {
    eventually([&] { return (fd = platform::tcp_connect("127.0.0.1", port)) >= 0; });
  }
  ~RawChild() { leave(); }
  void leave() {
    if (fd >= 0) platform::socket_close(fd);
    fd = -1;
  }
  bool send_bytes(const uint8_t* bytes, size_t size) {
    return platform::socket_send(fd, bytes, size) == static_cast<long>(size);
  }
  bool send(const LinkMessage& m) {
    uint8_t b[16];
    encode_link_message(m, b);
    return send_bytes(b, sizeof b);
  }
  // The next message from the parent; kind 0 when none came within 3 s.
  LinkMessage next() { return next_message(fd); }
  // True once the parent has closed the connection.
  bool closed() {
    uint8_t b[16];
    return platform::socket_poll_readable(fd, 0) && platform::socket_recv_now(fd, b, sizeof b) == 0;
  }
};

}  // namespace

// A peer that takes the parent's one place and never answers its hello with
// a hello reply of the session is dropped, what it sent is forgotten, and
// the child that connected meanwhile links.
TEST(SioLinkPair, PeerWithoutHelloReplyGivesThePlaceToTheNextChild) {
  const uint32_t token = sio_link_token_from_text("tabletop");
  // Sent by every stray peer: a hello reply with a clock (not the
  // protocol's) and a well-formed child time far ahead, which a linked
  // parent would take as the child's time.
  const LinkMessage junk[] = {{kLinkHelloReply, 0, 0, token, 7}, {kLinkChildTime, 0, 0, 0, 1ull << 40}};
  const struct {
    const char* name;
    bool half_message;  // then the first 5 bytes of one more message
    bool wrong_reply;   // then a hello reply of another session
    bool leave;         // then it closes the connection
    const char* line;
  } cases[] = {
      {"silent", true, false, false,
       "[sio-link] parent: no hello reply from the peer within 10 s; dropped it, waiting for another on port "},
      {"leaves", true, false, true,
       "[sio-link] parent: the peer left before its hello reply; waiting for another on port "},
      {"another session", false, true, false, "[sio-link] parent: the peer's session token differs; dropping it\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const int fd = platform::tcp_listen_loopback(0, 1);
    const int port = platform::socket_bound_port(fd);
    SioLink* parent = sio_link_create(true, port, "127.0.0.1", fd, token);
    parent->advance(1000000);
    RawChild stray(port);
    ASSERT_GE(stray.fd, 0) << c.name;
    ASSERT_EQ(stray.next().kind, kLinkHello) << c.name;  // the stray peer holds the place
    const auto held = std::chrono::steady_clock::now();
    for (const LinkMessage& m : junk) ASSERT_TRUE(stray.send(m)) << c.name;
    if (c.half_message) {
      const uint8_t half[5] = {kLinkHelloReply, 0, 0, 0, 0};
      ASSERT_TRUE(stray.send_bytes(half, sizeof half)) << c.name;
    }
    if (c.wrong_reply) {
      ASSERT_TRUE(stray.send({kLinkHelloReply, 0, 0, token ^ 1, 0})) << c.name;
    }
    if (c.leave) stray.leave();
    SioLink* child = sio_link_create(false, port, "127.0.0.1", -1, token);
    child->advance(100000);
    if (!c.leave) {
      EXPECT_TRUE(eventually([&] { return stray.closed(); }, 13000ms)) << c.name;
      // A real child that is slow to start gets the whole time.
      if (!c.wrong_reply) {
        EXPECT_GE(std::chrono::steady_clock::now() - held, 9000ms) << c.name;
      }
    }
    EXPECT_TRUE(eventually([&] { return child->linked() && parent->linked(); }, 13000ms)) << c.name;
    EXPECT_FALSE(parent->peer_time_reached(1ull << 40)) << c.name;
    sio_link_shutdown(child);
    sio_link_shutdown(parent);
    std::this_thread::sleep_for(50ms);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = c.line + (c.wrong_reply ? std::string() : std::to_string(port) + "\n");
    EXPECT_NE(err.find(line), std::string::npos) << c.name << ": " << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << c.name << ": " << err;
    EXPECT_NE(err.find("[sio-link] parent: the child is linked\n"), std::string::npos) << c.name << ": " << err;
  }
}

// Random messages from a raw peer: the link applies or ignores each, never
// crashes, and never queues more starts than its bound.
TEST(SioLinkFuzz, FuzzRandomMessagesFromRawPeer) {
  for (int round = 0; round < 4; ++round) {
    const int fd = platform::tcp_listen_loopback(0, 1);
    const int port = platform::socket_bound_port(fd);
    SioLink* parent = sio_link_create(round % 2 == 0, port, "127.0.0.1", fd, 0);
    SioLink* link = parent;
    int raw = -1;
    if (round % 2 == 0) {
      link->advance(0);
      ASSERT_TRUE(eventually([&] { return (raw = platform::tcp_connect("127.0.0.1", port)) >= 0; }));
    } else {
      // The object under test is a child; we play the parent on another socket.
      sio_link_shutdown(parent);
      const int lfd = platform::tcp_listen_loopback(0, 1);
      const int lport = platform::socket_bound_port(lfd);
      link = sio_link_create(false, lport, "127.0.0.1", -1, 0);
      link->advance(0);
      ASSERT_TRUE(platform::socket_poll_readable(lfd, 3000));
      raw = platform::tcp_accept(lfd);
      platform::socket_close(lfd);
    }
    ASSERT_GE(raw, 0);
    std::mt19937 rng(1234 + round);
    for (int i = 0; i < 5000; ++i) {
      uint8_t b[16];
      for (auto& x : b) x = static_cast<uint8_t>(rng());
      if (i % 3 == 0) b[0] = static_cast<uint8_t>(1 + rng() % 7);
      ASSERT_EQ(platform::socket_send(raw, b, sizeof b), 16);
    }
    // The link is still answering queries from the guest side.
    uint64_t clock;
    uint16_t word;
    int queued = 0;
    std::this_thread::sleep_for(100ms);
    while (link->peek_start(&clock, &word) && queued < 1000) {
      link->pop_start();
      ++queued;
    }
    EXPECT_LE(queued, 64);
    platform::socket_close(raw);
    EXPECT_TRUE(eventually([&] { return !link->linked(); }));
    sio_link_shutdown(link);
  }
}
