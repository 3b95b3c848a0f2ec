// Stage "mesh.runs": every pixel row is cut into runs of joined surface
// pixels (the cuts come from the corner stage's pixel_cut), split further
// where the depth drifts across a change of surface kind or along a
// built-in model. Writes g_mesh_runs, the frame's run depth range and the
// strip vertices at every split.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/scene/byte_scan.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/mesh.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

struct RunSwitches {
  bool whole, model_whole;
  int32_t model_drift;
};
const RunSwitches& run_switches() {
  static EnvOnce<RunSwitches> once;
  return once.get([] {
    RunSwitches s{};
    s.whole = env_switch("ZAN_PERSP_RUN_WHOLE", EnvSwitch::OnWhenSet);
    s.model_whole = env_switch("ZAN_MODEL_RUN_WHOLE", EnvSwitch::OnWhenSet);
    const char* drift = env_text("ZAN_MODEL_RUN_DRIFT");
    s.model_drift = drift && *drift ? static_cast<int32_t>(std::atof(drift)) : 0;
    return s;
  });
}

inline bool quiet_eight(const uint8_t* kind, const uint8_t* model) {
  uint64_t before, here;
  std::memcpy(&before, kind - 1, 8);
  std::memcpy(&here, kind, 8);
  if (before != here) return false;
  if (!model) return true;
  uint64_t m;
  std::memcpy(&m, model, 8);
  return m == 0;
}

inline int64_t depth_gap(int32_t a, int32_t b) { return std::llabs(static_cast<int64_t>(a) - b); }

}  // namespace

namespace {

// One chunk of rows: its runs in scan order, its depth range, and the
// corner marks on the row below its last row (the next chunk's first row,
// which that chunk marks too), set after the loop.
struct RunChunk {
  std::vector<MeshRun> runs;
  std::vector<int32_t> below;
  int32_t lo, hi;
};
std::vector<RunChunk> g_run_chunks;

struct RunPass {
  const WarpFrame* f;
  const RunSwitches* sw;
  const uint8_t* model;
  int64_t drift;
};

void run_rows(void* context, int chunk, int first, int end) {
  const RunPass& pass = *static_cast<const RunPass*>(context);
  const WarpFrame& f = *pass.f;
  const RunSwitches& sw = *pass.sw;
  const int32_t w = f.width;
  const int64_t drift = pass.drift;
  const uint8_t* model = pass.model;
  const int32_t* xz = f.place_xz;
  const uint8_t* surface = f.place_surface;
  uint8_t* keep = g_corner_keep.data();
  const uint8_t* cuts = g_pixel_cut.data();
  RunChunk& c = g_run_chunks[static_cast<size_t>(chunk)];
  c.runs.clear();
  c.below.clear();
  // A run holds a pixel at least: room for a run a pixel from the first
  // use, so that no later frame allocates.
  const size_t most = static_cast<size_t>(end - first) * static_cast<size_t>(w);
  if (c.runs.capacity() < most) c.runs.reserve(most);
  if (c.below.capacity() < static_cast<size_t>(w)) c.below.reserve(static_cast<size_t>(w));
  int32_t lo = INT_MAX, hi = INT_MIN;
  const auto emit = [&](int32_t a, int32_t b, int32_t r) {
    c.runs.push_back({a, b, r, -1, -1});
    const int32_t d = xz[static_cast<size_t>(r) * w + a];
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  };
  for (int32_t r = first; r < end; ++r) {
    const size_t row = static_cast<size_t>(r) * w;
    const uint8_t* cut = cuts + static_cast<size_t>(r) * (w + 1);
    const bool last = r == end - 1;
    int32_t j = 0;
    while (j < w) {
      if (surface[row + j] == 0) {
        ++j;
        continue;
      }
      const int32_t l = static_cast<int32_t>(skip_bytes(cut, static_cast<size_t>(j) + 1, static_cast<size_t>(w), 0));
      int32_t start = j;
      if (!sw.whole) {
        for (int32_t k = j + 1; k < l; ++k) {
          // Eight pixels of one kind each as the one before, with no
          // model pixel among them, cannot split.
          while (k + 8 <= l && quiet_eight(surface + row + k, model ? model + row + k : nullptr)) k += 8;
          if (k >= l) break;
          const size_t p = row + k;
          const int64_t gap = depth_gap(xz[p], xz[row + start]);
          const bool model_split = model && model[p] != 0 && gap > drift;
          const bool kind_split = surface[p - 1] != surface[p] && gap > 16;
          if (!model_split && !kind_split) continue;
          emit(start, k, r);
          keep[static_cast<size_t>(r) * (w + 1) + k] = 1;
          if (last)
            c.below.push_back(k);
          else
            keep[static_cast<size_t>(r + 1) * (w + 1) + k] = 1;
          start = k;
        }
      }
      emit(start, l, r);
      j = l;
    }
  }
  c.lo = lo;
  c.hi = hi;
}

}  // namespace

// Rows are cut on their own: chunks of rows run on the lanes, each into a
// list of its own, and the lists join in chunk order, the scan order.
void mesh_runs(WarpFrame& f) {
  const RunSwitches& sw = run_switches();
  const ScenePixels& s = *f.scene;
  const int32_t w = f.width, h = f.height;
  const int64_t drift = sw.model_drift >= 1 ? sw.model_drift : s.model_flags > 0 ? s.model_flags : 48;
  const uint8_t* model = sw.model_whole ? nullptr : s.model_water;
  g_mesh_runs.clear();
  const size_t corners = static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1);
  if (g_corner_keep.size() != corners) g_corner_keep.assign(corners, 0);
  int32_t lo = INT_MAX, hi = INT_MIN;
  if (h > 0 && w > 0) {
    const int32_t chunk = row_pool_chunk();
    const size_t chunks = static_cast<size_t>((h + chunk - 1) / chunk);
    if (g_run_chunks.size() < chunks) g_run_chunks.resize(chunks);
    RunPass pass{&f, &sw, model, drift};
    mesh_parallel_for(h, chunk, run_rows, &pass);
    uint8_t* keep = g_corner_keep.data();
    for (size_t k = 0; k < chunks; ++k) {
      const RunChunk& c = g_run_chunks[k];
      g_mesh_runs.insert(g_mesh_runs.end(), c.runs.begin(), c.runs.end());
      const size_t below = std::min(static_cast<size_t>(h), (k + 1) * static_cast<size_t>(chunk));
      for (int32_t x : c.below) keep[below * (w + 1) + static_cast<size_t>(x)] = 1;
      lo = std::min(lo, c.lo);
      hi = std::max(hi, c.hi);
    }
  }
  f.run_xz_min = lo;
  f.run_xz_max = hi;
}

}  // namespace zan
