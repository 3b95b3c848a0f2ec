// The versus session's tests: a synthetic console whose memory plays the
// game's Multi-Player menu, a recording runner (state requests), a link
// cable whose state the test sets, a recording start of the other game, a
// recording network session and an injected clock. Included by the USA and
// the Japanese test; each links these doubles in place of the real calls.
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
  bool up = false;
  bool linked() override { return up; }
  void wait_for_peer(int) override {}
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
  std::mutex mutex;
  Strings calls;     // "drain 22099", "load 22099", "parent clock port", "child port clock", "stop", ...
  Strings notices;
  std::vector<zan::VsChildLaunch> starts;
  std::vector<zan::vsnet::VsHello> hellos;
  std::set<uint32_t> flags_on;
  FakeLink link;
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
  static World* w = new World;
  return *w;
}

inline int64_t fake_now() { return world().now; }

}  // namespace vs_test

// ---- The doubles (the real routines still link beside them) ----

extern "C" void __wrap__Z24request_state_drain_savei(int slot) { vs_test::world().call("drain " + std::to_string(slot)); }
extern "C" void __wrap__Z18request_state_loadi(int slot) { vs_test::world().call("load " + std::to_string(slot)); }
extern "C" gba::SioLink* __wrap__ZN3gba17sio_link_instanceEv() {
  return vs_test::world().link_exists ? &vs_test::world().link : nullptr;
}
extern "C" void __wrap__ZN3gba13sio_link_stopEv() {
  vs_test::world().call("stop");
  vs_test::world().link_exists = false;
  vs_test::world().link.up = false;
}
extern "C" int __wrap__ZN3gba21sio_link_start_parentEmiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    uint64_t clock, int port, const std::string& token) {
  vs_test::World& w = vs_test::world();
  w.call("parent " + std::to_string(clock) + " " + std::to_string(port) + " " + token);
  if (w.parent_port > 0) w.link_exists = true;
  return port != 0 ? port : w.parent_port;
}
extern "C" bool __wrap__ZN3gba20sio_link_start_childEimRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    int port, uint64_t clock, const std::string& token) {
  vs_test::World& w = vs_test::world();
  w.call("child " + std::to_string(port) + " " + std::to_string(clock) + " " + token);
  w.link_exists = true;
  return true;
}
extern "C" bool __wrap__ZN3zan14vs_start_childERNS_13VsChildLaunchE(zan::VsChildLaunch& launch) {
  vs_test::World& w = vs_test::world();
  {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.starts.push_back(launch);
  }
  if (!w.child_starts) return false;
  if (!w.child_argv.empty()) {
    const platform::StartedProcess p = platform::start_process(w.child_argv, {}, "/dev/null", "");
    if (p.pid < 0) return false;
    zan::vs_child_set_process(p.handle);
    zan::vs_child_set_pid(p.pid);
  }
  return true;
}
extern "C" void __wrap__ZN3zan9vs_noticeEPKc(const char* text) {
  vs_test::World& w = vs_test::world();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.notices.push_back(text);
}
extern "C" uint32_t __wrap__ZN3zan16settings_vs_modeEv() { return vs_test::world().vs_mode; }
extern "C" bool __wrap__ZN3zan12feature_flagEj(uint32_t flag) { return vs_test::world().flags_on.count(flag) != 0; }
extern "C" int __real__ZN8platform19tcp_listen_loopbackEii(int, int);
extern "C" int __wrap__ZN8platform19tcp_listen_loopbackEii(int port, int backlog) {
  std::deque<bool>& script = vs_test::world().listens;
  if (!script.empty()) {
    const bool ok = script.front();
    script.pop_front();
    if (!ok) return -1;
  }
  return __real__ZN8platform19tcp_listen_loopbackEii(port, backlog);
}

// The network session.
extern "C" bool __wrap__ZN3zan5vsnet13start_sessionENS0_7VsHelloE(zan::vsnet::VsHello own) {
  vs_test::World& w = vs_test::world();
  std::lock_guard<std::mutex> lock(w.mutex);
  w.calls.push_back("start_session");
  w.hellos.push_back(std::move(own));
  return true;
}
extern "C" int __wrap__ZN3zan5vsnet9net_stateEv() { return vs_test::world().net_state; }
extern "C" std::string __wrap__ZN3zan5vsnet11net_messageB5cxx11Ev() { return vs_test::world().net_message; }
extern "C" std::shared_ptr<const zan::vsnet::VsHello> __wrap__ZN3zan5vsnet10peer_helloEv() {
  return vs_test::world().peer;
}
extern "C" bool __wrap__ZN3zan5vsnet13session_endedEPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    std::string* text) {
  if (vs_test::world().session_ended && text) *text = vs_test::world().end_text;
  return vs_test::world().session_ended;
}
extern "C" void __wrap__ZN3zan5vsnet12stop_sessionEPKc(const char* text) {
  vs_test::world().call(std::string("stop_session ") + (text ? text : "(null)"));
}
extern "C" void __wrap__ZN3zan5vsnet11set_channelEi(int socket) {
  vs_test::World& w = vs_test::world();
  if (socket >= 0) {
    std::lock_guard<std::mutex> lock(w.mutex);
    w.calls.push_back("channel");
    w.channel = socket;
    return;
  }
  w.call("channel -1");
}
extern "C" void __wrap__ZN3zan5vsnet11match_beginEtRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    uint16_t buttons, const std::string& folder) {
  vs_test::world().call("match_begin " + std::to_string(buttons) + " " + folder);
  vs_test::world().match_running = true;
}
extern "C" void __wrap__ZN3zan5vsnet9match_endEv() {
  vs_test::world().call("match_end");
  vs_test::world().match_running = false;
}
extern "C" bool __wrap__ZN3zan5vsnet13match_runningEv() { return vs_test::world().match_running; }
extern "C" uint16_t __wrap__ZN3zan5vsnet9swap_keysEt(uint16_t) { return 0x155; }
extern "C" void __wrap__ZN3zan5vsnet11reads_startEv() { vs_test::world().call("reads_start"); }
extern "C" void __wrap__ZN3zan5vsnet11prime_delayEv() { vs_test::world().call("prime_delay"); }
extern "C" void __wrap__ZN3zan5vsnet9play_tickEm(uint64_t) { vs_test::world().call("play_tick"); }
extern "C" bool __wrap__ZN3zan5vsnet11desync_textEPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    std::string* text) {
  if (vs_test::world().desync && text) *text = vs_test::world().desync_text;
  return vs_test::world().desync;
}

namespace vs_test {

namespace fs = std::filesystem;

inline void poke(gba::GbaBus& bus, uint32_t address, uint32_t value, int bytes) {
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
  void away() { poke(*bus_, zan::rel::kVsScreenWord, 0x08000000, 4); }
  void port_multi(bool on) { bus_->io.set_reg16(gba::kSioCnt, on ? 0x2000 : 0x0000); }

  // The snapshot the runner writes at the session's request.
  void write_snapshot() {
    std::FILE* f = std::fopen(zan::g_vs_snapshot_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("state", f);
    std::fclose(f);
  }
  uint64_t snapshot_clock() const { return 500ull * 280896 + 3 * 1232 + 10 * 4 + 2; }

  static void lock_and_end(const char* reason) {
    std::lock_guard<std::mutex> lock(zan::g_vs_mutex);
    zan::vs_session_end(reason);
  }

  std::unique_ptr<gba::GbaBus> bus_;
  std::unique_ptr<gba::Ppu> ppu_;
  TempFolder tmp_;
};

}  // namespace vs_test
