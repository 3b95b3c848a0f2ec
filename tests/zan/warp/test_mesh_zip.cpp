// Runs of joined pixels, the depth buckets, the zipper strips and the back
// vertices, the output step (view shift, vertex alpha) and the mesh dump
// read back by the offline viewer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "tools/mesh_dump.h"
#include "zan/scene.h"
#include "zan/warp/mesh.h"
#include "zan/warp/mesh_fixture.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"

namespace zan {
bool operator==(const MeshRun& a, const MeshRun& b) {
  return a.x0 == b.x0 && a.x1 == b.x1 && a.row == b.row && a.cell == b.cell && a.bucket == b.bucket;
}
void PrintTo(const MeshRun& r, std::ostream* os) {
  *os << "{" << r.x0 << "," << r.x1 << "," << r.row << "," << r.cell << "," << r.bucket << "}";
}
}  // namespace zan

namespace {

using namespace zan;
using mesh_test::MeshFrame;

std::vector<MeshRun> runs_of_row(int32_t row) {
  std::vector<MeshRun> out;
  for (const MeshRun& r : g_mesh_runs)
    if (r.row == row) out.push_back(r);
  return out;
}

TEST(MeshRuns, AKindChangeSplitsARunOnlyPastADepthOf16) {
  // Joined pixels whose depth grows by 4 a column; top faces, then side
  // faces from column `change` on.
  for (int32_t change : {5, 4}) {
    MeshFrame m(12, 1);
    for (int32_t x = 0; x < 12; ++x) {
      m.b.xz[x] = 4 * x;
      m.b.surface[x] = x < change ? 1 : 2;
      m.b.codes[x] = 0x52;
    }
    m.frame();
    m.build();
    if (change == 5) {
      EXPECT_EQ(runs_of_row(0), (std::vector<MeshRun>{{0, 5, 0, -1, -1}, {5, 12, 0, -1, -1}}));
      EXPECT_EQ(g_corner_keep[m.corner(5, 0)], 1);
      EXPECT_EQ(g_corner_keep[m.corner(5, 1)], 1);
    } else {
      EXPECT_EQ(runs_of_row(0), (std::vector<MeshRun>{{0, 12, 0, -1, -1}}));
    }
    EXPECT_EQ(m.f.run_xz_min, 0);
    EXPECT_EQ(m.f.run_xz_max, change == 5 ? 20 : 0);
  }
}

TEST(MeshRuns, ACutEndsARunAndModelPixelsSplitPastTheirDrift) {
  MeshFrame m(20, 2);
  // Row 0: two stretches apart from a depth jump at column 8. Row 1: model
  // pixels whose depth drifts by 2 a column.
  for (int32_t x = 0; x < 20; ++x) {
    m.b.xz[x] = x < 8 ? 40 : 80;
    m.b.surface[x] = 1;
    m.b.xz[20 + x] = 100 + 2 * x;
    m.b.surface[20 + x] = 1;
    m.b.codes[x] = m.b.codes[20 + x] = 0x52;
  }
  std::vector<uint8_t> model(40, 0);
  for (int32_t x = 0; x < 20; ++x) model[20 + x] = 1;
  m.frame();
  // Without a drift setting or the map's own, a model splits past 48: never
  // here; with the map's drift of 8, past 8 (at column 5, depth 10).
  m.build();
  EXPECT_EQ(runs_of_row(0), (std::vector<MeshRun>{{0, 8, 0, -1, -1}, {8, 20, 0, -1, -1}}));
  EXPECT_EQ(runs_of_row(1).size(), 1u);
  m.scene.model_water = model.data();
  m.scene.model_flags = 8;
  m.build();
  EXPECT_EQ(runs_of_row(1),
            (std::vector<MeshRun>{{0, 5, 1, -1, -1}, {5, 10, 1, -1, -1}, {10, 15, 1, -1, -1}, {15, 20, 1, -1, -1}}));
}

TEST(MeshZip, JoinedRowsZipIntoStripsThroughTheKeptCorners) {
  // 100 joined top faces of one depth on a flat camera: a straight row,
  // only its ends are kept.
  MeshFrame m(100, 1);
  m.b.floor(0, 0, 100, 1, 40, 0);
  std::fill(m.b.xz.begin(), m.b.xz.end(), 40);
  m.frame();
  m.build();
  mesh_buckets(m.f);
  warp_zip(m.f);
  EXPECT_EQ(g_mesh_indices, (std::vector<int32_t>{0, 100, 101, 100, 201, 101}));

  // Columns 0 to 4 with the top row kept at 2 and the bottom row at 1 and 3.
  MeshFrame z(4, 1);
  z.b.floor(0, 0, 4, 1, 40, 0);
  z.frame();
  z.build();
  std::fill(g_corner_keep.begin(), g_corner_keep.end(), 0);
  g_corner_keep[2] = 1;
  g_corner_keep[5 + 1] = g_corner_keep[5 + 3] = 1;
  mesh_buckets(z.f);
  warp_zip(z.f);
  const int32_t T0 = 0, T2 = 2, T4 = 4, B0 = 5, B1 = 6, B3 = 8, B4 = 9;
  EXPECT_EQ(g_mesh_indices,
            (std::vector<int32_t>{T0, B1, B0, T0, T2, B1, T2, B3, B1, T2, T4, B3, T4, B4, B3}));
}

TEST(MeshZip, BackVerticesTakeTheFarPositionWhereTheFrontOneFoldsOverIt) {
  // A floor on row 1 (depth 100) under a farther wall pixel on row 0.
  struct Case {
    int8_t side;
    float back_y;  // the front corner sits on row 1
    bool made;
  } cases[] = {{1, 0.5f, true}, {1, 1.5f, false}, {-1, 0.5f, false}, {-1, 1.5f, true}, {0, 9.0f, true}};
  for (const Case& c : cases) {
    MeshFrame m(4, 2);
    m.b.floor(0, 1, 4, 2, 100, 0).wall(0, 0, 4, 1, 40, 0);
    m.frame();
    m.build();
    const size_t k = m.corner(2, 1);
    ASSERT_GE(g_back_owner[k], 0);
    g_mesh_xy[k * 2 + 1] = 1.0f;
    g_back_side[k] = c.side;
    g_back_xy[k * 2 + 1] = c.back_y;
    g_corner_keep[k] = 1;
    for (size_t other = 0; other < g_back_owner.size(); ++other)
      if (other != k) g_back_owner[other] = -1;
    mesh_buckets(m.f);
    warp_zip(m.f);
    const int32_t stable = static_cast<int32_t>(m.f.uv_stable_count);
    EXPECT_EQ(g_back_vertex[k], c.made ? stable : -1) << int(c.side) << " " << c.back_y;
    EXPECT_EQ(m.f.vertex_count, static_cast<uint64_t>(stable + (c.made ? 1 : 0)));
    if (!c.made) continue;
    EXPECT_FLOAT_EQ(g_mesh_xy[stable * 2 + 1], c.back_y);
    EXPECT_FLOAT_EQ(g_mesh_uv[stable * 2], 2.0f);
    EXPECT_FLOAT_EQ(g_mesh_uv[stable * 2 + 1], 1.0f);
    // The corner is a bottom corner of the wall's strip (row 0), whose pixel
    // is joined with the back pixel: sides 0 and -1 put the back vertex
    // there. The floor's strip (row 1) is not joined with it and keeps the
    // front corner.
    bool back_used = false;
    for (int32_t i : g_mesh_indices) back_used |= i == stable;
    EXPECT_EQ(back_used, c.side != 1) << int(c.side);
  }
}

TEST(MeshBuckets, RunsSortFarToNearWithCardsAndOverlaysAfter) {
  MeshFrame m(8, 2);
  m.b.floor(0, 0, 8, 2, 0, 0);
  m.frame();
  m.build();
  m.f.place_xz[3] = 8;   // bucket 2 of a depth range 0..12 (n = 3)
  m.f.place_surface[9] = 3;  // an overlay run's first pixel
  m.f.card_count = 4;
  m.f.run_xz_min = 0;
  m.f.run_xz_max = 12;
  g_mesh_runs = {
      {3, 4, 0, -1, -1},  // depth 8: bucket 2
      {0, 1, 0, 0, 7},    // a card run asking for 7: n = 3
      {1, 2, 1, -1, -1},  // overlay: n + 2
      {0, 1, 0, 1, -1},   // other card: n + 1
      {2, 3, 0, -4, -1},  // cover pixel: n + 1
      {0, 1, 0, 2, -2},   // last bucket: n + 2
      {0, 1, 0, -1, -1},  // depth 0: bucket 0
  };
  mesh_buckets(m.f);
  warp_zip(m.f);
  // Order: depth 0, depth 8, card 0, card 1 and the cover pixel (list
  // order), the overlay and the last-bucket card.
  ASSERT_EQ(g_mesh_indices.size(), 6u * 3 + 6u * 4);  // three cards, four one-pixel strips
  // The cards' quads come third, fourth and last.
  EXPECT_EQ(g_mesh_indices[12], static_cast<int32_t>(m.f.grid_vertices) + 0);
  EXPECT_EQ(g_mesh_indices[18], static_cast<int32_t>(m.f.grid_vertices) + 1089);
  EXPECT_EQ(g_mesh_indices[36], static_cast<int32_t>(m.f.grid_vertices) + 2 * 1089);

  // Card runs only: the depth range is empty (INT_MAX..INT_MIN) and n is 0.
  m.f.run_xz_min = INT_MAX;
  m.f.run_xz_max = INT_MIN;
  g_mesh_runs = {{0, 1, 0, 2, -2}, {0, 1, 0, 1, -1}, {0, 1, 0, 0, 5}};
  mesh_buckets(m.f);
  warp_zip(m.f);
  ASSERT_EQ(g_mesh_indices.size(), 18u);
  const int32_t base = static_cast<int32_t>(m.f.grid_vertices);
  EXPECT_EQ(g_mesh_indices[0], base);             // bucket 0
  EXPECT_EQ(g_mesh_indices[6], base + 1089);      // bucket 1
  EXPECT_EQ(g_mesh_indices[12], base + 2 * 1089);  // bucket 2
}

TEST(MeshZip, TheRunListSplitsIntoAtMostEightChunks) {
  struct Case {
    int32_t runs, chunks;
  } cases[] = {{0, 0}, {1, 1}, {8, 8}, {9, 5}, {16, 8}, {17, 6}, {1000, 8}};
  for (const Case& c : cases) EXPECT_EQ(mesh_zip_chunks(c.runs), c.chunks) << c.runs;
}

TEST(MeshOutput, VerticesShiftIntoTheViewAndFadingCardsGetTheirAlpha) {
  MeshFrame m(40, 20);
  m.b.view(4, 2, 30, 16).floor(0, 0, 40, 20, 40, 0).lifted_block(10, 5, 14, 9, 60, 0).lifted_block(20, 5, 22, 9,
                                                                                                      70, 0);
  m.b.blocks[0].fade = 0.5f;
  m.b.blocks[1].kind = 2;
  m.frame();
  m.build();
  card_runs(m.f);
  mesh_buckets(m.f);
  warp_zip(m.f);
  g_cell_corner_alpha.assign(2 * 1089, 0);
  for (int32_t i = 0; i < 1089; ++i) g_cell_corner_alpha[1089 + i] = static_cast<uint8_t>(i % 251);
  const float x7 = m.x(7, 3), y7 = m.y(7, 3);
  WarpOutput out;
  warp_output_reset(out);
  mesh_output(m.f, 1.5f, -0.5f, &out);
  EXPECT_FLOAT_EQ(out.mesh_xy[m.corner(7, 3) * 2], x7 - (4 - 1.5f));
  EXPECT_FLOAT_EQ(out.mesh_xy[m.corner(7, 3) * 2 + 1], y7 - (2 + 0.5f));
  ASSERT_NE(out.vertex_alpha, nullptr);
  const size_t cell0 = m.f.grid_vertices, cell1 = cell0 + 1089;
  EXPECT_EQ(out.vertex_alpha[0], 255);
  EXPECT_EQ(out.vertex_alpha[cell0], 128);  // round(127.5)
  EXPECT_EQ(out.vertex_alpha[cell0 + 1088], 128);
  EXPECT_EQ(out.vertex_alpha[cell1 + 300], 300 % 251);
  EXPECT_EQ(out.vertex_alpha[cell1 + 1089], 255);  // cell 2: no block
  EXPECT_EQ(out.mesh_vertex_count, static_cast<int32_t>(m.f.vertex_count));
  EXPECT_EQ(out.uv_stable_count, static_cast<int32_t>(m.f.uv_stable_count));
  EXPECT_EQ(out.mesh_index_count, static_cast<int32_t>(g_mesh_indices.size()));
  EXPECT_EQ(out.uv_generation, g_uv_generation);
  // Opaque cards: no alpha at all.
  m.b.blocks[0].fade = 1.0f;
  m.b.blocks[1].kind = 0;
  mesh_output(m.f, 0, 0, &out);
  EXPECT_EQ(out.vertex_alpha, nullptr);
}

// The driver on a hand-built battle scene, with the dump switched on.
const scene_test::ScenePixelsBuilder* g_scene = nullptr;
bool fake_fill(const uint8_t*, int w, int h, ScenePixels& p, const uint8_t*) {
  if (!g_scene || g_scene->w != w || g_scene->h != h) return false;
  g_scene->record(p);
  return true;
}

TEST(MeshDump, TheFortiethFrameIsDumpedAndTheViewerDrawsIt) {
  const std::string path = "/tmp/mesh_dump_" + std::to_string(getpid()) + ".bin";
  std::remove(path.c_str());
  setenv("ZAN_PERSP_MESH_DUMP", path.c_str(), 1);
  unsetenv("ZAN_PERSP_MESH_DUMP_AT");
  env_reset_for_tests();
  warp_camera_detail::reset_for_tests();
  scene_test::ScenePixelsBuilder b(256, 160);
  b.view(8, 0, 240, 160).floor(0, 40, 256, 160, 100, 16).lifted_block(100, 80, 116, 100, 300, 16, true);
  g_scene = &b;
  g_warp_scene_fill = fake_fill;
  WarpOutput out;
  for (int frame = 1; frame <= 39; ++frame) {
    warp_output_reset(out);
    ASSERT_TRUE(draw_warp_frame(b.codes.data(), b.rgb.data(), b.w, b.h, &out));
  }
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  warp_output_reset(out);
  ASSERT_TRUE(draw_warp_frame(b.codes.data(), b.rgb.data(), b.w, b.h, &out));
  g_warp_scene_fill = nullptr;
  unsetenv("ZAN_PERSP_MESH_DUMP");
  env_reset_for_tests();

  MeshDump dump;
  std::string error;
  ASSERT_TRUE(read_mesh_dump(path, dump, error)) << error;
  std::remove(path.c_str());
  EXPECT_EQ(dump.width, 256);
  EXPECT_EQ(dump.height, 160);
  EXPECT_EQ(dump.view_x, 8);
  EXPECT_EQ(dump.view_w, 240);
  EXPECT_EQ(static_cast<int32_t>(dump.indices.size()), out.mesh_index_count);
  EXPECT_EQ(static_cast<int32_t>(dump.xy.size() / 2), out.mesh_vertex_count);
  EXPECT_EQ(dump.indices, std::vector<int32_t>(out.mesh_indices, out.mesh_indices + out.mesh_index_count));
  // Positions in frame pixels: the output's are shifted by the view origin.
  EXPECT_FLOAT_EQ(dump.xy[0], out.mesh_xy[0] + 8);
  EXPECT_EQ(dump.picture, b.rgb);
  EXPECT_EQ(dump.atlas_height, 32);
  EXPECT_EQ(dump.atlas_width, 128);
  EXPECT_EQ(dump.atlas, b.atlas);
}

TEST(MeshDump, TheViewerDrawsTrianglesInOrderWithTheNearestTexel) {
  // A 4 x 2 frame drawn as two triangles over its left half from the frame
  // picture, and a quad over its right half from atlas row 1 (v = 2 + 1).
  MeshDump d;
  d.width = 4, d.height = 2;
  d.picture = {10, 0, 0, 20, 0, 0, 30, 0, 0, 40, 0, 0, 50, 0, 0, 60, 0, 0, 70, 0, 0, 80, 0, 0};
  d.atlas_width = 2, d.atlas_height = 2;
  d.atlas = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  d.xy = {0, 0, 2, 0, 0, 2, 2, 2, 2, 0, 4, 0, 2, 2, 4, 2};
  d.uv = {0, 0, 2, 0, 0, 2, 2, 2, 0, 3, 2, 3, 0, 3.99f, 2, 3.99f};
  d.indices = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
  const std::vector<uint8_t> image = render_mesh_dump(d);
  const auto red = [&](int x, int y) { return image[(static_cast<size_t>(y) * 4 + x) * 3]; };
  EXPECT_EQ(red(0, 0), 10);
  EXPECT_EQ(red(1, 0), 20);
  EXPECT_EQ(red(0, 1), 50);
  EXPECT_EQ(red(1, 1), 60);
  EXPECT_EQ(red(2, 0), 3);
  EXPECT_EQ(red(3, 1), 4);
  // A later triangle paints over an earlier one.
  d.indices.insert(d.indices.end(), {0, 1, 2});
  d.uv[0] = d.uv[2] = d.uv[4] = 3.5f;  // frame column 3 for the whole triangle
  d.uv[1] = d.uv[3] = d.uv[5] = 0.5f;
  EXPECT_EQ(render_mesh_dump(d)[0], 40);
  // A short or inconsistent file is refused.
  std::vector<uint8_t> bytes(20, 0);
  MeshDump out;
  std::string error;
  EXPECT_FALSE(parse_mesh_dump(bytes.data(), bytes.size(), out, error));
  EXPECT_EQ(error.rfind("mesh dump: ", 0), 0u);
  const int32_t header[8] = {2, 2, 0, 0, 2, 2, 3, 1};
  bytes.assign(reinterpret_cast<const uint8_t*>(header), reinterpret_cast<const uint8_t*>(header) + 32);
  bytes.resize(32 + 16 + 12 + 12 + 4, 0);
  const int32_t bad_index = 5;
  std::memcpy(&bytes[32 + 16], &bad_index, 4);
  EXPECT_FALSE(parse_mesh_dump(bytes.data(), bytes.size(), out, error));
  EXPECT_EQ(error, "mesh dump: index beyond the vertices");
}

}  // namespace
