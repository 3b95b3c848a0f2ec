// Synthetic scenes the scene benchmarks share: a scene build over a full
// 32 x 32 map's cell table with light factors and a sun, a sun shadow map of
// shaded squares, and a model the size of the largest built-in one.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/lift/models.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"

namespace bench_scene {

using zan::zan_focus_detail::SceneBuild;

// Fills the cell table in `ewram` (cell heights from `height_of(x, z)`),
// hands it to the frame capture and sets `build` up over it at
// width x height, the view origin at (100, origin_y), with ambient
// occlusion, shadows and a sun from the front right.
template <class HeightOf>
void set_up_scene(SceneBuild& build, std::vector<uint8_t>& ewram, int width, int height, int origin_y,
                  HeightOf height_of) {
  for (int k = 0; k < 1024; ++k) {
    uint8_t* c = &ewram[zan::rel::kMapCellTableOffset + 4 * k];
    c[1] = static_cast<uint8_t>(height_of(k % 32, k / 32));
    c[2] = 0x80;
  }
  zan::g_frame_capture.blocks[0] = ewram;
  build.capture = &zan::g_frame_capture;
  build.ewram = zan::g_frame_capture.blocks[0].data();
  build.map_id = 3;
  for (int i = 0; i < 256; ++i) {
    build.record_ids[i] = static_cast<int32_t>(0x80000000u);
    build.prop_kinds[i] = -128;
    build.drawn_kinds[i] = -1;
  }
  build.setup_cells();
  build.width = width;
  build.height = height;
  build.screen_x = (width - 240) / 2;
  build.screen_y = 0;
  build.origin_x = 100;
  build.origin_y = origin_y;
  build.ao_strength = 0.5f;
  build.shadow_strength = 0.6f;
  build.ao_or_shadow_on = 1;
  build.sun_dx = 0.6f;
  build.sun_dz = 0.45f;
}

// A sun shadow map over cells -8..39, shaded squares of 5 x 5 cells at
// height 40 with reach 30, handed to `build` as its shade grid.
inline void fill_shadow_map(SceneBuild& build) {
  const int x0 = 8 * -8 + 256, z0 = 8 * -8 + 256, cols = 8 * 48, rows = 8 * 48;
  zan::g_shadow_map_cols = cols;
  zan::g_shadow_map_rows = rows;
  zan::g_shadow_map_x0 = x0;
  zan::g_shadow_map_z0 = z0;
  zan::g_shadow_map_key = 77;
  zan::g_shadows_on = true;
  zan::g_shadow_map_height.assign(static_cast<size_t>(cols) * rows, -32768);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if ((c / 40 + r / 40) % 3 == 0) zan::g_shadow_map_height[static_cast<size_t>(r) * cols + c] = 40;
  zan::g_shadow_map_reach.assign(static_cast<size_t>(cols) * rows, 30);
  build.shade_grid = {x0 - 256, z0 - 256, cols, rows, zan::g_shadow_map_height.data()};
}

struct Model {
  std::vector<zan::ModelVertex> vertices;
  std::vector<zan::ModelFace> faces;
  zan::ModelRecord record{};
  void finish(int map) {
    record = {map, vertices.data(), static_cast<int32_t>(vertices.size()), faces.data(),
              static_cast<int32_t>(faces.size())};
  }
};

// A rolling deck over 1024 x 1024 units (9,660 faces) on map 75, standing
// panels and spare vertices up to the largest built-in model's 13,556
// vertices and 9,726 faces. With `part_flags` the deck's part 1 strips are
// tiles and its part 2 strips a cover.
inline const Model& large_model(bool part_flags) {
  static const auto build = [](bool flags) {
    Model m;
    const int nx = 70, nz = 71;
    for (int z = 0; z < nz; ++z)
      for (int x = 0; x < nx; ++x) {
        const float wx = x * 1024.0f / (nx - 1), wz = z * 1024.0f / (nz - 1);
        m.vertices.push_back({wx, 60.0f + 50.0f * std::sin(wx / 90.0f) * std::cos(wz / 70.0f), wz, 0, 1, 0});
      }
    for (int z = 0; z + 1 < nz; ++z)
      for (int x = 0; x + 1 < nx; ++x) {
        const auto at = [&](int i, int k) { return static_cast<uint16_t>(k * nx + i); };
        const uint8_t part = static_cast<uint8_t>(x % 6);
        const uint16_t face_flags =
            !flags ? 0 : part == 1 ? zan::kModelFaceTile : part == 2 ? zan::kModelFaceCover : 0;
        m.faces.push_back({{at(x, z), at(x, z + 1), at(x + 1, z + 1)}, part, face_flags});
        m.faces.push_back({{at(x, z), at(x + 1, z + 1), at(x + 1, z)}, part, face_flags});
      }
    for (int i = 0; m.faces.size() < 9726; ++i) {
      const float x = 40.0f + 14.0f * i, z = 512.0f;
      const uint16_t b = static_cast<uint16_t>(m.vertices.size());
      m.vertices.push_back({x, 100, z, 1, 0, 0});
      m.vertices.push_back({x, 260, z, 1, 0, 0});
      m.vertices.push_back({x, 100, z + 60, 1, 0, 0});
      m.faces.push_back({{b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2)}, 5, 0});
    }
    while (m.vertices.size() < 13556) m.vertices.push_back({512, 60, 512, 0, 1, 0});
    m.finish(75);
    return m;
  };
  if (part_flags) {
    static const Model flagged = build(true);
    return flagged;
  }
  static const Model plain = build(false);
  return plain;
}

}  // namespace bench_scene
