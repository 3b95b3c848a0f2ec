// The serial port's Multi-Player mode over the link cable: the port's rules
// against a scripted link, and two consoles joined by two real links in one
// process, each driven by its own thread with a scripted clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/io.h"
#include "console/io_registers.h"
#include "console/serial.h"
#include "console/sio_link.h"
#include "platform/socket.h"
#include "support/temp_folder.h"

using namespace gba;
using namespace std::chrono_literals;

namespace {

// The transfer log is read once per process, so it is named before any test.
TempFolder& log_folder() {
  static TempFolder folder;
  return folder;
}
const std::string kLogPath = [] {
  const std::string path = log_folder().file("link.log");
  setenv("QUILLON_LINK_LOG", path.c_str(), 1);
  return path;
}();

std::vector<std::string> log_lines() {
  std::ifstream in(kLogPath);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t log_count(const std::string& line) {
  const auto lines = log_lines();
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// ---- A scripted link ----

class FakeLink : public SioLink {
 public:
  explicit FakeLink(bool parent) : parent_(parent) {}

  bool linked() override { return up; }
  void wait_for_peer(int) override {}
  bool is_parent() override { return parent_; }
  bool peer_in_multi() override { return peer_multi; }
  bool peer_mode_at(uint64_t) override { return up && peer_multi; }
  void advance(uint64_t clock) override { own_clock = clock; }
  void set_mode(bool on, uint64_t clock) override { modes.emplace_back(on, clock); }
  void send_time(uint64_t clock) override { times.push_back(clock); }
  bool peer_time_reached(uint64_t t) override { return child_latest >= t; }
  void send_start(uint64_t clock, uint16_t word) override { starts_sent.emplace_back(clock, word); }
  bool wait_reply(uint64_t clock, uint16_t* word) override {
    reply_waits.push_back(clock);
    *word = reply_ok ? reply : 0xFFFF;
    return reply_ok;
  }
  bool peek_start(uint64_t* clock, uint16_t* word) override {
    if (queue.empty()) return false;
    *clock = queue.front().first;
    *word = queue.front().second;
    return true;
  }
  void pop_start() override { queue.pop_front(); }
  void send_reply(uint16_t word) override { replies.push_back(word); }
  uint64_t peer_time() override { return parent_time; }
  void child_send_time(uint64_t clock) override { child_times.push_back(clock); }
  void child_wait(uint64_t clock) override {
    child_waits.push_back(clock);
    parent_time = std::max(parent_time, clock);  // the parent catches up
  }

  bool up = true;
  bool peer_multi = true;
  uint64_t own_clock = 0;
  uint64_t child_latest = 0;
  uint64_t parent_time = ~0ull >> 1;
  uint16_t reply = 0x5678;
  bool reply_ok = true;
  std::deque<std::pair<uint64_t, uint16_t>> queue;
  std::vector<std::pair<bool, uint64_t>> modes;
  std::vector<uint64_t> times, reply_waits, child_times, child_waits;
  std::vector<std::pair<uint64_t, uint16_t>> starts_sent;
  std::vector<uint16_t> replies;

 private:
  bool parent_;
};

// Steps the port by its own events (at most `chunk` cycles) up to `until`.
void step_to(Io& io, uint64_t until, uint32_t chunk = 0x10000) {
  while (io.link_clock < until) {
    uint64_t n = std::min<uint64_t>({io.cycles_to_serial_event(), until - io.link_clock, chunk});
    io.step_serial(static_cast<uint32_t>(n));
  }
}

struct MultiWords {
  uint16_t w[4];
};
MultiWords multi_words(Io& io) {
  return {{io.reg16(gba::kSioMulti0), io.reg16(gba::kSioMulti1), io.reg16(gba::kSioMulti2), io.reg16(gba::kSioMulti3)}};
}

TEST(SerialLinkPort, ParentExchangeEndsAfterTheBaudTime) {
  struct Case {
    uint16_t baud;
    uint32_t cycles;
  } cases[] = {{0, 73003}, {1, 18251}, {2, 12167}, {3, 6075}};
  for (const Case& c : cases) {
    FakeLink link(true);
    link.reply = static_cast<uint16_t>(0x5600 + c.baud);
    Io io;
    io.own_link = &link;
    io.write16(kSioMltSend, 0x1234);
    io.write16(kSioCnt, static_cast<uint16_t>(0x6000 | c.baud));
    ASSERT_EQ(link.modes.size(), 1u);
    EXPECT_TRUE(link.modes[0].first);
    step_to(io, 1000);
    io.write16(kSioCnt, static_cast<uint16_t>(0x6080 | c.baud));
    ASSERT_EQ(link.starts_sent.size(), 1u);
    EXPECT_EQ(link.starts_sent[0], (std::pair<uint64_t, uint16_t>(1000, 0x1234)));
    EXPECT_EQ(io.sio_busy, 1);
    EXPECT_EQ(io.read16(kSioCnt) & 0x80, 0x80);
    step_to(io, 1000 + c.cycles - 1, 999);
    EXPECT_EQ(io.sio_busy, 1) << c.baud;
    EXPECT_EQ(io.cycles_to_serial_event(), 1u);
    io.step_serial(1);
    EXPECT_EQ(io.sio_busy, 0) << c.baud;
    EXPECT_EQ(link.reply_waits.back(), 1000u + c.cycles);
    const MultiWords m = multi_words(io);
    EXPECT_EQ(m.w[0], 0x1234);
    EXPECT_EQ(m.w[1], 0x5600 + c.baud);
    EXPECT_EQ(m.w[2], 0xFFFF);
    EXPECT_EQ(m.w[3], 0xFFFF);
    EXPECT_EQ(io.reg16(kSioCnt) & 0x80, 0);
    EXPECT_NE(io.if_flags() & kIrqSerial, 0);
    // The parent's ID stays 0: bits 2 and 4 clear; bit 3 while the child is
    // in Multi-Player mode.
    EXPECT_EQ(io.read16(kSioCnt), 0x6008 | c.baud);
    EXPECT_EQ(io.read16(kRcnt), 0x000B);
    link.peer_multi = false;
    EXPECT_EQ(io.read16(kSioCnt), 0x6000 | c.baud);
    EXPECT_EQ(io.read16(kRcnt), 0x0009);
    EXPECT_EQ(io.read8(kSioCnt), c.baud);
  }
}

TEST(SerialLinkPort, ParentStartIsDroppedWhenTheChildIsNotInMultiPlayerMode) {
  FakeLink link(true);
  link.peer_multi = false;
  Io io;
  io.own_link = &link;
  io.write16(kSioCnt, 0x2003);
  io.write16(kSioCnt, 0x2083);
  EXPECT_TRUE(link.starts_sent.empty());
  EXPECT_EQ(io.sio_busy, 0);
  EXPECT_EQ(io.reg16(kSioCnt), 0x2083);        // kept as written
  EXPECT_EQ(io.read16(kSioCnt) & 0x88, 0x00);  // but not busy, peer not there
  // Unlinked: the stored values show, and nothing starts either.
  link.up = false;
  EXPECT_EQ(io.read16(kSioCnt), 0x2083);
  io.write16(kSioCnt, 0x2003);
  io.write16(kSioCnt, 0x2083);
  EXPECT_EQ(io.sio_busy, 0);
}

TEST(SerialLinkPort, ChildTakesStartsLateByTheirLateness) {
  struct Case {
    uint64_t late;
    uint64_t ends;  // clock of the end
  } cases[] = {
      {0, 10000 + 6075}, {100, 10000 + 6075}, {6074, 10000 + 6075}, {6075, 10000 + 6075 + 1},
      {9000, 10000 + 9000 + 1},
  };
  uint16_t word = 0xC0D0;
  for (const Case& c : cases) {
    ++word;
    FakeLink link(false);
    Io io;
    io.own_link = &link;
    io.write16(kSioMltSend, word);
    io.write16(kSioCnt, 0x4003);
    io.write16(kSioCnt, 0x6003);
    step_to(io, 10000 + c.late - 1);
    EXPECT_EQ(io.read16(kSioCnt) & 0x14, 0x04);  // child, no ID yet
    char line[64];
    std::snprintf(line, sizeof line, "%llu BEEF %04X", static_cast<unsigned long long>(c.ends), word);
    const size_t logged = log_count(line);
    link.queue.emplace_back(10000, 0xBEEF);
    io.step_serial(1);  // the start is noticed here
    ASSERT_EQ(io.sio_busy, 1) << c.late;
    EXPECT_TRUE(link.queue.empty());
    EXPECT_EQ(link.replies, std::vector<uint16_t>{word});
    EXPECT_EQ(io.sio_cycles_left, c.ends - (10000 + c.late)) << c.late;
    step_to(io, c.ends - 1, 500);
    EXPECT_EQ(io.sio_busy, 1) << c.late;
    io.step_serial(1);
    EXPECT_EQ(io.sio_busy, 0) << c.late;
    const MultiWords m = multi_words(io);
    EXPECT_EQ(m.w[0], 0xBEEF);
    EXPECT_EQ(m.w[1], word);
    EXPECT_EQ(m.w[2], 0xFFFF);
    EXPECT_EQ(io.read16(kSioCnt), 0x601F);  // child, peer in Multi-Player, ID 1
    EXPECT_EQ(io.read16(kRcnt), 0x000F);
    EXPECT_EQ(log_count(line), logged + 1) << c.late;
  }
}

TEST(SerialLinkPort, ChildEventsAndItsWaitForTheParentsTime) {
  FakeLink link(false);
  link.parent_time = 3000;
  Io io;
  io.own_link = &link;
  io.write16(kSioCnt, 0x2003);
  io.step_serial(1);
  EXPECT_EQ(io.cycles_to_serial_event(), 2999u);  // the parent's time
  link.queue.emplace_back(2000, 0x1111);
  EXPECT_EQ(io.cycles_to_serial_event(), 1999u);  // the start
  link.queue.clear();
  link.parent_time = 100000;
  EXPECT_EQ(io.cycles_to_serial_event(), 0x4000u);  // at most a stamp interval
  // Running past the parent's time waits for it.
  link.parent_time = 3000;
  io.step_serial(4999);
  EXPECT_EQ(link.child_waits, std::vector<uint64_t>{5000});
  // A time report at the first step more than 0x3FFF cycles after the last
  // one (steps of 0x1000 from 5000).
  link.parent_time = ~0ull >> 1;
  link.child_times.clear();
  step_to(io, 5000 + 0x10000, 0x1000);
  EXPECT_EQ(link.child_times, (std::vector<uint64_t>{5000 + 3 * 0x1000, 5000 + 7 * 0x1000, 5000 + 11 * 0x1000,
                                                     5000 + 15 * 0x1000}));
}

TEST(SerialLinkPort, ChildAnswersAllOnesOutsideMultiPlayerMode) {
  FakeLink link(false);
  Io io;
  io.own_link = &link;
  io.write16(kSioCnt, 0x0003);  // normal mode
  link.queue.emplace_back(0, 0x2222);
  link.queue.emplace_back(0, 0x3333);
  io.step_serial(10);
  EXPECT_TRUE(link.queue.empty());
  EXPECT_EQ(link.replies, (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
  EXPECT_EQ(io.sio_busy, 0);
}

TEST(SerialLinkPort, ParentStampsEveryIntervalOrWhenTheChildCaughtUp) {
  FakeLink link(true);
  link.child_latest = 0;
  Io io;
  io.own_link = &link;
  io.step_serial(0x1000);  // the child is at the last stamp (0): stamp now
  EXPECT_EQ(link.times, std::vector<uint64_t>{0x1000});
  EXPECT_EQ(io.cycles_to_serial_event(), 0x4000u);
  step_to(io, 0x1000 + 0x8000, 0x1000);
  EXPECT_EQ(link.times, (std::vector<uint64_t>{0x1000, 0x5000, 0x9000}));
  link.child_latest = 0x9000;
  io.step_serial(0x10);
  EXPECT_EQ(link.times.back(), 0x9010u);
}

TEST(SerialLinkPort, LostLinkEndsTheExchangeWithAllOnes) {
  for (bool parent : {true, false}) {
    FakeLink link(parent);
    Io io;
    io.own_link = &link;
    io.write16(kSioMltSend, parent ? 0x0A0A : 0x0B0B);
    io.write16(kSioCnt, 0x6003);
    step_to(io, 500);
    if (parent) {
      io.write16(kSioCnt, 0x6083);
    } else {
      link.queue.emplace_back(500, 0x0A0A);
      io.step_serial(1);
    }
    ASSERT_EQ(io.sio_busy, 1);
    step_to(io, 2000);
    link.up = false;
    io.step_serial(1);
    EXPECT_EQ(io.sio_busy, 0) << parent;
    EXPECT_EQ(io.reg16(gba::kSioMulti0), parent ? 0x0A0A : 0x0A0A);
    EXPECT_EQ(io.reg16(gba::kSioMulti1), 0xFFFF);
    EXPECT_NE(io.if_flags() & kIrqSerial, 0);
  }
  // The parent's wait for the reply fails: all ones.
  FakeLink link(true);
  link.reply_ok = false;
  Io io;
  io.own_link = &link;
  io.write16(kSioMltSend, 0x0C0C);
  io.write16(kSioCnt, 0x2003);
  io.write16(kSioCnt, 0x2083);
  step_to(io, 6075);
  EXPECT_EQ(io.sio_busy, 0);
  EXPECT_EQ(io.reg16(gba::kSioMulti1), 0xFFFF);
}

TEST(SerialLinkPort, ModeAnnouncementsAndAReplacedLink) {
  FakeLink first(true), second(true);
  Io io;
  io.own_link = &first;
  io.step_serial(0);  // the port meets its link
  io.write16(kSioCnt, 0x2000);
  io.write8(kSioCnt + 1, 0x20);  // a byte store announces nothing new
  io.write16(kRcnt, 0x8000);     // RCNT bit 15 leaves Multi-Player mode
  io.write16(kRcnt, 0x0000);
  step_to(io, 100);
  io.write16(kSioCnt, 0x0000);
  EXPECT_EQ(first.modes, (std::vector<std::pair<bool, uint64_t>>{{true, 0}, {false, 0}, {true, 0}, {false, 100}}));
  io.write16(kSioCnt, 0x2000);
  // Versus play replaced the link: the new one hears the mode at the next step.
  io.own_link = &second;
  io.step_serial(50);
  EXPECT_EQ(second.modes, (std::vector<std::pair<bool, uint64_t>>{{true, 150}}));
  EXPECT_EQ(io.link_seen, &second);
  // Alone-mode transfers keep working on a linked port outside Multi-Player mode.
  io.write16(kSioCnt, 0x0083);
  EXPECT_EQ(io.sio_busy, 1);
  step_to(io, 150 + 64);
  EXPECT_EQ(io.sio_busy, 0);
  EXPECT_EQ(io.reg32(gba::kSioData32), 0xFFFFFFFFu);
}

TEST(SerialLinkPort, ModeSetBeforeThePeerLinksIsAnnouncedOnceItDoes) {
  FakeLink link(false);
  link.up = false;
  Io io;
  io.own_link = &link;
  io.step_serial(100);
  io.write16(kSioCnt, 0x2003);  // the game waits in Multi-Player mode
  io.step_serial(100);
  EXPECT_EQ(io.read16(kSioCnt), 0x2003);  // unlinked: as stored
  link.up = true;                         // the other program arrives late
  io.step_serial(100);
  io.step_serial(100);
  EXPECT_EQ(link.modes, (std::vector<std::pair<bool, uint64_t>>{{true, 100}, {true, 300}}));
  EXPECT_EQ(io.read16(kSioCnt), 0x200F);
}

// ---- Two consoles over two real links ----

struct Pair {
  SioLink* parent = nullptr;
  SioLink* child = nullptr;
};

template <class Pred>
bool eventually(Pred p, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (p()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return p();
}

// Linked at clock 0 on both sides: a clock offset of 0.
Pair linked_pair() {
  Pair p;
  const int fd = platform::tcp_listen_loopback(0, 1);
  EXPECT_GE(fd, 0);
  const int port = platform::socket_bound_port(fd);
  p.parent = sio_link_create(true, port, "127.0.0.1", fd, 0);
  p.child = sio_link_create(false, port, "127.0.0.1", -1, 0);
  p.parent->advance(0);
  p.child->advance(0);
  EXPECT_TRUE(eventually([&] { return p.parent->linked() && p.child->linked(); }));
  return p;
}

// A register store of one of two consoles run on two threads. The I/O write
// ring is one per process (a process runs one console), so these stores take
// the register effect without the ring record that write16 adds.
void store16(Io& io, uint32_t offset, uint16_t value) {
  if (offset == kSioCnt)
    io.serial_write_siocnt16(value);
  else
    io.set_reg16(offset, value);
}

struct Write {
  uint64_t clock;
  uint32_t offset;
  uint16_t value;
};

struct Side {
  Io io;
  uint64_t finished_at = 0;   // clock at which the exchange ended
  MultiWords words{};         // SIOMULTI0-3 then
  uint16_t siocnt_read = 0;   // SIOCNT as read then
  uint16_t rcnt_read = 0;
};

// Runs one console to `until` (and on while `go_on` holds) in steps no
// longer than its port's next event, applying the scripted writes at their
// clocks and noting the end of the first exchange.
void run_side(Side& s, std::vector<Write> writes, uint64_t until, const std::function<bool()>& go_on = {}) {
  size_t next = 0;
  for (;;) {
    while (next < writes.size() && writes[next].clock <= s.io.link_clock) {
      store16(s.io, writes[next].offset, writes[next].value);
      ++next;
    }
    const bool before = s.io.link_clock < until;
    if (!before && !(go_on && go_on())) return;
    uint64_t n = std::min<uint64_t>(s.io.cycles_to_serial_event(), 2048);
    if (next < writes.size()) n = std::min<uint64_t>(n, writes[next].clock - s.io.link_clock);
    if (before) n = std::min<uint64_t>(n, until - s.io.link_clock);
    const bool busy = s.io.sio_busy != 0;
    s.io.step_serial(static_cast<uint32_t>(n));
    if (busy && !s.io.sio_busy && s.finished_at == 0) {
      s.finished_at = s.io.link_clock;
      s.words = multi_words(s.io);
      s.siocnt_read = s.io.read16(kSioCnt);
      s.rcnt_read = s.io.read16(kRcnt);
    }
  }
}

constexpr uint64_t kStart = 200000;  // the parent's start, well after both announced the mode

TEST(SerialLinkPair, Baud3ExchangeEndsOnBothSidesAfter6075Cycles) {
  const std::string line = std::to_string(kStart + 6075) + " 1234 5678";
  const size_t logged = log_count(line);
  Pair p = linked_pair();
  Side parent, child;
  parent.io.own_link = p.parent;
  child.io.own_link = p.child;
  std::atomic<bool> child_done{false};
  std::thread child_thread([&] {
    run_side(child, {{0, kSioMltSend, 0x5678}, {0, kSioCnt, 0x2003}}, kStart + 8000);
    child_done = true;
  });
  run_side(parent, {{0, kSioMltSend, 0x1234}, {0, kSioCnt, 0x2003}, {kStart, kSioCnt, 0x2083}}, kStart + 8000,
           [&] { return !child_done; });
  child_thread.join();
  for (Side* s : {&parent, &child}) {
    EXPECT_EQ(s->finished_at, kStart + 6075);
    EXPECT_EQ(s->words.w[0], 0x1234);
    EXPECT_EQ(s->words.w[1], 0x5678);
    EXPECT_EQ(s->words.w[2], 0xFFFF);
    EXPECT_EQ(s->words.w[3], 0xFFFF);
  }
  EXPECT_EQ(parent.siocnt_read, 0x2008 | 3);  // ID 0, the child in Multi-Player mode
  EXPECT_EQ(child.siocnt_read, 0x201C | 3);   // child, ID 1
  EXPECT_EQ(parent.rcnt_read, 0x000B);
  EXPECT_EQ(child.rcnt_read, 0x000F);
  EXPECT_EQ(log_count(line), logged + 2);  // one line per side
  testing::internal::CaptureStderr();
  sio_link_shutdown(p.parent);
  sio_link_shutdown(p.child);
  testing::internal::GetCapturedStderr();
}

TEST(SerialLinkPair, ChildNoticingTheStartLateEndsOnTime) {
  struct Case {
    uint64_t late;
    uint64_t child_end;
    uint16_t parent_word, child_word;
  } cases[] = {
      {100, kStart + 6075, 0x0100, 0x0101},
      {6575, kStart + 6575 + 1, 0x0200, 0x0201},  // later than the whole transfer: the next step
  };
  for (const Case& c : cases) {
    Pair p = linked_pair();
    Side parent, child;
    parent.io.own_link = p.parent;
    child.io.own_link = p.child;
    std::atomic<bool> child_done{false};
    std::thread child_thread([&] {
      run_side(child, {{0, kSioMltSend, c.child_word}, {0, kSioCnt, 0x2003}}, kStart - 1000);
      // The child's clock runs on past the start in one step (as a halted CPU's
      // long steps may) before its port sees the start.
      uint64_t t;
      uint16_t w;
      EXPECT_TRUE(eventually([&] { return p.child->peek_start(&t, &w); }));
      child.io.step_serial(static_cast<uint32_t>(1000 + c.late));
      EXPECT_EQ(child.io.sio_busy, 1);
      run_side(child, {}, kStart + 8000);
      child_done = true;
    });
    run_side(parent, {{0, kSioMltSend, c.parent_word}, {0, kSioCnt, 0x2003}, {kStart, kSioCnt, 0x2083}},
             kStart + 8000, [&] { return !child_done; });
    child_thread.join();
    EXPECT_EQ(parent.finished_at, kStart + 6075) << c.late;
    EXPECT_EQ(child.finished_at, c.child_end) << c.late;
    for (Side* s : {&parent, &child}) {
      EXPECT_EQ(s->words.w[0], c.parent_word);
      EXPECT_EQ(s->words.w[1], c.child_word);
    }
    testing::internal::CaptureStderr();
    sio_link_shutdown(p.parent);
    sio_link_shutdown(p.child);
    testing::internal::GetCapturedStderr();
  }
}

TEST(SerialLinkPair, LosingTheConnectionMidExchangeEndsWithAllOnes) {
  Pair p = linked_pair();
  Side parent, child;
  parent.io.own_link = p.parent;
  child.io.own_link = p.child;
  testing::internal::CaptureStderr();
  std::thread child_thread([&] {
    run_side(child, {{0, kSioMltSend, 0x7777}, {0, kSioCnt, 0x2003}}, kStart - 1000);
    uint64_t t;
    uint16_t w;
    EXPECT_TRUE(eventually([&] { return p.child->peek_start(&t, &w); }));
    sio_link_shutdown(p.child);  // the other program goes away before it answers
  });
  run_side(parent, {{0, kSioMltSend, 0x6666}, {0, kSioCnt, 0x2003}, {kStart, kSioCnt, 0x2083}}, kStart + 8000);
  child_thread.join();
  EXPECT_TRUE(eventually([&] { return !p.parent->linked(); }));
  std::this_thread::sleep_for(20ms);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(parent.finished_at, 0u);
  EXPECT_LE(parent.finished_at, kStart + 6075);
  EXPECT_EQ(parent.words.w[0], 0x6666);
  EXPECT_EQ(parent.words.w[1], 0xFFFF);
  EXPECT_EQ(parent.io.sio_busy, 0);
  EXPECT_NE(err.find("[sio-link] link lost (closed)"), std::string::npos) << err;
  const auto lines = log_lines();
  EXPECT_EQ(lines.back(), std::to_string(parent.finished_at) + " 6666 FFFF");
  EXPECT_EQ(lines.front(), "# clock parent child");
  sio_link_shutdown(p.parent);
}

// Both consoles exchange as fast as they can while a third thread pulls the
// cable at a random moment: every thread ends, nothing races (run this one
// under ThreadSanitizer too).
TEST(SerialLinkPair, FuzzSenderDisconnectStress) {
  std::mt19937 rng(99);
  testing::internal::CaptureStderr();
  int total_exchanges = 0;
  for (int round = 0; round < 12; ++round) {
    Pair p = linked_pair();
    Side parent, child;
    parent.io.own_link = p.parent;
    child.io.own_link = p.child;
    std::atomic<int> exchanges{0};
    auto drive = [&](Side& s, bool is_parent) {
      store16(s.io, kSioMltSend, is_parent ? 0xAAAA : 0x5555);
      store16(s.io, kSioCnt, 0x2003);
      const auto deadline = std::chrono::steady_clock::now() + 3s;
      while (s.io.own_link->linked() && std::chrono::steady_clock::now() < deadline) {
        if (is_parent && !s.io.sio_busy && (s.io.reg16(kSioCnt) & 0x80) == 0) store16(s.io, kSioCnt, 0x2083);
        if (is_parent && (s.io.reg16(kSioCnt) & 0x80) && !s.io.sio_busy) store16(s.io, kSioCnt, 0x2003);
        const bool busy = s.io.sio_busy != 0;
        s.io.step_serial(std::min<uint32_t>(s.io.cycles_to_serial_event(), 3000));
        if (busy && !s.io.sio_busy) exchanges.fetch_add(1);
        s.io.read16(kSioCnt);
      }
      for (int i = 0; i < 4; ++i) s.io.step_serial(7000);  // a lost link ends any exchange
      EXPECT_EQ(s.io.link_transfer, 0);
    };
    const int delay_ms = static_cast<int>(rng() % 40);
    const bool cut_parent = rng() % 2 == 0;
    std::thread a([&] { drive(parent, true); });
    std::thread b([&] { drive(child, false); });
    std::thread cutter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      sio_link_shutdown(cut_parent ? p.parent : p.child);
    });
    cutter.join();
    a.join();
    b.join();
    sio_link_shutdown(p.parent);
    sio_link_shutdown(p.child);
    EXPECT_FALSE(p.parent->linked());
    EXPECT_FALSE(p.child->linked());
    total_exchanges += exchanges.load();
  }
  testing::internal::GetCapturedStderr();
  EXPECT_GT(total_exchanges, 0);
}

}  // namespace
