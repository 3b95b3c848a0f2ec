// The lift-window memo: lifted prop and wall pixels hand their window pool
// and haze to the lifted layers, and the ground that shows under the cards
// is lit anew, reusing what the last call worked out for the same ground
// point (also after a scroll) while the caller's key holds.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/layers/sun_model.h"
#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_light.h"
#include "zan/scene/byte_scan.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_getters.h"

namespace zan {

namespace {

// For each pixel in the screen rectangle of the lit box that lies under a prop or a block with
// per-pixel depth, the window pool and haze move to the lifted layers and the ground's own values
// take their place. Those come from the previous call's memo when the same ground point was worked
// out there, otherwise from the window light queries. Rows run in parallel, writing one memo and
// reading the other, and the two swap roles at the end. This constant marks memo entries that hold
// no answer.
constexpr int32_t kNoValue = static_cast<int32_t>(0x80000000u);

bool memo_on() {
  static const bool v = [] {
    const char* text = env_text("ZAN_LIFT_WIN_MEMO");
    // Unset means on; only a text starting with 0 turns the memo off.
    return !text || text[0] != '0';
  }();
  return v;
}
bool memo_check() {
  static const bool v = env_switch("ZAN_LIFT_WIN_MEMO_CHECK", EnvSwitch::OnWhenSet);
  return v;
}

struct MemoChecks {
  long calls = 0;
  long with_difference = 0;
};
MemoChecks g_memo_checks;

// Negative values and NaN become 0. The input must not exceed 1, or the result would not fit a
// byte; 0.5 gives 128.
uint8_t to_byte(float v) { return v > 0.0f ? static_cast<uint8_t>(std::lround(255.0f * v)) : 0; }

}  // namespace

void lift_window_memo(int width, int height, int ox1, int oy1, int ox2, int oy2, float dx, float dz,
                      const CellHeights& cells, uint32_t key) {
  // 1.
  g_lift_window_present = false;
  // Leaving here touches neither the lifted layers nor the memos, so readers have to go by
  // g_lift_window_present.
  if (!g_window_light_present || !layer_present(g_layer_window_pool, width, height) ||
      !layer_present(g_layer_lift, width, height) || !layer_present(g_layer_ground_xz, width, height))
    return;
  const size_t frame = static_cast<size_t>(width) * static_cast<size_t>(height);
  // 2-4.
  static std::vector<WindowRow> rows;  // one build at a time
  window_rows_for_map(window_calls().scene_map_id(), rows);
  const float slope = window_calls().shadow_slope();
  // Cleared over the whole frame because the row loop writes only inside the rectangle.
  g_layer_lift_window_pool.assign(frame, 0);
  g_layer_lift_window_haze.assign(frame, 0);
  const WindowLightState& st = g_window_light;
  int c0, c1, r0, r1;
  // The box is widened by 4 units on each side. The resulting columns and rows are inclusive.
  box_screen_rect(st.lit_x0 - 4, st.lit_x1 + 4, st.lit_y0 - 4, st.lit_y1 + 4, st.lit_z0 - 4, st.lit_z1 + 4, width,
                  height, ox1, oy1, ox2, oy2, &c0, &c1, &r0, &r1);
  // 5-7.
  const bool check = memo_check();
  LiftWindowMemo& now = g_lift_window_memo;
  const LiftWindowMemo& last = g_lift_window_memo_last;
  // The size has to match too, since memo entries are addressed as row * width + column.
  const bool reuse = key != 0 && memo_on() && key == last.key && width == last.width && height == last.height;
  // resize() fills only entries it adds; the rest are left over from an earlier call. The loop
  // therefore resets each entry it passes, and lookups stay inside the recorded rectangle.
  now.xz.resize(frame, kNoValue);
  now.y.resize(frame, 0);
  now.pool.resize(frame, 0);
  now.haze.resize(frame, 0);
  const int offset_x = ox1 + ox2, offset_y = oy1 + oy2;
  const bool ground_ok = layer_present(g_layer_ground_y, width, height) &&
                         layer_present(g_layer_ground_surface, width, height) &&
                         layer_present(g_layer_window_haze, width, height);
  // 8. Rows on the row lanes: a pixel writes only its own entries and reads
  // the last call's memo. The answers read the cell heights and the window
  // masks, so those are worked out first.
  fill_window_cell_heights(cells);
  // Called for its side effect of working out each mask before the rows start.
  for (const WindowRow& r : rows) window_mask_for_map(r.map);
  std::atomic<long> reused_total{0}, differ_total{0}, worked_total{0};
  std::atomic<bool> present{false};
  auto body = [&](int, int first, int end) {
    // Counted per stretch of rows and added to the shared totals once, so the lanes do not contend
    // at every pixel.
    long reused = 0, differ = 0, worked = 0;
    bool lit = false;
    const uint8_t* const lift = g_layer_lift.data();
    int32_t* const now_xz = now.xz.data();
    for (int row = r0 + first; row < r0 + end; ++row) {
      const size_t row_start = static_cast<size_t>(row) * static_cast<size_t>(width);
      const size_t row_end = row_start + static_cast<size_t>(c1) + 1;
      for (size_t k = row_start + static_cast<size_t>(c0); k < row_end; ++k) {
        // Stretches that lift nothing only clear their memo entries.
        const size_t next = skip_bytes(lift, k, row_end, 0);
        std::fill(now_xz + k, now_xz + next, kNoValue);
        if (next == row_end) break;
        k = next;
        const int column = static_cast<int>(k - row_start);
        // Set before the tests below, so a pixel that leaves early cannot be reused by the next
        // call.
        now_xz[k] = kNoValue;
        // The layer holds the block's index plus one; 0 means nothing is lifted here.
        const int n = lift[k];
        if (n == 0 || static_cast<size_t>(n - 1) >= g_scene_blocks.size()) continue;
        const SceneBlock& block = g_scene_blocks[static_cast<size_t>(n - 1)];
        // Other blocks leave the pixel's window light where it is.
        if (!block.is_prop && !block.per_pixel_depth) continue;
        uint8_t& pool = g_layer_window_pool[k];
        uint8_t& haze = g_layer_window_haze[k];
        g_layer_lift_window_pool[k] = pool;
        g_layer_lift_window_haze[k] = haze;
        // Judged by the light handed to the lifted layers, not by the new light on the ground.
        if (pool != 0 || haze != 0) lit = true;
        // Zeroed before the ground test, so a pixel without known ground stays dark in the window
        // layers.
        pool = 0;
        haze = 0;
        if (!ground_ok || !g_layer_ground_surface[k]) continue;
        const int32_t xz = g_layer_ground_xz[k], y = g_layer_ground_y[k];
        bool hit = false;
        uint8_t hit_pool = 0, hit_haze = 0;
        if (reuse) {
          // Finds where this ground point was on screen last time. If offset_x went from 100 to
          // 103, column 50 looks at column 47: both are -53 from their offset.
          const int cl = column - (offset_x - last.offset_x), rl = row - (offset_y - last.offset_y);
          if (cl >= last.column0 && cl <= last.column1 && rl >= last.row0 && rl <= last.row1) {
            const size_t j = static_cast<size_t>(rl) * static_cast<size_t>(width) + static_cast<size_t>(cl);
            // An equal position relative to the offset, together with equal xz and y, means the
            // same world point. Entries without an answer fail here.
            if (last.xz[j] == xz && last.y[j] == y) {
              hit = true;
              hit_pool = last.pool[j];
              hit_haze = last.haze[j];
            }
          }
        }
        uint8_t p, h;
        // In check mode the value is worked out even on a hit, and the fresh result is the one
        // used.
        if (hit && !check) {
          p = hit_pool;
          h = hit_haze;
          ++reused;
        } else {
          const float v = static_cast<float>(2 * (column - ox1 - ox2) + 1);
          // The layer stores x + z, and the column gives x - z as v. With xz 200 and a column 10
          // past the offset, v is 21, so x is 110.5 and z is 89.5.
          const float x = (static_cast<float>(xz) + v) / 2.0f, z = (static_cast<float>(xz) - v) / 2.0f;
          const float fy = static_cast<float>(y);
          p = to_byte(window_light_at(rows, x, fy, z, dx, dz, slope, cells));
          h = to_byte(window_haze_at(x, fy, z));
          ++worked;
          if (hit) {
            ++reused;
            if (p != hit_pool || h != hit_haze) ++differ;
          }
        }
        pool = p;
        haze = h;
        // Reused answers are written as well; otherwise they would be lost after one call.
        now.xz[k] = xz;
        now.y[k] = y;
        now.pool[k] = p;
        now.haze[k] = h;
      }
    }
    reused_total.fetch_add(reused, std::memory_order_relaxed);
    differ_total.fetch_add(differ, std::memory_order_relaxed);
    worked_total.fetch_add(worked, std::memory_order_relaxed);
    if (lit) present.store(true, std::memory_order_relaxed);
  };
  // An empty rectangle runs no rows. The body receives row numbers relative to r0.
  if (r0 <= r1) row_pool_for(r1 - r0 + 1, 4, row_body_with_capture(body));
  g_lift_window_present = present.load();
  const long reused = reused_total.load(), differ = differ_total.load(), worked = worked_total.load();
  // 9.
  std::swap(g_lift_window_memo, g_lift_window_memo_last);
  LiftWindowMemo& kept = g_lift_window_memo_last;
  // A key of 0 is stored too and prevents reuse next time, because a match requires a non-zero
  // key.
  kept.key = key;
  kept.width = width;
  kept.height = height;
  kept.offset_x = offset_x;
  kept.offset_y = offset_y;
  // Bounds the entries the next call may read; those outside were not written this time.
  kept.column0 = c0;
  kept.column1 = c1;
  kept.row0 = r0;
  kept.row1 = r1;
  // 10.
  if (check) {
    ++g_memo_checks.calls;
    if (differ > 0) ++g_memo_checks.with_difference;
    // Prints on each call with a difference, and otherwise on calls 1, 301, 601 and so on.
    if (differ > 0 || g_memo_checks.calls % 300 == 1) {
      std::fprintf(stderr,
                   "lift-win-memo-check: %ld reused, %ld differ, %ld worked out (%ld checks, %ld with a difference)\n",
                   reused, differ, worked, g_memo_checks.calls, g_memo_checks.with_difference);
      std::fflush(stderr);
    }
  }
}

}  // namespace zan
