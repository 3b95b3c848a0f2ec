// The corner grid: the projection of a corner, which pixel owns a corner,
// back positions at depth jumps, the cut marks at the frame's edges, and
// when the texture grid is rebuilt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/warp/mesh.h"
#include "zan/warp/mesh_fixture.h"

namespace {

using namespace zan;
using mesh_test::MeshFrame;

// One pixel's place, written straight into the frame's place buffers.
void place(WarpFrame& f, int32_t x, int32_t row, int32_t xz, int32_t y, uint8_t surface) {
  const size_t i = static_cast<size_t>(row) * f.width + x;
  f.place_xz[i] = xz;
  f.place_y[i] = y;
  f.place_surface[i] = surface;
}

TEST(MeshCorners, ProjectionOfOneCornerFollowsTheCamera) {
  MeshFrame m(64, 40);
  WarpFrame& f = m.frame();
  // The pixel at column 10 of row 20.
  const size_t p = 20 * 64 + 10;
  struct Case {
    const char* name;
    int32_t xz, y;
    uint8_t surface;
    WarpCam cam;
    int32_t c, r;
    float x, yv;
  } cases[] = {
      // A top face on its own flat row (0 + 80 / 4 - 0 / 2 = 20) whose depth
      // at the corner is dref: scale 1, the corner stays where it was.
      {"flat", 80, 0, 1, {0, 80, 7, 200, 1, 1, 32, 20, 50}, 10, 20, 10.0f, 20.0f},
      // The bottom corner of the same pixel: depth 84, s = 200 / 196.
      {"top row below", 80, 0, 1, {0, 80, 7, 200, 1, 1, 32, 20, 50},
       10, 21, 50 + (10 - 50) * (200.0f / 196), 0 + (80 + 4 * (200.0f / 196)) / 4 - (7 + (0 - 7) * (200.0f / 196)) / 2},
      // K + dref - d = 20 is at most K / 4 = 25: the scale is exactly 4 (a
      // side face: its offset from the flat row, 20 - (0 + 20 - 5), scales).
      {"near", 80, 10, 2, {0, 0, 0, 100, 1, 1, 32, 20, 30}, 10, 20, 30 + (10 - 30) * 4.0f,
       0 + (0 + 80 * 4.0f) / 4 - (0 + 10 * 4.0f) / 2 + 4 * (20 - 15.0f)},
      // Exactly K / 4 still takes 4; one more depth unit away does not.
      {"at quarter", 75, 0, 2, {0, 0, 0, 100, 1, 1, 32, 20, 30}, 10, 20, 30 + (10 - 30) * 4.0f,
       75 * 4.0f / 4 + 4 * (20 - 18.75f)},
      {"past quarter", 74, 0, 2, {0, 0, 0, 100, 1, 1, 32, 20, 30}, 10, 20, 30 + (10 - 30) * (100.0f / 26),
       74 * (100.0f / 26) / 4 + (100.0f / 26) * (20 - 18.5f)},
      // Zoom 2 about (32, 20) after a flat projection.
      {"zoom", 80, 0, 1, {0, 80, 0, 1e30f, 1, 2, 32, 20, 50}, 10, 20, 32 + (10 - 32) * 2.0f, 20.0f},
      // Pitch 0.5 moves the row by (d - dref) s pitch / 4.
      {"pitch", 100, 0, 1, {0, 80, 0, 1e30f, 0.5f, 1, 32, 20, 50}, 10, 20, 10.0f, (80 + 20 * 0.5f) / 4},
  };
  for (const Case& c : cases) {
    place(f, 10, 20, c.xz, c.y, c.surface);
    f.cam = c.cam;
    const CornerXY q = project_corner(f, p, c.c, c.r);
    EXPECT_NEAR(q.x, c.x, 1e-3) << c.name;
    EXPECT_NEAR(q.y, c.yv, 1e-3) << c.name;
  }
  // The look-free mix: a quarter of the way from the look-free camera to the
  // frame's camera.
  std::vector<uint8_t> nolook(f.pixel_count, 0);
  nolook[p] = 1;
  place(f, 10, 20, 80, 10, 2);
  f.cam = WarpCam{0, 0, 0, 100, 1, 1, 32, 20, 30};
  const CornerXY with_look = project_corner(f, p, 10, 20);
  f.nolook_mask = nolook.data();
  f.nolook_level = 0.25f;
  f.nolook_K = 1e30f;
  f.nolook_pitch = 1;
  f.nolook_zoom = 1;
  f.nolook_cxp = 30;
  const CornerXY mixed = project_corner(f, p, 10, 20);
  EXPECT_NEAR(mixed.x, 10 + (with_look.x - 10) * 0.25f, 1e-3);
  EXPECT_NEAR(mixed.y, 20 + (with_look.y - 20) * 0.25f, 1e-3);
}

TEST(MeshCorners, OverlayPixelsAndTheUpperLeftPixelOwnSharedCorners) {
  MeshFrame m(16, 12);
  WarpFrame& f = m.frame();
  // Corner (5, 5): an overlay pixel (5, 4) at depth 10 beside a terrain top
  // face (5, 5) at depth 100; a top face's corner lands on row d / 4 = 25,
  // an overlay's on its own row 5.
  place(f, 4, 5, 10, 0, 3);
  place(f, 5, 5, 100, 0, 1);
  // Corner (10, 5): two top faces with equal places above and below-left;
  // the upper one's corner is on row (40 + 4) / 4 = 11, the lower one's on 10.
  place(f, 10, 4, 40, 0, 1);
  place(f, 9, 5, 40, 0, 1);
  warp_corners(f);
  EXPECT_FLOAT_EQ(m.y(5, 5), 5.0f);
  EXPECT_FLOAT_EQ(m.y(10, 5), 11.0f);
  EXPECT_EQ(g_corner_used[m.corner(5, 5)], 1);
  // A corner no pixel touches stays on the flat grid, unused.
  EXPECT_FLOAT_EQ(m.x(1, 1), 1.0f);
  EXPECT_FLOAT_EQ(m.y(1, 1), 1.0f);
  EXPECT_EQ(g_corner_used[m.corner(1, 1)], 0);
}

TEST(MeshCorners, DepthJumpsGiveTheFartherPixelsBackPosition) {
  struct Case {
    int32_t upper_xz, lower_xz;
    int32_t back_owner;  // 0 upper, 1 lower, -1 none
    int8_t side;
  } cases[] = {
      {50, 100, 0, -1},  // the wall above is farther: seen from the upper pixel
      {100, 50, 1, 1},   // the floor below is farther
      {96, 100, -1, 0},  // a jump of 4: joined, no back position
  };
  for (const Case& c : cases) {
    MeshFrame m(16, 20);
    WarpFrame& f = m.frame();
    f.cam = WarpCam{0, 60, 0, 300, 1, 1, 8, 10, 8};
    place(f, 5, 9, c.upper_xz, 0, 2);
    place(f, 5, 10, c.lower_xz, 0, 1);
    warp_corners(f);
    for (int32_t k : {5, 6}) {
      const size_t corner = m.corner(k, 10);
      if (c.back_owner < 0) {
        EXPECT_EQ(g_back_owner[corner], -1) << c.upper_xz;
        continue;
      }
      const size_t back = c.back_owner == 0 ? 9 * 16 + 5 : 10 * 16 + 5;
      EXPECT_EQ(g_back_owner[corner], static_cast<int32_t>(back)) << c.upper_xz;
      EXPECT_EQ(g_back_side[corner], c.side) << c.upper_xz;
      const CornerXY q = project_corner(f, back, k, 10);
      EXPECT_FLOAT_EQ(g_back_xy[corner * 2], q.x);
      EXPECT_FLOAT_EQ(g_back_xy[corner * 2 + 1], q.y);
    }
  }
}

TEST(MeshCorners, StretchOverLeavesNoBackPositions) {
  setenv("ZAN_PERSP_STRETCH_OVER", "", 1);
  env_reset_for_tests();
  MeshFrame m(16, 20);
  WarpFrame& f = m.frame();
  place(f, 5, 9, 50, 0, 2);
  place(f, 5, 10, 100, 0, 1);
  warp_corners(f);
  EXPECT_TRUE(g_back_owner.empty());
  EXPECT_EQ(g_corner_used[m.corner(5, 10)], 1);
  unsetenv("ZAN_PERSP_STRETCH_OVER");
  env_reset_for_tests();
}

TEST(MeshCorners, CutMarksAtTheSideEdgesAndBetweenPixelsThatAreNotJoined) {
  MeshFrame m(12, 4);
  WarpFrame& f = m.frame();
  // Row 0 full width, joined; row 1 only the first pixel; row 2 only the
  // last; row 3 two pixels with a depth jump between columns 3 and 4.
  for (int32_t x = 0; x < 12; ++x) place(f, x, 0, 40 + 2 * x, 0, 1);
  place(f, 0, 1, 40, 0, 1);
  place(f, 11, 2, 40, 0, 1);
  place(f, 3, 3, 40, 0, 1);
  place(f, 4, 3, 60, 0, 1);
  warp_corners(f);
  const auto cut = [&](int32_t row, int32_t k) { return g_pixel_cut[static_cast<size_t>(row) * 13 + k]; };
  EXPECT_EQ(cut(0, 0), 1);
  EXPECT_EQ(cut(0, 12), 1);
  for (int32_t k = 1; k < 12; ++k) EXPECT_EQ(cut(0, k), 0) << k;
  EXPECT_EQ(cut(1, 0), 1);
  EXPECT_EQ(cut(1, 1), 1);  // surface to none
  EXPECT_EQ(cut(1, 12), 0);
  EXPECT_EQ(cut(2, 0), 0);
  EXPECT_EQ(cut(2, 11), 1);
  EXPECT_EQ(cut(2, 12), 1);
  EXPECT_EQ(cut(3, 3), 1);
  EXPECT_EQ(cut(3, 4), 1);  // depth 40 against 60
  EXPECT_EQ(cut(3, 5), 1);
  // No candidate at all: the flat grid, nothing used, nothing cut.
  MeshFrame empty(8, 4);
  WarpFrame& e = empty.frame();
  warp_corners(e);
  for (int32_t r = 0; r <= 4; ++r)
    for (int32_t c = 0; c <= 8; ++c) {
      EXPECT_FLOAT_EQ(empty.x(c, r), static_cast<float>(c));
      EXPECT_FLOAT_EQ(empty.y(c, r), static_cast<float>(r));
    }
  for (uint8_t v : g_corner_used) EXPECT_EQ(v, 0);
  for (uint8_t v : g_pixel_cut) EXPECT_EQ(v, 0);
}

TEST(MeshCorners, TheTextureGridIsRebuiltOnTheFirstFrameAndOnEverySizeChange) {
  const uint64_t start = g_uv_generation;
  MeshFrame a(20, 10);
  a.b.floor(0, 0, 20, 10, 40, 0);
  WarpFrame& fa = a.frame();
  warp_corners(fa);
  EXPECT_EQ(g_uv_generation, start + 1);
  warp_corners(fa);
  EXPECT_EQ(g_uv_generation, start + 1);
  EXPECT_FLOAT_EQ(g_mesh_uv[a.corner(7, 3) * 2], 7.0f);
  EXPECT_FLOAT_EQ(g_mesh_uv[a.corner(7, 3) * 2 + 1], 3.0f);
  // Two lifted blocks in an atlas of 4 columns, one row of cells.
  MeshFrame b(20, 10);
  b.b.floor(0, 0, 20, 10, 40, 0).lifted_block(2, 2, 6, 6, 60, 0).lifted_block(10, 2, 12, 8, 70, 0);
  WarpFrame& fb = b.frame();
  warp_corners(fb);
  EXPECT_EQ(g_uv_generation, start + 2);
  EXPECT_EQ(fb.card_count, 4);
  EXPECT_EQ(fb.uv_stable_count, 21u * 11u + 4u * 1089u);
  // Cell 1's corner (3, 5): atlas column 1, row 0, below the frame rows.
  const size_t v = 21 * 11 + 1089 + 5 * 33 + 3;
  EXPECT_FLOAT_EQ(g_mesh_uv[v * 2], 32.0f + 3);
  EXPECT_FLOAT_EQ(g_mesh_uv[v * 2 + 1], 10.0f + 5);
  warp_corners(fb);
  EXPECT_EQ(g_uv_generation, start + 2);
  // A new height rebuilds once more; so does the old size again.
  MeshFrame c(20, 11);
  WarpFrame& fc = c.frame();
  warp_corners(fc);
  EXPECT_EQ(g_uv_generation, start + 3);
  warp_corners(fa);
  EXPECT_EQ(g_uv_generation, start + 4);
}

TEST(MeshCorners, EveryCornerTakesTheFrontmostOfItsFourPixels) {
  // Random frames with many ties, negative codes and overlay pixels: each
  // corner sits where its frontmost touching pixel projects it (overlay
  // first, then the larger depth code, then the larger height, then the
  // upper, then the left pixel), and a corner no pixel touches stays put.
  uint32_t seed = 99;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 6; ++round) {
    const int32_t w = 13 + round * 7, h = 9 + round * 3;
    MeshFrame m(w, h);
    WarpFrame& f = m.frame();
    f.cam = WarpCam{3, 120, 10, 900, 0.8f, round % 2 ? 1.0f : 1.3f, w / 2.0f, h / 2.0f, w / 2.0f + 1};
    const int32_t spread = round < 3 ? 3 : 3000;
    for (int32_t r = 0; r < h; ++r)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t surface = next() % 5 == 0 ? 0 : static_cast<uint8_t>(1 + next() % 3);
        place(f, x, r, static_cast<int32_t>(next() % (2 * spread + 1)) - spread,
              static_cast<int32_t>(next() % 7) - 3, surface);
      }
    const auto front = [&](int64_t a, int64_t b) {
      const bool oa = f.place_surface[a] == 3, ob = f.place_surface[b] == 3;
      if (oa != ob) return oa;
      if (f.place_xz[a] != f.place_xz[b]) return f.place_xz[a] > f.place_xz[b];
      if (f.place_y[a] != f.place_y[b]) return f.place_y[a] > f.place_y[b];
      return a < b;
    };
    warp_corners(f);
    long checked = 0;
    for (int32_t r = 0; r <= h; ++r)
      for (int32_t k = 0; k <= w; ++k) {
        int64_t best = -1;
        for (int32_t dr = -1; dr <= 0; ++dr)
          for (int32_t dc = -1; dc <= 0; ++dc) {
            const int32_t pr = r + dr, pc = k + dc;
            if (pr < 0 || pr >= h || pc < 0 || pc >= w) continue;
            const int64_t p = static_cast<int64_t>(pr) * w + pc;
            if (f.place_surface[p] == 0) continue;
            if (best < 0 || front(p, best)) best = p;
          }
        const size_t corner = m.corner(k, r);
        if (best < 0) {
          EXPECT_EQ(g_corner_used[corner], 0);
          EXPECT_EQ(m.x(k, r), static_cast<float>(k));
          EXPECT_EQ(m.y(k, r), static_cast<float>(r));
          continue;
        }
        const CornerXY q = project_corner(f, static_cast<size_t>(best), k, r);
        EXPECT_EQ(g_corner_used[corner], 1);
        EXPECT_EQ(std::memcmp(&q.x, &g_mesh_xy[corner * 2], sizeof(float)), 0) << round << " " << k << "," << r;
        EXPECT_EQ(std::memcmp(&q.y, &g_mesh_xy[corner * 2 + 1], sizeof(float)), 0) << round << " " << k << "," << r;
        ++checked;
      }
    EXPECT_GT(checked, (w + 1) * (h + 1) / 2);
  }
}

}  // namespace
