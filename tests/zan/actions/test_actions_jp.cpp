// The action hooks of the Japanese program on synthetic guest memory: the
// navigation message it starts with, the map loader's call sites it counts,
// and the navigation routine's return sites it answers at.
#include "support/scoped_env.h"
#include "actions_fixture.h"

namespace {

using actions_test::ActionsTest;

TEST_F(ActionsTest, BeforeAnyMessageTheJapaneseNaviTextIsTheSpecialTable) {
  // The start values differ from the expected ones, so the checks show that navi_text writes its
  // outputs even when it returns 0.
  uint32_t address = 0, length = 99;
  int kind = 0;
  EXPECT_EQ(zan::navi_text(&address, &length, &kind), 0u);
  EXPECT_EQ(address, 0x08751A74u);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(kind, -1);
}

TEST_F(ActionsTest, MapLoadsCountTheFiveJapaneseSitesOnly) {
  env_test::ScopedEnv log("ZAN_MAP_LOAD_LOG", "1");
  struct Case {
    uint32_t call;  // the BL instruction's address
    uint32_t count;
    bool reload;
  };
  // The count is a running total, so the rows depend on their order: a counted site raises it by
  // one and a reload site leaves it as it was.
  const Case cases[] = {
      {0x0804749A, 1, false}, {0x08047ABA, 1, true},  {0x080475C8, 2, false}, {0x0811C780, 2, true},
      {0x08047694, 3, false}, {0x0804771C, 4, false}, {0x08047D3C, 4, true},  {0x0811ED38, 5, false},
  };
  for (const Case& c : cases) {
    // A Thumb BL is four bytes long and sets bit 0 of the return address, so the call at
    // 0x0804749A returns to 0x0804749F.
    GbaCpuState r = cpu(0, 0, (c.call + 4) | 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(zan::map_loads_hook(0, 1, &r), 0);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(zan::map_load_count(), c.count) << std::hex << c.call;
    EXPECT_EQ(line.find("reload (not counted)") != std::string::npos, c.reload) << std::hex << c.call << ": " << line;
  }
}

TEST_F(ActionsTest, TheJapaneseNavigationRoutineIsAnsweredAtItsOwnReturnSites) {
  GbaCpuState usa_fetch = cpu(0, 0, 0x0807F201);  // the USA fetch site
  usa_fetch.R[2] = 0x08123456;
  EXPECT_EQ(zan::text_fetch_seen_hook(0, 1, &usa_fetch), 0);
  EXPECT_FALSE(zan::navi_armed());

  GbaCpuState fetch = cpu(0, 0, 0x0807F595);
  fetch.R[2] = 0x08123456;
  fetch.R[3] = 12;
  EXPECT_EQ(zan::text_fetch_seen_hook(0, 1, &fetch), 1);
  // Answering means going on at the return address with the Thumb bit cleared, so 0x0807F595
  // becomes 0x0807F594.
  EXPECT_EQ(fetch.R[15], 0x0807F594u);
  EXPECT_TRUE(zan::navi_armed());

  GbaCpuState warning = cpu(0, 0, 0x0807F59D);
  EXPECT_EQ(zan::prep_warning_hook(0, 1, &warning), 1);
  EXPECT_EQ(warning.R[15], 0x0807F59Cu);
  struct Case {
    uint32_t site;
    int handled;
    uint32_t r0;
  };
  // The rows run on the state armed by the fetch above. The first 0x0807F5A0 is answered with 0
  // and 0x0807F334 with 255; after that the same 0x0807F5A0 is left to the game and R0 keeps its
  // 7.
  const Case cases[] = {{0x0807F20C, 0, 7}, {0x0807F5A0, 1, 0}, {0x0807F334, 1, 255}, {0x0807F5A0, 0, 7}};
  for (const Case& c : cases) {
    GbaCpuState r = cpu(7, 0, c.site | 1);
    EXPECT_EQ(zan::skip_move_navi_hook(0, 1, &r), c.handled) << std::hex << c.site;
    EXPECT_EQ(r.R[0], c.r0) << std::hex << c.site;
  }
}

TEST_F(ActionsTest, JapanesePrepNaviReadsItsOwnRecordFields) {
  constexpr uint32_t p = 0x02030000;
  w32(0x0202BCD8, p);
  w16(p + 0x2010, 1);
  w8(0x020018B5, 4);
  w8(0x02001A0F, 1);
  // The USA record's fields are left as they are.
  w8(p + 0x2052, 1);
  GbaCpuState r = cpu();
  EXPECT_EQ(zan::prep_navi_hook(0, 1, &r), 0);
  uint32_t address = 0, length = 0;
  int kind = 0;
  EXPECT_EQ(zan::navi_text(&address, &length, &kind), 1u);
  EXPECT_EQ(kind, 8);
  EXPECT_EQ(address, 0x08751A74u);
  EXPECT_EQ(length, 16u);
  // The test does not set this byte itself; the hook is expected to write it.
  EXPECT_EQ(r8(p + 0x1FFF), 1u);
}

}  // namespace
