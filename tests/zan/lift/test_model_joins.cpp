// The joins stage of the model pass: outline gaps, ropes, holes, the cover
// codes and the behind sources of code-2 pixels. Most cases lay model pixels
// out by hand and run the stage alone; the gap case runs the whole pass.
// Switches read once per process run in child runs.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "../capture/scene_fixture.h"
#include "model_pass_fixture.h"
#include "zan/lift/model_pass_stages.h"

using model_pass_test::Frame;
using model_pass_test::kBg0;
using model_pass_test::kBg1;
using model_pass_test::P;
using model_pass_test::SyntheticModel;
using model_test::TableScope;
namespace detail = zan::model_pass_detail;

namespace {

// Parts of the hand-laid model: 1 in set A (an under face), 2 plain, 3 in
// set C (second mark), 4 a tile part, 5 the mast on map 90.
SyntheticModel parts_model(int map) {
  SyntheticModel m(map);
  const uint16_t flags[6] = {0, zan::kModelFaceUnder, 0, zan::kModelFaceNoThird, zan::kModelFaceTile, 0};
  for (uint8_t part = 1; part <= 5; ++part) m.triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, part, flags[part]);
  return m;
}

// A frame with the joins stage ready to run over all of it.
class Joins : public ::testing::Test {
 protected:
  void SetUp() override { model_pass_test::reset_model_state(); }
  void TearDown() override { model_pass_test::reset_model_state(); }

  void frame(int map, int w, int h, uint8_t code = kBg1) {
    model_ = parts_model(map);
    frame_.emplace(map, w, h, 0, 0, code);
    zan::g_layer_model.assign(frame_->n(), 0);
    zan::g_layer_model_normal.assign(3 * frame_->n(), 0);
    f_ = detail::ModelFrame{};
    f_.scene = &frame_->scene;
    f_.model = model_.record();
    f_.map = map;
    f_.w = w, f_.h = h, f_.n = frame_->n();
    f_.left = 0, f_.right = w - 1, f_.top = 0, f_.bottom = h - 1;
    f_.tile_parts[4] = 1;
    f_.slack = 24.0f;
  }
  // A model pixel of `part` at height y.
  void model_px(int col, int row, int part, int y = 16) {
    const size_t i = frame_->at(col, row);
    zan::g_layer_model[i] = static_cast<uint8_t>(part + 1);
    zan::g_layer_y[i] = y;
    zan::g_layer_xz[i] = 4 * row + 2 * y;
    zan::g_layer_surface[i] = 1;
    zan::g_layer_covered[i] = 1;
  }
  void codes_on() {
    zan::g_layer_model_code.assign(frame_->n(), 0);
    f_.code_written = true;
  }
  uint8_t& code(int col, int row) { return zan::g_layer_model_code[frame_->at(col, row)]; }
  int model_at(int col, int row) { return zan::g_layer_model[frame_->at(col, row)]; }
  void run(bool picture = true) {
    f_.rgb = picture ? frame_->rgb.data() : nullptr;
    detail::joins_stage(f_);
  }

  SyntheticModel model_{0};
  std::optional<Frame> frame_;
  detail::ModelFrame f_;
};

// ------------------------------------------------------------------- gaps

// A whole pass: an art top at 16 over x, z 100..132 drawn in BG1, the rest
// BG0. Row 64 of the top spans columns 42..58 and row 65 columns 44..56.
TEST_F(Joins, DarkOutlinePixelsJoinTheArtFaceButBrightOnesDoNot) {
  SyntheticModel m(70);
  model_pass_test::flat_top(m, 100, 132, 100, 132, 16, 0, zan::kModelFaceArt);
  TableScope table({m.record()});
  model_test::capture_map(70);
  Frame f(70, 100, 100, 50, 10, kBg0);
  for (int row = 0; row < 100; ++row) {
    for (int col = 0; col < 100; ++col) {
      const float c = static_cast<float>(col - 50), r = static_cast<float>(row - 10);
      const float x = 2 * r + c + 16, z = 2 * r - c + 16;
      if (x >= 100 && x <= 132 && z >= 100 && z <= 132) f.codes[f.at(col, row)] = kBg1;
    }
  }
  f.colour(41, 64, 20, 20, 40);     // dark: 80, blue not below red
  f.colour(57, 65, 100, 100, 100);  // bright: 300
  f.run();
  EXPECT_EQ(zan::g_layer_model[f.at(42, 64)], 1);
  EXPECT_EQ(zan::g_layer_model[f.at(41, 64)], 1);
  EXPECT_EQ(zan::g_layer_y[f.at(41, 64)], 16);
  EXPECT_EQ(zan::g_layer_covered[f.at(41, 64)], 1);
  EXPECT_EQ(zan::g_layer_model[f.at(56, 65)], 1);
  EXPECT_EQ(zan::g_layer_model[f.at(57, 65)], 0);
  EXPECT_EQ(zan::g_layer_y[f.at(57, 65)], 0);
}

// ------------------------------------------------------------------ ropes

TEST_F(Joins, ARopeJoinsOnePixelARoundForThreeRounds) {
  frame(70, 30, 10);
  model_px(10, 5, 4, 40);  // a tile part
  for (int col = 11; col <= 14; ++col) zan::g_model_rope_pixels.push_back(static_cast<int64_t>(frame_->at(col, 5)));
  run(false);
  for (int col = 11; col <= 13; ++col) {
    EXPECT_EQ(model_at(col, 5), 5) << col;
    EXPECT_EQ(zan::g_layer_y[frame_->at(col, 5)], 40) << col;
  }
  EXPECT_EQ(model_at(14, 5), 0);
}

// ------------------------------------------------------------------ holes

struct HoleCase {
  int width, height;  // of the hole
  int part;           // of the model around it
  bool filled;
};

class Holes : public Joins {
 public:
  // Model pixels of `part` everywhere but a width x height BG1 hole at (5, 5).
  void lay(const HoleCase& k) {
    frame(70, 40, 40);
    for (int row = 0; row < 40; ++row)
      for (int col = 0; col < 40; ++col)
        if (!(col >= 5 && col < 5 + k.width && row >= 5 && row < 5 + k.height)) model_px(col, row, k.part);
  }
  bool hole_filled(const HoleCase& k) {
    for (int row = 5; row < 5 + k.height; ++row)
      for (int col = 5; col < 5 + k.width; ++col)
        if (model_at(col, row) == 0) return false;
    return true;
  }
};

TEST_F(Holes, SmallHolesFillUnlessOnlySetATouchesALargerOne) {
  const HoleCase cases[] = {
      {10, 15, 2, true},  // 150 pixels
      {2, 5, 1, true},    // 10 pixels, touching set A only
      {4, 5, 1, false},  // 20 pixels, touching set A only
      {4, 5, 2, true},
  };
  for (const HoleCase& k : cases) {
    model_pass_test::reset_model_state();
    lay(k);
    run(false);
    EXPECT_EQ(hole_filled(k), k.filled) << k.width << " x " << k.height << " part " << k.part;
  }
}

TEST_F(Holes, AHoleOf151PixelsStaysOpen) {
  // 150 pixels in a 10 x 15 block plus one beside it.
  const HoleCase block{10, 15, 2, false};
  lay(block);
  zan::g_layer_model[frame_->at(15, 5)] = 0;
  run(false);
  EXPECT_FALSE(hole_filled(block));
  EXPECT_EQ(model_at(15, 5), 0);
}

TEST_F(Holes, ChildNoGapsLeavesOnlyTheHoles) {
  if (!scene_test::in_child()) GTEST_SKIP();
  const HoleCase small{2, 5, 1, true};
  lay(small);
  // The ropes still join.
  zan::g_layer_model[frame_->at(30, 30)] = 0;
  zan::g_model_rope_pixels.push_back(static_cast<int64_t>(frame_->at(30, 30)));
  model_px(31, 30, 4);
  run(false);
  EXPECT_FALSE(hole_filled(small));
  EXPECT_EQ(model_at(30, 30), 5);
}

// ------------------------------------------------------------ cover codes

TEST_F(Joins, CodeFourWhenANearerOpenSurfaceLiesWithin96) {
  struct Case {
    int distance, xz_shift;
    uint8_t code;
  } cases[] = {{40, -4, 4}, {97, -4, 3}, {40, 4, 3}};
  for (const Case& k : cases) {
    model_pass_test::reset_model_state();
    frame(70, 200, 3, kBg1);
    codes_on();
    model_px(50, 1, 3);  // set C
    code(50, 1) = 3;
    model_px(50 + k.distance, 1, 2);
    zan::g_layer_xz[frame_->at(50 + k.distance, 1)] = zan::g_layer_xz[frame_->at(50, 1)] + k.xz_shift;
    run();
    EXPECT_EQ(code(50, 1), k.code) << k.distance << " " << k.xz_shift;
  }
}

TEST_F(Joins, DarkCodeThreeTakesANeighbourMoreThan16Higher) {
  for (int rise : {16, 17}) {
    model_pass_test::reset_model_state();
    frame(70, 10, 5, kBg1);
    codes_on();
    model_px(4, 2, 3, 20);
    code(4, 2) = 3;
    frame_->colour(4, 2, 30, 30, 60);  // dark: 120, blue above red
    model_px(5, 2, 2, 20 + rise);
    zan::g_layer_xz[frame_->at(5, 2)] = zan::g_layer_xz[frame_->at(4, 2)] + 100;  // farther: no code 4
    run();
    EXPECT_EQ(code(4, 2), rise == 17 ? 0 : 3) << rise;
    EXPECT_EQ(model_at(4, 2), rise == 17 ? 3 : 4) << rise;
    EXPECT_EQ(zan::g_layer_y[frame_->at(4, 2)], rise == 17 ? 37 : 20) << rise;
  }
}

// ---------------------------------------------------------- behind sources

class Behind : public Joins {
 public:
  // A code-2 pixel of the mast at (20, 20) with two passing sources: one
  // along (-2, +1) and one on its left.
  void lay_mast() {
    frame(90, 40, 40, kBg1);
    codes_on();
    model_px(20, 20, 5, 30);
    code(20, 20) = 2;
    model_px(18, 21, 2, 30);
    frame_->colour(18, 21, 10, 200, 30);
    model_px(19, 20, 2, 30);
    frame_->colour(19, 20, 200, 10, 30);
  }
  const zan::UnderPatch* patch_of(int col, int row) {
    for (const zan::UnderPatch& p : zan::g_model_behind_colours)
      if (p.index == frame_->at(col, row)) return &p;
    return nullptr;
  }
};

TEST_F(Behind, TheMastSearchesAlongItsLineFirst) {
  lay_mast();
  run();
  const zan::UnderPatch* p = patch_of(20, 20);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->r, 10);
  EXPECT_EQ(p->g, 200);
  EXPECT_EQ(code(20, 20), 2);
}

TEST_F(Behind, ChildMastOnDeckSearchesLikeAnyPixel) {
  if (!scene_test::in_child()) GTEST_SKIP();
  lay_mast();
  run();
  const zan::UnderPatch* p = patch_of(20, 20);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->r, 200);  // stage 2: the left neighbour
}

TEST_F(Behind, ABackdropSourceGivesCodeThreeAndItsColour) {
  frame(70, 40, 40, model_pass_test::kBg2);
  codes_on();
  model_px(20, 20, 2, 30);
  code(20, 20) = 2;
  zan::g_layer_back[frame_->at(20, 20)] = 1;
  frame_->codes[frame_->at(20, 25)] = model_pass_test::kBackdrop;
  frame_->colour(20, 25, 90, 140, 230);
  run();
  EXPECT_EQ(code(20, 20), 3);
  EXPECT_EQ(zan::g_layer_back[frame_->at(20, 20)], 0);
  const zan::UnderPatch* p = patch_of(20, 20);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->r, 90);
  EXPECT_EQ(p->g, 140);
  EXPECT_EQ(p->b, 230);
}

TEST_F(Behind, AGroundSourceInStageThreeGivesTheBehindSurface) {
  frame(70, 40, 40, model_pass_test::kBg2);
  codes_on();
  model_px(20, 20, 2, 30);
  code(20, 20) = 2;
  const size_t s = frame_->at(24, 20);  // BG0 ground 4 to the right
  frame_->codes[s] = kBg0;
  zan::g_layer_surface[s] = 1;
  zan::g_layer_y[s] = 8;
  zan::g_layer_ao[s] = 77;
  frame_->colour(24, 20, 1, 2, 250);
  run();
  const size_t p = frame_->at(20, 20);
  EXPECT_EQ(code(20, 20), 2);
  EXPECT_EQ(zan::g_layer_by[p], 8);
  EXPECT_EQ(zan::g_layer_bxz[p], 2 * 8 + 4 * 20);
  EXPECT_EQ(zan::g_layer_back[p], 1);
  EXPECT_EQ(zan::g_layer_back_ao[p], 77);
  ASSERT_NE(patch_of(20, 20), nullptr);
  EXPECT_EQ(patch_of(20, 20)->b, 250);
}

// ------------------------------------------------------------ over buffer

// Map 73: a unit standing on the model's over face (buffer 4, a top at 40
// over x, z 90..110; row 28 of it spans columns 34..46, row 29 columns
// 32..48). The map's object card (sprite byte 104) has no tile limit, so the
// unit's sprites are those of its tile block 3 (tiles 48..63); one 16 x 16
// sprite of tile 48 covers columns 30..45, rows 20..35.
class OverBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    model_pass_test::reset_model_state();
    model_test::capture_map(73);
    model_pass_test::flat_top(model_, 90, 110, 90, 110, 40, 0, zan::kModelFaceOver);
    zan::FrameCapture& c = zan::g_frame_capture;
    c.blocks[2].assign(0x400, 0);
    c.blocks[3].assign(0x8000, 0x11);
    c.display_regs = 0;
    std::fill(std::begin(c.obj_drawn), std::end(c.obj_drawn), uint8_t{0});
    const uint16_t attrs[3] = {20, static_cast<uint16_t>(30 | 1 << 14), 48};
    std::memcpy(c.blocks[2].data(), attrs, sizeof attrs);
    c.obj_x[0] = 30;
    c.obj_y[0] = 20;
    c.obj_drawn[0] = 1;
  }
  void TearDown() override { model_pass_test::reset_model_state(); }
  void frame() {
    frame_.emplace(73, 100, 60, 40, 0, kBg1);
    for (int row = 20; row < 36; ++row)
      for (int col = 30; col < 46; ++col) frame_->codes[frame_->at(col, row)] = 0x14;
    zan::g_frame_capture.under = frame_->rgb;
    zan::g_frame_capture.under_valid = 1;
    frame_->scene.units[0] = {100, 40, 100, 0, 1.0f, 3, 104, 1};
    frame_->scene.unit_count = 1;
  }
  uint8_t over(int col, int row) { return zan::g_model_over_mask.at(frame_->at(col, row)); }
  int model_at(int col, int row) { return zan::g_layer_model[frame_->at(col, row)]; }

  SyntheticModel model_{73};
  std::optional<Frame> frame_;
};

TEST_F(OverBuffer, UnitPixelsStandOnTheOverFace) {
  TableScope table({model_.record()});
  frame();
  frame_->colour(33, 28, 1, 2, 3);  // differs from the under picture
  frame_->run();
  EXPECT_EQ(over(40, 28), 1);  // its own cell has a buffer-4 sample
  EXPECT_EQ(model_at(40, 28), 1);
  EXPECT_EQ(zan::g_layer_y[frame_->at(40, 28)], 40);
  EXPECT_EQ(over(33, 28), 1);  // one off the face: the sample below it
  EXPECT_EQ(model_at(33, 28), 1);
  EXPECT_EQ(over(31, 21), 0);  // far off the face
  EXPECT_EQ(model_at(31, 21), 0);
  EXPECT_EQ(over(50, 28), 0);  // BG1, no sprite
  EXPECT_EQ(frame_->scene.lamp_rebuild, 1);  // the over answer turned on
}

TEST_F(OverBuffer, APixelMatchingTheUnderPictureIsNotMarkedOffItsCell) {
  TableScope table({model_.record()});
  frame();
  frame_->run();
  EXPECT_EQ(over(40, 28), 1);
  EXPECT_EQ(over(33, 28), 0);
  EXPECT_EQ(model_at(33, 28), 0);
  frame_->scene.lamp_rebuild = 0;
  frame_->run();
  EXPECT_EQ(frame_->scene.lamp_rebuild, 0);  // the same answer as last frame
  zan::g_frame_capture.obj_drawn[0] = 0;
  frame_->run();
  EXPECT_TRUE(std::none_of(zan::g_model_over_mask.begin(), zan::g_model_over_mask.end(), [](uint8_t v) { return v; }));
  EXPECT_EQ(frame_->scene.lamp_rebuild, 1);  // and off again
}

TEST_F(Joins, JoinSwitchesFromTheEnvironment) {
  if (scene_test::in_child()) GTEST_SKIP();
  struct Case {
    const char* test;
    const char* name;
  } cases[] = {{"Holes.ChildNoGapsLeavesOnlyTheHoles", "ZAN_MODEL_NO_GAPS"},
               {"Behind.ChildMastOnDeckSearchesLikeAnyPixel", "ZAN_MAST_ON_DECK"}};
  for (const Case& k : cases) {
    const scene_test::ChildRun run = scene_test::run_child(k.test, {{k.name, "0"}});
    EXPECT_EQ(run.status, 0) << k.test << "\n" << run.output;
  }
}

}  // namespace
