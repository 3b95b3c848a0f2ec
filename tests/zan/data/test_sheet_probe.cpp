// The sheet probe's switches, line, listing and picture series over a
// scripted battle, with a recording page compositor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "sheet_fixture.h"
#include "sheet_page_double.h"
#include "zan/data/unit_records.h"
#include "zan/wide/scene_strip.h"

namespace {

using namespace sheet_test;

class SheetProbe : public SheetTest {
 protected:
  std::string pattern;
  // The switches live in the process environment and TearDown leaves them set, so each test clears
  // them before anything else. Slot 3 becomes the shown unit with the name Alden, and slot 1 the
  // acting one.
  void SetUp() override {
    for (const char* name : {"ZAN_SHEET_PROBE", "ZAN_UNIT_DUMP", "ZAN_SHEET_DUMP", "ZAN_TEST_PRESS_AT",
                             "ZAN_SHEET_EMBLEMS", "ZAN_SHEET_TAP"})
      unsetenv(name);
    SheetTest::SetUp();
    g_page = PageDouble{};
    // The process id keeps test processes running side by side from sharing files; the %03d takes
    // the dump frame's number.
    pattern = "/dev/shm/sheet_probe_" + std::to_string(getpid()) + "_%03d.ppm";
    // Slot k has 40 + k HP, so a printed HP tells which slot it was read from: 40 is slot 0.
    for (int k = 0; k < 4; ++k) g_script.hp(k, 40 + k, 80);
    zan::UnitSheet named;
    zan::blank_unit_sheet(&named);
    std::strcpy(named.name, "Alden");
    g_script.extra[unit(3)] = named;
    g_script.status_recent = unit(3);
    g_script.acting = unit(1);
    g_script.acting_entry = entry(1);
    g_script.in_action = true;
  }
  void TearDown() override {
    // Five is the most dump frames a test here runs after a reset; a longer test must raise this
    // bound or it leaves pictures behind.
    for (int n = 1; n <= 5; ++n) std::remove(file(n).c_str());
    SheetTest::TearDown();
  }
  std::string file(int n) const { return zan::dump_pattern_name(pattern.c_str(), static_cast<uint64_t>(n)); }
  static bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  // Frames with both streams captured.
  void frames(int n, std::string* out = nullptr, std::string* err = nullptr) {
    // Capture starts afresh on each call, so the strings hold only what these n frames printed.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int k = 0; k < n; ++k) zan::sheet_probe_frame();
    const std::string o = testing::internal::GetCapturedStdout(), e = testing::internal::GetCapturedStderr();
    if (out) *out = o;
    if (err) *err = e;
  }
  // The reset comes after setenv so that the probe starts over with the new value in place. It
  // also starts the dump frames again from 1, which the tap test relies on.
  void set(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    zan::sheet_probe_reset_for_tests();
  }
};

TEST_F(SheetProbe, UnitDumpSwitchGatesListingAndPictures) {
  // Empty, 0 and 0x1 all leave the dump off, even with a picture pattern set; the page is not even
  // composed.
  for (const char* value : {"", "0", "0x1"}) {
    SCOPED_TRACE(value);
    set("ZAN_SHEET_DUMP", pattern);
    set("ZAN_UNIT_DUMP", value);
    std::string out;
    frames(2, &out);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(exists(file(1)));
    EXPECT_EQ(g_page.composed, 0);
  }
  unsetenv("ZAN_UNIT_DUMP");
  set("ZAN_SHEET_DUMP", pattern);
  frames(2);
  EXPECT_FALSE(exists(file(1)));
}

TEST_F(SheetProbe, LineIsPrintedWhenItChangesAndCountedAlways) {
  set("ZAN_SHEET_PROBE", "1");
  // The words planted here come back in the expected line: 0202B710 and 0202B714 as blow=,
  // 02029D80 and 02029D84 as act_blk=, and the four from 02029EC0 as res=1:02030000:80:25, with
  // 0x80 printed in hex and 25 in decimal.
  g_script.u32(0x0202B710, unit(1));
  g_script.u32(0x0202B714, 0x00000A05);
  g_script.u32(0x02029D80, 0x0861A9B0);
  g_script.u32(0x02029D84, entry(1));
  g_script.u32(0x02029DA0, 2);
  g_script.u32(0x02029DA8, entry(0));
  g_script.u32(0x02029EC0, 1);
  g_script.u32(0x02029EC4, entry(0));
  g_script.u32(0x02029EC8, 0x80);
  g_script.u32(0x02029ECC, 25);
  g_script.u8(0x020013D0, 1);
  g_script.action = 0x0202AB00;
  std::string err;
  frames(2, nullptr, &err);
#if defined(ASHGROVE_RELEASE_USA)
  // Two equal frames give a single line. The full text is compared for one release only, as it
  // spells out that release's addresses.
  EXPECT_EQ(err,
            "sheet-probe: 1 shown=02001558 Alden      battle=1 status=0 box=0 prep=0 hl=00000000 win=02001558 "
            "act=02001488 cursor=0 in_action=1 ai=0 tgt=00000000 bot=00000000 thp=-1 obj=020300D0 "
            "blow=02001488:00000A05 ai_pick=00000000:00000000 strike=0 dmg=0202AB00 act_blk=0861A9B0:020300D0 n=2 "
            "t0=02030000 res=1:02030000:80:25 ev=1\n");
#endif
  // The cursor on slot 0: a comparison with its HP.
  g_script.cursor_shown = true;
  g_script.cursor_unit = unit(0);
  frames(1, nullptr, &err);
  // The number counts probe frames, not lines: frame 2 printed nothing, yet this second line is
  // number 3.
  EXPECT_EQ(err.rfind("sheet-probe: 3 shown=", 0), 0u) << err;
  EXPECT_NE(err.find(" cursor=1 "), std::string::npos);
  EXPECT_NE(err.find(" bot=" + [] {
              char b[16];
              std::snprintf(b, sizeof b, "%08X", unit(0));
              return std::string(b);
            }() + " thp=40 "),
            std::string::npos)
      << err;
}

TEST_F(SheetProbe, PicturesForTheFirstPageThenOnChange) {
  set("ZAN_UNIT_DUMP", "1");
  set("ZAN_SHEET_DUMP", pattern);
  std::string out;
  // Both frames compose the page, but the second picture equals the first and is not written.
  frames(2, &out);
  ASSERT_TRUE(exists(file(1)));
  EXPECT_FALSE(exists(file(2)));  // the same page
  std::ifstream in(file(1), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const std::string header = "P6 248 184 255\n";
  // 248 * 184 pixels of 3 bytes each make 136896.
  ASSERT_EQ(bytes.size(), header.size() + 136896u);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  EXPECT_EQ(bytes.substr(header.size(), 3), std::string("\x0A\x14\x1E", 3));  // kSingleColour, alpha dropped
  // The page time is the dump frame over 59.73.
  EXPECT_EQ(g_page.composed, 2);
  g_script.cursor_shown = true;
  g_script.cursor_unit = unit(0);
  frames(1);
  // Files are numbered by dump frame, so the second picture written is file 3 and file 2 never
  // appears.
  EXPECT_TRUE(exists(file(3)));
  EXPECT_EQ(g_page.captures.back(), 3 / 59.73);
  // The listing, once per change of the shown unit, its HP, help or cursor unit.
  EXPECT_EQ(out.rfind("unit @02001558 Alden  ", 0), 0u) << out;
  // Searching from position 1 skips the entry at the start, so a repeat in the second frame would
  // be found.
  EXPECT_EQ(out.find("unit @", 1), std::string::npos) << out;
}

TEST_F(SheetProbe, TapsAndEmblemsOnTheFirstDumpFrameOnly) {
  set("ZAN_UNIT_DUMP", "1");
  set("ZAN_SHEET_DUMP", pattern);
  // No colon, a wrong separator and an empty value each yield no tap at all.
  for (const char* tap : {"12", "12;40", ""}) {
    set("ZAN_SHEET_TAP", tap);
    frames(2);
    EXPECT_TRUE(g_page.taps.empty()) << tap;
  }
  set("ZAN_SHEET_TAP", "12.5:40");
  set("ZAN_SHEET_EMBLEMS", "1");
  // Three frames still give one tap and one flip, and the fraction in 12.5 survives the parsing.
  frames(3);
  ASSERT_EQ(g_page.taps.size(), 1u);
  EXPECT_EQ(g_page.taps[0], std::to_string(12.5f) + ":" + std::to_string(40.0f));
  EXPECT_EQ(g_page.flips, 1);
}

TEST_F(SheetProbe, PressAtIsCountedBeforeTheFrameComposes) {
  set("ZAN_UNIT_DUMP", "1");
  set("ZAN_SHEET_DUMP", pattern);
  set("ZAN_TEST_PRESS_AT", "2");
  g_script.cursor_shown = true;
  g_script.cursor_unit = unit(0);
  // While this navigation text is up the cursor's unit gets no second sheet, so the appearance of
  // one shows that the press took effect.
  g_script.navi_counter = 1;
  g_script.navi_table = 0x08710000;
  frames(1);
  EXPECT_FALSE(g_page.second.has_value());  // the navigation text holds the page
  frames(1);
  EXPECT_EQ(g_script.presses, 1u);
  // Composing before counting the press would leave the second sheet empty until dump frame 3.
  ASSERT_TRUE(g_page.second.has_value());  // gone in dump frame 2's own picture
  EXPECT_EQ(g_page.second->record_addr, unit(0));
  frames(3);
  // The press belongs to frame 2 alone; frames 3 to 5 add none.
  EXPECT_EQ(g_script.presses, 1u);
}

TEST_F(SheetProbe, TrackerSkippedInExcursionsButProbeRuns) {
  set("ZAN_SHEET_PROBE", "1");
  g_script.excursion = true;
  std::string err;
  frames(2, nullptr, &err);
  // The probe frame drives the HP tracker itself. Its counter stays at 0 through both excursion
  // frames although the probe line is printed, then reaches 1 on the first frame after the
  // excursion.
  EXPECT_EQ(zan::g_hp_frame.load(), 0);
  EXPECT_EQ(err.rfind("sheet-probe: 1 ", 0), 0u);
  g_script.excursion = false;
  frames(1);
  EXPECT_EQ(zan::g_hp_frame.load(), 1);
}

}  // namespace
