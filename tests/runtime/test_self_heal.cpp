// Self-heal's front: start lines and switches, the private cache folder,
// background compiles installed at the drain, failed and in-flight keys,
// RAM code healed at once and only while its bytes stay, shutdown, and the
// warm load of cached overlays. Healed functions run on a console and are
// compared with the interpreter.
#include "runtime/self_heal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "runtime/miss_fallback.h"
#include "runtime/self_heal_state.h"
#include "support/runtime_console.h"
#include "support/self_heal_fixture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::heal_program;
using test_support::ScopedEnv;
using ::testing::HasSubstr;

// Return address for calls started by the tests: it goes into LR, and reaching it ends
// interpret_call's loop. It is the ROM's first word, so no function under test may run through it.
constexpr uint32_t kReturn = 0x08000000u;
constexpr const char* kSha = "0123456789abcdef0123456789abcdef01234567";

// Reads all four counters and picks one: 0 installed, 1 native calls, 2 in flight, 3 failed. Other
// values would index past the array.
uint64_t count(int which) {
  uint64_t v[4] = {};
  self_heal_counts(&v[0], &v[1], &v[2], &v[3]);
  return v[which];
}
uint64_t installed() { return count(0); }
uint64_t native_calls() { return count(1); }
uint64_t inflight() { return count(2); }
uint64_t failed() { return count(3); }

// Polls for up to 3000 x 10 ms, about 30 seconds, until n finished compiles wait to be collected.
// It does not install them; the tests call self_heal_drain_results for that.
bool wait_for_results(uint32_t n) {
  for (int i = 0; i < 3000; ++i) {
    if (heal_state().pending.load() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The guest state after running (pc, thumb) to its return under the
// reference interpreter on `bus`.
GbaCpuState interpret_call(gba::GbaBus& bus, const GbaCpuState& start) {
  armv4t::CpuState s;
  armv4t::cpu_to_interp(start, s);
  // The step limit keeps code that never returns from hanging the test. The mode is looked at
  // again at each step because BX can switch between ARM and Thumb.
  for (int i = 0; i < 100000 && s.r[15] != kReturn; ++i) {
    const uint32_t pc = s.r[15];
    const armv4t::DecodedInsn insn =
        s.thumb ? armv4t::decode_thumb(bus.read16(pc), pc) : armv4t::decode_arm(bus.read32(pc), pc);
    int cycles = 1;
    armv4t::interpret_step(s, bus, insn, &cycles);
  }
  GbaCpuState out = start;
  armv4t::cpu_from_interp(s, out);
  return out;
}

// Gives each test a fresh console, its own copy of the test ROM and an empty private cache folder.
// Self-heal's state outlives a test, so SetUp and TearDown both clear it, or keys installed or
// failed in one test would count in the next. Tests call init() themselves, since many set
// switches first.
class SelfHeal : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp leaves console null and the test body unrun, but TearDown still runs and
    // must cope with that.
    if (!test_support::tool_available("tcc")) GTEST_SKIP() << "tcc not installed";
    test_support::reset_runtime_state();
    console = std::make_unique<test_support::RuntimeConsole>();
    rom = heal_program().rom;
    // The bus holds a raw pointer into rom, so the vector may be changed in place, as one test
    // does, but must not be resized while the console lives.
    console->bus->rom = rom.data();
    console->bus->rom_size = rom.size();
    console->bus->mapper.configure(rom.data(), rom.size());
    self_heal_forget_all();
  }
  void TearDown() override {
    // Shutdown comes first because it finishes the queued work; the state and the console may go
    // only once no compile can still be using them.
    self_heal_shutdown();
    self_heal_forget_all();
    console.reset();
    test_support::reset_runtime_state();
  }
  // Starts self-heal on the test folder; the start line is returned.
  std::string init() {
    ::testing::internal::CaptureStdout();
    // This folder name is used below the user's default cache; the fixture's QUILLON_HEAL_CACHE
    // puts the cache in the test folder instead.
    self_heal_init("recomp_cache", kSha, nullptr);
    return ::testing::internal::GetCapturedStdout();
  }
  std::string tcc_folder() const { return heal_cache_folder(cache.path() + "/" + kSha, 1); }
  std::string gcc_folder() const { return heal_cache_folder(cache.path() + "/" + kSha, 0); }

  // Calls the healed (pc, thumb) with r0..r2 and returns the state after it;
  // the same call under the interpreter must end in the same registers.
  GbaCpuState call_healed(uint32_t pc, int thumb, uint32_t r0, uint32_t r1, uint32_t r2) {
    GbaCpuState start{};
    start.R[0] = r0;
    start.R[1] = r1;
    start.R[2] = r2;
    start.R[13] = 0x03007F00u;
    start.R[14] = kReturn;
    start.R[15] = pc;
    start.cpsr = 0x1Fu | (thumb ? CPSR_T_BIT : 0u);
    // The interpreter runs on a copy of the console's memory.
    auto reference = std::make_unique<gba::GbaBus>();
    // ROM is shared by pointer, while EWRAM and IWRAM are copied before either side runs. Other
    // memories are not copied, so code under test that reads video memory or I/O registers need
    // not see the same input.
    reference->rom = rom.data();
    reference->rom_size = rom.size();
    reference->mapper.configure(rom.data(), rom.size());
    std::memcpy(reference->ewram, console->bus->ewram, sizeof reference->ewram);
    std::memcpy(reference->iwram, console->bus->iwram, sizeof reference->iwram);
    const GbaCpuState expected = interpret_call(*reference, start);

    g_cpu = start;
    runtime_call_push_return(kReturn);
    EXPECT_EQ(self_heal_try_call(pc, thumb), 1);
    runtime_call_truncate(0);
    // The comparison covers r0 to r3, the N, Z, C and V flags in the top four bits, and all of
    // EWRAM; it does not cover IWRAM.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(g_cpu.R[r], expected.R[r]) << "r" << r;
    EXPECT_EQ(g_cpu.cpsr & 0xF0000000u, expected.cpsr & 0xF0000000u);
    EXPECT_EQ(std::memcmp(console->bus->ewram, reference->ewram, sizeof reference->ewram), 0);
    return g_cpu;
  }

  // Declared before the environment guards because env_cache takes its path; members are destroyed
  // in reverse order, so the folder outlives them.
  TempFolder cache;
  ScopedEnv env_cache{"QUILLON_HEAL_CACHE", cache.path().c_str()};
  ScopedEnv env_backend{"QUILLON_HEAL_BACKEND", "tcc"};
  ScopedEnv env_strict{"QUILLON_STRICT_STATIC", nullptr};
  ScopedEnv env_recompile{"QUILLON_SELFHEAL_RECOMPILE", nullptr};
  ScopedEnv env_ram{"QUILLON_RAM_OVERLAY_HEAL", nullptr};
  ScopedEnv env_sync{"QUILLON_SYNC_OVERLAY_HEAL", nullptr};
  ScopedEnv env_verbose{"QUILLON_SELFHEAL_VERBOSE", nullptr};
  ScopedEnv env_cxx{"QUILLON_HEAL_CXX", nullptr};
  std::unique_ptr<test_support::RuntimeConsole> console;
  std::vector<uint8_t> rom;
};

TEST_F(SelfHeal, StartLineNamesBackendCacheAndWarmCount) {
  EXPECT_EQ(init(), "self_heal_recompile=ENABLED backend=tcc cache=\"" + tcc_folder() + "\" warm_loaded=0\n");
  EXPECT_TRUE(self_heal_recompile_enabled());
  EXPECT_TRUE(fs::is_directory(tcc_folder()));
}

// Strict mode wins: "yes" with recompile "off" prints the strict line, while a strict value of "0"
// does not count. For recompile, 0, off and false switch it off, but 00 and no leave it on, so the
// value is matched as a word and not read as a number.
TEST_F(SelfHeal, SwitchesThatKeepItOff) {
  struct Case {
    const char* strict;
    const char* recompile;
    const char* line;  // null: enabled
  };
  const std::string disabled =
      "self_heal_recompile=DISABLED (QUILLON_SELFHEAL_RECOMPILE=0 \xE2\x80\x94 pure Stage-1 interpreter bridge this "
      "session)\n";
  const std::string strict =
      "strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n";
  const Case cases[] = {
      {"1", nullptr, strict.c_str()},   {"yes", "off", strict.c_str()}, {"0", "off", disabled.c_str()},
      {nullptr, "0", disabled.c_str()}, {nullptr, "false", disabled.c_str()},
      {nullptr, "00", nullptr},         {nullptr, "no", nullptr},       {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.strict ? c.strict : "-") + " / " + (c.recompile ? c.recompile : "-"));
    self_heal_forget_all();
    ScopedEnv s("QUILLON_STRICT_STATIC", c.strict);
    ScopedEnv r("QUILLON_SELFHEAL_RECOMPILE", c.recompile);
    const std::string line = init();
    if (c.line) {
      EXPECT_EQ(line, c.line);
      EXPECT_FALSE(self_heal_recompile_enabled());
      EXPECT_FALSE(self_heal_request(heal_program().at("heal_arm_mix"), 0));
      EXPECT_EQ(inflight() + failed(), 0u);
      self_heal_shutdown();  // nothing but an empty drain
      EXPECT_FALSE(heal_state().worker.joinable());
    } else {
      EXPECT_THAT(line, HasSubstr("self_heal_recompile=ENABLED"));
      self_heal_shutdown();
    }
  }
}

TEST_F(SelfHeal, ACacheFolderOthersMayWriteIsRefused) {
  const std::string shared = cache.file("shared");
  fs::create_directory(shared);
  // The mode is set after creation because create_directory is subject to the umask, which would
  // usually take away the write bits of group and others.
  fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
  ScopedEnv named("QUILLON_HEAL_CACHE", shared.c_str());
  ::testing::internal::CaptureStderr();
  // A refused folder leaves self-heal off, with no start line on stdout and no subfolder made in
  // it.
  EXPECT_EQ(init(), "");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("self_heal: cache folder \"" + shared + "\" is writable by group or others"));
  EXPECT_FALSE(self_heal_recompile_enabled());
  EXPECT_FALSE(self_heal_request(heal_program().at("heal_arm_mix"), 0));
  EXPECT_FALSE(fs::exists(fs::path(shared) / kSha));
}

TEST_F(SelfHeal, TheDefaultCacheIsAPrivateFolderInTheUsersCache) {
  ScopedEnv named("QUILLON_HEAL_CACHE", nullptr);
  ScopedEnv xdg("XDG_CACHE_HOME", cache.file("xdg").c_str());
  EXPECT_THAT(init(), HasSubstr("cache=\"" + cache.file("xdg") + "/ashgrove-recomp/recomp_cache/" + kSha + "/tcc/"));
  for (const std::string& f : {cache.file("xdg/ashgrove-recomp"), cache.file("xdg/ashgrove-recomp/recomp_cache")}) {
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_all) << f;
  }
}

// Follows one key through its life: the request queues a job and returns false, the compile runs
// in the background, its result waits, and the drain installs it. Until then the caller stays on
// the interpreter, since self_heal_try_call returns 0 when it ran nothing.
TEST_F(SelfHeal, BackgroundCompileIsInstalledAtTheDrainAndRuns) {
  init();
  const uint32_t pc = heal_program().at("heal_arm_mix");
  EXPECT_FALSE(self_heal_request(pc | 1u, 0)) << "queued; bit 0 of the PC is ignored";
  EXPECT_EQ(inflight(), 1u);
  EXPECT_FALSE(self_heal_request(pc, 0)) << "in flight: no second job";
  EXPECT_EQ(inflight(), 1u);
  ASSERT_TRUE(wait_for_results(1));
  EXPECT_FALSE(self_heal_request(pc, 0)) << "finished but not drained: still in flight";
  EXPECT_EQ(self_heal_try_call(pc, 0), 0);
  self_heal_drain_results();
  EXPECT_EQ(inflight(), 0u);
  EXPECT_EQ(installed(), 1u);
  EXPECT_TRUE(self_heal_request(pc, 0));
  EXPECT_EQ(heal_state().jobs.size(), 0u);
  EXPECT_EQ(fs::directory_iterator(tcc_folder()) != fs::directory_iterator(), true);

  // (0x40000001 * 3) ^ (0x40000001 << 3) is negative: + 1.
  EXPECT_EQ(call_healed(pc, 0, 0x40000001u, 3, 0).R[0], 0xC000000Cu);
  EXPECT_EQ(call_healed(pc, 0, 2, 5, 0).R[0], 28u);  // 10 ^ 16 = 26, + 2
  uint64_t calls = 0;
  EXPECT_TRUE(self_heal_lookup(pc, 0, &calls));
  // Two uses of call_healed make two native calls; the self_heal_try_call made before the drain is
  // not counted.
  EXPECT_EQ(calls, 2u);
  EXPECT_EQ(native_calls(), 2u);
  EXPECT_FALSE(self_heal_lookup(pc, 1, nullptr));
}

TEST_F(SelfHeal, AThumbLoopRunsPartlyHealedAndPartlyBridged) {
  // With this switch ROM code is compiled inside the request, which can then return true with no
  // drain.
  ScopedEnv sync("QUILLON_SYNC_OVERLAY_HEAL", "1");
  init();
  const uint32_t pc = heal_program().at("heal_thumb_fill");
  ASSERT_TRUE(self_heal_request(pc, 1));
  // The loop head is a function of its own; the dispatch to it misses and is
  // healed too (synchronously here), then the rest runs natively.
  const GbaCpuState after = call_healed(pc, 1, 0x02000100u, 4, 0x1234);
  // The sum is 7 + 4 x 4660 = 18647. Each round stores a halfword, so 0x34, the low byte of
  // 0x1234, stands at offsets 0x100, 0x102, 0x104 and 0x106, and 0x108 is the first byte past
  // them.
  EXPECT_EQ(after.R[0], 7u + 4u * 0x1234u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(console->bus->ewram[0x100 + 2 * i], 0x34);
  EXPECT_EQ(console->bus->ewram[0x108], 0);
  EXPECT_GE(installed(), 2u);
}

TEST_F(SelfHeal, AFailedKeyStaysFailedEvenWhenItsBytesChange) {
  init();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(self_heal_request(0x08000004u, 0));
  ASSERT_TRUE(wait_for_results(1));
  self_heal_drain_results();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "self_heal: compile FAILED for 0x08000004 (arm): function finder found no entry at the miss PC - staying "
            "on the interpreter bridge this session.\n");
  EXPECT_EQ(failed(), 1u);
  // The bytes now hold a valid instruction, yet the ROM key is not tried again: its failure is
  // remembered by address and mode, whereas a RAM failure, tested further down, also depends on
  // the bytes.
  const uint32_t mov_r0_1 = 0xE3A00001u;
  std::memcpy(rom.data() + 4, &mov_r0_1, 4);
  EXPECT_FALSE(self_heal_request(0x08000004u, 0));
  EXPECT_EQ(inflight(), 0u);
  EXPECT_EQ(failed(), 1u);
}

TEST_F(SelfHeal, RamOutsideEwramAndIwramOrWithoutTheSwitchFailsAtOnce) {
  init();
  EXPECT_FALSE(self_heal_request(0x03000100u, 1));
  EXPECT_EQ(failed(), 1u);
  ScopedEnv ram("QUILLON_RAM_OVERLAY_HEAL", "1");
  // EWRAM ends at 0x0203FFFF and IWRAM at 0x03007FFF, so these two are the first addresses past
  // each. With the ROM mirror and the request made before the switch was set, that gives four
  // failed keys.
  EXPECT_FALSE(self_heal_request(0x02040000u, 0));
  EXPECT_FALSE(self_heal_request(0x03008000u, 1));
  EXPECT_FALSE(self_heal_request(0x0A000000u, 0)) << "ROM mirrors are not ROM here";
  EXPECT_EQ(failed(), 4u);
  EXPECT_EQ(inflight(), 0u);
}

TEST_F(SelfHeal, RamCodeIsHealedAtOnceAndOnlyUsedWhileItsBytesStay) {
  ScopedEnv ram("QUILLON_RAM_OVERLAY_HEAL", "1");
  ScopedEnv verbose("QUILLON_SELFHEAL_VERBOSE", "1");
  init();
  // A straight-line Thumb function in IWRAM: mov r0, #7 ; bx lr.
  const uint32_t pc = 0x03000100u;
  uint8_t* at = console->bus->iwram + 0x100;
  const uint16_t code[] = {0x2007, 0x4770};
  std::memcpy(at, code, sizeof code);
  ::testing::internal::CaptureStderr();
  // RAM code is compiled inside the request even without the synchronous switch, so no wait or
  // drain is needed here.
  ASSERT_TRUE(self_heal_request(pc, 1));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("self_heal: HEALED RAM 0x03000100 (thumb) -> native via tcc (crc="));
  EXPECT_EQ(call_healed(pc, 1, 0, 0, 0).R[0], 7u);

  // The guest rewrites its RAM code: the old overlay is not used for it.
  at[0] = 0x09;  // mov r0, #9
  // The overlay is checked against the bytes now in memory; 0x2009 no longer matches, so nothing
  // runs and the caller has to ask for a new build.
  EXPECT_EQ(self_heal_try_call(pc, 1), 0);
  ASSERT_TRUE(self_heal_request(pc, 1)) << "built again for the new bytes";
  EXPECT_EQ(call_healed(pc, 1, 0, 0, 0).R[0], 9u);
  EXPECT_EQ(installed(), 1u);
  EXPECT_EQ(failed(), 0u);
}

// Bridged code with no native caller hands over at a PC whose healed code
// is installed, in RAM only while the bytes it was built from stay.
TEST_F(SelfHeal, ABridgeHandsOverToInstalledRamCodeOnlyWhileItsBytesStay) {
  ScopedEnv ram("QUILLON_RAM_OVERLAY_HEAL", "1");
  init();
  const uint32_t healed[] = {0xE3A0002Au, 0xE12FFF1Eu};  // 0x03000200: mov r0, #42 ; bx lr
  std::memcpy(console->bus->iwram + 0x200, healed, sizeof healed);
  ASSERT_TRUE(self_heal_request(0x03000200u, 0));
  // The branch sits at 0x03000104 and counts from 8 bytes further on: 0x0300010C + 0x3D x 4 =
  // 0x03000200.
  const uint32_t bridged[] = {0xE3A01001u, 0xEA00003Du};  // 0x03000100: mov r1, #1 ; b 0x03000200
  std::memcpy(console->bus->iwram + 0x100, bridged, sizeof bridged);
  auto bridge_from_the_start = [] {
    g_cpu.R[0] = 0;
    g_cpu.R[1] = 0;
    g_cpu.R[14] = kReturn;
    g_cpu.cpsr = 0x1Fu;
    return self_heal_bridge(0x03000100u, 0, 0, 0);
  };

  EXPECT_EQ(bridge_from_the_start(), 1);
  EXPECT_EQ(g_cpu.R[15], 0x03000200u) << "stopped where the healed code takes over";
  EXPECT_EQ(g_cpu.R[1], 1u);
  EXPECT_EQ(g_cpu.R[0], 0u);

  // Changes the low byte of 0xE3A0002A, the immediate. The branch target now has no fitting
  // overlay, so the bridge interprets on through BX LR.
  console->bus->iwram[0x200] = 0x09;  // mov r0, #9: the overlay no longer fits
  EXPECT_EQ(bridge_from_the_start(), 1);
  EXPECT_EQ(g_cpu.R[15], kReturn) << "ran on to LR";
  EXPECT_EQ(g_cpu.R[0], 9u);
}

TEST_F(SelfHeal, AFailedRamCompileIsTriedAgainOnceTheBytesChange) {
  ScopedEnv ram("QUILLON_RAM_OVERLAY_HEAL", "1");
  init();
  const uint32_t pc = 0x02000200u;
  const uint32_t undefined_word = 0xE7F000F0u;
  std::memcpy(console->bus->ewram + 0x200, &undefined_word, 4);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(self_heal_request(pc, 0));
  // The same bytes failed a moment ago, so this request gives up without a second message.
  EXPECT_FALSE(self_heal_request(pc, 0));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "self_heal: sync compile FAILED for 0x02000200 (arm): function finder found no entry at the miss PC - "
            "staying on the interpreter bridge this session.\n")
      << "tried once for these bytes";
  EXPECT_EQ(failed(), 1u);
  const uint32_t code[] = {0xE3A0002Au, 0xE12FFF1Eu};  // mov r0, #42 ; bx lr
  std::memcpy(console->bus->ewram + 0x200, code, sizeof code);
  ASSERT_TRUE(self_heal_request(pc, 0));
  EXPECT_EQ(call_healed(pc, 0, 0, 0, 0).R[0], 42u);
  EXPECT_EQ(failed(), 0u);
}

TEST_F(SelfHeal, ShutdownCompilesTheQueueAndSwitchesCallsOff) {
  init();
  const auto& p = heal_program();
  const uint32_t pcs[] = {p.at("heal_arm_mix"), p.at("heal_arm_sum")};
  for (const uint32_t pc : pcs) EXPECT_FALSE(self_heal_request(pc, 0));
  EXPECT_FALSE(self_heal_request(p.at("heal_thumb_fill"), 1));
  // No drain is called here: the shutdown itself compiles what is queued and installs it.
  // Afterwards the functions can still be looked up, but they are no longer called and new
  // requests are refused.
  self_heal_shutdown();
  EXPECT_EQ(installed(), 3u);
  EXPECT_EQ(inflight(), 0u);
  for (const uint32_t pc : pcs) {
    EXPECT_TRUE(self_heal_lookup(pc, 0, nullptr));
    EXPECT_EQ(self_heal_try_call(pc, 0), 0);
    EXPECT_FALSE(self_heal_request(pc, 0));
  }
  EXPECT_TRUE(self_heal_recompile_enabled());
}

// Builds overlays for the given ROM entries in one session and ends it.
void build_cache(const std::vector<std::pair<uint32_t, int>>& entries) {
  // The requests' results are ignored because the compiles may still be queued; the shutdown
  // finishes them, and the files they leave are what the warm-load tests use.
  for (const auto& [pc, thumb] : entries) self_heal_request(pc, static_cast<uint8_t>(thumb));
  self_heal_shutdown();
}

TEST_F(SelfHeal, WarmLoadFindsTheCacheAgainWithoutCompiling) {
  const auto& p = heal_program();
  const uint32_t mix = p.at("heal_arm_mix"), fill = p.at("heal_thumb_fill");
  init();
  build_cache({{mix, 0}, {fill, 1}});
  ASSERT_EQ(installed(), 2u);
  self_heal_forget_all();

  // A compile would now fail, so zero failed and in-flight keys at the end show that none was
  // started.
  ScopedEnv no_compiler("QUILLON_HEAL_CXX", "/bin/false");
  ScopedEnv gcc("QUILLON_HEAL_BACKEND", "gcc");  // the tcc folder is scanned too
  EXPECT_THAT(init(), HasSubstr("backend=gcc cache=\"" + gcc_folder() + "\" warm_loaded=2\n"));
  EXPECT_TRUE(self_heal_request(mix, 0));
  EXPECT_TRUE(self_heal_request(fill, 1));
  EXPECT_EQ(call_healed(mix, 0, 2, 5, 0).R[0], 28u);
  EXPECT_EQ(inflight() + failed(), 0u);
}

TEST_F(SelfHeal, WarmLoadSkipsRamStaleAndMisnamedFiles) {
  const auto& p = heal_program();
  const uint32_t mix = p.at("heal_arm_mix"), sum = p.at("heal_arm_sum");
  init();
  build_cache({{mix, 0}});
  self_heal_forget_all();

  const std::string folder = tcc_folder();
  std::string built;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".so") built = e.path().string();
  ASSERT_FALSE(built.empty());
  // The edits below rely on the name's layout: eight hex digits of the address, a separator, eight
  // digits of crc from index 9, and the mode letter at index 18.
  const std::string name = fs::path(built).filename().string();
  // An older build of the same entry (another crc): one attempt, and the
  // library of the current bytes is the one loaded.
  fs::copy_file(built, folder + "/" + name.substr(0, 9) + "00000000" + name.substr(17));
  // A RAM overlay, upper-case names and a library in the gcc folder with the
  // same name as a broken one in the tcc folder (the gcc folder goes first).
  char ram_name[32];
  std::snprintf(ram_name, sizeof ram_name, "03000100_%s", name.substr(9).c_str());
  fs::copy_file(built, folder + "/" + ram_name);
  char sum_name[32];
  std::snprintf(sum_name, sizeof sum_name, "%08X_%s", sum, name.substr(9).c_str());
  std::string upper_so = sum_name;
  upper_so.replace(upper_so.size() - 3, 3, ".SO");
  std::string upper_t = sum_name;
  upper_t[18] = 'T';
  fs::copy_file(built, folder + "/" + upper_so);
  fs::copy_file(built, folder + "/" + upper_t);
  fs::create_directories(gcc_folder());
  // This becomes the only intact copy under the current crc, since the one in the tcc folder is
  // broken next.
  fs::copy_file(built, gcc_folder() + "/" + name);
  // Replaced, not cut short in place: this process still has it mapped.
  fs::remove(built);
  std::ofstream(built) << "broken";

  ScopedEnv no_compiler("QUILLON_HEAL_CXX", "/bin/false");
  EXPECT_THAT(init(), HasSubstr("warm_loaded=1\n"));
  EXPECT_TRUE(self_heal_lookup(mix, 0, nullptr));
  EXPECT_FALSE(self_heal_lookup(0x03000100u, 0, nullptr));
  EXPECT_FALSE(self_heal_lookup(sum, 0, nullptr));
  EXPECT_FALSE(self_heal_lookup(sum, 1, nullptr));
  EXPECT_EQ(installed(), 1u);
  EXPECT_EQ(failed(), 0u) << "the warm load marks nothing failed";
}

}  // namespace

namespace {

// Without QUILLON_HEAL_BACKEND a C compiler anywhere on PATH picks g++, none picks tcc.
TEST_F(SelfHeal, TheBackendFollowsACompilerOnPath) {
  TempFolder with_cc, without;
  with_cc.write_text("cc", "");
  const std::string long_entry(500, 'x');
  struct Case {
    std::string path;
    const char* backend;
  };
  // The cases put the compiler behind a folder without one, blank entries and an entry of 500
  // characters, so the search must go on past each of them.
  const Case cases[] = {
      {without.path() + ":" + with_cc.path(), "gcc"},
      {"::" + with_cc.path(), "gcc"},
      {long_entry + ":" + with_cc.path(), "gcc"},
      {without.path(), "tcc"},
      {"", "tcc"},
      {with_cc.path() + "/nothing:" + without.path() + ":", "tcc"},
  };
  // The fixture pins tcc; auto hands the choice back to the search of PATH.
  ScopedEnv backend("QUILLON_HEAL_BACKEND", "auto");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    self_heal_forget_all();
    ScopedEnv path("PATH", c.path.c_str());
    EXPECT_THAT(init(), HasSubstr(std::string("backend=") + c.backend + " "));
    self_heal_shutdown();
  }
}

}  // namespace
