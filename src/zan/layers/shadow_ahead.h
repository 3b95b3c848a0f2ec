// One background worker that builds the shadow map of a coming sunset step
// while the current one is in use. The scene build posts the next step's
// input under a 64-bit job key; the worker marches it on its own thread from
// its own copies; the frame that reaches the step takes the finished map
// when key, cell levels and cover mask all match. Buffers travel by
// exchange. Made on first use and never destroyed: the detached worker
// waits on its mutex and condition variables until the process ends.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "zan/layers/roof_heights.h"
#include "zan/layers/shadow_map.h"

namespace zan {

class ShadowAhead {
 public:
  static ShadowAhead& instance();

  // Offers a job; ignored when the key is already pending, being built or
  // finished. Starts the worker on the first post.
  void post(const ShadowMapIn& in, const RoofSet& roofs, uint64_t key);
  // Starts the worker, once, with a job that builds nothing: it sizes the
  // worker's scratch, its copies and the result for maps like `in` over
  // `roofs`, so that the posts and builds that follow allocate nothing
  // while the map's size holds. Later calls do nothing.
  void prepare(const ShadowMapIn& in, const RoofSet& roofs);
  // Hands the finished map for `key` into `out` (waiting while the worker
  // builds exactly this key) when its cell levels and cover mask match.
  bool take(uint64_t key, const int32_t* heights, const uint8_t* cover, ShadowMapOut& out);
  // The worker thread's body; never returns.
  [[noreturn]] void loop();
  // The copying part of post; the caller holds `lock`.
  void store_job(const ShadowMapIn& in, const RoofSet& roofs);

  std::vector<TileEditRoof> job_roofs;
  std::vector<RoofRect> job_roof_rects;
  std::vector<BoxRect> job_boxes;
  std::vector<uint32_t> job_roof_starts;
  std::vector<uint32_t> job_box_starts;
  std::vector<uint16_t> job_roof_ids;
  std::vector<uint16_t> job_box_ids;
  std::vector<uint8_t> job_cover;
  std::vector<uint8_t> done_cover;
  std::mutex lock;
  std::condition_variable job_posted;
  std::condition_variable job_done;
  bool started = false;
  bool pending = false;
  bool busy = false;
  bool done = false;
  bool pending_prepare = false;  // the pending job is prepare's
  ShadowMapIn job_in;
  std::vector<int32_t> job_heights;
  std::vector<int32_t> done_heights;
  uint64_t pending_key = 0;
  uint64_t building_key = 0;
  uint64_t done_key = 0;
  ShadowMapOut result;

  // Maps built by the worker (guarded by `lock`), and a hook run on the
  // worker after it takes a job and before it builds, without the lock
  // (tests hold the worker there).
  uint64_t built_count = 0;
  std::atomic<void (*)(uint64_t key)> before_build{nullptr};

 private:
  ShadowAhead() = default;
};

// The job's 64-bit key over the shade key and every input number.
uint64_t shadow_job_key(const ShadowMapIn& in, uint32_t shade_key);

// The five arrays of two maps are equal in length and contents.
bool shadow_maps_equal(const ShadowMapOut& a, const ShadowMapOut& b);

// The switches, each read once: ZAN_SHADOW_AHEAD (on unless it begins with
// '0'), ZAN_SHADOW_AHEAD_CHECK and ZAN_SHADOW_AHEAD_LOG (on when set, not
// empty and not beginning with '0').
bool shadow_ahead_switch();
bool shadow_ahead_check_switch();
bool shadow_ahead_log_switch();

// Counters and log lines of the scene-build thread.
struct ShadowAheadStats {
  long taken = 0, built_here = 0;
  long checked = 0, differing = 0;
};
ShadowAheadStats& shadow_ahead_stats();
// After a take with the check on: rebuild serially from `in` and `roofs`,
// compare, count and print the check line.
void shadow_ahead_check(const ShadowMapIn& in, const RoofSet& roofs, const ShadowMapOut& taken);
// With the log on: count a taken or self-built map; every 60th prints.
void shadow_ahead_count(bool taken);

}  // namespace zan
