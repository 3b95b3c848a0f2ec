// The two keeps of the mesh. The kept mesh: the whole frame mesh of the
// frame that last built one, reused while size, camera and every pixel's
// place are unchanged (the driver then skips corners, vertex keep and
// runs). The vertex keep (stage "mesh.keep"): along each corner row, the
// corners that lie on a straight line between their neighbours within a
// tenth of a pixel are dropped, then the kept ones spread one row up and
// down. Reads the corner buffers of mesh_corners; writes g_corner_keep and
// the kept record.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/env.h"
#include "zan/scene/layer_copy.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_keys.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/mesh.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

struct KeepSwitches {
  bool check, log, no_spread, hash;
};
const KeepSwitches& keep_switches() {
  static EnvOnce<KeepSwitches> once;
  return once.get([] {
    return KeepSwitches{env_switch("ZAN_MESH_KEEP_CHECK", EnvSwitch::OnWhenSet),
                        env_switch("ZAN_MESH_KEEP_LOG", EnvSwitch::OnWhenSet),
                        env_switch("ZAN_PERSP_NO_KEEP_SPREAD", EnvSwitch::OnWhenSet),
                        env_switch("ZAN_PERSP_HASH", EnvSwitch::OnUnlessLeadingZero)};
  });
}

struct KeptMesh {
  bool valid = false;
  int32_t width = 0, height = 0, card_count = 0;
  float camera[14] = {};
  int32_t model_drift = 0;
  bool has_card_mask = false, has_nolook = false, has_model_layer = false;
  std::vector<uint8_t> place_surface;
  std::vector<int32_t> place_xz, place_y;
  std::vector<uint8_t> card_mask, nolook_mask, model_layer;
  std::vector<float> corners;
  std::vector<MeshRun> runs;
  int32_t run_xz_min = 0, run_xz_max = 0;
  uint32_t pass2 = 0, pass3 = 0;
  // Check copies (ZAN_MESH_KEEP_CHECK).
  std::vector<uint8_t> used, cut, keep;
  std::vector<int32_t> back_owner;
  std::vector<float> back_xy;
  std::vector<int8_t> back_side;
};
KeptMesh g_kept;
uint32_t g_pass2 = 0, g_pass3 = 0;
std::vector<uint8_t> g_keep_spare;

void camera_numbers(const WarpFrame& f, float out[14]) {
  const WarpCam& c = f.cam;
  const float v[14] = {c.base,         c.dref,        c.yref,         c.K,           c.pitch,
                       c.zoom,         c.cx,          c.cy,           c.cxp,         f.nolook_level,
                       f.nolook_K,     f.nolook_pitch, f.nolook_zoom, f.nolook_cxp};
  std::memcpy(out, v, sizeof v);
}

// Large compares run in blocks on the pool: at most kMaxBlocks of at least
// 64 KiB, the split fixed by the size alone. Large copies go through the
// scene's layer copies.
constexpr size_t kMinBlock = 64 * 1024;
constexpr int kMaxBlocks = 64;
struct BytePass {
  const uint8_t* a;
  const uint8_t* b;
  size_t bytes, block;
};
bool g_block_differs[kMaxBlocks];

void compare_blocks(void* context, int, int first, int end) {
  const BytePass& p = *static_cast<const BytePass*>(context);
  for (int k = first; k < end; ++k) {
    const size_t at = static_cast<size_t>(k) * p.block, size = std::min(p.block, p.bytes - at);
    g_block_differs[k] = std::memcmp(p.a + at, p.b + at, size) != 0;
  }
}

bool same_memory(const void* a, const void* b, size_t bytes) {
  if (bytes == 0) return true;
  const size_t block = std::max(kMinBlock, (bytes + kMaxBlocks - 1) / kMaxBlocks);
  const int blocks = static_cast<int>((bytes + block - 1) / block);
  BytePass pass{static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(b), bytes, block};
  mesh_parallel_for(blocks, 1, compare_blocks, &pass);
  for (int k = 0; k < blocks; ++k)
    if (g_block_differs[k]) return false;
  return true;
}
void copy_memory(void* to, const void* from, size_t bytes) {
  LayerCopies copies;
  copies.add_bytes(to, from, bytes);
  copies.run();
}

template <typename T>
bool same_bytes(const std::vector<T>& kept, const T* now, size_t n) {
  return kept.size() == n && same_memory(kept.data(), now, n * sizeof(T));
}
template <typename T>
void copy_into(std::vector<T>& dst, const T* src, size_t n) {
  dst.resize(n);
  copy_memory(dst.data(), src, n * sizeof(T));
}
// The same, added to a batch the caller runs.
template <typename T>
void copy_into(LayerCopies& copies, std::vector<T>& dst, const T* src, size_t n) {
  dst.resize(n);
  copies.add_bytes(dst.data(), src, n * sizeof(T));
}

// The per-pixel report of ZAN_MESH_KEEP_LOG.
void log_place_changes(const WarpFrame& f) {
  const size_t n = static_cast<size_t>(f.pixel_count);
  if (g_kept.place_surface.size() != n || g_kept.place_xz.size() != n || g_kept.place_y.size() != n) return;
  long kinds = 0, depths = 0, heights = 0;
  int32_t x0 = f.width, y0 = f.height, x1 = -1, y1 = -1;
  for (size_t i = 0; i < n; ++i) {
    const bool k = g_kept.place_surface[i] != f.place_surface[i];
    const bool d = g_kept.place_xz[i] != f.place_xz[i];
    const bool h = g_kept.place_y[i] != f.place_y[i];
    if (!k && !d && !h) continue;
    kinds += k;
    depths += d;
    heights += h;
    const int32_t x = static_cast<int32_t>(i % static_cast<size_t>(f.width));
    const int32_t y = static_cast<int32_t>(i / static_cast<size_t>(f.width));
    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  if (x1 < 0) return;
  std::fprintf(stderr, "zan-persp: mesh places changed: kind %ld xz %ld y %ld px, box %d,%d-%d,%d of %dx%d\n", kinds,
               depths, heights, x0, y0, x1, y1, f.width, f.height);
}

int32_t current_card_count(const WarpFrame& f) {
  const ScenePixels& s = *f.scene;
  return f.lift ? std::max(s.block_atlas_height, 0) / 32 * std::max(s.block_atlas_columns, 0) : 0;
}

const uint8_t* frame_card_mask() {
  const std::vector<uint8_t>& mask = warp_places_card_mask();
  return !mask.empty() ? mask.data() : nullptr;
}

void log_keep_hash(const char* pass, uint32_t h) {
  std::fprintf(stderr, "zan-persp-hash f=%ld %s: keep=%08x\n", g_persp_hash_frame, pass, h);
}

struct KeepPass {
  const WarpFrame* f;
};
// Per chunk one corner row of cut marks: whether any pixel row a corner
// row's test looks at is cut at each corner column.
std::vector<uint8_t> g_cut_any;

// One chunk of the vertex keep's row pass.
void keep_rows(void* context, int chunk, int first, int end) {
  const WarpFrame& f = *static_cast<const KeepPass*>(context)->f;
  const int32_t w = f.width, h = f.height;
  const size_t stride = static_cast<size_t>(w + 1);
  uint8_t* const any = g_cut_any.data() + static_cast<size_t>(chunk) * stride;
  // Locals, not the vectors: the keep marks are byte stores, after which
  // anything read through memory would be loaded again.
  const float* xy = g_mesh_xy.data();
  const uint8_t* pixel_cut = g_pixel_cut.data();
  uint8_t* const keep_marks = g_corner_keep.data();
  const uint8_t* const corner_used = g_corner_used.data();
  for (int32_t r = first; r < end; ++r) {
    const size_t row = static_cast<size_t>(r) * (w + 1);
    uint8_t* keep = keep_marks + row;
    const uint8_t* used = corner_used + row;
    const int32_t i0 = std::max(r - 2, 0), i1 = std::min(r + 1, h - 1);
    // The marks of pixel rows i0..i1 or-ed together, eight at a time.
    if (i0 > i1) {
      std::memset(any, 0, stride);
    } else {
      std::memcpy(any, pixel_cut + static_cast<size_t>(i0) * stride, stride);
      for (int32_t i = i0 + 1; i <= i1; ++i) {
        const uint8_t* line = pixel_cut + static_cast<size_t>(i) * stride;
        size_t k = 0;
        for (; k + 8 <= stride; k += 8) {
          uint64_t a, b;
          std::memcpy(&a, any + k, 8);
          std::memcpy(&b, line + k, 8);
          a |= b;
          std::memcpy(any + k, &a, 8);
        }
        for (; k < stride; ++k) any[k] |= line[k];
      }
    }
    const auto cut_at = [&](int32_t k) { return any[k] != 0; };
    const auto X = [&](int32_t k) { return xy[(row + k) * 2]; };
    const auto Y = [&](int32_t k) { return xy[(row + k) * 2 + 1]; };
    int32_t a = -1;
    float xlo = -1e30f, xhi = 1e30f, ylo = -1e30f, yhi = 1e30f;
    const auto open = [&] { xlo = ylo = -1e30f, xhi = yhi = 1e30f; };
    for (int32_t k = 0; k <= w; ++k) {
      if (!used[k]) {
        a = -1;
        continue;
      }
      if (a < 0) {
        keep[k] = 1;
        a = k;
        open();
        continue;
      }
      const float span = static_cast<float>(k - a);
      const float sx = (X(k) - X(a)) / span, sy = (Y(k) - Y(a)) / span;
      const bool inside = sx >= xlo && sx <= xhi && sy >= ylo && sy <= yhi;
      if (cut_at(k)) {
        if (a < k - 1 && !keep[k - 1] && !inside) keep[k - 1] = 1;
        keep[k] = 1;
        a = k;
        open();
      } else if (inside) {
        xlo = std::max(xlo, (X(k) - X(a) - 0.1f) / span);
        xhi = std::min(xhi, (X(k) - X(a) + 0.1f) / span);
        ylo = std::max(ylo, (Y(k) - Y(a) - 0.1f) / span);
        yhi = std::min(yhi, (Y(k) - Y(a) + 0.1f) / span);
      } else {
        keep[k - 1] = 1;
        a = k - 1;
        const float dx = X(k) - X(k - 1), dy = Y(k) - Y(k - 1);
        xlo = dx - 0.1f, xhi = dx + 0.1f, ylo = dy - 0.1f, yhi = dy + 0.1f;
      }
    }
    // A used corner with no used one after it closes its stretch: eight at
    // a time (the marks are 0 or 1), the row's last corner alone.
    int32_t k = 0;
    for (; k + 8 <= w; k += 8) {
      uint64_t u, next, v;
      std::memcpy(&u, used + k, 8);
      std::memcpy(&next, used + k + 1, 8);
      const uint64_t ends = u & ~next & 0x0101010101010101ull;
      if (!ends) continue;
      std::memcpy(&v, keep + k, 8);
      v |= ends;
      std::memcpy(keep + k, &v, 8);
    }
    for (; k <= w; ++k)
      if (used[k] && (k == w || !used[k + 1])) keep[k] = 1;
  }
}

// One chunk of the spread: a used corner next to a kept one above or below.
void spread_rows(void* context, int, int first, int end) {
  const WarpFrame& f = *static_cast<const KeepPass*>(context)->f;
  const int32_t w = f.width, h = f.height;
  const uint8_t* spare = g_keep_spare.data();
  const uint8_t* used = g_corner_used.data();
  uint8_t* keep = g_corner_keep.data();
  // The marks are 0 or 1, so eight corners at a time: kept, or used with
  // a kept one above or below.
  const size_t stride = static_cast<size_t>(w + 1);
  for (int32_t r = first; r < end; ++r) {
    const size_t row = static_cast<size_t>(r) * stride;
    const uint8_t* up = r > 0 ? spare + row - stride : nullptr;
    const uint8_t* down = r < h ? spare + row + stride : nullptr;
    size_t k = 0;
    for (; k + 8 <= stride; k += 8) {
      uint64_t v, u, near = 0, t;
      std::memcpy(&v, spare + row + k, 8);
      std::memcpy(&u, used + row + k, 8);
      if (up) {
        std::memcpy(&t, up + k, 8);
        near |= t;
      }
      if (down) {
        std::memcpy(&t, down + k, 8);
        near |= t;
      }
      v |= u & near;
      std::memcpy(keep + row + k, &v, 8);
    }
    for (; k < stride; ++k) {
      const size_t c = row + k;
      uint8_t v = spare[c];
      if (!v && used[c]) v = (r > 0 && spare[c - stride]) || (r < h && spare[c + stride]) ? 1 : 0;
      keep[c] = v;
    }
  }
}

}  // namespace

uint32_t mesh_hash(const void* data, size_t size) { return fnv1a_bytes(kFnvBasis, data, size); }

bool persp_hash_on() { return keep_switches().hash; }

void persp_input_hash(const WarpFrame& f) {
  if (!keep_switches().hash) return;
  const size_t n = static_cast<size_t>(f.pixel_count);
  std::fprintf(stderr,
               "zan-persp-hash f=%ld in: kind=%08x xz=%08x y=%08x scene=%08x | pass1: xy=%08x used=%08x cut=%08x\n",
               g_persp_hash_frame, mesh_hash(f.place_surface, n), mesh_hash(f.place_xz, n * sizeof(int32_t)),
               mesh_hash(f.place_y, n * sizeof(int32_t)), mesh_hash(f.rgb, n * 3),
               mesh_hash(g_mesh_xy.data(), g_mesh_xy.size() * sizeof(float)),
               mesh_hash(g_corner_used.data(), g_corner_used.size()),
               mesh_hash(g_pixel_cut.data(), g_pixel_cut.size()));
}

bool mesh_keep_same(const WarpFrame& f) {
  const KeptMesh& k = g_kept;
  const ScenePixels& s = *f.scene;
  if (!k.valid || k.width != f.width || k.height != f.height || k.card_count != current_card_count(f)) return false;
  float cam[14];
  camera_numbers(f, cam);
  for (int i = 0; i < 14; ++i)
    if (!(cam[i] == k.camera[i])) return false;
  if (k.has_nolook != (f.nolook_mask != nullptr)) return false;
  if (k.model_drift != s.model_flags) return false;
  const uint8_t* card = frame_card_mask();
  if (k.has_card_mask != (card != nullptr) || k.has_model_layer != (s.model_water != nullptr)) return false;
  const size_t n = static_cast<size_t>(f.pixel_count);
  if (k.place_surface.size() != n || k.place_xz.size() != n || k.place_y.size() != n) return false;
  if (keep_switches().log) log_place_changes(f);
  if (!same_bytes(k.place_surface, f.place_surface, n) || !same_bytes(k.place_xz, f.place_xz, n) ||
      !same_bytes(k.place_y, f.place_y, n))
    return false;
  if (card && (warp_places_card_mask().size() != n || !same_bytes(k.card_mask, card, n))) return false;
  if (f.nolook_mask && !same_bytes(k.nolook_mask, f.nolook_mask, n)) return false;
  if (s.model_water && !same_bytes(k.model_layer, s.model_water, n)) return false;
  return true;
}

void mesh_keep_restore(WarpFrame& f) {
  const KeptMesh& k = g_kept;
  f.grid_w = f.width + 1;
  f.grid_h = f.height + 1;
  f.card_count = k.card_count;
  f.grid_vertices = static_cast<uint64_t>(f.grid_w) * static_cast<uint64_t>(f.grid_h);
  f.uv_stable_count = f.grid_vertices + static_cast<uint64_t>(kCellCorners) * static_cast<uint64_t>(k.card_count);
  f.card_mask = frame_card_mask();
  f.run_xz_min = k.run_xz_min;
  f.run_xz_max = k.run_xz_max;
  g_mesh_xy.resize(static_cast<size_t>(f.uv_stable_count) * 2);
  LayerCopies copies;
  copies.add_bytes(g_mesh_xy.data(), k.corners.data(), k.corners.size() * sizeof(float));
  // The mesh runs of the frame that built the mesh (the card runs that
  // frame appended after them are made again).
  copy_into(copies, g_mesh_runs, k.runs.data(), k.runs.size());
  // The atlas part starts at 0, as a made mesh's does (0.0f is all zero bytes).
  if (g_mesh_xy.size() > k.corners.size())
    copies.add_zeros(g_mesh_xy.data() + k.corners.size(), (g_mesh_xy.size() - k.corners.size()) * sizeof(float));
  copies.run();
  if (keep_switches().hash) {
    persp_input_hash(f);
    log_keep_hash("pass2", k.pass2);
    log_keep_hash("pass3", k.pass3);
  }
}

bool mesh_keep_matches(const WarpFrame& f) {
  const KeptMesh& k = g_kept;
  const size_t corners = static_cast<size_t>(f.grid_vertices);
  if (!same_bytes(k.corners, g_mesh_xy.data(), std::min(corners * 2, g_mesh_xy.size())) ||
      k.corners.size() != corners * 2)
    return false;
  if (!same_bytes(k.used, g_corner_used.data(), g_corner_used.size()) ||
      !same_bytes(k.cut, g_pixel_cut.data(), g_pixel_cut.size()) ||
      !same_bytes(k.keep, g_corner_keep.data(), g_corner_keep.size()) ||
      !same_bytes(k.back_owner, g_back_owner.data(), g_back_owner.size()) ||
      !same_bytes(k.back_side, g_back_side.data(), g_back_side.size()) ||
      !same_bytes(k.runs, g_mesh_runs.data(), g_mesh_runs.size()))
    return false;
  if (k.run_xz_min != f.run_xz_min || k.run_xz_max != f.run_xz_max) return false;
  if (k.back_xy.size() != g_back_xy.size()) return false;
  for (size_t i = 0; i < k.back_xy.size(); ++i)
    if (k.back_xy[i] != g_back_xy[i]) return false;
  return true;
}

void mesh_keep_store(WarpFrame& f) {
  KeptMesh& k = g_kept;
  const ScenePixels& s = *f.scene;
  const size_t n = static_cast<size_t>(f.pixel_count);
  k.width = f.width;
  k.height = f.height;
  k.card_count = f.card_count;
  camera_numbers(f, k.camera);
  k.model_drift = s.model_flags;
  const std::vector<uint8_t>& mask = warp_places_card_mask();
  k.has_card_mask = !mask.empty();
  k.has_nolook = f.nolook_mask != nullptr;
  k.has_model_layer = s.model_water != nullptr;
  // One run of the lanes for all the copies.
  LayerCopies copies;
  copy_into(copies, k.place_surface, f.place_surface, n);
  copy_into(copies, k.place_xz, f.place_xz, n);
  copy_into(copies, k.place_y, f.place_y, n);
  copy_into(copies, k.card_mask, mask.data(), k.has_card_mask ? mask.size() : 0);
  copy_into(copies, k.nolook_mask, f.nolook_mask, f.nolook_mask ? n : 0);
  copy_into(copies, k.model_layer, s.model_water, s.model_water ? n : 0);
  copy_into(copies, k.corners, g_mesh_xy.data(),
            std::min(static_cast<size_t>(f.grid_vertices) * 2, g_mesh_xy.size()));
  // The run count changes a little as the view moves: room for half as
  // many again.
  if (k.runs.capacity() < g_mesh_runs.size()) k.runs.reserve(g_mesh_runs.size() + g_mesh_runs.size() / 2);
  copy_into(copies, k.runs, g_mesh_runs.data(), g_mesh_runs.size());
  copies.run();
  k.run_xz_min = f.run_xz_min;
  k.run_xz_max = f.run_xz_max;
  k.pass2 = g_pass2;
  k.pass3 = g_pass3;
  if (keep_switches().check) {
    copy_into(k.used, g_corner_used.data(), g_corner_used.size());
    copy_into(k.cut, g_pixel_cut.data(), g_pixel_cut.size());
    copy_into(k.keep, g_corner_keep.data(), g_corner_keep.size());
    copy_into(k.back_owner, g_back_owner.data(), g_back_owner.size());
    copy_into(k.back_xy, g_back_xy.data(), g_back_xy.size());
    copy_into(k.back_side, g_back_side.data(), g_back_side.size());
  }
  // A card mask that is not one byte a pixel cannot be compared next time.
  k.valid = !k.has_card_mask || mask.size() == n;
}

void warp_keep(WarpFrame& f) {
  const KeepSwitches& sw = keep_switches();
  const int32_t w = std::max(f.width, 0), h = std::max(f.height, 0);
  const size_t corners = static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1);
  g_corner_keep.assign(corners, 0);
  KeepPass pass{&f};
  const int32_t chunk = row_pool_chunk();
  const size_t chunks = static_cast<size_t>((h + 1 + chunk - 1) / chunk);
  if (g_cut_any.size() < chunks * (w + 1)) g_cut_any.resize(chunks * (w + 1));
  if (w > 0) mesh_parallel_for(h + 1, chunk, keep_rows, &pass);
  if (sw.hash) {
    g_pass2 = mesh_hash(g_corner_keep.data(), corners);
    log_keep_hash("pass2", g_pass2);
  }
  if (!sw.no_spread && w > 0) {
    g_keep_spare.assign(g_corner_keep.begin(), g_corner_keep.end());
    mesh_parallel_for(h + 1, chunk, spread_rows, &pass);
  }
  if (sw.hash) {
    g_pass3 = mesh_hash(g_corner_keep.data(), corners);
    log_keep_hash("pass3", g_pass3);
  }
}

}  // namespace zan
