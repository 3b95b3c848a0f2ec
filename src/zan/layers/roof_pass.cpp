// The roof pass: the cache look-up, the roofs drawn in list order (runs of
// closed roofs in 16-row bands on the row pool, awnings on the calling
// thread), the dark outline pixels the game draws around roofs, the ground
// colours under awnings, the awning mask file and the parallel check.
#include <algorithm>
#include <cstdio>
#include <string>

#include "runtime/env.h"
#include "zan/layers/roofs.h"
#include "zan/scene/row_pool.h"

namespace zan {

namespace {

// Process-wide counters of the parallel check; only the building thread
// touches them.
long g_par_checks = 0;
long g_par_different = 0;

// The layers before the parallel drawing and its result, for the check.
thread_local RoofLayers g_roof_par_before;
thread_local RoofLayers g_roof_par_result;

bool dark(const uint8_t* rgb, size_t p) {
  const int r = rgb[3 * p], g = rgb[3 * p + 1], b = rgb[3 * p + 2];
  return r + g + b <= 199 && b >= r;
}

}  // namespace

namespace roofs_detail {

// The game's dark outline around roofs: dark pixels next to a roof pixel
// take that roof pixel's surface.
void close_outline(SceneBuild& scene, const uint8_t* rgb) {
  const int32_t W = scene.width, H = scene.height;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  const bool awning = scene.any_open && g_layer_awning.size() == n;
  static constexpr int kDx[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
  static constexpr int kDy[8] = {0, 0, -1, 1, -1, -1, 1, 1};
  // Only a pixel with a roof pixel among its neighbours can take one: each
  // row's roof pixels span [first, last], and a row looks at the columns
  // next to its own span and its neighbours' (empty: first > last).
  thread_local std::vector<int32_t> spans;  // first, last a row
  spans.resize(2 * static_cast<size_t>(std::max(H, 0)));
  for (int32_t r = 0; r < H; ++r) {
    const uint8_t* row = g_layer_roof.data() + static_cast<size_t>(r) * static_cast<size_t>(W);
    int32_t first = 0;
    while (first < W && row[first] == 0) ++first;
    int32_t last = W - 1;
    while (last > first && row[last] == 0) --last;
    spans[2 * static_cast<size_t>(r)] = first;
    spans[2 * static_cast<size_t>(r) + 1] = first < W ? last : -1;
  }
  // The pairs are found before any is applied: chunks of rows find theirs
  // on the lanes, each into its own list, and the lists are applied in
  // chunk order, the rows' order.
  const int chunk = row_pool_chunk();
  const size_t chunks = H > 0 ? static_cast<size_t>((H + chunk - 1) / chunk) : 0;
  thread_local std::vector<std::vector<std::pair<size_t, size_t>>> chunk_pairs;  // reused frame to frame
  if (chunk_pairs.size() < chunks) chunk_pairs.resize(chunks);
  std::vector<std::pair<size_t, size_t>>* lists = chunk_pairs.data();
  const int32_t* row_spans = spans.data();
  const auto find_rows = [&](int k, int first_row, int end_row) {
    std::vector<std::pair<size_t, size_t>>& pairs = lists[k];
    pairs.clear();
    // A row gives at most one pair a pixel: room for them all at once, so
    // that no later frame allocates.
    const size_t most = static_cast<size_t>(end_row - first_row) * static_cast<size_t>(std::max(W, 0));
    if (pairs.capacity() < most) pairs.reserve(most);
    for (int32_t r = first_row; r < end_row; ++r) {
      int32_t lo = W, hi = -1;
      for (int32_t y = std::max(r - 1, 0); y <= std::min(r + 1, H - 1); ++y) {
        if (row_spans[2 * static_cast<size_t>(y)] > row_spans[2 * static_cast<size_t>(y) + 1]) continue;
        lo = std::min(lo, row_spans[2 * static_cast<size_t>(y)] - 1);
        hi = std::max(hi, row_spans[2 * static_cast<size_t>(y) + 1] + 1);
      }
      for (int32_t c = std::max(lo, 0); c <= std::min(hi, W - 1); ++c) {
        const size_t p = static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c);
        if (g_layer_roof[p] != 0 || roof_resolved_code(scene, p) >= 2 || (awning && g_layer_awning[p] != 0) ||
            !dark(rgb, p))
          continue;
        for (int k8 = 0; k8 < 8; ++k8) {
          const int32_t x = c + kDx[k8], y = r + kDy[k8];
          if (x < 0 || x >= W || y < 0 || y >= H) continue;
          const size_t q = static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x);
          if (g_layer_roof[q] == 0) continue;
          if (g_layer_surface[p] != 0 && g_layer_y[q] + 4 < g_layer_y[p]) continue;
          pairs.emplace_back(p, q);
          break;
        }
      }
    }
  };
  row_pool_for(H, chunk, row_body_with_capture(find_rows));
  const bool back = g_layer_back.size() == n, face = g_layer_face.size() == n, cell = g_layer_cell.size() == n;
  const bool world = g_layer_wx.size() == n && g_layer_wz.size() == n, ao = g_layer_ao.size() == n;
  for (size_t k = 0; k < chunks; ++k)
    for (const auto& [p, q] : lists[k]) {
      if (back) g_layer_back[p] = 0;
      g_layer_xz[p] = g_layer_xz[q];
      g_layer_y[p] = g_layer_y[q];
      g_layer_surface[p] = g_layer_surface[q];
      g_layer_covered[p] = 1;
      g_layer_roof[p] = 1;
      if (face) g_layer_face[p] = g_layer_face[q];
      if (cell) g_layer_cell[p] = g_layer_cell[q];
      if (world) {
        g_layer_wx[p] = g_layer_wx[q];
        g_layer_wz[p] = g_layer_wz[q];
      }
      if (ao) g_layer_ao[p] = g_layer_ao[q];
    }
}

// For every awning pixel over BG0, the colour of the nearest BG0 ground
// below, left or right of it that no awning covers.
void under_patches(const SceneBuild& scene, const uint8_t* rgb) {
  const int32_t W = scene.width, H = scene.height;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  if (g_layer_awning.size() != n) return;
  for (size_t i = 0; i < n; ++i) {
    if (g_layer_awning[i] != 2) continue;
    const int32_t c = static_cast<int32_t>(i % static_cast<size_t>(W)),
                  r = static_cast<int32_t>(i / static_cast<size_t>(W));
    bool found = false;
    for (int32_t d = 1; d <= 16 && !found; ++d) {
      const int32_t xs[3] = {c, c - d, c + d}, ys[3] = {r + d, r, r};
      for (int k = 0; k < 3; ++k) {
        if (xs[k] < 0 || xs[k] >= W || ys[k] < 0 || ys[k] >= H) continue;
        const size_t q = static_cast<size_t>(ys[k]) * static_cast<size_t>(W) + static_cast<size_t>(xs[k]);
        if (g_layer_awning[q] != 0 || roof_plain_code(scene, q) != 0) continue;
        g_roof_under_patches.push_back(
            UnderPatch{static_cast<uint32_t>(i), rgb[3 * q], rgb[3 * q + 1], rgb[3 * q + 2], 0});
        found = true;
        break;
      }
    }
  }
}

bool cache_on() {
  static EnvOnce<bool> v;
  return v.get([] { return env_switch("ZAN_ROOF_CACHE", EnvSwitch::OnUnlessSetLeadingZero); });
}
bool par_check() {
  static EnvOnce<bool> v;
  return v.get([] { return env_switch("ZAN_ROOF_PAR_CHECK", EnvSwitch::OnWhenSet); });
}
bool serial() {
  static EnvOnce<bool> v;
  return v.get([] { return env_switch("ZAN_ROOF_SERIAL", EnvSwitch::OnWhenSet); });
}
bool outline_on() {
  static EnvOnce<bool> v;
  return v.get([] { return !env_switch("ZAN_ROOF_NO_OUTLINE", EnvSwitch::OnUnlessLeadingZero); });
}
const char* awning_mask_path() {
  struct Path {
    bool set = false;
    std::string text;
  };
  static EnvOnce<Path> v;
  const Path& path = v.get([] {
    const char* text = env_text("ZAN_AWNING_MASK");
    return text != nullptr ? Path{true, text} : Path{};
  });
  return path.set ? path.text.c_str() : nullptr;
}

void reset_for_tests() {
  g_par_checks = 0;
  g_par_different = 0;
  RoofCache& cache = g_roof_cache;
  cache.frames = cache.hits = cache.checked = cache.mismatched = 0;
  for (RoofCacheEntry& entry : cache.entries) {
    entry.key = 0;
    entry.valid = false;
    entry.last_used = 0;
  }
  for (uint64_t& k : cache.recent) k = 0;
  cache.next = 0;
  forget_sights();
}

}  // namespace roofs_detail

namespace zan_focus_detail {

void SceneBuild::roofs_pass() {
  using namespace roofs_detail;
  // "roofs.key"
  stage_timer_lap(timer, "roofs.key");
  if (cache_on() && (!roofs.empty() || !boxes.empty())) roof_cache_lookup(*this, zan::roof_key(*this));

  stage_timer_lap(timer, "scene.roofs");
  if (roof_hit) return;
  const bool check = par_check() && !roof_rerun && !roofs.empty();
  if (check) roof_layers_store(g_roof_par_before);

  g_layer_awning.clear();
  g_roof_under_patches.clear();
  if (roofs.empty()) return;

  const int32_t W = std::max(width, 0), H = std::max(height, 0);
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  RoofRowContext context;
  context.scene = this;
  context.pixels = static_cast<int64_t>(n);
  context.cell_sized = g_layer_cell.size() == n;
  context.face_sized = g_layer_face.size() == n;
  context.world_sized = g_layer_wx.size() == n && g_layer_wz.size() == n;
  context.light = g_layer_ao.size() == n && (ao_strength > 0.0f || shadow_strength > 0.0f);
  layer_reset<uint8_t>(g_layer_roof, W, H, 0);
  std::vector<uint8_t> dump;
  if (any_open) {
    layer_reset<uint8_t>(g_layer_awning, W, H, 0);
    if (awning_mask_path() != nullptr) {
      dump.assign(n, 0);
      context.awning_dump = dump.data();
    }
  }

  roof_sights_prepare(context);

  // Closed roofs only read and write the pixel they draw, so a run of them
  // split into bands of rows gives what drawing them one after another does.
  const bool parallel = !serial() && !roof_rerun;
  for (size_t i = 0; i < roofs.size();) {
    if (roofs[i].open || !parallel) {
      roof_rows(context, i, 0, H);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < roofs.size() && !roofs[end].open) ++end;
    const size_t first = i;
    row_pool_for(H, 16, row_body_with_capture([&context, first, end](int, int first_row, int end_row) {
                   for (size_t k = first; k < end; ++k) roof_rows(context, k, first_row, end_row);
                 }));
    i = end;
  }

  const uint8_t* rgb = g_fill_frame_rgb;
  stage_timer_lap(timer, "roofs.outline");
  if (outline_on() && rgb != nullptr && W > 0 && H > 0) roofs_detail::close_outline(*this, rgb);
  stage_timer_lap(timer, "roofs.under");
  if (any_open && rgb != nullptr) roofs_detail::under_patches(*this, rgb);

  if (!dump.empty()) {
    if (std::FILE* f = std::fopen(awning_mask_path(), "wb")) {
      std::fprintf(f, "P5 %d %d 255\n", W, H);
      std::fwrite(dump.data(), 1, dump.size(), f);
      std::fclose(f);
    }
  }

  if (check) {
    roof_layers_store(g_roof_par_result);
    roof_layers_restore(g_roof_par_before);
    roof_rerun = true;
    roofs_pass();
    roof_rerun = false;
    const bool same = roof_layers_equal(g_roof_par_result);
    g_par_checks += 1;
    if (!same) g_par_different += 1;
    if (!same || g_par_checks % 300 == 1) {
      std::fprintf(stderr, "roof-par-check: %s, %zu roofs (%ld checks, %ld with a difference)\n",
                   same ? "the same" : "DIFFERENT", roofs.size(), g_par_checks, g_par_different);
    }
  }
}

}  // namespace zan_focus_detail

}  // namespace zan
