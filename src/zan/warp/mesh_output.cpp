// Stage "mesh.output", the mesh part: the pass4 hash line, the one-time mesh
// dump, the shift of every vertex into view coordinates (with the pan
// offset), the vertex alpha of fading and vapour cards, and the mesh fields
// of the renderer's result record.
//
// Dump layout (little-endian, no padding): eight i32 (width, height,
// view_x, view_y, view_w, view_h, index count, vertex count); the vertex
// positions in frame pixels (two f32 a vertex); the texture coordinates
// (two f32 a vertex); the indices (i32); the frame picture (RGB); one i32,
// the atlas height (0 without lifted blocks); the atlas picture (atlas
// height x atlas width x RGB).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/mesh.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

struct DumpSwitches {
  const char* path;
  long at;
};
const DumpSwitches& dump_switches() {
  static EnvOnce<DumpSwitches> once;
  return once.get([] {
    const char* at = env_text("ZAN_PERSP_MESH_DUMP_AT");
    return DumpSwitches{env_text("ZAN_PERSP_MESH_DUMP"), at && *at ? std::atol(at) : 40};
  });
}

long g_dump_counter = 0;

void write_dump(const char* path, const WarpFrame& f) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return;
  const ScenePixels& s = *f.scene;
  const int32_t header[8] = {f.width,
                             f.height,
                             f.view_x,
                             f.view_y,
                             f.view_w,
                             f.view_h,
                             static_cast<int32_t>(g_mesh_indices.size()),
                             static_cast<int32_t>(f.vertex_count)};
  const size_t vertices = static_cast<size_t>(f.vertex_count);
  std::fwrite(header, sizeof header, 1, file);
  std::fwrite(g_mesh_xy.data(), sizeof(float), vertices * 2, file);
  std::fwrite(g_mesh_uv.data(), sizeof(float), vertices * 2, file);
  std::fwrite(g_mesh_indices.data(), sizeof(int32_t), g_mesh_indices.size(), file);
  std::fwrite(f.rgb, 1, static_cast<size_t>(f.pixel_count) * 3, file);
  const bool atlas = f.lift && s.block_atlas && s.block_atlas_height > 0 && s.block_atlas_width > 0;
  const int32_t atlas_height = atlas ? s.block_atlas_height : 0;
  std::fwrite(&atlas_height, sizeof atlas_height, 1, file);
  if (atlas)
    std::fwrite(s.block_atlas, 1, static_cast<size_t>(atlas_height) * static_cast<size_t>(s.block_atlas_width) * 3,
                file);
  std::fclose(file);
}

// The shift of vertices into view coordinates, a block of them a chunk.
constexpr size_t kShiftBlock = 8192;
struct Shift {
  float* xy;
  size_t vertices;
  float dx, dy;
};
void shift_vertices(void* context, int, int first, int end) {
  const Shift& s = *static_cast<const Shift*>(context);
  const size_t v1 = std::min(s.vertices, static_cast<size_t>(end) * kShiftBlock);
  for (size_t v = static_cast<size_t>(first) * kShiftBlock; v < v1; ++v) {
    s.xy[v * 2] -= s.dx;
    s.xy[v * 2 + 1] -= s.dy;
  }
}

}  // namespace

void mesh_output(WarpFrame& f, float pan_dx, float pan_dy, WarpOutput* out) {
  const ScenePixels& s = *f.scene;
  const size_t vertices = static_cast<size_t>(f.vertex_count);
  if (persp_hash_on()) {
    const size_t atlas_bytes = f.lift && s.block_atlas ? static_cast<size_t>(std::max(s.block_atlas_width, 0)) *
                                                             static_cast<size_t>(std::max(s.block_atlas_height, 0)) * 3
                                                       : 0;
    std::fprintf(stderr,
                 "zan-persp-hash f=%ld pass4: idx=%08x xy=%08x backdrop=%08x flat=%08x atlas=%08x moved=%08x "
                 "blocks=%d\n",
                 g_persp_hash_frame, mesh_hash(g_mesh_indices.data(), g_mesh_indices.size() * sizeof(int32_t)),
                 mesh_hash(g_mesh_xy.data(), vertices * 2 * sizeof(float)),
                 mesh_hash(g_backdrop_rgb.data(), g_backdrop_rgb.size()), mesh_hash(g_flat_mask.data(), g_flat_mask.size()),
                 mesh_hash(s.block_atlas, atlas_bytes),
                 f.flat_overlay ? mesh_hash(g_moved_mask.data(), g_moved_mask.size()) : 0u, s.block_count);
    ++g_persp_hash_frame;
  }
  const DumpSwitches& dump = dump_switches();
  if (dump.path && *dump.path) {
    ++g_dump_counter;
    if (g_dump_counter == dump.at) write_dump(dump.path, f);
  }

  const float dx = static_cast<float>(f.view_x) - pan_dx, dy = static_cast<float>(f.view_y) - pan_dy;
  if (f.view_x != 0 || f.view_y != 0 || pan_dx != 0.0f || pan_dy != 0.0f) {
    Shift shift{g_mesh_xy.data(), vertices, dx, dy};
    mesh_parallel_for(static_cast<int>((vertices + kShiftBlock - 1) / kShiftBlock), 1, shift_vertices, &shift);
  }

  const SceneBlock* blocks = s.blocks;
  const int32_t block_count = f.lift && blocks ? s.block_count : 0;
  bool fading = false;
  for (int32_t b = 0; b < block_count && !fading; ++b) fading = blocks[b].fade < 1.0f || blocks[b].kind != 0;
  if (fading) {
    g_vertex_alpha.assign(vertices, 255);
    for (int32_t b = 0; b < block_count; ++b) {
      const SceneBlock& block = blocks[b];
      if (block.slot < 0 || block.slot >= f.card_count) continue;
      const size_t first = static_cast<size_t>(f.grid_vertices) + static_cast<size_t>(block.slot) * kCellCorners;
      if (first + kCellCorners > vertices) continue;
      if (block.kind != 0) {
        const size_t from = static_cast<size_t>(block.slot) * kCellCorners;
        if (from + kCellCorners <= g_cell_corner_alpha.size())
          std::copy_n(g_cell_corner_alpha.begin() + static_cast<std::ptrdiff_t>(from), kCellCorners,
                      g_vertex_alpha.begin() + static_cast<std::ptrdiff_t>(first));
      } else if (block.fade < 1.0f) {
        const uint8_t a = static_cast<uint8_t>(std::lround(255.0f * std::max(block.fade, 0.0f)));
        std::fill_n(g_vertex_alpha.begin() + static_cast<std::ptrdiff_t>(first), kCellCorners, a);
      }
    }
  } else {
    g_vertex_alpha.clear();
  }

  out->mesh_xy = g_mesh_xy.data();
  out->mesh_uv = g_mesh_uv.data();
  out->mesh_vertex_count = static_cast<int32_t>(vertices);
  out->uv_generation = g_uv_generation;
  out->uv_stable_count = static_cast<int32_t>(f.uv_stable_count);
  out->mesh_xy_storage = &g_mesh_xy;
  out->mesh_indices = g_mesh_indices.data();
  out->mesh_index_count = static_cast<int32_t>(g_mesh_indices.size());
  out->index_generation = g_index_builds;
  out->vertex_alpha = g_vertex_alpha.empty() ? nullptr : g_vertex_alpha.data();
}

}  // namespace zan
