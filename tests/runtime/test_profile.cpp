// Region profile, sampling profiler, cycle probe and scanline-render timing.
#include "runtime/profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/gba_cpu_state.h"
#include "runtime/insn_trace.h"
#include "runtime/state_fallback.h"
#include "runtime/trace.h"
#include "support/temp_folder.h"

namespace {

// Reads the whole file in binary mode, so the exact-text comparisons see the newlines just as they
// were written. A file that cannot be opened gives an empty string, which then fails the
// comparison.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Sets the PC and clock before calling the hook, as if the instruction at pc began at that clock.
// The cycles since the previous call belong to the PC seen before: starting from clock 100 at
// 0x08000010, execute_at(0x100, 110) charges 10 to 0x08000010.
void execute_at(uint32_t pc, uint64_t clock) {
  g_cpu.R[15] = pc;
  g_runtime_clock = clock;
  runtime_insn_fp();
}

// Environment read at program start: set it in the parent, the re-executed
// child reads it.
class ScopedEnv {
 public:
  // Keeps only the pointer, so the name must outlive the object; the tests pass string literals.
  // An existing value is overwritten, and the destructor removes the variable instead of putting
  // the earlier value back.
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

class ProfileTest : public ::testing::Test {
 protected:
  // The threadsafe style runs the test binary again for each death test, so start-up code runs
  // anew in the child and sees the variables the parent has set. A plain fork would keep what the
  // parent had already read.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The ROM total is 10 + 7 + 10 = 27, but the line for 08000010 shows 17, because 0x09000000 counts
// only towards its region. Nest depth is the one in force when the charge is made: 10 + 5 + 3 + 7
// + 10 = 35 at depth 0, 7 at depth 1, and 8 at depth 5, which lands in the 3+ bin.
TEST_F(ProfileTest, RegionProfileChargesThePreviousPc) {
  runtime_set_insn_trace(1);
  g_runtime_irq_depth = 0;
  g_cpu.R[15] = 0x08000010;
  g_runtime_clock = 100;
  region_profile_start(1);
  ASSERT_TRUE(region_profile_on());
  execute_at(0x00000100, 110);  // 10 to ROM 0x08000010
  execute_at(0x03000204, 115);  // 5 to BIOS 0x100
  g_runtime_irq_depth = 1;
  execute_at(0x02000000, 122);  // 7 to IWRAM 0x03000204, at depth 1
  g_runtime_irq_depth = 5;
  execute_at(0x05000000, 130);  // 8 to EWRAM, depth 3+
  g_runtime_irq_depth = 0;
  execute_at(0x08000010, 133);  // 3 to palette RAM ("other")
  execute_at(0x09000000, 140);  // 7 more to ROM 0x08000010
  execute_at(0x08000012, 150);  // 10 to ROM beyond the counters
  // Instruction tracing is switched on, yet nothing is recorded while the region profile is
  // running.
  EXPECT_EQ(insn_trace_count(), 0u);

  TempFolder folder;
  const std::string path = folder.file("region.txt");
  region_profile_save(path.c_str());
  EXPECT_FALSE(region_profile_on());
  EXPECT_EQ(read_file(path),
            "# region cycles: bios 5 ewram 8 iwram 7 rom 27 other 3\n"
            "# irq nest depth cycles: 0 35 1 7 2 0 3+ 8\n"
            "08000010 17\n"
            "00000100 5\n"
            "03000204 7\n");

  // Saving cleared every counter and bin.
  region_profile_start(1);
  // No instruction ran since the restart, so any nonzero number or PC line here would be left over
  // from the first save.
  region_profile_save(path.c_str());
  EXPECT_EQ(read_file(path),
            "# region cycles: bios 0 ewram 0 iwram 0 rom 0 other 0\n"
            "# irq nest depth cycles: 0 0 1 0 2 0 3+ 0\n");
  runtime_set_insn_trace(0);
}

TEST_F(ProfileTest, CycleProbeOffWithoutHi) {
  ScopedEnv lo("QUILLON_CYC_LO", "0");
  EXPECT_EXIT(
      {
        cycprobe("tick", 4, 10, 14);
        cycprobe_note("resync", 0, 14, 14);
        std::fprintf(stderr, "end\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("[cycprobe]")));
}

// The window tests the clock before the step and includes both ends. 96->100 is left out although
// it ends on the lower bound, while 200->212 is printed although it ends past the upper one. The
// source label reads gen until g_cycprobe_source is changed.
TEST_F(ProfileTest, CycleProbeLinesInsideWindow) {
  ScopedEnv lo("QUILLON_CYC_LO", "100");
  ScopedEnv hi("QUILLON_CYC_HI", "200");
  EXPECT_EXIT(
      {
        g_cpu.R[15] = 0x08000124;
        g_cpu.cpsr = 0x6000001F;
        cycprobe("tick", 4, 96, 100);  // before the window
        cycprobe("tick", 4, 100, 104);
        g_cycprobe_source = "bridge";
        cycprobe("dma_steal", 12, 200, 212);
        cycprobe("tick", 1, 201, 202);  // after it
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[cycprobe\\] tick         \\[gen\\] \\+4  clk=100->104  pc=08000124 cpsr=6000001f\n"
      "\\[cycprobe\\] dma_steal    \\[bridge\\] \\+12  clk=200->212  pc=08000124 cpsr=6000001f\n$");
}

// The total is printed during std::exit, so the child has to end that way for the line to appear.
// The average is (100 + 200) / 2 = 150.0 ns.
TEST_F(ProfileTest, PhaseTimingPrintsTotalAtExit) {
  ScopedEnv on("QUILLON_PHASE_PROF", "1");
  EXPECT_EXIT(
      {
        if (phase_prof_on()) {
          phase_prof_add(100);
          phase_prof_add(200);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "\\[phase\\] render_scanline: 300 ns over 2 calls \\(avg 150.0 ns/call\\)\n$");
}

// An empty value still turns timing on, unlike "0" in the next test. With no calls the average is
// printed as 0.0, so the division by the call count must be guarded.
TEST_F(ProfileTest, PhaseTimingWithNoCalls) {
  ScopedEnv on("QUILLON_PHASE_PROF", "");
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0),
              "\\[phase\\] render_scanline: 0 ns over 0 calls \\(avg 0.0 ns/call\\)\n$");
}

TEST_F(ProfileTest, PhaseTimingOffWithZero) {
  ScopedEnv off("QUILLON_PHASE_PROF", "0");
  EXPECT_EXIT(
      {
        std::fprintf(stderr, "on=%d\n", phase_prof_on() ? 1 : 0);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::AllOf(::testing::HasSubstr("on=0\n"), ::testing::Not(::testing::HasSubstr("[phase]"))));
}

// Runs the guest "at" 40 PCs for a while with the sampler on, then exits.
void sample_forty_pcs(std::chrono::milliseconds total) {
  sample_profiler_maybe_start();
  sample_profiler_maybe_start();  // at most one worker
  const auto end = std::chrono::steady_clock::now() + total;
  uint32_t i = 0;
  while (std::chrono::steady_clock::now() < end) {
    // The sampler reads the PC from its own thread while this loop changes it, hence the atomic
    // store. The PCs run from 0x08000000 to 0x0800009C in steps of 4 and then repeat.
    __atomic_store_n(&g_cpu.R[15], 0x08000000u + 4 * (i++ % 40), __ATOMIC_RELAXED);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // The exit report is produced by std::exit, so returning from here would not test it.
  std::exit(0);
}

// Moves on by one character after each hit, so overlapping matches are counted too.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ProfileTest, SamplingReportListsAtMost30Pcs) {
  ScopedEnv sample("QUILLON_SAMPLE", "");
  ScopedEnv live("QUILLON_SAMPLE_LIVE_SECONDS", "0");
  EXPECT_EXIT(sample_forty_pcs(std::chrono::milliseconds(1200)), ::testing::ExitedWithCode(0),
              ::testing::Truly([](const std::string& out) {
                // The 40 PCs share the prefix 0x080000, so counting lines that begin with it
                // counts the listed PCs: 30 shows that the list was cut. A live interval of 0
                // means no live reports at all.
                return count_of(out, "[sample] exit samples=") == 1 && count_of(out, "[sample] live") == 0 &&
                       count_of(out, "\n  0x080000") == 30 && out.find(" current_pc=0x080000") != std::string::npos;
              }));
}

TEST_F(ProfileTest, SamplingLiveReports) {
  ScopedEnv sample("QUILLON_SAMPLE", "1");
  ScopedEnv live("QUILLON_SAMPLE_LIVE_SECONDS", "1");
  EXPECT_EXIT(sample_forty_pcs(std::chrono::milliseconds(1500)), ::testing::ExitedWithCode(0),
              ::testing::Truly([](const std::string& out) {
                // With a one-second interval, a run of 1.5 seconds has room for one live report; a
                // second would be due only at about two seconds. The exit report still follows.
                return count_of(out, "[sample] live samples=") == 1 && count_of(out, "[sample] exit samples=") == 1;
              }));
}

TEST_F(ProfileTest, SamplingOffWithoutSwitch) {
  EXPECT_EXIT(sample_forty_pcs(std::chrono::milliseconds(50)), ::testing::ExitedWithCode(0),
              ::testing::Not(::testing::HasSubstr("[sample]")));
}

}  // namespace
