/*
 * Builds a shadow map on a detached thread and hands it over under a key. `post` copies a job into
 * the job_ members and wakes `loop`, which swaps them out, builds without the lock and swaps the
 * map into `result`, where `take` collects it. One mutex guards the exchange, and the pending,
 * busy and done flags tell which of the three keys is valid. There is one slot for each stage, so
 * a newer job replaces a waiting one and a newer map an uncollected one.
 */
#include "zan/layers/shadow_ahead.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runtime/env.h"
#include "zan/layers/shade.h"

namespace zan {

namespace {

constexpr size_t kGridCells = 96 * 96;

bool on_when_set(const char* name) {
  return env_switch(name, EnvSwitch::OnUnlessLeadingZero);
}

template <typename T>
bool same_vector(const std::vector<T>& a, const std::vector<T>& b) {
  // Contents are compared as raw bytes. The empty test keeps null data pointers away from memcmp.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

void swap_map(ShadowMapOut& a, ShadowMapOut& b) {
  a.height.swap(b.height);
  a.band_floor.swap(b.band_floor);
  a.band_top.swap(b.band_top);
  a.reach.swap(b.reach);
  a.soft_zone.swap(b.soft_zone);
}

// The result only points into the vectors, so they must outlive it and not be resized meanwhile.
// Empty start arrays become null, the same sign for "no index" that `store_job` tests.
RoofSet roof_set_of(const std::vector<TileEditRoof>& roofs, const std::vector<RoofRect>& rects,
                    const std::vector<BoxRect>& boxes, const std::vector<uint32_t>& roof_starts,
                    const std::vector<uint16_t>& roof_ids, const std::vector<uint32_t>& box_starts,
                    const std::vector<uint16_t>& box_ids) {
  RoofSet set;
  set.roofs = roofs.data();
  set.roof_count = roofs.size();
  set.roof_rects = rects.data();
  set.roof_starts = roof_starts.empty() ? nullptr : roof_starts.data();
  set.roof_ids = roof_ids.data();
  set.boxes = boxes.data();
  set.box_count = boxes.size();
  set.box_starts = box_starts.empty() ? nullptr : box_starts.data();
  set.box_ids = box_ids.data();
  return set;
}

}  // namespace

bool shadow_ahead_switch() {
  static const bool on = [] {
    return env_switch("ZAN_SHADOW_AHEAD", EnvSwitch::OnUnlessSetLeadingZero);
  }();
  return on;
}

bool shadow_ahead_check_switch() {
  static const bool on = on_when_set("ZAN_SHADOW_AHEAD_CHECK");
  return on;
}

bool shadow_ahead_log_switch() {
  static const bool on = on_when_set("ZAN_SHADOW_AHEAD_LOG");
  return on;
}

ShadowAhead& ShadowAhead::instance() {
  // Never destroyed: the detached worker may still wait on its members
  // while the process exits.
  static ShadowAhead* const ahead = new ShadowAhead();
  return *ahead;
}

// Everything the pointers reach is copied, so the caller may change its arrays as soon as the post
// returns.
void ShadowAhead::store_job(const ShadowMapIn& in, const RoofSet& roofs) {
  job_roofs.assign(roofs.roofs, roofs.roofs + roofs.roof_count);
  job_roof_rects.assign(roofs.roof_rects, roofs.roof_rects + roofs.roof_count);
  job_boxes.assign(roofs.boxes, roofs.boxes + roofs.box_count);
  job_roof_starts.clear();
  job_roof_ids.clear();
  job_box_starts.clear();
  job_box_ids.clear();
  if (roofs.roof_starts) {
    // The start array has one entry more than there are cells, and that last entry is the length
    // of the id list: a final 12 means 12 ids to copy.
    job_roof_starts.assign(roofs.roof_starts, roofs.roof_starts + kGridCells + 1);
    job_roof_ids.assign(roofs.roof_ids, roofs.roof_ids + roofs.roof_starts[kGridCells]);
  }
  if (roofs.box_starts) {
    job_box_starts.assign(roofs.box_starts, roofs.box_starts + kGridCells + 1);
    job_box_ids.assign(roofs.box_ids, roofs.box_ids + roofs.box_starts[kGridCells]);
  }
  if (in.cover) job_cover.assign(in.cover, in.cover + kGridCells);
  else job_cover.assign(kGridCells, 0);
}

void ShadowAhead::post(const ShadowMapIn& in, const RoofSet& roofs, uint64_t key) {
  std::unique_lock<std::mutex> guard(lock);
  // Each key counts only while its flag is set, since the key fields keep old values after their
  // stage has passed.
  if ((pending && key == pending_key) || (busy && key == building_key) || (done && key == done_key)) return;
  job_in = in;
  if (in.heights) job_heights.assign(in.heights, in.heights + kGridCells);
  else job_heights.assign(kGridCells, -1);
  store_job(in, roofs);
  pending_key = key;
  pending = true;
  // A post may overwrite a prepare job the worker hasn't picked up yet. Without this reset the
  // worker would only size its buffers and the map would never be built.
  pending_prepare = false;
  // The flag is tested and set under the lock, so `post` and `prepare` together start one thread
  // at most.
  if (!started) {
    started = true;
    std::thread([this] { loop(); }).detach();
  }
  job_posted.notify_one();
}

void ShadowAhead::prepare(const ShadowMapIn& in, const RoofSet& roofs) {
  std::unique_lock<std::mutex> guard(lock);
  if (started) return;
  job_in = in;
  if (in.heights) job_heights.assign(in.heights, in.heights + kGridCells);
  else job_heights.assign(kGridCells, -1);
  store_job(in, roofs);
  pending_key = 0;
  pending = true;
  pending_prepare = true;
  started = true;
  std::thread([this] { loop(); }).detach();
  job_posted.notify_one();
}

// The local vectors live outside the endless loop, so their capacity survives from job to job and
// circulates through the swaps with the job_ and done_ members.
void ShadowAhead::loop() {
  std::vector<TileEditRoof> roofs;
  std::vector<RoofRect> rects;
  std::vector<BoxRect> boxes;
  std::vector<uint32_t> roof_starts, box_starts;
  std::vector<uint16_t> roof_ids, box_ids;
  std::vector<uint8_t> cover;
  std::vector<int32_t> heights;
  ShadowMapOut out;
  for (;;) {
    ShadowMapIn in;
    uint64_t key;
    {
      std::unique_lock<std::mutex> guard(lock);
      // Testing `pending` also covers a job posted before the worker first waits, when the
      // notification has nobody to wake.
      job_posted.wait(guard, [this] { return pending; });
      in = job_in;
      heights.swap(job_heights);
      roofs.swap(job_roofs);
      rects.swap(job_roof_rects);
      boxes.swap(job_boxes);
      roof_starts.swap(job_roof_starts);
      box_starts.swap(job_box_starts);
      roof_ids.swap(job_roof_ids);
      box_ids.swap(job_box_ids);
      cover.swap(job_cover);
      if (pending_prepare) {
        // Every buffer that travels by exchange gets room for this job's
        // size: the copies post fills, the finished copies, the result.
        pending_prepare = false;
        // Cleared before the lock is released: a post arriving during the sizing sets it again,
        // and the next turn of the loop finds that job.
        pending = false;
        job_heights.reserve(heights.size());
        done_heights.reserve(heights.size());
        job_cover.reserve(cover.size());
        done_cover.reserve(cover.size());
        job_roofs.reserve(roofs.size());
        job_roof_rects.reserve(rects.size());
        job_boxes.reserve(boxes.size());
        job_roof_starts.reserve(roof_starts.size());
        job_box_starts.reserve(box_starts.size());
        job_roof_ids.reserve(roof_ids.size());
        job_box_ids.reserve(box_ids.size());
        guard.unlock();
        const RoofSet set = roof_set_of(roofs, rects, boxes, roof_starts, roof_ids, box_starts, box_ids);
        shadow_map_reserve(in, set, out);
        guard.lock();
        // `result` is shared, so it is sized under the lock, unlike `out`. The max keeps a
        // negative count from becoming a huge size_t.
        shadow_map_reserve_arrays(result, static_cast<size_t>(std::max(in.cols, 0)) * static_cast<size_t>(std::max(in.rows, 0)));
        continue;
      }
      // The key and `busy` are set in the same locked section that clears `pending`, so another
      // thread never sees the job in neither state.
      building_key = key = pending_key;
      pending = false;
      busy = true;
    }
    if (auto hook = before_build.load()) hook(key);
    RoofSet set = roof_set_of(roofs, rects, boxes, roof_starts, roof_ids, box_starts, box_ids);
    // The copied input still holds the poster's pointers, so they are turned to the worker's own
    // copies before the build.
    in.heights = heights.data();
    in.cover = cover.data();
    in.use_pool = false;
    shadow_map_build(in, set, out);
    {
      std::unique_lock<std::mutex> guard(lock);
      // The levels and mask the map was built from move along with it, because `take` compares
      // them with the caller's.
      swap_map(out, result);
      heights.swap(done_heights);
      cover.swap(done_cover);
      done_key = building_key;
      busy = false;
      done = true;
      ++built_count;
    }
    job_done.notify_all();
  }
}

bool ShadowAhead::take(uint64_t key, const int32_t* heights, const uint8_t* cover, ShadowMapOut& out) {
  std::unique_lock<std::mutex> guard(lock);
  // Waits only for a build of this very key. A job still pending, or a build of another key, gives
  // false at once and the caller must manage without the map.
  job_done.wait(guard, [&] { return !(busy && building_key == key); });
  if (!done || done_key != key) return false;
  // A mismatch leaves `done` set, so the map stays until a matching take collects it or a newer
  // build replaces it.
  if (!done_heights.empty() &&
      (!heights || std::memcmp(done_heights.data(), heights, done_heights.size() * sizeof(int32_t)) != 0)) {
    return false;
  }
  if (!done_cover.empty() && (!cover || std::memcmp(done_cover.data(), cover, done_cover.size()) != 0)) return false;
  // The caller's old buffers go into `result` and are reused by later builds.
  swap_map(out, result);
  done = false;
  return true;
}

// Each value is mixed into the running key in turn, so its position counts as well as its value.
// The cell levels and cover mask are not part of the key, which is why `take` compares them in
// full.
uint64_t shadow_job_key(const ShadowMapIn& in, uint32_t shade_key) {
  constexpr uint64_t kPrime = 0x100000001b3ull;
  uint64_t k = 0x14650fb0739d0383ull;
  auto mix = [&](uint32_t v) { k = (k ^ v) * kPrime; };
  mix(shade_key);
  for (int32_t v : {in.cell_x0, in.cell_x1, in.cell_z0, in.cell_z1, in.origin_x, in.origin_z, in.cols, in.rows,
                    in.max_height}) {
    mix(static_cast<uint32_t>(v));
  }
  // Floats enter by their bits, so even the smallest change counts. The softness setting joins
  // them although it isn't part of `in`.
  for (float f : {in.dir_x, in.dir_z, in.slope, terrain_soft()}) mix(std::bit_cast<uint32_t>(f));
  mix(in.any_open ? 1u : 0u);
  for (int32_t v : {in.open_x0, in.open_x1, in.open_z0, in.open_z1}) mix(static_cast<uint32_t>(v));
  return k;
}

bool shadow_maps_equal(const ShadowMapOut& a, const ShadowMapOut& b) {
  return same_vector(a.height, b.height) && same_vector(a.reach, b.reach) && same_vector(a.band_floor, b.band_floor) &&
         same_vector(a.band_top, b.band_top) && same_vector(a.soft_zone, b.soft_zone);
}

ShadowAheadStats& shadow_ahead_stats() {
  static ShadowAheadStats stats;
  return stats;
}

// The rebuild goes through the builder's query form, while the worker passes the roof set itself,
// so the comparison covers both forms. `in` must still point at the levels and mask the taken map
// was matched against.
void shadow_ahead_check(const ShadowMapIn& in, const RoofSet& roofs, const ShadowMapOut& taken) {
  ShadowMapOut again;
  shadow_map_build(in, solid_query_of(roofs), open_query_of(roofs), again);
  ShadowAheadStats& stats = shadow_ahead_stats();
  const bool same = shadow_maps_equal(again, taken);
  ++stats.checked;
  if (!same) ++stats.differing;
  std::fprintf(stderr, "shadow-ahead-check: %s (%ld checked, %ld with a difference)\n",
               same ? "the same" : "DIFFERENT", stats.checked, stats.differing);
}

void shadow_ahead_count(bool taken) {
  ShadowAheadStats& stats = shadow_ahead_stats();
  if (taken) ++stats.taken;
  else ++stats.built_here;
  // The sum was just raised, so it is at least 1 here and the first line comes at 60.
  if ((stats.taken + stats.built_here) % 60 == 0) {
    std::fprintf(stderr, "shadow-ahead: %ld taken, %ld built here\n", stats.taken, stats.built_here);
  }
}

}  // namespace zan
