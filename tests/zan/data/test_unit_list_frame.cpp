// The unit list's per-frame entry: the liveness tick and the cursor-mode
// flag every frame, and the developer switches (trace, scripted taps and
// commands, pictures) over a list builder double that paints a known
// canvas and publishes known hit boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../capture/scene_fixture.h"
#include "runtime/scoped_calls.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "zan/data/unit_list.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace {

// State shared by the doubles and the tests. The tests set height, on_unit, fill, slots and
// excursion as inputs, and the counters and vectors record what the code under test called. SetUp
// assigns a fresh Doubles{}, so a test starts with height 0, which the builder double reports as
// no list.
struct Doubles {
  int32_t height = 0;
  uint32_t on_unit = 0;
  uint32_t fill = 0xFF112233;
  std::vector<zan::UnitListSlot> slots;
  int builds = 0, ticks = 0;
  bool excursion = false;
  std::vector<int> cursor_requests, menu_commands;
  int saves = 0, loads = 0;
};
Doubles g;

// The unit is reported before the height is checked, so a frame without a list can still name one.
// With a height of 0 or less, the canvas and the published slots stay as they were.
int32_t build_unit_list_double(uint32_t* canvas, uint32_t* on_unit) {
  ++g.builds;
  if (on_unit) *on_unit = g.on_unit;
  if (g.height <= 0) return 0;
  std::fill(canvas, canvas + static_cast<size_t>(g.height) * zan::kPageWidth, g.fill);
  // The published slots are shared state guarded by this mutex, so both assignments are made under
  // it; it is released on return.
  std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
  zan::g_unit_list_slots = g.slots;
  zan::g_unit_list_is_roster = false;
  return g.height;
}
void list_menu_tick_double() { ++g.ticks; }
int excursion_active_double() { return g.excursion ? 1 : 0; }
void request_cursor_to_unit_double(int slot) { g.cursor_requests.push_back(slot); }
void request_save_command_double() { ++g.saves; }
void request_load_command_double() { ++g.loads; }
void request_menu_command_double(int index) { g.menu_commands.push_back(index); }
bool cursor_tile_double(int* x, int* y) {
  *x = 3;
  *y = 4;
  return true;
}

// The per-frame entry's calls all go to the doubles; of the list's own
// calls, the scripted taps' cursor request and the map cursor do.
const ScopedCalls<zan::UnitListFrameCalls> g_frame_doubles{zan::unit_list_frame_calls(),
                                                           {.build_unit_list = build_unit_list_double,
                                                            .list_menu_tick = list_menu_tick_double,
                                                            .excursion_active = excursion_active_double,
                                                            .cursor_tile = cursor_tile_double,
                                                            .request_save_command = request_save_command_double,
                                                            .request_load_command = request_load_command_double,
                                                            .request_menu_command = request_menu_command_double}};
// Starts from a copy of the current call table and replaces two entries, so the list's other calls
// keep the functions they had.
zan::UnitListCalls with_list_doubles() {
  zan::UnitListCalls calls = zan::unit_list_calls();
  calls.request_cursor_to_unit = request_cursor_to_unit_double;
  calls.cursor_tile = cursor_tile_double;
  return calls;
}
const ScopedCalls<zan::UnitListCalls> g_list_doubles{zan::unit_list_calls(), with_list_doubles()};

}  // namespace

namespace {

using env_test::ScopedEnv;

class ListFrame : public scene_test::SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    g = Doubles{};
    zan::unit_list_reset_for_tests();
  }
  // The list's state is reset while the base fixture is still up, the reverse of the order in
  // SetUp.
  void TearDown() override {
    zan::unit_list_reset_for_tests();
    SceneFixture::TearDown();
  }
  // Frames first..last (inclusive); what they printed.
  static std::string run(uint32_t first, uint32_t last) {
    // The capture spans the whole run, so the returned text also shows that the frames between the
    // expected lines printed nothing.
    testing::internal::CaptureStdout();
    for (uint32_t f = first; f <= last; ++f) zan::unit_list_frame(f);
    return testing::internal::GetCapturedStdout();
  }
  // Returns a reference into IWRAM, so a test sets the mode byte by assignment. Subtracting
  // 0x03000000 turns the console address into an array index.
  uint8_t& mode() { return bus_->iwram[zan::rel::kListModeByte - 0x03000000]; }
};

TEST_F(ListFrame, WithoutSwitchesOnlyTheTickAndTheModeFlag) {
  // Trace is set here, yet no output is expected: without a dump or tap switch it prints nothing.
  // TraceLine below shows that an empty tap script is enough to let it print.
  ScopedEnv dump("ZAN_LIST_DUMP", nullptr), tap("ZAN_LIST_TAP", nullptr), trace("ZAN_LIST_TRACE", "1");
  g.height = 184;
  // The flag has memory, so the order of the steps matters. Mode 1 sets it, mode 4 leaves it
  // alone, and mode 2 clears it, but not during an excursion. The excursion step also gets no
  // tick, so the tick count goes 1, 2, 3, 3, 4.
  struct Step {
    uint8_t mode;
    bool excursion;
    bool seen;
  } steps[] = {{4, false, false}, {1, false, true}, {4, false, true}, {2, true, true}, {2, false, false}};
  int ticks = 0;
  for (const Step& s : steps) {
    mode() = s.mode;
    g.excursion = s.excursion;
    EXPECT_EQ(run(10, 10), "");
    if (!s.excursion) ++ticks;
    EXPECT_EQ(zan::g_unit_list_mode1_seen, s.seen) << int{s.mode};
    EXPECT_EQ(g.ticks, ticks);
  }
  // A list of height 184 was on offer, but with no switch that needs it the builder must not run
  // at all.
  EXPECT_EQ(g.builds, 0);
}

TEST_F(ListFrame, TapScriptCountsFromTheFirstPaintedList) {
  ScopedEnv dump("ZAN_LIST_DUMP", nullptr), tap("ZAN_LIST_TAP", "30:100:50,60:save"), trace("ZAN_LIST_TRACE", nullptr),
      start("ZAN_TAP_FROM_START", nullptr);
  // One hit box at (90, 40) for unit slot 7 and record 0x02001234. The tap at (100, 50) falls in
  // it, so the log names the record while the cursor request carries the slot.
  g.slots = {{90, 40, 7, 0x02001234}};
  std::string out = run(1000, 1004);  // nothing painted yet
  EXPECT_EQ(out, "unit_list: frame=1000 height=0 on_unit=00000000\n");
  g.height = 184;
  // The list first paints in frame 1005, so the entries for 30 and 60 fire in frames 1035 and
  // 1065. The height line comes only when the height changes, which is why the other frames are
  // silent.
  out = run(1005, 1100);
  EXPECT_EQ(out,
            "unit_list: frame=1005 height=184 on_unit=00000000\n"
            "unit_list: frame=1005 order 7 \n"
            "unit_list: frame=1035 tap (100,50) -> 02001234\n"
            "unit_list: frame=1065 save\n");
  EXPECT_EQ(g.cursor_requests, std::vector<int>{7});
  EXPECT_EQ(g.saves, 1);
  // Once fired, an entry stays done; the list going away is logged.
  g.height = 0;
  out = run(1101, 1300);
  EXPECT_EQ(out, "unit_list: frame=1101 height=0 on_unit=00000000\n");
  EXPECT_EQ(g.saves, 1);
}

TEST_F(ListFrame, WordEntries) {
  // Entries fire by their frame, not by their place in the script. A word ends at the first
  // character that is not a lower-case letter, so shop9 reads as shop and Save is dropped, as is
  // the empty entry. A word is cut to 11 letters, giving trainingses.
  ScopedEnv dump("ZAN_LIST_DUMP", nullptr), tap("ZAN_LIST_TAP", "5:shop9,6:Save,,7:trainingsessions,8:dance,2:item"),
      start("ZAN_TAP_FROM_START", nullptr);
  g.height = 200;
  const std::string out = run(0, 20);
  EXPECT_EQ(out,
            "unit_list: frame=0 height=200 on_unit=00000000\n"
            "unit_list: frame=2 item\n"
            "unit_list: frame=5 shop\n"
            "unit_list: frame=7 trainingses\n"
            "unit_list: frame=8 dance\n");
  // item asks for menu command 0 in frame 2 and shop for command 4 in frame 5. The two unknown
  // words are logged but request nothing.
  EXPECT_EQ(g.menu_commands, (std::vector<int>{0, 4}));
  EXPECT_EQ(g.saves, 0);
}

TEST_F(ListFrame, OnlyTheFirst32EntriesAreTried) {
  std::string script;
  // Entries 0 to 31 are harmless fillers and the 33rd is the load. As they are all due at frame 0,
  // a load request could only come from reading past the limit.
  for (int k = 0; k < 33; ++k) script += (k ? "," : "") + std::string(k == 32 ? "0:load" : "0:dance");
  ScopedEnv dump("ZAN_LIST_DUMP", nullptr), tap("ZAN_LIST_TAP", script.c_str()), start("ZAN_TAP_FROM_START", nullptr);
  g.height = 184;
  run(0, 3);
  EXPECT_EQ(g.loads, 0);
}

TEST_F(ListFrame, FromStartCountsFromTheFirstCallAndRestartsAfterAGap) {
  // The switch counts as on because it is set, even to 0. Counting starts at frame 50, so the save
  // is due in frame 53.
  ScopedEnv dump("ZAN_LIST_DUMP", nullptr), tap("ZAN_LIST_TAP", "3:save,10:load"), start("ZAN_TAP_FROM_START", "0");
  g.height = 0;  // never a list: the count still runs
  run(50, 52);
  EXPECT_EQ(g.saves, 0);
  run(53, 53);
  EXPECT_EQ(g.saves, 1);
  EXPECT_EQ(g.loads, 0);
  // Counted from 2000, the load is due in frame 2010, and the run stops two frames short of it.
  run(2000, 2008);  // a jump of more than 1000 frames: counted from 2000
  EXPECT_EQ(g.loads, 0);
  run(100, 109);  // backwards: counted from 100
  EXPECT_EQ(g.loads, 0);
  // 100 + 10: the first frame in which the load is due after the restart.
  run(110, 110);
  EXPECT_EQ(g.loads, 1);
}

TEST_F(ListFrame, TraceLine) {
  // Set but empty variables count as given: the empty script switches the developer path on
  // without any tap, and the empty trace value turns tracing on.
  ScopedEnv dump("ZAN_LIST_DUMP", nullptr), tap("ZAN_LIST_TAP", ""), trace("ZAN_LIST_TRACE", "");
  mode() = 1;
  bus_->iwram[zan::rel::kListTargetX - 0x03000000] = 17;
  bus_->iwram[zan::rel::kListTargetY - 0x03000000] = 9;
  const uint32_t hl = 0x0200ABCD;
  std::memcpy(bus_->ewram + (zan::rel::kListHighlightWord - 0x02000000), &hl, 4);
  g.on_unit = 0x02001234;
  EXPECT_EQ(run(5, 5),
            "unit_list: trace frame=5 on=02001234 mode=1 target=(17,9) slot=(3,4) hl=0200ABCD\n"
            "unit_list: frame=5 height=0 on_unit=02001234\n");
}

TEST_F(ListFrame, PicturesOnlyWhenTheCanvasChanges) {
  TempFolder dir;
  const std::string pattern = dir.path() + "/l_%05u.ppm";
  ScopedEnv dump("ZAN_LIST_DUMP", pattern.c_str()), tap("ZAN_LIST_TAP", nullptr);
  g.height = 100;
  g.fill = 0xFF0A141E;
  // Frame 8 paints the same canvas as frame 7, so it adds no file. Frame 9 differs only in the
  // lowest bit of blue and must be written, while frame 10 has no list to picture.
  run(7, 8);
  g.fill = 0xFF0A141F;
  run(9, 9);
  g.height = 0;
  run(10, 10);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"l_00007.ppm", "l_00009.ppm"}));
  std::ifstream in(dir.file("l_00007.ppm"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header takes 15 bytes and the pixels 248 * 100 * 3 = 74400. The fill 0xFF0A141E is written
  // as 0A 14 1E, without its top byte.
  ASSERT_EQ(bytes.size(), 15u + 74400u);
  EXPECT_EQ(bytes.substr(0, 15), "P6 248 100 255\n");
  for (size_t k = 15; k < bytes.size(); k += 3) {
    ASSERT_EQ(static_cast<uint8_t>(bytes[k]), 0x0A);
    ASSERT_EQ(static_cast<uint8_t>(bytes[k + 1]), 0x14);
    ASSERT_EQ(static_cast<uint8_t>(bytes[k + 2]), 0x1E);
  }
}

TEST_F(ListFrame, APatternIsNotAFormat) {
  TempFolder dir;
  // Only the frame placeholder is replaced, here by a plain 3 without padding. The %s and %n must
  // reach the file name as text, since handing them to a printf call would read arguments that do
  // not exist.
  const std::string pattern = dir.path() + "/%s_%n_%u.ppm";
  ScopedEnv dump("ZAN_LIST_DUMP", pattern.c_str()), tap("ZAN_LIST_TAP", nullptr);
  g.height = 184;
  run(3, 3);
  EXPECT_TRUE(std::filesystem::exists(dir.file("%s_%n_3.ppm")));
}

}  // namespace
