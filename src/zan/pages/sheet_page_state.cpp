// The sheet page's page and selected slot, and the tap rule that picks a
// slot. Both values are written by atomic exchange only, so a reader on any
// thread sees a whole value.
#include <atomic>

#include "zan/pages/sheet_page.h"

namespace zan {

std::atomic<int32_t> g_sheet_page{0};
std::atomic<int32_t> g_sheet_selection{-1};

namespace {

// A box inclusive below and exclusive above, compared in floating point.
bool inside(float x, float y, int x0, int x1, int y0, int y1) {
  return x >= static_cast<float>(x0) && x < static_cast<float>(x1) && y >= static_cast<float>(y0) &&
         y < static_cast<float>(y1);
}

// The slot of the shown page under (x, y), -1 for none.
int32_t slot_at(int32_t page, float x, float y) {
  if (page == 1) {
    for (int i = 0; i < 32; ++i) {
      const int c = i % 8, r = i / 8;
      const int x0 = c <= 3 ? 24 * c + 24 : 24 * c + 32;
      if (inside(x, y, x0, x0 + 24, 98 + 20 * r, 118 + 20 * r)) return i;
    }
    return -1;
  }
  if (x < 4.0f) return -1;
  for (int s = 0; s < 8; ++s) {
    const int row = s % 4;
    const bool hit = s < 4 ? inside(x, y, 4, 108, 98 + 20 * row, 118 + 20 * row)
                           : inside(x, y, 112, 244, 98 + 20 * row, 118 + 20 * row);
    if (hit) return s;
  }
  return -1;
}

}  // namespace

int32_t sheet_page() { return g_sheet_page.load(std::memory_order_relaxed); }

int32_t sheet_flip_page() {
  g_sheet_page.exchange(g_sheet_page.load(std::memory_order_relaxed) ^ 1);
  return g_sheet_selection.exchange(-1);
}

int32_t sheet_selection() { return g_sheet_selection.load(std::memory_order_relaxed); }

int32_t sheet_take_selection() { return g_sheet_selection.exchange(-1); }

bool sheet_hit_test(float x, float y) {
  const int32_t page = sheet_page();
  const int32_t old = sheet_selection();
  int32_t hit = slot_at(page, x, y);
  // A second tap on the selected slot, or a miss with nothing selected,
  // leaves the selection empty.
  if (hit == old) hit = -1;
  g_sheet_selection.exchange(hit);
  return hit != old;
}

}  // namespace zan
