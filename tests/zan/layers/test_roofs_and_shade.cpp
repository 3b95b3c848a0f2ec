// The roofs-and-shade step on the cell fixture: the keyed rebuild, the
// sunset's map built ahead and taken, shadows off, the worker switch and
// the cursor cell log.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

#include "../scene/cells_fixture.h"
#include "zan/layers/shadow_ahead.h"
#include "zan/layers/shade_step.h"
#include "zan/layers/sun_model.h"
#include "zan/scene.h"
#include "zan/settings/list_settings.h"

namespace shade_step_test {

// Each map number gets these same shapes through the doubles below. SetUp refills both lists
// before a test, so a test that wants other shapes changes them before its first frame.
std::vector<zan::TileEditRoof> g_roofs;
std::vector<zan::TileEditBox> g_boxes;
// A negative x stands for no cursor cell: cursor_double then returns false and leaves its outputs
// unwritten.
int g_cursor[2] = {-1, -1};

}  // namespace shade_step_test

void roofs_double(int, std::vector<zan::TileEditRoof>& out) { out = shade_step_test::g_roofs; }
void boxes_double(int, std::vector<zan::TileEditBox>& out) { out = shade_step_test::g_boxes; }
// Over the cell fixture's doubles of the other tables.
const ScopedCalls<zan::TileEditQueries> g_roof_doubles{zan::tile_edit_queries(), [] {
  // Copies the table as it stands and replaces two entries, so the queries installed earlier keep
  // working. Starting from an empty table would drop them.
  zan::TileEditQueries q = zan::tile_edit_queries();
  q.roofs = roofs_double;
  q.boxes = boxes_double;
  return q;
}()};
bool cursor_double(int* x, int* z) {
  if (shade_step_test::g_cursor[0] < 0) return false;
  *x = shade_step_test::g_cursor[0];
  *z = shade_step_test::g_cursor[1];
  return true;
}
const ScopedCalls<zan::CellLogCalls> g_cursor_double{zan::cell_log_calls(), {.cursor_tile = cursor_double}};

namespace {

using cells_test::CellsTest;
using shade_step_test::g_cursor;

// Counts this process's threads: Linux lists one directory per thread here, and the "." and ".."
// entries are skipped.
int task_count() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
  }
  return n;
}

// The tests share a flat 32 x 32 map with one raised cell, a ridged roof, an awning and a box. The
// shadow map and its key are globals that outlive a frame, so calling frame() again shows whether
// the step rebuilds or keeps them.
class ShadeStepTest : public CellsTest {
 protected:
  void SetUp() override {
    CellsTest::SetUp();
    zan::g_use_capture = true;
    zan::settings_set_shadows(1);
    zan::g_frame_capture.sunset_amount = -1.0f;
    // The closed roof rises from eave 4 to ridge 10 over cells 4..6 by 4..5. The second is open
    // and flat at level 5; it is what makes any_open true.
    shade_step_test::g_roofs = {zan::TileEditRoof{4, 4, 6, 5, false, 1, 4, 10, 0, false, 0, 0},
                                zan::TileEditRoof{10, 12, 11, 12, false, 1, 5, 5, 0, true, 0, 0}};
    // Size 8 x 8 fills the whole cell (20, 20). At 8 units a level the box is 24 high at its edges
    // and 48 along its middle line.
    shade_step_test::g_boxes = {zan::TileEditBox{20, 20, 3, 6, 8, 8, 0, 0, true}};
    g_cursor[0] = g_cursor[1] = -1;
    for (int z = 0; z < 32; ++z)
      for (int x = 0; x < 32; ++x) cell(x, z, 1, 1, true);
    // Level 5 among cells of level 1, so this cell alone decides the greatest height once roofs
    // and boxes are gone.
    cell(15, 15, 2, 5, true);
  }
  void TearDown() override {
    zan::g_use_capture = false;
    CellsTest::TearDown();
  }
  zan::zan_focus_detail::SceneBuild& frame(int map) {
    auto& b = setup(map);
    b.roofs_and_shade();
    return b;
  }
  // Sunset at exactly `steps` of its six-frame steps (955 frames in all).
  void sunset_step(int steps) { zan::g_frame_capture.sunset_amount = (6.0f * steps + 1.0f) / 955.0f; }
};

// The exact counts at the end hold only in a process where no other map was built before, hence
// the child run.
TEST_F(ShadeStepTest, KeyedRebuildAndTheSunsetsNextStep) {
  CELLS_RUN_IN_CHILD("ShadeStepTest.KeyedRebuildAndTheSunsetsNextStep", {"ZAN_SHADOW_AHEAD_CHECK", "1"},
                     {"ZAN_SHADOW_AHEAD_LOG", "1"});
  zan::ShadowAhead& ahead = zan::ShadowAhead::instance();
  // Gives 241 / 955, one frame into step 40 (241 / 6 = 40.17) and not on its edge, where float
  // rounding could fall back to step 39.
  sunset_step(40);
  testing::internal::CaptureStderr();
  auto& first = frame(102);
  ASSERT_TRUE(zan::g_shadows_on);
  ASSERT_NE(first.shade_grid.height, nullptr);
  // Columns are 4 units wide and column 0 starts at x = -1024. So x0 = 256 is world x = 0, and 256
  // columns span 1024 units, the 32 cells of the map.
  EXPECT_EQ(zan::g_shadow_map_cols, 256);
  EXPECT_EQ(zan::g_shadow_map_x0, 256);
  EXPECT_TRUE(first.any_open);
  EXPECT_EQ(zan::g_shadow_map_top.size(), zan::g_shadow_map_height.size());
  const int16_t* built = zan::g_shadow_map_height.data();
  const uint32_t key = zan::g_shadow_map_key;
  // The same frame again: the map stands, and the next step goes to the worker once.
  frame(102);
  EXPECT_EQ(zan::g_shadow_map_height.data(), built);
  EXPECT_EQ(zan::g_shadow_map_key, key);
  frame(102);
  EXPECT_EQ(zan::g_shadow_map_height.data(), built);
  uint64_t done_key = 0;
  // Polls for at least four seconds in all. The guard's inner scope ends before the sleep, so the
  // worker is not kept from the lock. If nothing finishes, done_key stays 0 and the assertion
  // below stops the test.
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard<std::mutex> guard(ahead.lock);
      if (ahead.done) {
        done_key = ahead.done_key;
        break;
      }
    }
    usleep(2000);
  }
  {
    std::lock_guard<std::mutex> guard(ahead.lock);
    EXPECT_TRUE(ahead.started);
    EXPECT_EQ(ahead.built_count, 1u);  // the repeated post was ignored
  }
  ASSERT_NE(done_key, 0u);
  // The frame that reaches the step takes the worker's map (and the check agrees).
  sunset_step(41);
  frame(102);
  EXPECT_NE(zan::g_shadow_map_key, key);
  {
    std::lock_guard<std::mutex> guard(ahead.lock);
    EXPECT_FALSE(ahead.done);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("shadow-ahead-check: the same (1 checked, 0 with a difference)\n"), std::string::npos) << err;
  // The map built here is the first frame's, for step 40; the one taken is the worker's, for step
  // 41.
  EXPECT_EQ(zan::shadow_ahead_stats().taken, 1);
  EXPECT_EQ(zan::shadow_ahead_stats().built_here, 1);
}

// Level 1 + i % 7 differs between any two neighbouring frames (7 is followed by 1), so 120 frames
// make 120 maps and the line comes at the 60th and the 120th.
TEST_F(ShadeStepTest, LogLineEverySixtiethMap) {
  CELLS_RUN_IN_CHILD("ShadeStepTest.LogLineEverySixtiethMap", {"ZAN_SHADOW_AHEAD_LOG", "1"});
  testing::internal::CaptureStderr();
  for (int i = 0; i < 120; ++i) {
    cell(1, 1, 1, 1 + (i % 7), true);  // a new cell level each frame: a new map
    frame(40);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  std::string lines;
  // Keeps just the text from each match through its newline, so other output on stderr cannot
  // upset the exact comparison.
  for (size_t at = err.find("shadow-ahead"); at != std::string::npos; at = err.find("shadow-ahead", at + 1)) {
    lines += err.substr(at, err.find('\n', at) + 1 - at);
  }
  EXPECT_EQ(lines, "shadow-ahead: 0 taken, 60 built here\nshadow-ahead: 0 taken, 120 built here\n") << err;
}

// The repeated frames are the ones that would post the next sunset step and so start the worker.
// The threads are counted after the first frame, so the row pool's own are already in the number.
TEST_F(ShadeStepTest, AheadOffStartsNoThread) {
  CELLS_RUN_IN_CHILD("ShadeStepTest.AheadOffStartsNoThread", {"ZAN_SHADOW_AHEAD", "0"});
  sunset_step(40);
  frame(102);  // builds, and starts the row pool
  const int tasks = task_count();
  frame(102);
  frame(102);
  EXPECT_EQ(task_count(), tasks);
  std::lock_guard<std::mutex> guard(zan::ShadowAhead::instance().lock);
  EXPECT_FALSE(zan::ShadowAhead::instance().started);
}

TEST_F(ShadeStepTest, ShadowsOffKeepTheMapArrays) {
  frame(40);
  ASSERT_TRUE(zan::g_shadows_on);
  const int16_t* built = zan::g_shadow_map_height.data();
  const size_t size = zan::g_shadow_map_height.size();
  zan::settings_set_shadows(0);
  cell(3, 3, 1, 4, true);  // the cells change, yet nothing is built
  auto& b = frame(40);
  EXPECT_FALSE(zan::g_shadows_on);
  EXPECT_EQ(zan::g_shadow_map_height.data(), built);
  EXPECT_EQ(zan::g_shadow_map_height.size(), size);
  // The grid still points at the kept map, so a non-null height does not mean that shadows are on;
  // g_shadows_on tells that.
  EXPECT_EQ(b.shade_grid.height, built);
}

TEST_F(ShadeStepTest, ShadeKeyAndMaxHeightWithoutShapes) {
  shade_step_test::g_roofs.clear();
  shade_step_test::g_boxes.clear();
  auto& b = frame(40);
  // The FNV basis mixed with the cell levels of the scene's cells only.
  uint32_t key = 0x811c9dc5u;
  // Both bounds are inclusive, and the hash depends on order: row by row, with x innermost.
  for (int z = b.cell_bounds[1]; z <= b.cell_bounds[3]; ++z)
    for (int x = b.cell_bounds[0]; x <= b.cell_bounds[2]; ++x)
      key = (key ^ static_cast<uint32_t>(b.height_grid[cells_test::grid(x, z)] + 1)) * 16777619u;
  EXPECT_EQ(b.shade_key, key);
  const zan::ShadowMapIn in = zan::make_shadow_input(b, 256, 256, 256, 256, 1, 0, 1);
  EXPECT_EQ(in.max_height, b.height_grid[cells_test::grid(15, 15)]);
  EXPECT_GT(in.max_height, b.height_grid[cells_test::grid(1, 1)]);
  EXPECT_FALSE(in.any_open);
  // With no open roof, the lower bound of the open area keeps the value that any real cell would
  // have lowered.
  EXPECT_EQ(in.open_x0, INT_MAX);
  EXPECT_EQ(b.roof_starts, nullptr);
  EXPECT_EQ(zan::g_heights_key, b.shade_key);
}

// Only a change of cell logs. The second frame at (3, 4) is silent, but coming back from (5, 6)
// logs (3, 4) again, which gives two lines for it and one for (5, 6).
TEST_F(ShadeStepTest, CellLogOncePerCursorCell) {
  CELLS_RUN_IN_CHILD("ShadeStepTest.CellLogOncePerCursorCell", {"ZAN_PERSP_CELL_LOG", "1"});
  // Byte 0x21 is record 33 in the log. The three cells share it, so the line for (3, 4) must name
  // the other two in row order, 9,1 before 7,8, and leave out the cell itself.
  cell(3, 4, 0x21, 2, true);
  cell(9, 1, 0x21, 1, true);
  cell(7, 8, 0x21, 1, true);
  testing::internal::CaptureStderr();
  for (auto [x, z] : {std::pair{3, 4}, std::pair{3, 4}, std::pair{5, 6}, std::pair{3, 4}}) {
    g_cursor[0] = x;
    g_cursor[1] = z;
    frame(40);
  }
  g_cursor[0] = 40;  // off the map: nothing
  frame(40);
  const std::string err = testing::internal::GetCapturedStderr();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("zan-cell x=3 z=4 byte=0x21 record=33 height="), 2u) << err;
  EXPECT_EQ(count(" grid=21 02 80 00\nzan-cell record 33 also at: 9,1 7,8\n"), 2u) << err;
  EXPECT_EQ(count("zan-cell x=5 z=6 byte=0x01 record=1 height="), 1u) << err;
  // The total, 2 + 1, also rules out a line for the cursor at x = 40.
  EXPECT_EQ(count("zan-cell x="), 3u) << err;
}

}  // namespace
