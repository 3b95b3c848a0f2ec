// Fast loading and faster actions in the Japanese program: the units
// routine is memoised from its own return sites and resumes there, a call
// from elsewhere runs the game's routine, and the clock-hold lines name the
// Japanese routines.
#include <gtest/gtest.h>

#include <string>

#include "runtime/memory.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "tools/function_hooks.h"
#include "zan/settings/enhancements.h"
#include "zan/speed/fast_actions.h"
#include "zan/speed/fast_load.h"

namespace {

constexpr uint32_t kUnits = 0x0805D0C4;  // the memoised units routine
constexpr uint32_t kRet5 = 0x080476EA;   // one of its call sites

class FastLoadJp : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    zan::fast_load_reset_for_test();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::settings_set_feature_flag(zan::FeatureFlag::fast_loading, true);
    testing::internal::CaptureStderr();
    zan::fast_load_install();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(zan::fast_load_installed()) << err;
  }
  void TearDown() override {
    zan::fast_load_reset_for_test();
    console_.reset();
  }
  // One call of the units routine returning to `site`; the stand-in writes
  // 4096 bytes from its input byte. True when the memo answered it.
  bool call(uint32_t site) {
    g_cpu.R[0] = 7;
    g_cpu.R[1] = g_cpu.R[2] = g_cpu.R[3] = 0;
    g_cpu.R[13] = 0x03007E00;
    g_cpu.R[14] = site | 1;
    g_cpu.R[15] = kUnits;
    g_cpu.cpsr = 0x3F;
    testing::internal::CaptureStderr();
    const GbaCpuState saved = g_cpu;
    const bool replayed = gba_mod_function_entry(kUnits, 1, &g_cpu) != 0;
    if (!replayed) {
      g_cpu = saved;
      const uint8_t in = static_cast<uint8_t>(bus_read_u8(0x02000000));
      for (uint32_t i = 0; i < 4096; ++i) bus_write_u8(0x02020000 + i, static_cast<uint8_t>(in + i));
      g_cpu.R[0] = 8;
      g_cpu.R[15] = site;
      gba_mod_function_entry(site, 1, &g_cpu);
    }
    err_ += testing::internal::GetCapturedStderr();
    return replayed;
  }
  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::string err_;
  env_test::ScopedEnv no_file_{"ZAN_FAST_LOAD_MEMO", ""};
};

TEST_F(FastLoadJp, TheFifthReturnSiteIsMemoisedAndAHitResumesThere) {
  EXPECT_FALSE(call(kRet5));
  ASSERT_EQ(zan::fast_load_memo().size(), 1u);
  bus_write_u8(0x02020000, 0xEE);
  EXPECT_TRUE(call(kRet5));
  EXPECT_EQ(g_cpu.R[15], kRet5);
  EXPECT_EQ(g_cpu.R[0], 8u);
  EXPECT_EQ(bus_read_u8(0x02020000), 0u);
}

TEST_F(FastLoadJp, CallsFromOtherSitesRunTheGame) {
  env_test::ScopedEnv watch("ZAN_FAST_LOAD_WATCH", "1");
  // The USA program's ret-5, and the composer's first Japanese site.
  for (uint32_t site : {0x08047D0Au, 0x0804800Cu}) {
    err_.clear();
    EXPECT_FALSE(call(site));
    EXPECT_FALSE(call(site));
    char line[128];
    std::snprintf(line, sizeof line,
                  "fast_load: memo units called from a site not listed (lr %08X); the game runs it\n", site | 1);
    EXPECT_NE(err_.find(line), std::string::npos) << err_;
  }
  EXPECT_TRUE(zan::fast_load_memo().empty());
}

TEST(FastActionsJp, ClockHoldLinesNameTheJapaneseRoutines) {
  test_support::reset_runtime_state();
  auto console = std::make_unique<test_support::RuntimeConsole>();
  env_test::ScopedEnv log("ZAN_FAST_ACTIONS_LOG", "1");
  zan::fast_actions_reset_for_test();
  zan::settings_set_feature_flag(zan::FeatureFlag::fast_actions, true);
  testing::internal::CaptureStderr();
  zan::fast_actions_install();
  testing::internal::GetCapturedStderr();
  struct Case {
    uint32_t pc;
    const char* line;  // the hold's line, or null when no hold starts
  };
  const Case cases[] = {
      {0x0804BFBC, "fast_actions: reach map 0804BFBC: "},
      {0x0809C7AC, "fast_actions: enemy choice 0809C7AC: "},
      {0x08024154, "fast_actions: cell pass A 08024154: "},
      {0x0804C5D8, nullptr},  // the USA program's reach-map routine
      {0x0809B5AC, nullptr},
  };
  for (const Case& c : cases) {
    g_cpu.R[13] = 0x03007D00;
    testing::internal::CaptureStderr();
    zan::fast_actions_on_call(c.pc);
    g_cpu.R[13] = 0x03007E00;  // the routine returned
    zan::fast_actions_on_call(0x08000100);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.line)
      EXPECT_EQ(err.rfind(c.line, 0), 0u) << std::hex << c.pc << ": " << err;
    else
      EXPECT_EQ(err, "") << std::hex << c.pc;
  }
  zan::fast_actions_reset_for_test();
  zan::settings_set_feature_flag(zan::FeatureFlag::fast_actions, false);
}

}  // namespace
