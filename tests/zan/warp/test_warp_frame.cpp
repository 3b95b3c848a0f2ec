// The perspective frame driver on hand-built scenes: the size gate and the
// scope, the stage laps in order, the held reference height, the under
// pixels, the edge fade, the output of a frame without lifted blocks, and a
// steady frame that allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/present_pipeline.h"
#include "runtime/env.h"
#include "runtime/scoped_calls.h"
#include "zan/capture/capture.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/stage_timer.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

// Allocations counted while `g_count_allocations` is set.
namespace {
std::atomic<bool> g_count_allocations{false};
std::atomic<long> g_allocations{0};
}  // namespace
void* operator new(size_t n) {
  if (g_count_allocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// What the driver's calls were, in order (fixed storage: no allocation).
struct Calls {
  const char* names[64];
  int count = 0;
  bool capture_on[64];
  void add(const char* name) {
    if (count < 64) {
      capture_on[count] = zan::g_use_capture;
      names[count++] = name;
    }
  }
  std::vector<std::string> list() const { return {names, names + count}; }
};
Calls g_calls;
Calls g_laps;
bool g_push_card_run = false;

// The stage timer's laps, recorded in its calls.
void timer_begin_double(zan::StageTimer& t, const char* name) {
  t.name = name;
  g_laps.add(name);
}
void timer_lap_double(zan::StageTimer& t, const char* name) {
  t.name = name;
  g_laps.add(name);
}
void timer_end_double(zan::StageTimer& t) {
  t.name = nullptr;
  g_laps.add("end");
}
const ScopedCalls<zan::StageTimerCalls> g_timer_doubles{
    zan::stage_timer_calls(), {.begin = timer_begin_double, .lap = timer_lap_double, .end = timer_end_double}};

}  // namespace

// Stages of later rooms, as recording doubles.
namespace zan {
void mesh_runs(WarpFrame&) { g_mesh_runs.clear(); }
void card_runs(WarpFrame&) {
  if (g_push_card_run && g_mesh_runs.empty()) g_mesh_runs.push_back({0, 1, 0, 0, -1});
}
void mesh_output(WarpFrame&, float, float, WarpOutput*) { g_calls.add("mesh_output"); }
}  // namespace zan

// The weather scope's calls, and a backdrop image of grey 7 over the view
// box in place of the real one, put in the frame's calls.
namespace {
const ScopedCalls<zan::WarpFrameCalls> g_frame_doubles{
    zan::warp_frame_calls(),
    {.rain_frame_begin = [] { g_calls.add("rain_frame_begin"); },
     .rain_frame_end = [] { g_calls.add("rain_frame_end"); },
     .snow_frame_begin = [] { g_calls.add("snow_frame_begin"); },
     .snow_frame_end = [] { g_calls.add("snow_frame_end"); },
     .build_backdrop_image = [](zan::WarpFrame& f) {
       zan::g_backdrop_rgb.assign(static_cast<size_t>(f.view_area) * 3, 7);
     },
     .pan_smooth = zan::pan_smooth}};
}  // namespace

namespace {

using namespace zan;
using scene_test::ScenePixelsBuilder;

// The scene the fill hands the driver; null: the fill fails.
const ScenePixelsBuilder* g_scene = nullptr;
int g_fills = 0;
int g_field_bg = -1;
int g_glow_layers = 0;
bool g_field_paints = false;
bool fake_fill(const uint8_t*, int w, int h, ScenePixels& p, const uint8_t*) {
  ++g_fills;
  if (!g_scene || g_scene->w != w || g_scene->h != h) return false;
  g_scene->record(p);
  p.field_bg = g_field_bg;
  // A field layer that blends nothing in: the picture stays as the stages
  // before it left it.
  p.field_eva = 0;
  p.field_evb = 16;
  p.field_second_targets = 63;
  if (g_field_paints) {
    // No blend: the field colour covers what it lies on.
    p.field_eva = 16;
    p.field_evb = 0;
    p.field_second_targets = 0;
    p.field_colour[0] = 90, p.field_colour[1] = 60, p.field_colour[2] = 30;
  }
  p.hud_targets = g_glow_layers;
  return true;
}

class WarpFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    warp_camera_detail::reset_for_tests();
    g_warp_scene_fill = fake_fill;
    g_scene = nullptr;
    g_fills = 0;
    g_calls.count = 0;
    g_laps.count = 0;
    g_push_card_run = false;
    g_field_bg = -1;
    g_glow_layers = 0;
    g_field_paints = false;
  }
  void TearDown() override { g_warp_scene_fill = nullptr; }

  bool draw(ScenePixelsBuilder& b, WarpOutput& out) {
    warp_output_reset(out);
    return draw_warp_frame(b.codes.data(), b.rgb.data(), b.w, b.h, &out);
  }
};

TEST_F(WarpFrameTest, SmallFramesEndBeforeAnyWorkButCloseTheScopeInOrder) {
  struct Case {
    int w, h;
    bool reaches_fill;
  } cases[] = {{240, 200, false}, {300, 159, false}, {241, 160, true}};
  for (const Case& c : cases) {
    g_calls.count = 0;
    g_fills = 0;
    ScenePixelsBuilder b(c.w, c.h);
    WarpOutput out;
    EXPECT_FALSE(draw(b, out)) << c.w << "x" << c.h;
    EXPECT_EQ(g_fills, c.reaches_fill ? 1 : 0) << c.w << "x" << c.h;
    const std::vector<std::string> order = {"rain_frame_begin", "snow_frame_begin", "snow_frame_end",
                                            "rain_frame_end"};
    EXPECT_EQ(g_calls.list(), order);
    // The capture reads are on inside the scope and off after it.
    for (int i = 0; i < g_calls.count; ++i) EXPECT_TRUE(g_calls.capture_on[i]) << i;
    EXPECT_FALSE(g_use_capture);
    EXPECT_EQ(out.mesh_xy, nullptr);
  }
}

TEST_F(WarpFrameTest, TheStagesLapInTheirOrderAndTheTimerEndsAtEveryReturn) {
  ScenePixelsBuilder b(256, 160);
  b.floor(0, 40, 256, 160, 100, 16);
  g_scene = &b;
  const std::vector<std::string> through_cards = {
      "warp.scene",      "warp.atlasfill", "warp.sky",     "warp.places", "warp.cards",
      "warp.backdrop",   "warp.under",     "warp.lighting",
      // the lighting pass's own timer, inside the lighting stage
      "light.pools",     "light.px",       "light.rest",   "end",
      "warp.water",      "warp.wet",       "warp.edge+paint", "warp.flat",
      "mesh.corners",    "mesh.keep",      "mesh.runs",    "mesh.card_runs"};
  WarpOutput out;
  // No run after the card runs: the frame is not drawn and out stays preset.
  EXPECT_FALSE(draw(b, out));
  std::vector<std::string> expected = through_cards;
  expected.push_back("end");
  EXPECT_EQ(g_laps.list(), expected);
  EXPECT_EQ(out.mesh_indices, nullptr);
  EXPECT_EQ(out.weather_mode_start, -1);

  // With a run the frame goes on to the output (one place changed, so the
  // mesh is built again rather than kept).
  g_laps.count = 0;
  g_push_card_run = true;
  b.xz[b.at(0, 159)] += 1;
  EXPECT_TRUE(draw(b, out));
  expected = through_cards;
  for (const char* s : {"mesh.buckets", "mesh.zip", "mesh.output", "end"}) expected.push_back(s);
  EXPECT_EQ(g_laps.list(), expected);
  // Without lifted blocks there is no atlas.
  EXPECT_EQ(out.atlas_rows, 0);
  EXPECT_EQ(out.atlas_rgb, nullptr);
  EXPECT_EQ(out.atlas_plane, nullptr);

  // A failed fill ends the timer right after the scene stage.
  g_laps.count = 0;
  g_scene = nullptr;
  EXPECT_FALSE(draw(b, out));
  EXPECT_EQ(g_laps.list(), (std::vector<std::string>{"warp.scene", "end"}));
}

TEST_F(WarpFrameTest, TheReferenceHeightTakesTheFirstMeanThenHoldsSmallMoves) {
  // A 10-pixel strip of floor in the view: its mean height is the strip's.
  ScenePixelsBuilder b(256, 160);
  b.view(8, 0, 240, 160).floor(20, 80, 30, 81, 100, 20);
  g_scene = &b;
  WarpOutput out;
  draw(b, out);
  EXPECT_TRUE(g_yref_ready.load());
  EXPECT_FLOAT_EQ(g_yref.load(), 20.0f);
  // Four of ten pixels one higher: the mean moves by 0.4, inside the hold.
  for (int x = 20; x < 24; ++x) b.y[b.at(x, 80)] = 21;
  draw(b, out);
  EXPECT_FLOAT_EQ(g_yref.load(), 20.0f);
  // A jump of 10 moves it 5 %: 0.5.
  for (int x = 20; x < 30; ++x) b.y[b.at(x, 80)] = 30;
  draw(b, out);
  EXPECT_FLOAT_EQ(g_yref.load(), 20.5f);
  // A failed fill restarts it: the next frame takes its own mean.
  g_scene = nullptr;
  draw(b, out);
  EXPECT_FALSE(g_yref_ready.load());
  g_scene = &b;
  draw(b, out);
  EXPECT_FLOAT_EQ(g_yref.load(), 30.0f);
  // Taking the renderer out of the slot restarts it too.
  set_warp_frame_hook(true);
  EXPECT_TRUE(warp_frame_hook_on());
  set_warp_frame_hook(false);
  EXPECT_FALSE(g_yref_ready.load());
  EXPECT_EQ(g_scene_renderer, nullptr);
}

TEST_F(WarpFrameTest, UnderPixelsKeepTheirColourAndSpritesTakeTheUnderPicture) {
  ScenePixelsBuilder b(256, 160);
  b.floor(0, 0, 256, 160, 100, 16).sprite_box(40, 50, 43, 52);
  const size_t n = static_cast<size_t>(b.w) * b.h;
  b.under_sprites.assign(n, 0);
  b.pixel_layers.assign(b.codes.begin(), b.codes.end());
  b.under_rgb.assign(n * 3, 0);
  for (int x = 40; x < 43; ++x) {
    b.under_sprites[b.at(x, 50)] = 1;
    std::memcpy(&b.under_rgb[b.at(x, 50) * 3], "\x0A\x14\x1E", 3);
  }
  // One marked pixel whose top layer is not a sprite keeps its colour.
  b.under_sprites[b.at(41, 51)] = 1;
  b.pixel_layers[b.at(41, 51)] = 0x52;
  g_scene = &b;
  WarpOutput out;
  draw(b, out);
  ASSERT_EQ(g_under_pixels.size(), 4u);
  EXPECT_EQ(g_under_pixels[0].x, 40);
  EXPECT_EQ(g_under_pixels[0].y, 50);
  EXPECT_EQ(g_under_pixels[0].r, 200);  // the sprite's colour before the restore
  for (int x = 40; x < 43; ++x) EXPECT_EQ(b.rgb[b.at(x, 50) * 3 + 2], 30) << x;
  EXPECT_EQ(b.rgb[b.at(41, 51) * 3], 200);
}

TEST_F(WarpFrameTest, TheEdgeFadeBlendsTowardTheRowBackdropExceptFlatInterfaceSprites) {
  ScenePixelsBuilder b(256, 160, 40);
  // Backdrop at column 0 of every row (colour 40), floor elsewhere.
  b.floor(1, 0, 256, 160, 100, 16);
  const size_t n = static_cast<size_t>(b.w) * b.h;
  b.edge_fade.assign(n, 255);
  b.sprite_box(10, 5, 12, 6, 2);  // a sprite over BG2
  b.edge_fade[b.at(5, 5)] = 128;  // floor pixel in the band
  b.edge_fade[b.at(10, 5)] = 128;
  b.edge_fade[b.at(11, 5)] = 255;
  g_scene = &b;
  struct Case {
    int field_bg, glow_layers;
    bool sprite_flat;
  } cases[] = {{-1, 0, false}, {2, 0, true}, {-1, 4, true}, {3, 0, false}};
  for (const Case& c : cases) {
    b.paint(b.at(5, 5), 90, 140, 60);
    b.paint(b.at(10, 5), 200, 40, 40);
    g_field_bg = c.field_bg;
    g_glow_layers = c.glow_layers;
    WarpOutput out;
    draw(b, out);
    // (c x 128 + 40 x 127 + 127) / 255
    EXPECT_EQ(b.rgb[b.at(5, 5) * 3], (90 * 128 + 40 * 127 + 127) / 255);
    EXPECT_EQ(b.rgb[b.at(5, 5) * 3 + 1], (140 * 128 + 40 * 127 + 127) / 255);
    // A sprite that does not stay flat has no under picture here: sprite
    // removal fills it from the floor on its left (90) before the fade.
    const int sprite_red = c.sprite_flat ? 200 : (90 * 128 + 40 * 127 + 127) / 255;
    EXPECT_EQ(b.rgb[b.at(10, 5) * 3], sprite_red) << c.field_bg << " " << c.glow_layers;
    EXPECT_EQ(b.rgb[b.at(11, 5) * 3], c.sprite_flat ? 200 : 90);  // outside the band
  }
}

TEST_F(WarpFrameTest, AFieldLayerCoversThePictureAndTheBackdropImage) {
  ScenePixelsBuilder b(256, 160);
  b.view(8, 0, 240, 160).floor(0, 40, 256, 160, 100, 16);
  g_scene = &b;
  g_push_card_run = true;
  g_field_paints = true;
  for (int layer : {1, 2}) {
    g_field_bg = layer;
    ScenePixelsBuilder fresh(256, 160);
    b.rgb = fresh.rgb;
    WarpOutput out;
    ASSERT_TRUE(draw(b, out));
    ASSERT_NE(out.backdrop_rgb, nullptr);
    // Layer 1 is no field layer: both stay; layer 2 paints both.
    EXPECT_EQ(b.rgb[b.at(20, 10) * 3], layer > 1 ? 90 : 40) << layer;
    EXPECT_EQ(out.backdrop_rgb[0], layer > 1 ? 90 : 7) << layer;
    EXPECT_EQ(out.backdrop_rgb[3 * 240 * 160 - 1], layer > 1 ? 30 : 7) << layer;
  }
}

TEST_F(WarpFrameTest, ASecondFrameOfTheSameSizeAllocatesNothing) {
  ScenePixelsBuilder b(256, 160);
  b.view(8, 0, 240, 160).floor(0, 40, 256, 160, 100, 16).sprite_box(30, 60, 40, 70);
  b.lifted_block(100, 80, 116, 100, 300, 16, true).lifted_block(140, 60, 150, 90, 320, 16, false, true);
  const size_t n = static_cast<size_t>(b.w) * b.h;
  b.edge_fade.assign(n, 200);
  b.under_sprites.assign(n, 0);
  for (int x = 30; x < 40; ++x) b.under_sprites[b.at(x, 60)] = 1;
  // Holes for the spread: top layer 0, no surface.
  for (int x = 60; x < 70; ++x) {
    b.codes[b.at(x, 50)] = 0x50;
    b.surface[b.at(x, 50)] = 0;
  }
  g_scene = &b;
  g_push_card_run = true;
  WarpOutput out;
  ASSERT_TRUE(draw(b, out));
  g_laps.count = 0;
  g_calls.count = 0;
  g_allocations = 0;
  g_count_allocations = true;
  const bool drawn = draw(b, out);
  g_count_allocations = false;
  EXPECT_TRUE(drawn);
  EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
