// The tile viewer's cell, scroll base and scroll target. The viewer runs
// only with a debug map, which this build never chooses; the cell and scroll
// are still kept for the callers that set and read them.
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/actions/actions.h"
#include "zan/actions/actions_state.h"
#include "zan/release.h"
#include "zan/settings/list_settings.h"

namespace zan {
namespace actions_detail {
namespace {

constexpr int kUnset = INT_MIN;

struct Viewer {
  std::atomic<int> cell_x{kUnset};
  std::atomic<int> cell_y{kUnset};
  std::atomic<int> base_x{0}, base_y{0};
  std::atomic<bool> base_recorded{false};
  std::atomic<int> target_x{0}, target_y{0};
  std::atomic<bool> target_pending{false};
};
Viewer g_viewer;

// The middle of the drawn map: the bounding box of the grid's cells whose
// first byte is not 0xFF.
bool map_centre(int* x, int* y) {
  int min_x = 32, max_x = -1, min_y = 32, max_y = -1;
  for (int row = 0; row < 32; ++row) {
    for (int column = 0; column < 32; ++column) {
      if (bus_read_u8(rel::kMapCellGrid + static_cast<uint32_t>(row * 128 + column * 4)) == 0xFF) continue;
      if (column < min_x) min_x = column;
      if (column > max_x) max_x = column;
      if (row < min_y) min_y = row;
      if (row > max_y) max_y = row;
    }
  }
  if (max_x < 0) return false;
  *x = (min_x + max_x) / 2;
  *y = (min_y + max_y) / 2;
  return true;
}

}  // namespace

void reset_viewer() {
  Viewer& v = g_viewer;
  v.cell_x.store(kUnset);
  v.cell_y.store(kUnset);
  v.base_x.store(0);
  v.base_y.store(0);
  v.base_recorded.store(false);
  v.target_x.store(0);
  v.target_y.store(0);
  v.target_pending.store(false);
}

}  // namespace actions_detail

using namespace actions_detail;

void viewer_frame() {
  g_viewer.cell_x.store(kUnset);
  g_viewer.cell_y.store(kUnset);
  g_viewer.target_pending.store(false);
  g_viewer.base_recorded.store(false);
}

bool viewer_cell(int* x, int* y) {
  const int cx = g_viewer.cell_x.load(), cy = g_viewer.cell_y.load();
  if (cx == kUnset || cy == kUnset) return false;
  if (x) *x = cx;
  if (y) *y = cy;
  return true;
}

int viewer_cell_request(int x, int y) {
  if (const char* v = env_text("ZAN_VIEWER_CELL")) {
    if (std::strcmp(v, "center") == 0) {
      int cx = 0, cy = 0;
      if (map_centre(&cx, &cy)) {
        x = cx;
        y = cy;
      }
    } else {
      std::sscanf(v, "%d,%d", &x, &y);
    }
  }
  int previous = kUnset;
  if (g_viewer.cell_x.compare_exchange_strong(previous, x)) g_viewer.cell_y.store(y);
  return previous;
}

void viewer_cell_set(int x, int y) {
  g_viewer.cell_x.store(x);
  g_viewer.cell_y.store(y);
}

bool viewer_scroll_base(int* x, int* y) {
  if (!g_viewer.base_recorded.load()) return false;
  if (x) *x = g_viewer.base_x.load();
  if (y) *y = g_viewer.base_y.load();
  return true;
}

void viewer_scroll_base_set(int x, int y) {
  g_viewer.base_x.store(x);
  g_viewer.base_y.store(y);
  g_viewer.base_recorded.store(true);
}

void viewer_scroll_to(int x, int y) {
  g_viewer.target_x.store(x);
  g_viewer.target_y.store(y);
  g_viewer.target_pending.store(true);
}

bool viewer_active() { return settings_debug_map() != 0; }

}  // namespace zan
