#include "tools/function_hooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Callbacks are plain function pointers, so what they saw goes to globals.
struct Seen {
  int calls = 0;
  uint32_t pc = 0;
  int thumb = -1;
};
Seen g_handler_seen;
Seen g_decliner_seen;
uint8_t g_guest_memory[4];

// Does the routine's work: returns to LR with bit 0 clear and a result in r0.
int handle_and_return(uint32_t pc, int thumb, GbaCpuState* cpu) {
  ++g_handler_seen.calls;
  g_handler_seen.pc = pc;
  g_handler_seen.thumb = thumb;
  cpu->R[0] = 0x1234;
  cpu->R[15] = cpu->R[14] & ~1u;
  return 1;
}

// Scribbles over every register and bank, writes guest memory, then declines.
int scribble_and_decline(uint32_t pc, int thumb, GbaCpuState* cpu) {
  ++g_decliner_seen.calls;
  g_decliner_seen.pc = pc;
  g_decliner_seen.thumb = thumb;
  std::memset(cpu, 0xA5, sizeof *cpu);
  g_guest_memory[0] = 0x77;
  return 0;
}

// Sees the record as the previous decliner left it.
uint32_t g_r0_seen_by_second = 0;
int record_r0_and_handle(uint32_t, int, GbaCpuState* cpu) {
  g_r0_seen_by_second = cpu->R[0];
  cpu->R[15] = 0x08000200;
  return 1;
}

GbaCpuState sample_cpu() {
  GbaCpuState cpu;
  std::memset(&cpu, 0, sizeof cpu);
  for (int i = 0; i < 16; ++i) cpu.R[i] = 0x100u * i + 1;
  cpu.R[14] = 0x08000451;
  cpu.cpsr = 0x6000003F;
  cpu.spsr_bank[2] = 0x1F;
  cpu.fiq_r8_r12[4] = 0xDEADBEEF;
  return cpu;
}

class FunctionHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    g_handler_seen = {};
    g_decliner_seen = {};
    std::memset(g_guest_memory, 0, sizeof g_guest_memory);
  }
  void TearDown() override { disable_all_function_hooks(); }
};

TEST_F(FunctionHooks, RegisteringTheSameHookTwiceKeepsOneEntry) {
  // A declining hook is called once per entry, so a duplicate would show.
  EXPECT_EQ(register_function_hook("dup", 0x08001000, 1, scribble_and_decline), 1);
  EXPECT_EQ(register_function_hook(std::string("dup").c_str(), 0x08001000, 1, scribble_and_decline), 1);
  EXPECT_EQ(set_function_hook_enabled("dup", 1), 1);
  GbaCpuState cpu = sample_cpu();
  EXPECT_EQ(gba_mod_function_entry(0x08001000, 1, &cpu), 0);
  EXPECT_EQ(g_decliner_seen.calls, 1);
}

TEST_F(FunctionHooks, OneNameOnTwoRoutinesIsSwitchedTogether) {
  ASSERT_EQ(register_function_hook("pair", 0x08002000, 1, handle_and_return), 1);
  ASSERT_EQ(register_function_hook("pair", 0x08002100, 0, handle_and_return), 1);
  EXPECT_EQ(function_hook_enabled("pair"), 0);
  EXPECT_EQ(set_function_hook_enabled("pair", 1), 1);
  EXPECT_EQ(function_hook_enabled("pair"), 1);
  GbaCpuState cpu = sample_cpu();
  EXPECT_EQ(gba_mod_function_entry(0x08002000, 1, &cpu), 1);
  EXPECT_EQ(gba_mod_function_entry(0x08002100, 0, &cpu), 1);
  EXPECT_EQ(g_handler_seen.calls, 2);
  EXPECT_EQ(set_function_hook_enabled("pair", 0), 1);
  EXPECT_EQ(function_hook_enabled("pair"), 0);
  EXPECT_EQ(gba_mod_function_entry(0x08002000, 1, &cpu), 0);
  EXPECT_EQ(g_handler_seen.calls, 2);
}

TEST_F(FunctionHooks, InvalidRegistrationsAreRefusedSilently) {
  struct Case {
    const char* what;
    const char* name;
    uint32_t pc;
    uint32_t thumb;
    FunctionHookFn fn;
  };
  const Case cases[] = {
      {"thumb at odd pc", "bad_a", 0x08003001, 1, handle_and_return},
      {"arm at pc not a multiple of 4", "bad_b", 0x08003002, 0, handle_and_return},
      {"thumb flag 2", "bad_c", 0x08003000, 2, handle_and_return},
      {"thumb flag above 1 compared unsigned", "bad_d", 0x08003000, 0xFFFFFFFFu, handle_and_return},
      {"null name", nullptr, 0x08003000, 1, handle_and_return},
      {"empty name", "", 0x08003000, 1, handle_and_return},
      {"null callback", "bad_e", 0x08003000, 1, nullptr},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(register_function_hook(c.name, c.pc, c.thumb, c.fn), 0) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
  }
  for (const char* name : {"bad_a", "bad_b", "bad_c", "bad_d", "bad_e"})
    EXPECT_EQ(set_function_hook_enabled(name, 1), 0) << name;
}

TEST_F(FunctionHooks, FullRegistryRefusesWithMessageButAcceptsKnownHook) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a fresh child process, so the other tests' entries do not count.
  EXPECT_EXIT(
      {
        static std::vector<std::string> names;
        names.reserve(129);
        bool ok = true;
        for (int i = 0; i < 128; ++i) {
          names.push_back("fill_" + std::to_string(i));
          ok &= register_function_hook(names.back().c_str(), 0x08100000 + 4u * i, 0, handle_and_return) == 1;
        }
        names.push_back("one_too_many");
        ok &= register_function_hook(names.back().c_str(), 0x08200000, 1, handle_and_return) == 0;
        ok &= register_function_hook("fill_7", 0x08100000 + 4u * 7, 0, handle_and_return) == 1;
        std::fprintf(stderr, "checks %s\n", ok ? "passed" : "FAILED");
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "\\[quillon:mod\\] function hook one_too_many at 08200000 REFUSED: the registry is full \\(128\\)\n"
      "checks passed");
}

TEST_F(FunctionHooks, NewHookIsNotCalledUntilItsNameIsEnabled) {
  ASSERT_EQ(register_function_hook("fresh", 0x08004000, 1, handle_and_return), 1);
  ASSERT_EQ(register_function_hook("fresh_other", 0x08004100, 1, handle_and_return), 1);
  ASSERT_EQ(set_function_hook_enabled("fresh_other", 1), 1);  // something is on
  GbaCpuState cpu = sample_cpu();
  EXPECT_EQ(gba_mod_function_entry(0x08004000, 1, &cpu), 0);
  EXPECT_EQ(g_handler_seen.calls, 0);
  ASSERT_EQ(set_function_hook_enabled("fresh", 1), 1);
  EXPECT_EQ(gba_mod_function_entry(0x08004000, 1, &cpu), 1);
  EXPECT_EQ(g_handler_seen.calls, 1);
}

TEST_F(FunctionHooks, RepeatedSwitchingKeepsTheEnabledCountExact) {
  ASSERT_EQ(register_function_hook("toggle", 0x08005000, 1, handle_and_return), 1);
  GbaCpuState cpu = sample_cpu();
  // Disabling twice must not take the count below the truth: a count at -1
  // would read 0 after the next enable and skip the hook.
  EXPECT_EQ(set_function_hook_enabled("toggle", 0), 1);
  EXPECT_EQ(set_function_hook_enabled("toggle", 0), 1);
  EXPECT_EQ(set_function_hook_enabled("toggle", 1), 1);
  EXPECT_EQ(gba_mod_function_entry(0x08005000, 1, &cpu), 1);
  // Enabling twice then disabling once: nothing stays counted as on, so a
  // null record takes the early exit, and the hook is off.
  EXPECT_EQ(set_function_hook_enabled("toggle", 1), 1);
  EXPECT_EQ(set_function_hook_enabled("toggle", 0), 1);
  EXPECT_EQ(function_hook_enabled("toggle"), 0);
  EXPECT_EQ(gba_mod_function_entry(0x08005000, 1, &cpu), 0);
  EXPECT_EQ(g_handler_seen.calls, 1);

  EXPECT_EQ(set_function_hook_enabled("nobody_has_this_name", 1), 0);
  EXPECT_EQ(set_function_hook_enabled(nullptr, 1), 0);
  EXPECT_EQ(function_hook_enabled("nobody_has_this_name"), 0);
  EXPECT_EQ(function_hook_enabled(nullptr), 0);
}

TEST_F(FunctionHooks, NullRecordCallsNothing) {
  EXPECT_EQ(gba_mod_function_entry(0x08006000, 1, nullptr), 0);
  ASSERT_EQ(register_function_hook("nullcpu", 0x08006000, 1, handle_and_return), 1);
  ASSERT_EQ(set_function_hook_enabled("nullcpu", 1), 1);
  EXPECT_EQ(gba_mod_function_entry(0x08006000, 1, nullptr), 0);
  EXPECT_EQ(g_handler_seen.calls, 0);
  disable_all_function_hooks();
  EXPECT_EQ(function_hook_enabled("nullcpu"), 0);
  GbaCpuState cpu = sample_cpu();
  EXPECT_EQ(gba_mod_function_entry(0x08006000, 1, &cpu), 0);
  EXPECT_EQ(g_handler_seen.calls, 0);
}

TEST_F(FunctionHooks, EntryMatchesOnEvenPcAndMode) {
  ASSERT_EQ(register_function_hook("mode", 0x08007000, 1, handle_and_return), 1);
  ASSERT_EQ(set_function_hook_enabled("mode", 1), 1);
  struct Case {
    uint32_t pc;
    int thumb;
    int handled;
  };
  const Case cases[] = {
      {0x08007001, 1, 1},  // PC as held in a register, bit 0 set
      {0x08007000, 7, 1},  // any nonzero thumb argument is Thumb
      {0x08007000, 0, 0},  // a Thumb hook never answers an ARM call
      {0x08007002, 1, 0},
  };
  for (const Case& c : cases) {
    g_handler_seen = {};
    GbaCpuState cpu = sample_cpu();
    EXPECT_EQ(gba_mod_function_entry(c.pc, c.thumb, &cpu), c.handled) << std::hex << c.pc << " " << c.thumb;
    EXPECT_EQ(g_handler_seen.calls, c.handled);
    if (c.handled) {
      EXPECT_EQ(g_handler_seen.pc, 0x08007000u);
      EXPECT_EQ(g_handler_seen.thumb, 1);
      EXPECT_EQ(cpu.R[15], 0x08000450u);
      EXPECT_EQ(cpu.R[0], 0x1234u);
    }
  }
}

TEST_F(FunctionHooks, DecliningHookIsUndoneBeforeTheNextCandidate) {
  ASSERT_EQ(register_function_hook("decline_first", 0x08008000, 0, scribble_and_decline), 1);
  ASSERT_EQ(register_function_hook("handle_second", 0x08008000, 0, record_r0_and_handle), 1);
  ASSERT_EQ(set_function_hook_enabled("decline_first", 1), 1);

  const GbaCpuState before = sample_cpu();
  GbaCpuState cpu = before;
  const uint64_t handled_before = function_hooks_handled();
  EXPECT_EQ(gba_mod_function_entry(0x08008000, 0, &cpu), 0);
  EXPECT_EQ(g_decliner_seen.calls, 1);
  EXPECT_EQ(g_decliner_seen.thumb, 0);
  EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0) << "all 180 bytes come back";
  EXPECT_EQ(g_guest_memory[0], 0x77) << "memory writes are kept";
  EXPECT_EQ(function_hooks_handled(), handled_before);

  ASSERT_EQ(set_function_hook_enabled("handle_second", 1), 1);
  g_r0_seen_by_second = 0;
  EXPECT_EQ(gba_mod_function_entry(0x08008000, 0, &cpu), 1);
  EXPECT_EQ(g_decliner_seen.calls, 2);
  EXPECT_EQ(g_r0_seen_by_second, before.R[0]);
  EXPECT_EQ(cpu.R[15], 0x08000200u);
  EXPECT_EQ(function_hooks_handled(), handled_before + 1);
}

TEST_F(FunctionHooks, FirstHandlingHookEndsTheSearch) {
  ASSERT_EQ(register_function_hook("first_wins", 0x08009000, 1, handle_and_return), 1);
  ASSERT_EQ(register_function_hook("never_reached", 0x08009000, 1, scribble_and_decline), 1);
  ASSERT_EQ(set_function_hook_enabled("first_wins", 1), 1);
  ASSERT_EQ(set_function_hook_enabled("never_reached", 1), 1);
  GbaCpuState cpu = sample_cpu();
  EXPECT_EQ(gba_mod_function_entry(0x08009000, 1, &cpu), 1);
  EXPECT_EQ(g_handler_seen.calls, 1);
  EXPECT_EQ(g_decliner_seen.calls, 0);
}

int handled_lines(const std::string& err) {
  int lines = 0;
  for (size_t at = err.find("[mod-hook] "); at != std::string::npos; at = err.find("[mod-hook] ", at + 1))
    ++lines;
  return lines;
}

TEST_F(FunctionHooks, LogBudgetComesFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* value;  // null: unset
    int lines;
  };
  const Case cases[] = {{"3", 3}, {nullptr, 0}, {"", 0}, {"0", 0}, {"abc", 0}, {"2xyz", 2}};
  for (const Case& c : cases) {
    // Each child is a fresh process, so the budget is read anew.
    EXPECT_EXIT(
        {
          if (c.value)
            setenv("QUILLON_MOD_HOOK_LOG", c.value, 1);
          else
            unsetenv("QUILLON_MOD_HOOK_LOG");
          register_function_hook("logged", 0x08010000, 1, handle_and_return);
          set_function_hook_enabled("logged", 1);
          for (int i = 0; i < 5; ++i) {
            GbaCpuState cpu = sample_cpu();
            gba_mod_function_entry(0x08010001, 1, &cpu);
          }
          std::fprintf(stderr, "done\n");
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::Truly([&](const std::string& err) { return handled_lines(err) == c.lines; }),
                         ::testing::EndsWith("done\n")))
        << (c.value ? c.value : "(unset)");
  }
  // The line itself: name, PC, LR before the call, PC as the hook left it.
  EXPECT_EXIT(
      {
        setenv("QUILLON_MOD_HOOK_LOG", "1", 1);
        register_function_hook("logged", 0x08010000, 1, handle_and_return);
        set_function_hook_enabled("logged", 1);
        GbaCpuState cpu = sample_cpu();
        gba_mod_function_entry(0x08010001, 1, &cpu);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^\\[mod-hook\\] logged at 08010000 handled: lr 08000451 -> pc 08000450\n$");
}

// Guest thread calls the entry check continuously while another thread
// registers hooks and switches them; clean under ThreadSanitizer, and the
// callbacks and counts stay consistent.
int stress_handler(uint32_t pc, int, GbaCpuState* cpu) {
  cpu->R[15] = pc + 0x100;
  return 1;
}

TEST_F(FunctionHooks, StressRegisterAndToggleWhileGuestRuns) {
  constexpr int kHooks = 24;
  static std::vector<std::string> names;
  for (int i = 0; i < kHooks; ++i) names.push_back("stress_" + std::to_string(i));
  auto pc_of = [](int i) { return 0x08300000u + 0x40u * i; };

  std::atomic<bool> done{false};
  std::atomic<uint64_t> rounds{0};
  uint64_t handled_by_guest = 0;
  bool guest_ok = true;
  const uint64_t handled_before = function_hooks_handled();
  std::thread guest([&] {
    GbaCpuState cpu = sample_cpu();
    while (!done.load()) {
      for (int i = 0; i < kHooks; ++i) {
        GbaCpuState before = cpu;
        int r = gba_mod_function_entry(pc_of(i) | 1u, 1, &cpu);
        if (r) {
          ++handled_by_guest;
          guest_ok &= cpu.R[15] == pc_of(i) + 0x100;
        } else {
          guest_ok &= std::memcmp(&before, &cpu, sizeof cpu) == 0;
        }
      }
      rounds.fetch_add(1);
    }
  });

  for (int i = 0; i < kHooks; ++i) {
    ASSERT_EQ(register_function_hook(names[i].c_str(), pc_of(i), 1, stress_handler), 1);
    for (int k = 0; k <= i; ++k) set_function_hook_enabled(names[k].c_str(), (i + k) & 1);
  }
  // Keep switching until the guest has been through the table many times.
  for (int pass = 0; pass < 20000 || rounds.load() < 5000; ++pass)
    set_function_hook_enabled(names[pass % kHooks].c_str(), pass & 2);
  for (int i = 0; i < kHooks; ++i) set_function_hook_enabled(names[i].c_str(), 0);
  done.store(true);
  guest.join();

  EXPECT_TRUE(guest_ok);
  EXPECT_EQ(function_hooks_handled() - handled_before, handled_by_guest);
  for (int i = 0; i < kHooks; ++i) EXPECT_EQ(function_hook_enabled(names[i].c_str()), 0);
  // All off through exact toggles: the count is back to zero and the early
  // exit answers even a null record.
  GbaCpuState cpu = sample_cpu();
  EXPECT_EQ(gba_mod_function_entry(pc_of(0), 1, &cpu), 0);
}

}  // namespace
