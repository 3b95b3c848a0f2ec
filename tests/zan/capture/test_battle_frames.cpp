// Whole battle frames on the synthetic battle map: every case of the frame
// benchmark (bench/bench_zan_frame.cpp) builds its scene and mesh, the map
// shows what it was made to show, and each case's frames match their
// recorded digest with one row lane and with the default three. The digests
// guard the faster forms of the frame against any change of picture; they
// are those of `bench_zan_frame --size=480x160 --frames=8` on the frame code
// as it stood before those forms. Each case runs
// in a fresh process, since the row lanes and the scene's switches are read
// once per process and a case's frames must not depend on another's.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <set>
#include <string>

#include "runtime/env.h"
#include "scene_fixture.h"
#include "zan/capture/battle_frames.h"
#include "zan/lift/lamps.h"
#include "zan/lift/window_light.h"
#include "zan/scene.h"
#include "zan/scene/stage_timer.h"

namespace {

using battle_map::Case;

constexpr battle_map::CaseRun kRun{24, 8};  // the benchmark's warm-up, its first eight frames

struct Expected {
  Case c;
  uint64_t digest;
};
constexpr Expected kExpected[] = {
    {Case::still, 0xbf8f3591a5f16742ull},     {Case::pan, 0x72ca7551a9c1eafdull},
    {Case::cell_move, 0x6b497ba48b3d8193ull}, {Case::sun_move, 0x4505dcb3b395aef7ull},
    {Case::map_load, 0xb8c29e083455c063ull},
};

// The child's half of the digest test: one case, its digest printed for the
// parent.
void print_case_digest() {
  const char* name = env_text("BATTLE_FRAME_CASE");
  ASSERT_NE(name, nullptr);
  for (Case c : battle_map::kCases) {
    if (std::string(name) != battle_map::case_name(c)) continue;
    std::printf("DIGEST %016" PRIx64 "\n", battle_map::case_digest(480, 160, c, kRun));
    return;
  }
  FAIL() << name;
}

uint64_t digest_in_child(Case c, const char* threads) {
  const auto run = scene_test::run_child("BattleFrames.EveryCaseMatchesItsDigestOnOneLaneAndOnThree",
                                         {{"BATTLE_FRAME_CASE", battle_map::case_name(c)}, {"ZAN_PERSP_THREADS", threads}});
  EXPECT_EQ(run.status, 0) << run.output;
  const size_t at = run.output.find("DIGEST ");
  if (at == std::string::npos) return 0;
  return std::strtoull(run.output.c_str() + at + 7, nullptr, 16);
}

TEST(BattleFrames, EveryCaseMatchesItsDigestOnOneLaneAndOnThree) {
  if (scene_test::in_child()) return print_case_digest();
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(battle_map::case_name(e.c));
    const uint64_t one = digest_in_child(e.c, "0");
    const uint64_t three = digest_in_child(e.c, nullptr);
    EXPECT_EQ(one, three);
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIx64, three);
    EXPECT_EQ(three, e.digest) << "got 0x" << text;
  }
}

// The map shows what it was made to show: the night's eight pot lamps and
// their glow, the window light, roofs, the props of the four groups, the
// pond with its reflections, the map's model, the 26 units, the rain's
// drops and a mesh.
TEST(BattleFrames, TheMapShowsEveryKindOfThingAtOnce) {
  if (!scene_test::in_child()) {
    const auto run = scene_test::run_child("BattleFrames.TheMapShowsEveryKindOfThingAtOnce", {{"ZAN_WORKER_TIME", "1"}});
    EXPECT_EQ(run.status, 0) << run.output;
    return;
  }
  battle_map::FrameRig rig(480, 160);
  for (int i = 0; i < 4; ++i) rig.present();
  const quillon::WarpJob& job = rig.job();
  ASSERT_TRUE(job.has_mesh);
  EXPECT_GT(job.out.mesh_vertex_count, 1000);
  EXPECT_GT(job.out.weather_vertex_count, 0);
  EXPECT_EQ(zan::g_lamp_points.size(), 8u);
  EXPECT_EQ(zan::g_window_light_present, 1);
  EXPECT_EQ(zan::g_scene_view.unit_count, battle_map::kUnits);
  long model = 0, glow = 0, roof = 0, prop = 0;
  for (uint8_t b : zan::g_layer_model) model += b != 0;
  for (uint8_t b : zan::g_layer_glow) glow += b != 0;
  for (uint8_t b : zan::g_layer_roof) roof += b != 0;
  for (uint8_t b : zan::g_layer_prop) prop += b != zan::kLayerNoProp;
  EXPECT_GT(model, 100);
  EXPECT_GT(glow, 1000);
  EXPECT_GT(roof, 1000);
  EXPECT_GT(prop, 5000);
  // Every one of the forty props of the four groups (trees and cut-outs)
  // is a prop of its own cell.
  std::set<uint32_t> props;
  for (size_t i = 0; i < zan::g_layer_prop.size(); ++i)
    if (zan::g_layer_prop[i] != zan::kLayerNoProp) props.insert(zan::g_layer_prop_id[i]);
  EXPECT_EQ(props.size(), 40u);
  EXPECT_FALSE(zan::g_scene_blocks.empty());
  // The pond's pixels take their reflections: the water pass casts its rays.
  bool rays = false;
  const zan::StageTable& stages = zan::g_stage_totals.report_stages;
  for (int i = 0; i < stages.count; ++i) rays = rays || std::string(stages.rows[i].name) == "water.rays";
  EXPECT_TRUE(rays);
}

}  // namespace
