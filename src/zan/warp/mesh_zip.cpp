// Stages "mesh.buckets" and "mesh.zip": the run list (frame runs, then card
// and cover runs in scenery order) is sorted far to near by depth bucket
// with a stable counting sort; the zip adds the back vertices and turns
// every run into triangles, a zipper strip between two corner rows through
// the kept corners, or one quad per card run. Reads the corner buffers,
// g_corner_keep and the places; writes g_back_vertex, g_mesh_indices and
// the back vertices' entries of g_mesh_xy and g_mesh_uv.
#include <algorithm>
#include <bit>
#include <cstring>

#include "zan/scene.h"
#include "zan/scene/byte_scan.h"
#include "zan/scene/layer_copy.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/mesh.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

std::vector<int32_t> g_bucket_counts;
std::vector<int32_t> g_run_buckets;
std::vector<MeshRun> g_sorted_runs, g_previous_sorted;
bool g_zip_ready = false;

constexpr int kMaxChunks = 8;
struct ChunkList {
  std::vector<int32_t> indices;
  size_t count = 0;
};
ChunkList g_chunk_lists[kMaxChunks];

bool same_runs(const std::vector<MeshRun>& a, const std::vector<MeshRun>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(MeshRun)) == 0);
}

inline bool joined(const WarpFrame& f, int64_t a, int64_t b) {
  const bool oa = f.place_surface[a] == 3, ob = f.place_surface[b] == 3;
  if (oa != ob) return false;
  const int64_t dxz = static_cast<int64_t>(f.place_xz[a]) - f.place_xz[b];
  const int64_t dy = static_cast<int64_t>(f.place_y[a]) - f.place_y[b];
  return dxz >= -8 && dxz <= 8 && dy >= -4 && dy <= 4;
}

struct ZipPass {
  const WarpFrame* f;
  int32_t runs_per_chunk;
  int32_t chunk_count;
};

// The corner's back vertex when the run's own pixel at that column is
// joined with the pixel the back position belongs to.
inline int32_t zip_corner(const WarpFrame& f, const MeshRun& run, int32_t column, bool top) {
  const int32_t grid_w = f.grid_w;
  const size_t corner = static_cast<size_t>(run.row + (top ? 0 : 1)) * grid_w + column;
  if (corner < g_back_vertex.size()) {
    const int32_t back = g_back_vertex[corner];
    const int8_t side = g_back_side[corner];
    if (back >= 0 && (top ? side != -1 : side != 1)) {
      const int32_t col = std::clamp(column, run.x0, run.x1 - 1);
      const int64_t own = static_cast<int64_t>(run.row) * f.width + col;
      if (joined(f, own, g_back_owner[corner])) return back;
    }
  }
  return static_cast<int32_t>(corner);
}

inline int32_t next_kept(const uint8_t* keep_row, int32_t c, int32_t end) {
  if (c + 1 >= end) return end;
  return static_cast<int32_t>(skip_bytes(keep_row, static_cast<size_t>(c) + 1, static_cast<size_t>(end), 0));
}

void zip_chunk(void* context, int chunk, int, int) {
  const ZipPass& pass = *static_cast<const ZipPass*>(context);
  const WarpFrame& f = *pass.f;
  const size_t first = static_cast<size_t>(chunk) * pass.runs_per_chunk;
  const size_t end = std::min(g_sorted_runs.size(), first + pass.runs_per_chunk);
  ChunkList& list = g_chunk_lists[chunk];
  int32_t* out = list.indices.data();
  size_t n = 0;
  const int32_t grid_w = f.grid_w;
  for (size_t i = first; i < end; ++i) {
    const MeshRun& run = g_sorted_runs[i];
    if (run.cell >= 0) {
      if (run.cell >= f.card_count) continue;
      const int32_t base = static_cast<int32_t>(f.grid_vertices) + kCellCorners * run.cell + 33 * run.row;
      const int32_t tri[6] = {base + run.x0, base + run.x1,      base + run.x0 + 33,
                              base + run.x1, base + run.x1 + 33, base + run.x0 + 33};
      std::memcpy(out + n, tri, sizeof tri);
      n += 6;
      continue;
    }
    if (run.x1 <= run.x0) continue;
    const uint8_t* top_keep = g_corner_keep.data() + static_cast<size_t>(run.row) * grid_w;
    const uint8_t* bottom_keep = top_keep + grid_w;
    int32_t t = run.x0, b = run.x0;
    int32_t tn = next_kept(top_keep, t, run.x1), bn = next_kept(bottom_keep, b, run.x1);
    while (t < run.x1 || b < run.x1) {
      if (b >= run.x1 || (t < run.x1 && bn >= tn)) {
        out[n++] = zip_corner(f, run, t, true);
        out[n++] = zip_corner(f, run, tn, true);
        out[n++] = zip_corner(f, run, b, false);
        t = tn;
        tn = next_kept(top_keep, t, run.x1);
      } else {
        out[n++] = zip_corner(f, run, t, true);
        out[n++] = zip_corner(f, run, bn, false);
        out[n++] = zip_corner(f, run, b, false);
        b = bn;
        bn = next_kept(bottom_keep, b, run.x1);
      }
    }
  }
  list.count = n;
}

}  // namespace

namespace {

struct BucketPass {
  const WarpFrame* f;
  int64_t lo, n;
  int32_t block_count;
};
constexpr int kBucketBlock = 2048;  // runs a chunk

// The depth bucket of every run of the chunk.
void bucket_runs(void* context, int, int first, int end) {
  const BucketPass& pass = *static_cast<const BucketPass*>(context);
  const WarpFrame& f = *pass.f;
  const ScenePixels& s = *f.scene;
  const std::vector<MeshRun>& runs = g_mesh_runs;
  const int64_t lo = pass.lo, n = pass.n;
  const SceneBlock* blocks = s.blocks;
  const int32_t block_count = pass.block_count;
  const size_t i0 = static_cast<size_t>(first) * kBucketBlock;
  const size_t i1 = std::min(runs.size(), static_cast<size_t>(end) * kBucketBlock);
  for (size_t i = i0; i < i1; ++i) {
    const MeshRun& run = runs[i];
    int64_t bucket;
    if (run.cell == -4) {
      bucket = n + 1;
    } else if (run.cell >= 0) {
      bucket = run.bucket >= 0 ? std::min<int64_t>(run.bucket, n) : run.bucket == -2 ? n + 2 : n + 1;
    } else {
      const size_t p = static_cast<size_t>(run.row) * f.width + run.x0;
      if (f.place_surface[p] == 3) {
        bucket = n + 2;
      } else {
        bucket = (static_cast<int64_t>(f.place_xz[p]) - lo) / 4;
        if (f.lift) {
          const int32_t v = f.lift[p];
          const SceneBlock* b = v >= 1 && v <= block_count ? &blocks[v - 1] : nullptr;
          if (b && f.card_mask && f.card_mask[p] && b->is_prop) {
            const int64_t t = static_cast<int64_t>(b->xz) + 32 - lo;
            bucket = std::min(bucket, t <= 3 ? int64_t{0} : t / 4);
          }
          if (b && b->per_pixel_depth)
            bucket = std::min(bucket, std::max<int64_t>(0, (static_cast<int64_t>(b->xz) - lo) / 4 - 1));
        }
      }
    }
    g_run_buckets[i] = static_cast<int32_t>(std::clamp<int64_t>(bucket, 0, n + 2));
  }
}

}  // namespace

void mesh_buckets(WarpFrame& f) {
  const ScenePixels& s = *f.scene;
  std::swap(g_sorted_runs, g_previous_sorted);
  const std::vector<MeshRun>& runs = g_mesh_runs;
  // 64-bit: with card runs alone the depth range is empty (INT_MAX..INT_MIN)
  // and every card bucket folds into bucket 0.
  const int64_t lo = f.run_xz_min;
  const int64_t n = f.run_xz_min <= f.run_xz_max ? (static_cast<int64_t>(f.run_xz_max) - lo) / 4 : 0;
  // The run count changes a little as the view moves: every list of runs
  // takes room for half as many again whenever one lacks room for this
  // frame's, so that the frames after a map's first allocate nothing.
  if (g_run_buckets.capacity() < runs.size() || g_sorted_runs.capacity() < runs.size() ||
      g_previous_sorted.capacity() < runs.size()) {
    const size_t room = runs.size() + runs.size() / 2;
    g_mesh_runs.reserve(room);
    g_run_buckets.reserve(room);
    g_sorted_runs.reserve(room);
    g_previous_sorted.reserve(room);
  }
  g_run_buckets.resize(runs.size());
  BucketPass pass{&f, lo, n, s.blocks ? s.block_count : 0};
  mesh_parallel_for(static_cast<int>((runs.size() + kBucketBlock - 1) / kBucketBlock), 1, bucket_runs, &pass);
  // Room to spare: the depth range changes as the view moves.
  if (g_bucket_counts.capacity() < static_cast<size_t>(n + 4))
    g_bucket_counts.reserve(std::bit_ceil(static_cast<size_t>(n + 4)));
  g_bucket_counts.assign(static_cast<size_t>(n + 4), 0);
  for (int32_t b : g_run_buckets) ++g_bucket_counts[static_cast<size_t>(b) + 1];
  for (size_t b = 1; b < g_bucket_counts.size(); ++b) g_bucket_counts[b] += g_bucket_counts[b - 1];
  g_sorted_runs.resize(runs.size());
  // The two lists swap every frame: the other one grows now, so that the
  // next frame does not allocate.
  if (g_previous_sorted.capacity() < g_sorted_runs.capacity()) g_previous_sorted.reserve(g_sorted_runs.capacity());
  for (size_t i = 0; i < runs.size(); ++i) g_sorted_runs[static_cast<size_t>(g_bucket_counts[g_run_buckets[i]]++)] = runs[i];
  f.zip_reuse = f.mesh_kept && g_zip_ready && same_runs(g_sorted_runs, g_previous_sorted) ? 1 : 0;
}

namespace {

// The back vertices are numbered in corner order: each block of corners
// counts its own, the blocks' counts give each block its first number.
constexpr size_t kBackBlock = 8192;
std::vector<size_t> g_back_counts;

struct BackPass {
  size_t corners, stable;
  int32_t grid_w;
};

// Marks the corners of a block that get a back vertex with their number
// within the block.
void back_count(void* context, int, int first, int end) {
  const BackPass& pass = *static_cast<const BackPass*>(context);
  for (int b = first; b < end; ++b) {
    const size_t k0 = static_cast<size_t>(b) * kBackBlock, k1 = std::min(pass.corners, k0 + kBackBlock);
    int32_t count = 0;
    const int32_t* owner = g_back_owner.data();
    int32_t* vertex = g_back_vertex.data();
    for (size_t k = k0; k < k1; ++k) {
      // Most corners have no back position: four at a time while none has
      // (their and-ed owners are negative only when all four are).
      while (k + 4 <= k1 && (owner[k] & owner[k + 1] & owner[k + 2] & owner[k + 3]) < 0) {
        vertex[k] = vertex[k + 1] = vertex[k + 2] = vertex[k + 3] = -1;
        k += 4;
      }
      if (k >= k1) break;
      int32_t v = -1;
      if (owner[k] >= 0) {
        const int8_t side = g_back_side[k];
        const float front_y = g_mesh_xy[k * 2 + 1], back_y = g_back_xy[k * 2 + 1];
        if (side == 0 || (side == 1 && front_y > back_y) || (side == -1 && front_y < back_y)) v = count++;
      }
      vertex[k] = v;
    }
    g_back_counts[static_cast<size_t>(b)] = static_cast<size_t>(count);
  }
}

// Turns the block numbers into vertex numbers and writes the back vertices.
void back_write(void* context, int, int first, int end) {
  const BackPass& pass = *static_cast<const BackPass*>(context);
  const size_t grid_w = static_cast<size_t>(pass.grid_w);
  for (int b = first; b < end; ++b) {
    const size_t k0 = static_cast<size_t>(b) * kBackBlock, k1 = std::min(pass.corners, k0 + kBackBlock);
    const size_t base = pass.stable + g_back_counts[static_cast<size_t>(b)];
    const int32_t* vertex = g_back_vertex.data();
    for (size_t k = k0; k < k1; ++k) {
      while (k + 4 <= k1 && (vertex[k] & vertex[k + 1] & vertex[k + 2] & vertex[k + 3]) < 0) k += 4;
      if (k >= k1) break;
      if (vertex[k] < 0) continue;
      const size_t v = base + static_cast<size_t>(g_back_vertex[k]);
      g_back_vertex[k] = static_cast<int32_t>(v);
      g_mesh_xy[v * 2] = g_back_xy[k * 2];
      g_mesh_xy[v * 2 + 1] = g_back_xy[k * 2 + 1];
      g_mesh_uv[v * 2] = static_cast<float>(k % grid_w);
      g_mesh_uv[v * 2 + 1] = static_cast<float>(k / grid_w);
    }
  }
}

}  // namespace

void warp_zip(WarpFrame& f) {
  const size_t stable = static_cast<size_t>(f.uv_stable_count);
  const size_t corners = g_back_owner.size();
  g_back_vertex.resize(corners);
  const int blocks = static_cast<int>((corners + kBackBlock - 1) / kBackBlock);
  if (g_back_counts.size() < static_cast<size_t>(blocks)) g_back_counts.resize(static_cast<size_t>(blocks));
  BackPass back{corners, stable, f.grid_w};
  mesh_parallel_for(blocks, 1, back_count, &back);
  // Each block's count becomes the number of back vertices before it.
  size_t backs = 0;
  for (int b = 0; b < blocks; ++b) {
    const size_t count = g_back_counts[static_cast<size_t>(b)];
    g_back_counts[static_cast<size_t>(b)] = backs;
    backs += count;
  }
  g_mesh_xy.resize((stable + backs) * 2);
  g_mesh_uv.resize((stable + backs) * 2);
  mesh_parallel_for(blocks, 1, back_write, &back);
  f.vertex_count = stable + backs;
  if (f.zip_reuse) return;

  const int32_t runs = static_cast<int32_t>(g_sorted_runs.size());
  ZipPass pass{&f, runs < 9 ? 1 : (runs + 7) / 8, 0};
  pass.chunk_count = runs == 0 ? 0 : (runs + pass.runs_per_chunk - 1) / pass.runs_per_chunk;
  size_t needs[kMaxChunks] = {}, total_need = 0;
  for (int32_t c = 0; c < pass.chunk_count; ++c) {
    size_t need = 0;
    const size_t first = static_cast<size_t>(c) * pass.runs_per_chunk;
    const size_t end = std::min(g_sorted_runs.size(), first + pass.runs_per_chunk);
    for (size_t i = first; i < end; ++i) {
      const MeshRun& r = g_sorted_runs[i];
      need += r.cell >= 0 ? 6 : 6 * static_cast<size_t>(std::max(r.x1 - r.x0, 0));
    }
    needs[c] = need;
    total_need += need;
  }
  // A chunk's share of the frame's triangles moves as the view does: each
  // list that must grow takes room for the whole frame's, so that a chunk's
  // new high later allocates nothing.
  for (int32_t c = 0; c < pass.chunk_count; ++c) {
    ChunkList& list = g_chunk_lists[c];
    if (list.indices.size() < needs[c]) {
      if (list.indices.capacity() < std::bit_ceil(needs[c])) list.indices.reserve(std::bit_ceil(total_need));
      list.indices.resize(std::bit_ceil(needs[c]));
    }
    list.count = 0;
  }
  mesh_parallel_for(pass.chunk_count, 1, zip_chunk, &pass);
  size_t total = 0;
  for (int32_t c = 0; c < pass.chunk_count; ++c) total += g_chunk_lists[c].count;
  if (g_mesh_indices.capacity() < total) g_mesh_indices.reserve(std::max(total, total_need));
  g_mesh_indices.resize(total);
  // The chunks' lists joined on the lanes.
  LayerCopies copies;
  size_t at = 0;
  for (int32_t c = 0; c < pass.chunk_count; ++c) {
    const ChunkList& list = g_chunk_lists[c];
    copies.add_bytes(g_mesh_indices.data() + at, list.indices.data(), list.count * sizeof(int32_t));
    at += list.count;
  }
  copies.run();
  g_zip_ready = true;
  ++g_index_builds;
}

int32_t mesh_zip_chunks(int32_t runs) {
  if (runs <= 0) return 0;
  const int32_t per = runs < 9 ? 1 : (runs + 7) / 8;
  return (runs + per - 1) / per;
}

}  // namespace zan
