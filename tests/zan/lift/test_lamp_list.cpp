// The frame's lamp list on a synthetic cell table, terrain records and unit
// places: which cells and tables give lamps, their reach, flicker and lean,
// carried lamps, the window-room rule, door-light easing, the entry lists
// and the keys that keep the visibility grids and the lamp light.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "lamp_fixture.h"

namespace lamp_test {
namespace {

using zan::g_lamp_points;
using zan::g_lamps;
using zan::SceneLamp;

TEST_F(LampTest, UsaCellTableGivesTheLamps) {
  EXPECT_EQ(zan::rel::kMapCellTableOffset, 0x16440u);
  uint8_t* p = &zan::g_frame_capture.blocks[0][0x16440 + (4 * 32 + 3) * 4];
  p[0] = kPotTile;
  p[1] = 2;
  p[2] = 0x80;
  auto& b = fresh(62);
  b.setup_lamps();
  ASSERT_EQ(b.lamps.size(), 1u);
  EXPECT_FLOAT_EQ(b.lamps[0].x, 112.0f);
  EXPECT_FLOAT_EQ(b.lamps[0].z, 144.0f);
}

TEST_F(LampTest, GlowOffLeavesEverythingEmpty) {
  zan::g_lamp_cell_grid.assign(96 * 96, 7);
  zan::g_glow_layer_key = 99;
  zan::g_lamp_light_on = true;
  g_lamp_points.resize(3);
  g_lamps.resize(3);
  cell(3, 4, kPotTile, 2);
  auto& b = fresh(62);
  b.glow_on = 0;
  b.setup_lamps();
  EXPECT_TRUE(b.lamps.empty());
  EXPECT_TRUE(g_lamp_points.empty());
  EXPECT_TRUE(g_lamps.empty());
  EXPECT_FALSE(zan::g_lamp_light_on);
  EXPECT_EQ(zan::g_glow_layer_key, 0u);
  ASSERT_EQ(zan::g_lamp_cell_grid.size(), 96u * 96u);
  EXPECT_TRUE(std::all_of(zan::g_lamp_cell_grid.begin(), zan::g_lamp_cell_grid.end(), [](int32_t v) { return v == 0; }));
}

// One lamp cell at (3, 4), height 2. Map 62 has a dark-map row whose reach
// factor is 1.6 and no other lamps; map 56 lights fire pots.
TEST_F(LampTest, CellLampsByRecordAndMap) {
  struct Case {
    int map, tile;
    bool indoor;
    int count;  // lamps from the cell
    int kind;
    float reach, y;
    int cell_grid;
  } cases[] = {
      {62, kPotTile, false, 1, 1, 128.0f * 1.6f, 24.0f, 0},
      {62, kPlainTile, false, 1, 0, 128.0f, 24.0f, 0},
      {62, kStatueTile, true, 1, 1, 128.0f * 1.6f, 56.0f, 1},
      {62, kStatueTile, false, 1, 1, 128.0f, 24.0f, 0},
      {88, kStatueTile, true, 0, 0, 0, 0, 0},
      {62, kFirePotTile, false, 0, 0, 0, 0, 0},
      {56, kFirePotTile, false, 1, 1, 128.0f * 1.6f, 24.0f, 1},
      {62, kGrassTile, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "map " << c.map << " tile " << c.tile << " indoor " << c.indoor);
    zan::lamp_detail::reset_for_tests();
    cell(3, 4, c.tile, 2);
    zan::g_frame_capture.indoor = c.indoor ? 1 : 0;
    auto& b = fresh(c.map);
    b.setup_lamps();
    // Map 56's own pots and chandeliers follow the cell lamps.
    const size_t from_cells = c.map == 56 ? b.lamps.size() - 5 : b.lamps.size();
    ASSERT_EQ(from_cells, static_cast<size_t>(c.count));
    EXPECT_EQ(zan::g_lamp_cell_grid[3104 + 96 * 4 + 3], c.cell_grid);
    if (c.count == 0) continue;
    const SceneLamp& l = b.lamps[0];
    EXPECT_EQ(l.kind, c.kind);
    EXPECT_FLOAT_EQ(l.reach, c.reach);
    EXPECT_FLOAT_EQ(l.y, c.y);
    EXPECT_FLOAT_EQ(l.x, 112.0f);
    EXPECT_FLOAT_EQ(l.z, 144.0f);
    EXPECT_EQ(l.carried, 0);
  }
}

TEST_F(LampTest, FlameslessStatueLitOnMap88) {
  LAMP_RUN_IN_CHILD("*FlameslessStatueLitOnMap88", {"ZAN_FLAMELESS_STATUE_LIT", "1"});
  cell(3, 4, kStatueTile, 2);
  auto& b = fresh(88);
  b.setup_lamps();
  ASSERT_EQ(b.lamps.size(), 1u);
  EXPECT_EQ(b.lamps[0].kind, 1);
}

// Worked out by hand at serial 100 for cell (3, 4): p = 12.3.
TEST_F(LampTest, FlickerAndLeanAtASerial) {
  serial(100);
  cell(3, 4, kPotTile, 2);
  cell(5, 4, kPlainTile, 1);
  auto& b = fresh(62);
  b.setup_lamps();
  ASSERT_EQ(b.lamps.size(), 2u);
  EXPECT_NEAR(b.lamps[0].brightness, 1.0313742f, 1e-4);
  EXPECT_NEAR(b.lamps[0].lean_x, 0.0367801f, 1e-4);
  EXPECT_NEAR(b.lamps[0].lean_z, 0.0311007f, 1e-4);
  // A plain lamp is steady: it keeps its slow wave and does not lean.
  EXPECT_NEAR(b.lamps[1].brightness, 0.9 + 0.06 * std::sin(31.0 + 8.5) + 0.04 * std::sin(83.0 + 9.2), 1e-4);
  EXPECT_EQ(b.lamps[1].lean_x, 0.0f);
  // The published copies and the screen arrays follow the list.
  ASSERT_EQ(g_lamp_points.size(), 2u);
  EXPECT_FLOAT_EQ(g_lamp_points[0].brightness, b.lamps[0].brightness);
  EXPECT_EQ(g_lamp_points[1].kind, 0u);
  EXPECT_FLOAT_EQ(g_lamps[0].shadow, b.lamps[0].brightness);
  EXPECT_FLOAT_EQ(zan::g_lamp_screen_x[0], (112.0f - 144.0f) / 2.0f + 120.0f);
  EXPECT_FLOAT_EQ(zan::g_lamp_screen_y[0], (112.0f + 144.0f) / 4.0f - 12.0f);
  EXPECT_FLOAT_EQ(zan::g_lamp_lean_sx[0], b.lamps[0].lean_x - b.lamps[0].lean_z);
}

TEST_F(LampTest, PotTableOfMap56) {
  auto& b = fresh(56);
  b.setup_lamps();
  // Three pots, then the two chandeliers.
  ASSERT_EQ(b.lamps.size(), 5u);
  const float rows[3][2] = {{9, 17}, {13, 14}, {17, 11}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(b.lamps[i].x, 32 * 14 + 16);
    EXPECT_FLOAT_EQ(b.lamps[i].z, 32 * rows[i][0] + 16);
    EXPECT_FLOAT_EQ(b.lamps[i].y, 16 * rows[i][1] - 8);
    EXPECT_FLOAT_EQ(b.lamps[i].reach, 128.0f * 1.6f);
    EXPECT_EQ(b.lamps[i].kind, 1);
  }
  EXPECT_FLOAT_EQ(b.lamps[3].reach, 360.0f);
  EXPECT_FLOAT_EQ(b.lamps[3].ring, 40.0f);  // a negative row ring takes the default
  // No pot of the table marks the cell grid.
  EXPECT_TRUE(std::all_of(zan::g_lamp_cell_grid.begin(), zan::g_lamp_cell_grid.end(), [](int32_t v) { return v == 0; }));
}

// Map 89 carries one lamp on the unit nearest (368, 368), within 12.
TEST_F(LampTest, CarriedLampOnTheNearestUnit) {
  struct Case {
    const char* what;
    int ax, az;
    bool a_visible;
    int bx, bz;
    int expect;  // index of the carrier, -1 none
  } cases[] = {
      {"near", 370, 366, true, 500, 500, 0},
      {"exactly 12", 380, 368, true, 500, 500, 0},
      {"too far", 380, 369, true, 500, 500, -1},
      {"nearest not visible", 368, 369, false, 372, 368, -1},
      {"equal distance: the later", 364, 368, true, 372, 368, 1},
  };
  serial(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& b = fresh(89);
    unit(7, c.ax, 16, c.az, c.a_visible);
    unit(8, c.bx, 32, c.bz, true);
    b.setup_lamps();
    if (c.expect < 0) {
      EXPECT_TRUE(b.lamps.empty());
      continue;
    }
    ASSERT_EQ(b.lamps.size(), 1u);
    const SceneLamp& l = b.lamps[0];
    const zan::UnitPlace& u = b.units[c.expect];
    EXPECT_FLOAT_EQ(l.x, u.x - 2.0f);
    EXPECT_FLOAT_EQ(l.y, u.height + 20.0f);
    EXPECT_FLOAT_EQ(l.z, u.z + 7.0f);
    EXPECT_FLOAT_EQ(l.reach, 72.0f);
    EXPECT_FLOAT_EQ(l.power, 1.4f);
    EXPECT_FLOAT_EQ(l.halo, 10.0f);
    EXPECT_EQ(l.carried, 1);
    EXPECT_NEAR(l.brightness, 0.9122619f, 1e-4);
    ASSERT_EQ(g_lamps.size(), 1u);
    EXPECT_FLOAT_EQ(g_lamps[0].carry_radius, 16.0f);
  }
}

// Map 58: every visible unit of id below 112 but 50; map 71: unit 69.
TEST_F(LampTest, CarriedLampsByIdRangeAndById) {
  serial(100);
  auto& b = fresh(58);
  unit(10, 100, 0, 100);
  unit(50, 200, 0, 100);
  unit(120, 300, 0, 100);
  unit(11, 400, 0, 100, false);
  unit(12, 500, 0, 100);
  b.setup_lamps();
  ASSERT_EQ(b.lamps.size(), 2u);
  EXPECT_FLOAT_EQ(b.lamps[0].x, 98.0f);
  EXPECT_FLOAT_EQ(b.lamps[1].x, 498.0f);
  EXPECT_FLOAT_EQ(b.lamps[0].y, 36.0f);
  EXPECT_NEAR(b.lamps[0].brightness, 0.9649048f, 1e-4);
  EXPECT_NEAR(b.lamps[1].brightness, 0.9438087f, 1e-4);  // k = 1

  auto& c = fresh(71);
  unit(69, 100, 0, 100, false);
  unit(69, 200, 0, 100, true);
  c.setup_lamps();
  EXPECT_TRUE(std::none_of(c.lamps.begin(), c.lamps.end(), [](const SceneLamp& l) { return l.carried; }));
  auto& d = fresh(71);
  unit(3, 100, 0, 100, true);
  unit(69, 200, 8, 100, true);
  d.setup_lamps();
  const auto carried = std::find_if(d.lamps.begin(), d.lamps.end(), [](const SceneLamp& l) { return l.carried; });
  ASSERT_NE(carried, d.lamps.end());
  EXPECT_FLOAT_EQ(carried->x, 198.0f);
  EXPECT_FLOAT_EQ(carried->y, 38.0f);
  EXPECT_FLOAT_EQ(carried->reach, 120.0f);
}

TEST_F(LampTest, NightShipOffRemovesMap58sLamps) {
  LAMP_RUN_IN_CHILD("*NightShipOffRemovesMap58sLamps", {"ZAN_NIGHT_SHIP", "0"});
  auto& b = fresh(58);
  unit(10, 100, 0, 100);
  b.setup_lamps();
  EXPECT_TRUE(b.lamps.empty());
}

// Window rooms lit by day: carried lamps, chandeliers and door lights go;
// cell lamps, the pot table and ceiling lamps stay.
TEST_F(LampTest, WindowRoomsLitKeepOnlyFixedLamps) {
  LAMP_RUN_IN_CHILD("*WindowRoomsLitKeepOnlyFixedLamps", {"ZAN_CEIL_LAMPS", "10,20,30,40,1,2,1,0"});
  for (const bool lit : {false, true}) {
    SCOPED_TRACE(lit);
    g_rooms_lit = lit;
    cell(3, 4, kPotTile, 2);
    auto& b = fresh(56);
    b.setup_lamps();
    // Cell pot, three table pots, [two chandeliers], one ceiling lamp.
    ASSERT_EQ(b.lamps.size(), lit ? 5u : 7u);
    EXPECT_FLOAT_EQ(b.lamps.back().x, 10.0f);
    EXPECT_EQ(b.lamps.back().kind, 2);
    cell(3, 4, kGrassTile, 0);
    auto& c = fresh(71);
    unit(69, 200, 8, 100, true);
    c.setup_lamps();
    // Chandelier, carried lamp and door light, or only the ceiling lamp.
    EXPECT_EQ(c.lamps.size(), lit ? 1u : 4u);
  }
}

TEST_F(LampTest, OnlyThirtyTwoScreenEntriesAndGlowSources) {
  for (int i = 0; i < 40; ++i) cell(i % 32, i / 32, kPotTile, 1);
  auto& b = fresh(89);
  unit(7, 368, 0, 368);
  b.setup_lamps();
  ASSERT_EQ(b.lamps.size(), 41u);
  EXPECT_EQ(b.lamps[40].carried, 1);
  const SceneLamp& l31 = b.lamps[31];
  EXPECT_FLOAT_EQ(zan::g_lamp_screen_x[31], (l31.x - l31.z) / 2.0f + 120.0f);
  EXPECT_FLOAT_EQ(zan::g_lamp_brightness[31], l31.brightness);
  b.glow_pass();
  // The carried lamp is lamp 40: never a glow source.
  EXPECT_TRUE(zan::g_glow_sources.empty());

  for (int i = 0; i < 40; ++i) cell(i % 32, i / 32, kGrassTile, 0);
  cell(3, 4, kPotTile, 1);
  cell(9, 4, kPotTile, 1);
  auto& c = fresh(89);
  unit(7, 368, 0, 368);
  c.setup_lamps();
  c.glow_pass();
  ASSERT_EQ(zan::g_glow_sources.size(), 1u);
  const zan::GlowSource& g = zan::g_glow_sources[0];
  EXPECT_EQ(g.lamp, 2u);  // its place in the full list
  EXPECT_FLOAT_EQ(g.x, 366.0f);
  EXPECT_FLOAT_EQ(g.reach, 72.0f);
  EXPECT_FLOAT_EQ(g.halo, 10.0f);

  auto& d = fresh(89);
  d.glow_on = 0;
  unit(7, 368, 0, 368);
  d.setup_lamps();
  d.glow_pass();
  EXPECT_TRUE(zan::g_glow_sources.empty());
}

// Map 71's door light fades in over frames after song 203 starts and out
// after song 200; other maps reset the level.
TEST_F(LampTest, DoorLightEasesWithTheSongs) {
  auto door = [&]() {
    auto& b = fresh(71);
    b.setup_lamps();
    // The chandelier, then the door light.
    EXPECT_EQ(b.lamps.size(), 2u);
    EXPECT_GE(b.lamps[1].cos_outer, -1.0f);
    return b.lamps.size() == 2 ? b.lamps[1].brightness : -1.0f;
  };
  EXPECT_FLOAT_EQ(door(), 0.0f);
  g_song_counts[203] = 1;
  const float rising[] = {0.25f, 0.4375f, 0.578125f, 0.68359375f};
  for (float expect : rising) EXPECT_FLOAT_EQ(door(), expect);
  for (int i = 4; i < 15; ++i) door();
  EXPECT_NEAR(door(), 0.98998f, 1e-4);  // 0.01002 away: not yet
  EXPECT_FLOAT_EQ(door(), 1.0f);        // snapped
  g_song_counts[200] = 1;
  EXPECT_FLOAT_EQ(door(), 0.75f);
  EXPECT_FLOAT_EQ(door(), 0.5625f);
  auto& other = fresh(55);
  other.setup_lamps();
  EXPECT_FLOAT_EQ(other.lamps[0].brightness, 1.0f);  // a door light of map 55
  EXPECT_FLOAT_EQ(zan::lamp_detail::door_light_level(), 0.0f);
  // Back on map 71 the level starts from 0; the remembered counts hold.
  EXPECT_FLOAT_EQ(door(), 0.0f);
}

TEST_F(LampTest, DoorLightRowValues) {
  auto& b = fresh(55);
  b.setup_lamps();
  ASSERT_EQ(b.lamps.size(), 3u);
  const SceneLamp& l = b.lamps[0];
  EXPECT_EQ(l.kind, 2);
  EXPECT_FLOAT_EQ(l.dir_x, -1.0f);
  EXPECT_NEAR(l.cos_inner, std::cos(18.0 * M_PI / 180.0), 1e-6);
  EXPECT_NEAR(l.cos_outer, std::cos(40.0 * M_PI / 180.0), 1e-6);
  EXPECT_FLOAT_EQ(l.half_width, 48.0f);
  EXPECT_FLOAT_EQ(l.shadow_fade, 0.3f);
  EXPECT_FLOAT_EQ(b.lamps[1].shadow_fade, -1.0f);
  EXPECT_FLOAT_EQ(g_lamps[0].cone_edge, l.cos_outer);
  EXPECT_FLOAT_EQ(g_lamps[0].shadow_slope, 0.3f);
}

TEST_F(LampTest, EntryListsKeepAndSkip) {
  using zan::lamp_detail::parse_map_lamps;
  auto lamps = parse_map_lamps("89,1,2,3,4,5,6,7,8;89,1,2,3,4,5,6,7;junk;52,0,0,0,0,0,9,1,1,2,-2;;62,1,1,1,1,1,1,1,1,1,4");
  ASSERT_EQ(lamps.size(), 3u);
  EXPECT_EQ(lamps[0].map, 89);
  EXPECT_FLOAT_EQ(lamps[0].halo, 8.0f);
  EXPECT_EQ(lamps[0].kind, 0);
  EXPECT_EQ(lamps[0].link, -1);
  EXPECT_EQ(lamps[0].max_id, 0);
  EXPECT_FLOAT_EQ(lamps[0].flicker, 1.0f);
  EXPECT_EQ(lamps[0].excluded_id, -1);
  EXPECT_FLOAT_EQ(lamps[0].flicker_speed, 1.0f);
  EXPECT_EQ(lamps[1].kind, 2);
  EXPECT_EQ(lamps[1].link, -2);
  EXPECT_EQ(lamps[1].max_id, 65536);
  EXPECT_FLOAT_EQ(lamps[1].flicker, 0.4f);
  EXPECT_EQ(lamps[2].link, 4);
  EXPECT_TRUE(parse_map_lamps(nullptr).empty());
  EXPECT_TRUE(parse_map_lamps("").empty());

  auto doors = zan::lamp_detail::parse_door_lights("55,1,2,3,0,-1,100,0.5,30;55,1,2,3,0,-1,100,0.5;39,1,2,3,1,0,9,1,45,20,0,3");
  ASSERT_EQ(doors.size(), 2u);
  EXPECT_FLOAT_EQ(doors[0].width, 0.0f);
  EXPECT_FLOAT_EQ(doors[0].fade, 1.0f);
  EXPECT_FLOAT_EQ(doors[0].kind, 2.0f);
  EXPECT_FLOAT_EQ(doors[1].width, 20.0f);
  EXPECT_FLOAT_EQ(doors[1].fade, 0.0f);
  EXPECT_FLOAT_EQ(doors[1].kind, 3.0f);

  auto ceil = zan::lamp_detail::parse_ceil_lamps("1,2,3,4,5,6,7,8;1,2,3,4,5,6,7");
  ASSERT_EQ(ceil.size(), 1u);
  EXPECT_FLOAT_EQ(ceil[0].ring, 8.0f);
}

TEST_F(LampTest, ExtraMapLampRowsFollowTheBuiltIns) {
  LAMP_RUN_IN_CHILD("*ExtraMapLampRowsFollowTheBuiltIns", {"ZAN_MAP_LAMP", "62,100,100,0,10,0,50,1,0;62,0,0"});
  ASSERT_EQ(zan::lamp_detail::map_lamp_rows().size(), 6u);
  auto& b = fresh(62);
  unit(4, 104, 6, 100);
  b.setup_lamps();
  ASSERT_EQ(b.lamps.size(), 1u);
  EXPECT_FLOAT_EQ(b.lamps[0].y, 16.0f);
  EXPECT_FLOAT_EQ(b.lamps[0].reach, 50.0f);
  EXPECT_EQ(b.lamps[0].carried, 1);
}

// An unchanged frame keeps every grid and the lamp light; a new view or a
// moved lamp does not.
TEST_F(LampTest, UnchangedFrameKeepsGridsAndLight) {
  cell(3, 4, kPotTile, 2);
  auto& b = fresh(62);
  b.setup_lamps();
  EXPECT_EQ(b.lamp_rebuild, 1);
  EXPECT_EQ(b.light_changed, 1);
  ASSERT_EQ(zan::g_lamp_vis_grids.size(), 1u);
  zan::lamp_visibility_at(b, 0, 112.0f, 0.0f, 150.0f);
  const uint32_t key = zan::g_glow_layer_key;
  zan::g_layer_glow.assign(240 * 160, 0);

  serial(57);  // flicker moves; the set does not
  auto& c = fresh(62);
  c.setup_lamps();
  EXPECT_EQ(c.lamp_rebuild, 0);
  EXPECT_EQ(c.light_changed, 0);
  EXPECT_EQ(zan::g_glow_layer_key, key);
  ASSERT_EQ(zan::g_lamp_vis_grids.size(), 1u);
  const zan::LampVisGrid& g = zan::g_lamp_vis_grids[0];
  EXPECT_NE(g.cells.get(28 - g.origin_x, 0, 37 - g.origin_z), 0);

  auto& d = fresh(62);
  d.origin_x = 121;
  d.setup_lamps();
  EXPECT_EQ(d.lamp_rebuild, 1);
  EXPECT_NE(zan::g_lamp_vis_grids[0].cells.get(28 - g.origin_x, 0, 37 - g.origin_z), 0);

  cell(3, 4, kPotTile, 3);
  auto& e = fresh(62);
  e.setup_lamps();
  EXPECT_EQ(e.lamp_rebuild, 1);
  EXPECT_EQ(zan::g_lamp_vis_grids[0].kept, 0);
}

TEST_F(LampTest, LampSkipAndWindowOnlyChange) {
  for (auto [map, skip] : {std::pair{63, 12.0f}, {64, 12.0f}, {62, 6.0f}}) {
    auto& b = fresh(map);
    b.setup_lamps();
    EXPECT_FLOAT_EQ(b.lamp_skip, skip) << map;
  }
  // Windows without lamps: changed only when the view moves.
  zan::g_layer_wx.assign(240 * 160, 0);
  auto& b = fresh(62);
  b.glow_on = 0;
  b.window_rays = true;
  b.setup_lamps();
  EXPECT_EQ(b.light_changed, 1);
  auto& c = fresh(62);
  c.glow_on = 0;
  c.window_rays = true;
  c.setup_lamps();
  EXPECT_EQ(c.light_changed, 0);
  auto& d = fresh(62);
  d.glow_on = 0;
  d.window_rays = true;
  d.screen_y = 4;
  d.setup_lamps();
  EXPECT_EQ(d.light_changed, 1);
}

// The glow layer is rebuilt when a pixel of the key's box turns backdrop or
// stops being backdrop, and kept while the codes stay (a width that leaves
// a tail of pixels past the last sixteen).
TEST_F(LampTest, BackdropPixelsComingOrGoingRebuildTheGlowLayer) {
  cell(3, 4, kPotTile, 2);
  constexpr int kW = 250, kH = 160;
  zan::g_frame_capture.codes.assign(static_cast<size_t>(kW) * kH, 0x50);
  const int32_t whole[4] = {0, 0, 0, 0};
  std::memcpy(zan::g_frame_capture.view_box, whole, sizeof whole);
  struct Step {
    int x, y;
    uint8_t code;
    int rebuild;
  } steps[] = {{0, 0, 0x50, 1},     {0, 0, 0x50, 0},  {247, 100, 0x45, 1}, {247, 100, 0x45, 0},
               {247, 100, 0x40, 1}, {17, 3, 0x05, 1}, {17, 3, 0x05, 0}};
  for (const Step& st : steps) {
    zan::g_frame_capture.codes[static_cast<size_t>(st.y) * kW + st.x] = st.code;
    auto& b = fresh(62, kW, kH);
    b.setup_lamps();
    EXPECT_EQ(b.lamp_rebuild, st.rebuild) << st.x << "," << st.y << " code " << int(st.code);
    zan::g_layer_glow.assign(static_cast<size_t>(kW) * kH, 0);
  }
  zan::g_frame_capture.codes.clear();
}

}  // namespace
}  // namespace lamp_test
