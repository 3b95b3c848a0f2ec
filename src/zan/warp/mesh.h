// The perspective mesh: the frame's corner grid moved by the warp camera,
// the corners kept as strip vertices, the runs of joined pixels and lifted
// cards, and the triangle list in painter's order. The buffers live for the
// process and keep their capacity; a frame of unchanged size allocates
// nothing. The stages themselves are declared in warp_stages.h.
//
// Corner grid: (width + 1) x (height + 1) frame corners, corner (c, r) at
// r (width + 1) + c, touching pixels (r - 1, c - 1), (r - 1, c), (r, c - 1)
// and (r, c). Then 33 x 33 corners an atlas cell (cell n's corner (i, j) at
// grid_vertices + 1089 n + 33 j + i), then the back vertices of the zip.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zan {

class RowPool;
struct WarpFrame;

inline constexpr int32_t kCellCorners = 33 * 33;

// Corner positions (x, y pairs, frame pixels) and texture coordinates (one
// texture: the frame picture in rows 0..height-1, the block atlas below).
// Every frame writes all positions before reading any, so the present may
// take the positions' storage and give back other storage of any content.
inline std::vector<float> g_mesh_xy;
inline std::vector<float> g_mesh_uv;
// Per frame corner: a pixel owns it.
inline std::vector<uint8_t> g_corner_used;
// Entry (i, k) of pixel row i: the pixels left and right of corner column k
// are cut apart (the frame's side edges count as cuts next to a surface).
inline std::vector<uint8_t> g_pixel_cut;
// Per frame corner: the pixel whose "back" position the corner has (-1
// none; empty with ZAN_PERSP_STRETCH_OVER), that position, and which side
// it is seen from (1 the lower pixel, -1 the upper, 0 a side stretch).
inline std::vector<int32_t> g_back_owner;
inline std::vector<float> g_back_xy;
inline std::vector<int8_t> g_back_side;
// Grows by one whenever g_mesh_uv is rebuilt (never 0 after the first frame).
inline uint64_t g_uv_generation = 0;
// Per frame corner: the corner is a strip vertex.
inline std::vector<uint8_t> g_corner_keep;
// Per frame corner: index of its back vertex, -1 none.
inline std::vector<int32_t> g_back_vertex;
// The triangle list; g_index_builds counts its builds.
inline std::vector<int32_t> g_mesh_indices;
// Alpha of every vertex while some card fades; empty otherwise.
inline std::vector<uint8_t> g_vertex_alpha;
// 1089 corner alphas an atlas cell, indexed by the block's slot; the vapour
// cards fill it, the mesh output only reads it.
inline std::vector<uint8_t> g_cell_corner_alpha;

// Where the warp camera sees corner (c, r) of pixel p (its place in the
// frame's place buffers), and the same for a place given by its own depth
// code, height and surface kind (the wall cards feed the scene's layers);
// `pixel_row` is the row the place belongs to.
struct CornerXY {
  float x, y;
};
CornerXY project_corner(const WarpFrame& f, size_t p, int32_t c, int32_t r);
CornerXY project_place(const WarpFrame& f, float depth, float height, uint8_t surface, bool nolook,
                       int32_t pixel_row, float c, float r);

// The camera's scale at depth `d`, and a column through that scale and the
// zoom: the x of every projected place.
inline float place_scale(float d, float dref, float K) {
  const float denom = K + dref - d;
  return K / 4.0f < denom ? K / denom : 4.0f;
}
inline float place_x(float c, float s, float cxp, float zoom, float cx) {
  const float x = cxp + (c - cxp) * s;
  return zoom == 1.0f ? x : cx + (x - cx) * zoom;
}

// An upright place (side surface, no look-free blend) at one depth and
// height: its scale and the two terms of its y, so that every corner (c, r)
// of it projects to (x(c), y(r)) as project_place gives.
struct UprightPlace {
  float s, y0, row0, cxp, zoom, cx, cy;
  float x(float c) const { return place_x(c, s, cxp, zoom, cx); }
  float y(float r) const {
    const float v = y0 + s * (r - row0);
    return zoom == 1.0f ? v : cy + (v - cy) * zoom;
  }
};
UprightPlace upright_place(const WarpFrame& f, float depth, float height);

// The trim check's totals (process lifetime).
struct TrimStats {
  long frames = 0;
  long corners_inside = 0;
  float min_clearance = 1e9f;
};
inline TrimStats g_trim_stats;

// 32-bit FNV-1a of a buffer's bytes (the hash lines).
uint32_t mesh_hash(const void* data, size_t size);
// The "in:" hash line (with ZAN_PERSP_HASH): the frame's places and
// picture, then the corner buffers; warp_corners and the kept-mesh reuse
// call it.
void persp_input_hash(const WarpFrame& f);
bool persp_hash_on();

// Chunks the zip splits a sorted run list into (at most 8).
int32_t mesh_zip_chunks(int32_t runs);
// How often warp_zip built the index list.
inline uint64_t g_index_builds = 0;

// The pool the mesh stages run their rows on; null: row_pool_instance().
inline RowPool* g_mesh_pool = nullptr;
void mesh_parallel_for(int count, int chunk, void (*body)(void* context, int chunk_index, int first, int end),
                       void* context);

}  // namespace zan
