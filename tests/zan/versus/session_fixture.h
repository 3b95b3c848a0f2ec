// The versus session's tests: a synthetic console whose memory plays the
// game's Multi-Player menu, a recording runner (state requests), a link
// cable whose state the test sets, a recording start of the other game, a
// recording network session and an injected clock. Included by the USA and
// the Japanese test; each puts these doubles in through the session's calls.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/sio_link.h"
#include "host/host_globals.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory.h"
#include "runtime/scoped_calls.h"
#include "support/temp_folder.h"
#include "vs_fixture.h"
#include "zan/release.h"
#include "zan/versus/vs_child.h"
#include "zan/versus/vs_net.h"
#include "zan/versus/vs_session.h"

namespace vs_test {

using Strings = std::vector<std::string>;

// A link cable that is up when the test says so.
class FakeLink : public gba::SioLink {
 public:
  // Tests raise the cable by setting this, since starting a parent or child through the doubles
  // only makes the link exist and leaves this false.
  bool up = false;
  bool linked() override { return up; }
  void wait_for_peer(int) override {}
  // The answer is the same after a child start, so which end the session asked for shows only in
  // the "parent ..." or "child ..." entry of World's calls.
  bool is_parent() override { return true; }
  bool peer_in_multi() override { return false; }
  bool peer_mode_at(uint64_t) override { return false; }
  void advance(uint64_t) override {}
  void set_mode(bool, uint64_t) override {}
  void send_time(uint64_t) override {}
  bool peer_time_reached(uint64_t) override { return true; }
  void send_start(uint64_t, uint16_t) override {}
  bool wait_reply(uint64_t, uint16_t*) override { return false; }
  bool peek_start(uint64_t*, uint16_t*) override { return false; }
  void pop_start() override {}
  void send_reply(uint16_t) override {}
  uint64_t peer_time() override { return 0; }
  void child_send_time(uint64_t) override {}
  void child_wait(uint64_t) override {}
};

// What the doubles saw and what they answer.
struct World {
  // Guards calls, notices, starts and hellos. It is not recursive, so a double that already holds
  // it must push to calls directly, because call() would lock it a second time.
  std::mutex mutex;
  Strings calls;     // "drain 22099", "load 22099", "parent clock port", "child port clock", "stop", ...
  Strings notices;
  std::vector<zan::VsChildLaunch> starts;
  std::vector<zan::vsnet::VsHello> hellos;
  std::set<uint32_t> flags_on;
  FakeLink link;
  // Decides whether sio_link_instance_double hands out the link or null. It is separate from
  // link.up: a link can exist while its cable is still down.
  bool link_exists = false;
  int parent_port = 4321;  // what starting the link's parent gives
  bool child_starts = true;
  // The process a started child becomes: empty for none.
  Strings child_argv;
  uint32_t vs_mode = 0;
  int net_state = static_cast<int>(zan::vsnet::VsNetState::Searching);
  std::string net_message;
  bool session_ended = false;
  std::string end_text;
  bool desync = false;
  std::string desync_text;
  bool match_running = false;
  std::shared_ptr<zan::vsnet::VsHello> peer = std::make_shared<zan::vsnet::VsHello>();
  int channel = -2;  // what set_channel got last (-2: not called)
  std::deque<bool> listens;  // answers for the next loopback listens (false: refused); empty: all work
  int64_t now = 1'000'000'000;

  void call(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(text);
  }
  // Only a whole entry matches, arguments included: "drain 22099" is found, "drain" alone is not.
  bool called(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& c : calls)
      if (c == text) return true;
    return false;
  }
  int count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const std::string& c : calls) n += c == text;
    return n;
  }
};

inline World& world() {
  // Never deleted, so a double called late in the program's exit still finds a live object. The
  // one World serves all tests, which is why SessionTest::SetUp has to put its fields back.
  static World* w = new World;
  return *w;
}

// Time stands still until a test changes now, so a timeout is reached by adding to that field
// instead of by waiting.
inline int64_t fake_now() { return world().now; }

// ---- The doubles, put in through the session's calls ----

inline void request_state_drain_save_double(int slot) { world().call("drain " + std::to_string(slot)); }
inline void request_state_load_double(int slot) { world().call("load " + std::to_string(slot)); }
inline gba::SioLink* sio_link_instance_double() { return world().link_exists ? &world().link : nullptr; }
inline void sio_link_stop_double() {
  world().call("stop");
  world().link_exists = false;
  world().link.up = false;
}
inline int sio_link_start_parent_double(uint64_t clock, int port, const std::string& token) {
  World& w = world();
  w.call("parent " + std::to_string(clock) + " " + std::to_string(port) + " " + token);
  // A parent_port of 0 or less creates no link, which plays a failed start for a caller that
  // passes port 0. Such a caller otherwise gets parent_port (4321 after SetUp), while a caller
  // that names a port gets that same port back.
  if (w.parent_port > 0) w.link_exists = true;
  return port != 0 ? port : w.parent_port;
}
inline bool sio_link_start_child_double(int port, uint64_t clock, const std::string& token) {
  World& w = world();
  w.call("child " + std::to_string(port) + " " + std::to_string(clock) + " " + token);
  w.link_exists = true;
  return true;
}
inline bool vs_start_child_double(zan::VsChildLaunch& launch) {
  World& w = world();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    // Recorded before the answer is chosen, so a test can inspect the launch even when
    // child_starts makes it fail.
    w.starts.push_back(launch);
  }
  if (!w.child_starts) return false;
  // Without child_argv the start succeeds and no process exists. With it a real process runs, and
  // its handle and pid are passed on so that the versus code has an actual child to deal with.
  if (!w.child_argv.empty()) {
    const platform::StartedProcess p = platform::start_process(w.child_argv, {}, "/dev/null", "");
    if (p.pid < 0) return false;
    zan::vs_child_set_process(p.handle);
    zan::vs_child_set_pid(p.pid);
  }
  return true;
}
inline void vs_notice_double(const char* text) {
  World& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.notices.push_back(text);
}
inline uint32_t settings_vs_mode_double() { return world().vs_mode; }
inline bool feature_flag_double(uint32_t flag) { return world().flags_on.count(flag) != 0; }
inline int tcp_listen_loopback_double(int port, int backlog) {
  std::deque<bool>& script = world().listens;
  // Each call uses up one answer from the front. With {true, false} the first call opens a real
  // loopback socket, the second returns -1, and the third and later ones are real again.
  if (!script.empty()) {
    const bool ok = script.front();
    script.pop_front();
    if (!ok) return -1;
  }
  return platform::tcp_listen_loopback(port, backlog);
}

// The network session.
inline bool start_session_double(zan::vsnet::VsHello own) {
  World& w = world();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.calls.push_back("start_session");
  w.hellos.push_back(std::move(own));
  return true;
}
inline int net_state_double() { return world().net_state; }
inline std::string net_message_double() { return world().net_message; }
inline std::shared_ptr<const zan::vsnet::VsHello> peer_hello_double() { return world().peer; }
inline bool session_ended_double(std::string* text) {
  // The text is written only once the session has ended and only if the caller passed a place for
  // it; otherwise the caller's string stays untouched.
  if (world().session_ended && text) *text = world().end_text;
  return world().session_ended;
}
inline void stop_session_double(const char* text) {
  // A null reason is logged as "(null)", because building a std::string from a null pointer is
  // undefined.
  world().call(std::string("stop_session ") + (text ? text : "(null)"));
}
inline void set_channel_double(int socket) {
  World& w = world();
  // A real socket is logged without its number, which the system picks and a test cannot predict;
  // the number goes into channel. A negative one only reaches the log, and channel keeps its
  // value.
  if (socket >= 0) {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.calls.push_back("channel");
    w.channel = socket;
    return;
  }
  w.call("channel -1");
}
inline void match_begin_double(uint16_t buttons, const std::string& folder) {
  world().call("match_begin " + std::to_string(buttons) + " " + folder);
  // From here match_running_double answers true, until match_end_double or the next SetUp clears
  // it.
  world().match_running = true;
}
inline void match_end_double() {
  world().call("match_end");
  world().match_running = false;
}
inline bool match_running_double() { return world().match_running; }
// The answer ignores the keys passed in, so a value that went through the swap can be recognised;
// in a log entry it reads as decimal 341.
inline uint16_t swap_keys_double(uint16_t) { return 0x155; }
inline void reads_start_double() { world().call("reads_start"); }
inline void prime_delay_double() { world().call("prime_delay"); }
inline void play_tick_double(uint64_t) { world().call("play_tick"); }
inline bool desync_text_double(std::string* text) {
  if (world().desync && text) *text = world().desync_text;
  return world().desync;
}

// One inline object serves the whole program, so the doubles stay the same from test to test and
// only World's answers change. The designators must keep the order in which VsSessionCalls
// declares its members, or this does not compile.
inline const ScopedCalls<zan::VsSessionCalls> g_session_doubles{
    zan::vs_session_calls(),
    {.request_state_drain_save = request_state_drain_save_double,
     .request_state_load = request_state_load_double,
     .sio_link_instance = sio_link_instance_double,
     .sio_link_stop = sio_link_stop_double,
     .sio_link_start_parent = sio_link_start_parent_double,
     .sio_link_start_child = sio_link_start_child_double,
     .vs_start_child = vs_start_child_double,
     .vs_notice = vs_notice_double,
     .settings_vs_mode = settings_vs_mode_double,
     .feature_flag = feature_flag_double,
     .tcp_listen_loopback = tcp_listen_loopback_double,
     .start_session = start_session_double,
     .net_state = net_state_double,
     .net_message = net_message_double,
     .peer_hello = peer_hello_double,
     .session_ended = session_ended_double,
     .stop_session = stop_session_double,
     .set_channel = set_channel_double,
     .match_begin = match_begin_double,
     .match_end = match_end_double,
     .match_running = match_running_double,
     .swap_keys = swap_keys_double,
     .reads_start = reads_start_double,
     .prime_delay = prime_delay_double,
     .play_tick = play_tick_double,
     .desync_text = desync_text_double}};

namespace fs = std::filesystem;

inline void poke(gba::GbaBus& bus, uint32_t address, uint32_t value, int bytes) {
  // Any address outside 0x02xxxxxx lands in IWRAM, whatever region it names. Bytes go in lowest
  // first, as the console stores them: 0x08000000 over 4 bytes becomes 00 00 00 08. More than 4
  // bytes would shift past the value's width.
  uint8_t* ram = (address >> 24) == 0x02 ? bus.ewram + (address & 0x3FFFF) : bus.iwram + (address & 0x7FFF);
  for (int i = 0; i < bytes; ++i) ram[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A session test: the console, the doubles' answers and the versus record
// back at their start values, the clock injected, a temporary folder of
// its own for the session folders.
class SessionTest : public VersusTest {
 protected:
  void SetUp() override {
    VersusTest::SetUp();
    World& w = world();
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      w.calls.clear();
      w.notices.clear();
      w.starts.clear();
      w.hellos.clear();
    }
    w.flags_on.clear();
    w.link_exists = false;
    w.link.up = false;
    w.parent_port = 4321;
    w.child_starts = true;
    w.child_argv.clear();
    w.vs_mode = 0;
    w.net_state = static_cast<int>(zan::vsnet::VsNetState::Searching);
    w.net_message.clear();
    // end_text and desync_text are not reset; they are handed out only while session_ended or
    // desync is set, so a test that sets a flag sets its text too.
    w.session_ended = false;
    w.desync = false;
    w.match_running = false;
    w.peer = std::make_shared<zan::vsnet::VsHello>();
    w.channel = -2;
    w.listens.clear();
    w.now = 1'000'000'000;
    zan::vsnet::set_clock(fake_now);
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    ::unsetenv("ZAN_VS_KEEP");
    ::unsetenv("ZAN_VS_NET_DESYNC_GO_ON");
    ::unsetenv("ZAN_VS_NET_NONCE");
    ::unsetenv("ZAN_VS_NET_DELAY");
    zan::g_vs_gave_up = false;
    zan::g_vs_desync = false;
    zan::g_vs_port_multi = false;
    zan::g_vs_link_port = -1;
    zan::g_vs_link_parent = false;
    g_host_hold = 0;
    bus_ = std::make_unique<gba::GbaBus>();
    ppu_ = std::make_unique<gba::Ppu>();
    // Each position is nonzero, so every term of snapshot_clock() counts; change these four values
    // and that formula together.
    ppu_->frame = 500;
    ppu_->line = 3;
    ppu_->dot = 10;
    ppu_->cycle_rem = 2;
    set_current_bus(bus_.get());
    set_current_ppu(ppu_.get());
    zan::vs_set_program_args({"AshgroveRecomp", "--rom", "game.gba"});
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(zan::g_vs_mutex);
      // Ends a session the test left open while the console, the clock and the doubles are still
      // in place. The lock is held across the call, as in lock_and_end, and is released before the
      // base class tears down.
      if (zan::g_vs_phase.load() != zan::kVsIdle) zan::vs_session_end("the test ends");
    }
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
    zan::vsnet::set_clock(nullptr);
    ::unsetenv("TMPDIR");
    VersusTest::TearDown();
  }

  // The game's Multi-Player menu on its Connecting step.
  void connecting(uint8_t cursor, uint8_t b2830 = 0x24, uint8_t b2836 = 0x1A, uint8_t link_mode = 0) {
    poke(*bus_, zan::rel::kVsScreenWord, zan::rel::kVsConnectingScreen, 4);
    poke(*bus_, zan::rel::kVsMenuCursor, cursor, 1);
    poke(*bus_, zan::rel::kVsByte2830, b2830, 1);
    poke(*bus_, zan::rel::kVsByte2836, b2836, 1);
    poke(*bus_, zan::rel::kVsLinkModeByte, link_mode, 1);
  }
  // Only the screen word changes; the cursor and the other menu bytes stay as connecting() left
  // them.
  void away() { poke(*bus_, zan::rel::kVsScreenWord, 0x08000000, 4); }
  // 0x2000 sets bit 13 of SIOCNT with bit 12 clear, which selects the multi-player mode.
  void port_multi(bool on) { bus_->io.set_reg16(gba::kSioCnt, on ? 0x2000 : 0x0000); }

  // The snapshot the runner writes at the session's request.
  void write_snapshot() {
    // The session must have set the snapshot path by now. A failed ASSERT_NE leaves only this
    // helper, and the calling test runs on.
    std::FILE* f = std::fopen(zan::g_vs_snapshot_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("state", f);
    std::fclose(f);
  }
  // A frame is 280896 cycles (228 lines of 1232) and a dot is 4, so SetUp's position gives
  // 140448000 + 3696 + 40 + 2 = 140451738.
  uint64_t snapshot_clock() const { return 500ull * 280896 + 3 * 1232 + 10 * 4 + 2; }

  static void lock_and_end(const char* reason) {
    // The caller must not hold g_vs_mutex already, since a std::mutex cannot be locked twice by
    // one thread.
    std::lock_guard<std::mutex> lock(zan::g_vs_mutex);
    zan::vs_session_end(reason);
  }

  // The current bus and PPU are raw pointers into these two objects, so TearDown clears them
  // before the fixture frees its members.
  std::unique_ptr<gba::GbaBus> bus_;
  std::unique_ptr<gba::Ppu> ppu_;
  TempFolder tmp_;
};

}  // namespace vs_test
