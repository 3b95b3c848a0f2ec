// The network session against a scripted peer on this machine: the peer
// finds the session by the real search and then speaks the stream by hand.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "console/bus.h"
#include "console/io_registers.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/memory.h"
#include "vs_net_fixture.h"
#include "zan/versus/vs_net.h"
#include "zan/versus/vs_wire.h"

using namespace zan::vsnet;
using namespace std::chrono_literals;

namespace {

// One ROM identity per test process: beacons share one UDP port, and
// another process's search (a parallel test, another checkout's suite) must
// never take this process's peer for its own.
const std::string kRom = "net-session-" + std::to_string(platform::own_process_id());

// Both sides build their hello here, so a session and a peer differ in the nonce alone and fit
// each other unless a test changes a field.
VsHello make_hello(uint64_t nonce) {
  VsHello h;
  h.nonce = nonce;
  h.name = "peer-machine";
  h.rom = kRom;
  h.bios = "no-bios";
  h.mod = "none";
  h.frame = 77;
  h.snapshot_bytes = {1, 2, 3};
  h.save_bytes = {4, 5};
  h.settings_text = "a=1\n";
  return h;
}

// Atomic because the session's thread makes the call while the test's thread reads the count.
std::atomic<int> g_on_end_calls{0};
void count_end() { g_on_end_calls.fetch_add(1); }

// Nanoseconds. A test moves this by hand, so 15 s of silence can pass without waiting for it.
std::atomic<int64_t> g_fake_ns{0};
int64_t fake_clock() { return g_fake_ns.load(); }

// The other player's program, scripted.
class Peer {
 public:
  explicit Peer(uint64_t nonce, std::string kind = "vs") : nonce_(nonce), kind_(std::move(kind)) {}
  ~Peer() {
    if (fd_ >= 0) platform::socket_close(fd_);
  }
  // Blocks until the search returns, since stop is never set. The socket found belongs to this
  // Peer, and the destructor closes it.
  bool connect() {
    std::atomic<bool> stop{false};
    std::string no_network;
    std::thread t([&] { fd_ = find_player(nonce_, kRom, kind_, stop, &no_network); });
    t.join();
    return fd_ >= 0;
  }
  bool send(VsMsgKind kind, const void* data, size_t size) {
    return send_message(fd_, lock_, kind, static_cast<const uint8_t*>(data), size);
  }
  bool send_text(VsMsgKind kind, const std::string& s) { return send(kind, s.data(), s.size()); }
  // Sends a header with no payload behind it, so a test can announce a length without having to
  // send that many bytes.
  bool send_raw_header(uint8_t kind, uint32_t length) {
    uint8_t h[kVsHeaderBytes];
    encode_header(kind, length, h);
    return platform::socket_send(fd_, h, sizeof h) == static_cast<long>(sizeof h);
  }
  // The parts go out as kinds 1 to 4, the order take_hello also expects from the session. The
  // first send that fails stops the rest.
  bool send_hello(const VsHello& h) {
    return send_text(VsMsgKind::Hello, hello_text(h)) && send(VsMsgKind::Snapshot, h.snapshot_bytes.data(), h.snapshot_bytes.size()) &&
           send(VsMsgKind::Save, h.save_bytes.data(), h.save_bytes.size()) &&
           send_text(VsMsgKind::Settings, h.settings_text);
  }
  // The next message that is not a keep-alive; false when none comes.
  bool next(VsMessage* m, int timeout_ms = 5000) {
    // The timeout starts again after each keep-alive, so the whole wait can last longer than
    // timeout_ms. A closed connection polls as readable and then fails in read_message, which ends
    // the loop without waiting out the time.
    for (;;) {
      if (!platform::socket_poll_readable(fd_, timeout_ms)) return false;
      if (!read_message(fd_, kVsHelloMaxLength, m)) return false;
      if (m->kind != static_cast<uint8_t>(VsMsgKind::KeepAlive)) return true;
    }
  }
  // Reads the session's four hello parts.
  bool take_hello() {
    for (int i = 0; i < 4; ++i) {
      VsMessage m;
      if (!next(&m) || m.kind != i + 1) return false;
    }
    return true;
  }
  // The first Text message, skipping everything else.
  std::string text() {
    VsMessage m;
    while (next(&m))
      if (m.kind == static_cast<uint8_t>(VsMsgKind::Text)) return std::string(m.payload.begin(), m.payload.end());
    return "<none>";
  }
  int fd() const { return fd_; }

 private:
  uint64_t nonce_;
  std::string kind_;
  int fd_ = -1;
  std::mutex lock_;
};

class NetSession : public vs_test::VersusNetTest {
 protected:
  // The session is stopped before its callback and clock are taken away, and the counter is
  // cleared after that, so a late call cannot leak into the next test's count.
  void TearDown() override {
    stop_session(nullptr);
    set_on_end(nullptr);
    set_clock(nullptr);
    g_on_end_calls.store(0);
    vs_test::VersusNetTest::TearDown();
  }
  bool wait_state(VsNetState s, std::chrono::milliseconds limit = 8000ms) {
    return vs_test::eventually([&] { return net_state() == static_cast<int>(s); }, limit);
  }
  // A session with nonce 0x100 played against a peer that passes the checks.
  void start_playing(Peer& peer) {
    // The session has to be up before the peer searches for it. Its nonce 0x100 is below the
    // peer's 0x200, so this game is the link's parent in the tests that use this helper.
    start_session(make_hello(0x100));
    ASSERT_TRUE(peer.connect());
    ASSERT_TRUE(peer.take_hello());
    ASSERT_TRUE(peer.send_hello(make_hello(0x200)));
    ASSERT_TRUE(wait_state(VsNetState::Playing));
  }
};

TEST_F(NetSession, FittingPeerPlaysAndTheSmallerNonceIsTheParent) {
  struct Case {
    uint64_t peer_nonce;
    // The role of the session under test, whose nonce is 0x100: parent against 0x200, child
    // against 0x50.
    const char* role;
  } cases[] = {{0x200, "parent"}, {0x50, "child"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role);
    Peer peer(c.peer_nonce);
    testing::internal::CaptureStderr();
    start_session(make_hello(0x100));
    ASSERT_TRUE(peer.connect());
    ASSERT_TRUE(peer.take_hello());
    VsHello h = make_hello(c.peer_nonce);
    h.name = std::string("bad\x01name") + std::string(100, 'x');
    ASSERT_TRUE(peer.send_hello(h));
    ASSERT_TRUE(wait_state(VsNetState::Playing));
    const std::string err = testing::internal::GetCapturedStderr();
    // The name sent has 8 + 100 = 108 characters. The log shows 64 of them, 8 + 56, with the
    // control byte turned into a question mark, so a peer cannot put raw control codes or an
    // endless name in the log line.
    const std::string shown = "bad?name" + std::string(56, 'x');
    EXPECT_NE(err.find("vs-net: playing " + shown + " (frame 77; this game is the link's " + c.role + ")"),
              std::string::npos)
        << err;
    // Holding this result keeps the peer's hello readable after stop_session, which the last check
    // of the loop relies on.
    const auto peer_seen = peer_hello();
    EXPECT_EQ(peer_seen->nonce, c.peer_nonce);
    EXPECT_EQ(peer_seen->save_bytes, (std::vector<uint8_t>{4, 5}));
    stop_session("bye");
    EXPECT_EQ(peer.text(), "bye");
    EXPECT_EQ(peer_seen->settings_text, "a=1\n");  // held past the session's end
  }
}

TEST_F(NetSession, RefusedHellosGiveTheReasonOnBothSides) {
  struct Case {
    const char* field;
    const char* value;
    const char* reason;
  } cases[] = {
      {"proto", "1", "another version of this program"},
      {"kind", "exchange", "Exchange chosen"},
      {"rom", "fedcba9876543210", "another ROM"},
      {"mod", "deadbeefdeadbeef", "another mod"},
      {"bios", "1111111111111111", "another BIOS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Peer peer(0x200);
    start_session(make_hello(0x100));
    ASSERT_TRUE(peer.connect());
    ASSERT_TRUE(peer.take_hello());
    VsHello h = make_hello(0x200);
    // The hello is changed in its encoded text: what stands between "rom=" and the next newline,
    // for example, is replaced and the other fields stay as they fit. One field at a time is
    // wrong, so the reason given must come from that field.
    std::string text = hello_text(h);
    const std::string field = std::string(c.field) + "=";
    const size_t at = text.find(field);
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at);
    text.replace(at + field.size(), end - at - field.size(), c.value);
    ASSERT_TRUE(peer.send_text(VsMsgKind::Hello, text));
    // The other three parts follow unchanged, because the session is to judge a complete hello
    // here. send_hello cannot be used, as it would encode the unaltered one.
    ASSERT_TRUE(peer.send(VsMsgKind::Snapshot, h.snapshot_bytes.data(), h.snapshot_bytes.size()));
    ASSERT_TRUE(peer.send(VsMsgKind::Save, h.save_bytes.data(), h.save_bytes.size()));
    ASSERT_TRUE(peer.send_text(VsMsgKind::Settings, h.settings_text));
    EXPECT_EQ(peer.text(), std::string("not the same game: ") + c.reason);
    ASSERT_TRUE(wait_state(VsNetState::Failed));
    EXPECT_EQ(net_message(), std::string("the other player's game has ") + c.reason);
    // A refused hello is not kept: the nonce reads 0, not the peer's 0x200.
    EXPECT_EQ(peer_hello()->nonce, 0u);
  }
  // The session's own kind is "vs": a peer with any other kind chose VS
  // against an exchange.
  Peer peer(0x200, "exchange");
  // The peer searches as "exchange" in order to find this session, but its hello still carries the
  // default kind, so the mismatch shows up in the hello and not in the search.
  VsHello own = make_hello(0x100);
  own.kind = "exchange";
  start_session(own);
  ASSERT_TRUE(peer.connect());
  ASSERT_TRUE(peer.take_hello());
  ASSERT_TRUE(peer.send_hello(make_hello(0x200)));
  EXPECT_EQ(peer.text(), "not the same game: VS chosen");
}

TEST_F(NetSession, HelloPhaseEndsOnLossOversizeAndText) {
  struct Case {
    const char* name;
    int script;  // 0 close after the text, 1 oversized header, 2 200 KiB save, 3 a text
    const char* message;
    const char* line;
  } cases[] = {
      {"closed", 0, "the other player's game left before the start", nullptr},
      {"oversized", 1, "the other player's game left before the start", nullptr},
      {"big save", 2, "the other player's game left before the start",
       "vs-net: the other player's game sent a save of 204800 bytes; refused"},
      {"text", 3, "the other player: busy", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held by pointer so that script 0 can close the connection by destroying the peer.
    auto peer = std::make_unique<Peer>(0x200);
    testing::internal::CaptureStderr();
    start_session(make_hello(0x100));
    ASSERT_TRUE(peer->connect());
    const VsHello h = make_hello(0x200);
    ASSERT_TRUE(peer->send_text(VsMsgKind::Hello, hello_text(h)));
    if (c.script == 0) peer.reset();
    if (c.script == 1) {
      // Kind 2 is the snapshot, and the length is one byte over 64 MiB. The announced length alone
      // must end the session, as no payload follows.
      ASSERT_TRUE(peer->send_raw_header(2, 0x4000001));
    }
    if (c.script == 2) {
      const std::vector<uint8_t> save(200 * 1024, 0xAB);
      // The result is ignored, since the session may refuse the 204800 bytes and close before they
      // are all sent.
      peer->send(VsMsgKind::Save, save.data(), save.size());
    }
    if (c.script == 3) {
      ASSERT_TRUE(peer->send_text(VsMsgKind::Text, "busy"));
    }
    const bool failed = wait_state(VsNetState::Failed);
    // The capture ends before the assertion on the state. If that assertion returned first, stderr
    // would stay captured.
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failed);
    EXPECT_EQ(net_message(), c.message);
    if (c.line) {
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
  }
}

TEST_F(NetSession, PlayEndsOnOversizedMessageAndTellsOnce) {
  set_on_end(count_end);
  Peer peer(0x200);
  start_playing(peer);
  // One byte over 1 MiB, again announced without a payload.
  ASSERT_TRUE(peer.send_raw_header(5, 0x100001));
  std::string why;
  ASSERT_TRUE(vs_test::eventually([&] { return session_ended(&why); }, 5000ms));
  EXPECT_EQ(why, "the connection closed");
  ASSERT_TRUE(vs_test::eventually([&] { return g_on_end_calls.load() == 1; }, 2000ms));
  // The end of play is told by session_ended and the callback. The state itself stays at Playing.
  EXPECT_EQ(net_state(), static_cast<int>(VsNetState::Playing));
}

TEST_F(NetSession, KeepAlivesHoldPlayAndSilenceEndsIt) {
  g_fake_ns.store(1'000'000'000'000);
  // Set before the session starts, so that its times all come from the same clock.
  set_clock(fake_clock);
  set_on_end(count_end);
  Peer peer(0x200);
  start_playing(peer);
  // Keep-alives every "second" for 20 s of the session's clock.
  for (int i = 0; i < 20; ++i) {
    // Twenty steps of one second pass the 15 s limit, so play can last only if each keep-alive
    // renews the time of the last message. The short sleep gives the session's thread a chance to
    // read it before the clock moves again.
    g_fake_ns.fetch_add(1'000'000'000);
    ASSERT_TRUE(peer.send(VsMsgKind::KeepAlive, nullptr, 0));
    std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(session_ended(nullptr));
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(session_ended(nullptr));
  // Silence: the session thread finds it at its next wake-up.
  g_fake_ns.fetch_add(16'000'000'000);
  ASSERT_TRUE(vs_test::eventually([&] { return g_on_end_calls.load() == 1; }, 3000ms));
  std::string why;
  EXPECT_TRUE(session_ended(&why));
  EXPECT_EQ(why, "nothing from the other player for 15 s");
  // Longer than the 500 ms the thread may sleep, so a second report would have arrived by now.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(g_on_end_calls.load(), 1);
}

TEST_F(NetSession, SilenceFoundByTheQueryFirstIsNotReportedAgain) {
  g_fake_ns.store(1'000'000'000'000);
  set_clock(fake_clock);
  set_on_end(count_end);
  Peer peer(0x200);
  start_playing(peer);
  // Both sides would find 15 s; the query is asked at once, the thread
  // wakes up to 500 ms later.
  g_fake_ns.fetch_add(16'000'000'000);
  std::string why;
  // The query compares the clock itself instead of waiting for the thread, and ends play on the
  // spot.
  EXPECT_TRUE(session_ended(&why));
  EXPECT_EQ(why, "nothing from the other player for 15 s");
  std::this_thread::sleep_for(1200ms);
  // The caller has already learned of the end from the query, so the callback must stay silent
  // when the thread wakes.
  EXPECT_EQ(g_on_end_calls.load(), 0);
}

TEST_F(NetSession, PeerHashesKeepTheLatest256) {
  Peer peer(0x200);
  start_playing(peer);
  for (uint64_t r = 1; r <= 300; ++r) {
    uint8_t b[kVsRecordBytes];
    encode_state_hash(VsStateHash{r, r * 3}, b);
    ASSERT_TRUE(peer.send(VsMsgKind::Hash, b, sizeof b));
  }
  uint64_t hash = 0;
  // The stream keeps its order, so once hash 300 can be taken, the earlier ones have been handled
  // too.
  ASSERT_TRUE(vs_test::eventually([&] { return take_peer_hash(300, &hash); }, 3000ms));
  EXPECT_EQ(hash, 900u);
  // Of reads 1 to 300 the latest 256 are 45 to 300. Read 44 has just been pushed out, and read 45
  // is the oldest left, with 45 * 3 = 135.
  EXPECT_FALSE(take_peer_hash(44, &hash));
  EXPECT_TRUE(take_peer_hash(45, &hash));
  EXPECT_EQ(hash, 135u);
  EXPECT_FALSE(take_peer_hash(45, &hash));  // taken already
}

TEST_F(NetSession, EarlyButtonsReachTheChannelInOrderAndTooManyEndPlay) {
  Peer peer(0x200);
  start_playing(peer);
  // No channel is set yet, so the session must hold these three reads until one is.
  for (uint64_t r = 1; r <= 3; ++r) {
    uint8_t b[kVsRecordBytes];
    encode_button_read(VsButtonRead{r, 0x300 + r}, b);
    ASSERT_TRUE(peer.send(VsMsgKind::Buttons, b, sizeof b));
  }
  std::this_thread::sleep_for(300ms);
  // A loopback pair stands in for the link to the game's copy: ours goes to the session, and the
  // test reads theirs. Port 0 lets the system choose a free one.
  const int listener = platform::tcp_listen_loopback(0, 1);
  ASSERT_GE(listener, 0);
  const int ours = platform::tcp_connect("127.0.0.1", platform::socket_bound_port(listener));
  const int theirs = platform::tcp_accept(listener);
  platform::socket_close(listener);
  set_channel(ours);
  set_channel(ours);  // the same socket again stays open and sends nothing more
  uint8_t b[kVsRecordBytes];
  encode_button_read(VsButtonRead{4, 0x304}, b);
  ASSERT_TRUE(peer.send(VsMsgKind::Buttons, b, sizeof b));
  // The three held reads must come first and the live fourth after them. Had the second
  // set_channel sent the held ones again, read 1 would turn up where 4 is expected.
  for (uint64_t r = 1; r <= 4; ++r) {
    uint8_t got[kVsRecordBytes];
    size_t have = 0;
    // A stream socket may deliver a record in pieces, so bytes are gathered until one is whole.
    while (have < sizeof got) {
      ASSERT_TRUE(platform::socket_poll_readable(theirs, 3000));
      const long n = platform::socket_recv(theirs, got + have, sizeof got - have);
      ASSERT_GT(n, 0);
      have += static_cast<size_t>(n);
    }
    VsMessage m;
    m.payload.assign(got, got + sizeof got);
    VsButtonRead read;
    ASSERT_TRUE(decode_button_read(m, &read));
    EXPECT_EQ(read.read, r);
    EXPECT_EQ(read.buttons, 0x300 + r);
  }
  platform::socket_close(theirs);

  // Without a channel, one read past the bound ends play.
  set_channel(-1);
  // The loop sends kVsPendingReadsMax + 1 reads. A failed send just stops it, because the session
  // may already have closed the connection.
  for (size_t i = 0; i <= kVsPendingReadsMax; ++i) {
    encode_button_read(VsButtonRead{i, 0x3FF}, b);
    if (!peer.send(VsMsgKind::Buttons, b, sizeof b)) break;
  }
  std::string why;
  ASSERT_TRUE(vs_test::eventually([&] { return session_ended(&why); }, 5000ms));
  EXPECT_EQ(why, "the other player sent too many button reads");
}

TEST_F(NetSession, ANewTryEndsTheOldPeerQuietly) {
  set_on_end(count_end);
  Peer peer(0x200);
  start_playing(peer);
  // Starting again without a stop must end the running session by itself and tell its peer why.
  start_session(make_hello(0x300));
  EXPECT_EQ(peer.text(), "a new try");
  EXPECT_EQ(net_state(), static_cast<int>(VsNetState::Searching));
  std::this_thread::sleep_for(700ms);
  // The player asked for the new try, so the old session's end is not reported.
  EXPECT_EQ(g_on_end_calls.load(), 0);
}

TEST_F(NetSession, ASendToAPeerThatStoppedReadingFailsAndEndsPlay) {
  Peer peer(0x200);
  start_playing(peer);
  // The peer stays alive (keep-alives) but reads nothing.
  std::atomic<bool> done{false};
  // The keep-alives rule out the 15 s silence as the cause, which leaves the blocked send as what
  // ends play.
  std::thread alive([&] {
    while (!done.load()) {
      peer.send(VsMsgKind::KeepAlive, nullptr, 0);
      std::this_thread::sleep_for(300ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  std::string why;
  // The peer reads nothing: the buffers fill, a send times out and the
  // connection is shut, which the session thread sees as closed.
  while (!session_ended(&why) && std::chrono::steady_clock::now() - start < 30s) send_hash(1, 2);
  // The thread uses done and peer by reference, so it is joined before the checks and before
  // either goes out of scope.
  done.store(true);
  alive.join();
  EXPECT_EQ(why, "the connection closed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
}

// The player's game's pad reads against the scripted peer: what goes out,
// in which order, and how the copy's hashes are compared with the peer's.
TEST_F(NetSession, PadReadsSendButtonsAheadAndHashesAreCompared) {
  auto bus = std::make_unique<gba::GbaBus>();
  for (size_t i = 0; i < sizeof bus->ewram; ++i) bus->ewram[i] = static_cast<uint8_t>(i * 13);
  set_current_bus(bus.get());
  Peer peer(0x200);
  start_playing(peer);
  match_begin(0x3FF, "");
  prime_delay();
  reads_start();
  GbaCpuState cpu{};
  cpu.R[14] = 0x08000619;
  // Buttons and hashes share one record layout, a read number and a value, so one decoder serves
  // both and the message kind tells them apart.
  auto next_record = [&](VsMsgKind* kind, uint64_t* read, uint64_t* value) {
    VsMessage m;
    if (!peer.next(&m)) return false;
    *kind = static_cast<VsMsgKind>(m.kind);
    VsButtonRead r;
    if (!decode_button_read(m, &r)) return false;
    *read = r.read;
    *value = r.buttons;
    return true;
  };
  VsMsgKind kind;
  uint64_t read = 0, value = 0;
  // These come from prime_delay: with a delay of 4, reads 1 to 4 have no earlier press to use, so
  // the peer is sent 0x3FF for each.
  for (uint64_t r = 1; r <= 4; ++r) {
    ASSERT_TRUE(next_record(&kind, &read, &value));
    EXPECT_EQ(kind, VsMsgKind::Buttons);
    EXPECT_EQ(read, r);
    EXPECT_EQ(value, 0x3FFu);
  }
  // Pressed before read 1, so it is sent at once for read 1 + 4 = 5, while KEYINPUT keeps 0x3FF
  // for read 1 itself.
  swap_keys(0x3FE);
  pad_hook(0x08000A04, 1, &cpu);
  ASSERT_TRUE(next_record(&kind, &read, &value));
  EXPECT_EQ(kind, VsMsgKind::Buttons);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(value, 0x3FEu);
  EXPECT_EQ(bus->io.reg16(gba::kKeyinput), 0x3FF);

  uint64_t fnv = 0x14650fb0739d0383ull;
  // Nothing changes the memory during the test, so this one value fits the hash whichever read it
  // is taken at.
  for (uint8_t b : bus->ewram) fnv = (fnv ^ b) * 0x100000001b3ull;
  for (uint8_t b : bus->iwram) fnv = (fnv ^ b) * 0x100000001b3ull;
  for (int n = 2; n <= 65; ++n) pad_hook(0x08000A04, 1, &cpu);
  std::vector<std::pair<VsMsgKind, uint64_t>> seen;
  // Reads 2 to 65 send 64 button records, and read 64 adds one hash.
  while (seen.size() < 65) {
    ASSERT_TRUE(next_record(&kind, &read, &value));
    seen.emplace_back(kind, read);
    if (kind == VsMsgKind::Hash) {
      EXPECT_EQ(value, fnv);
    }
  }
  // Buttons for 6..69, and the hash of read 64 just before read 68's buttons.
  std::vector<std::pair<VsMsgKind, uint64_t>> expected;
  for (uint64_t r = 6; r <= 69; ++r) {
    // Read 64 sends its hash first and then the buttons for read 64 + 4 = 68.
    if (r == 68) expected.emplace_back(VsMsgKind::Hash, 64);
    expected.emplace_back(VsMsgKind::Buttons, r);
  }
  EXPECT_EQ(seen, expected);

  // The copy's hashes come over the channel, split anywhere.
  const int listener = platform::tcp_listen_loopback(0, 1);
  const int ours = platform::tcp_connect("127.0.0.1", platform::socket_bound_port(listener));
  const int theirs = platform::tcp_accept(listener);
  platform::socket_close(listener);
  set_channel(ours);
  // Sends the other player's own hash over the session's connection. The copy's hashes for the
  // same reads go through the channel instead, and the two are compared by read number.
  auto peer_hash = [&](uint64_t r, uint64_t h) {
    uint8_t b[kVsRecordBytes];
    encode_state_hash(VsStateHash{r, h}, b);
    ASSERT_TRUE(peer.send(VsMsgKind::Hash, b, sizeof b));
  };
  uint8_t copy[3 * kVsRecordBytes];
  encode_state_hash(VsStateHash{128, 0xAAAA}, copy);
  encode_state_hash(VsStateHash{192, 0xBBBB}, copy + 16);
  encode_state_hash(VsStateHash{256, 0xCCCC}, copy + 32);
  peer_hash(128, 0xAAAA);
  std::this_thread::sleep_for(200ms);
  testing::internal::CaptureStderr();
  // 23 bytes are the whole record of read 128 and 7 bytes of the next. The tick must compare the
  // first, find it equal and keep the rest until the other 9 bytes arrive.
  ASSERT_EQ(platform::socket_send(theirs, copy, 23), 23);
  std::this_thread::sleep_for(50ms);
  play_tick(1);
  EXPECT_FALSE(desync_text(nullptr));
  peer_hash(192, 0x1234);
  peer_hash(256, 0x9999);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(platform::socket_send(theirs, copy + 23, 25), 25);
  std::this_thread::sleep_for(50ms);
  play_tick(2);
  std::string text;
  EXPECT_TRUE(desync_text(&text));
  // Reads 192 and 256 both differ, but the text names the earlier one. "There" is the peer's value
  // and "here" the copy's.
  EXPECT_EQ(text, "the other game's read 192: 0000000000001234 there, 000000000000bbbb here");
  match_end();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("vs-net: DESYNC: the other game's read 192: 0000000000001234 there, 000000000000bbbb here\n"),
            std::string::npos);
  // The search is case-sensitive, so the lower-case word in the closing line does not count as a
  // second report.
  EXPECT_EQ(err.find("DESYNC", err.find("DESYNC") + 1), std::string::npos) << err;
  // The 3 counts the reads for which both hashes were present, 128, 192 and 256, including the two
  // that differ.
  EXPECT_NE(err.find("vs-net: the match's buttons end (read 65, 3 hashes matched, desync)"), std::string::npos) << err;
  platform::socket_close(theirs);
  // Cleared before the local bus is destroyed, so the global pointer does not outlive it.
  set_current_bus(nullptr);
}

// The listing's own descriptor may be counted too, but equally in each call, so comparing two
// results is sound.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(NetSession, SessionsLeaveNoDescriptorsOpen) {
  {
    Peer warm(0x200);  // the search's own first-use state
    start_playing(warm);
    stop_session(nullptr);
  }
  std::this_thread::sleep_for(700ms);
  // Taken after a full session and a pause, so that what the first search opens for good and what
  // the ended session closes late are both settled.
  const size_t before = open_descriptors();
  // One descriptor left per session would add up to 50 here, far too many to pass for chance.
  for (int i = 0; i < 50; ++i) {
    Peer peer(0x200 + static_cast<uint64_t>(i));
    start_playing(peer);
    stop_session("again");
    EXPECT_EQ(peer.text(), "again");
  }
  // Sockets may close a little after stop_session returns, so the count is polled before the exact
  // comparison.
  ASSERT_TRUE(vs_test::eventually([&] { return open_descriptors() <= before; }, 5000ms));
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
