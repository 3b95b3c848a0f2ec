// Window masks: the blocked parts of a few maps' windows, built once a map.
#include <cmath>
#include <deque>

#include "zan/lift/window_rooms.h"

namespace zan {

// Turns a table of rectangles into one occupancy grid per map, a byte per unit cell, which the
// window light query samples to dim light crossing the mask's plane. A lookup first offers the
// mask held in a global, then masks built earlier, and builds one only for a map the table lists.
const WindowBlocker kWindowBlockers[5] = {
    {77, 1.75f, 76.25f, 106.25f, 82.75f, 88.75f}, {77, 1.75f, 76.25f, 106.25f, 66.75f, 72.75f},
    {78, -40.0f, 114.0f, 124.5f, 54.0f, 85.0f},   {78, -40.0f, 124.5f, 139.0f, 62.0f, 85.0f},
    {78, -40.0f, 114.0f, 139.0f, 37.0f, 47.5f},
};

namespace {

// Needs at least one blocker for the map: the bounds start inverted, so without one the width and
// height would come out negative.
WindowMask build_mask(int map) {
  float u_lo = 1e9f, u_hi = -1e9f, y_lo = 1e9f, y_hi = -1e9f;
  WindowMask m;
  m.map = map;
  for (const WindowBlocker& b : kWindowBlockers) {
    if (b.map != map) continue;
    m.plane = b.plane;
    u_lo = std::fmin(u_lo, b.u0);
    u_hi = std::fmax(u_hi, b.u1);
    y_lo = std::fmin(y_lo, b.y0);
    y_hi = std::fmax(y_hi, b.y1);
  }
  // Leaves a blank border round the blockers: bounds 76.25 to 106.25 give origin 74 and width 36,
  // cells 74 to 109.
  m.origin_u = static_cast<int32_t>(std::floor(u_lo)) - 2;
  m.origin_y = static_cast<int32_t>(std::floor(y_lo)) - 2;
  m.width = static_cast<int32_t>(std::ceil(u_hi)) - m.origin_u + 3;
  m.height = static_cast<int32_t>(std::ceil(y_hi)) - m.origin_y + 3;
  m.cells.assign(static_cast<size_t>(m.width) * static_cast<size_t>(m.height), 0);
  for (const WindowBlocker& b : kWindowBlockers) {
    if (b.map != map) continue;
    for (int row = 0; row < m.height; ++row) {
      const float cy = static_cast<float>(m.origin_y + row) + 0.5f;
      if (cy < b.y0 || cy > b.y1) continue;
      for (int column = 0; column < m.width; ++column) {
        const float cz = static_cast<float>(m.origin_u + column) + 0.5f;
        // A cell is blocked when its centre lies inside, so 76.25 to 106.25 sets cells 76 to 105.
        if (cz >= b.u0 && cz <= b.u1) m.cells[static_cast<size_t>(row) * static_cast<size_t>(m.width) + column] = 1;
      }
    }
  }
  uint32_t h = 0x811C9DC5u;
  for (const uint8_t b : m.cells) h = (h ^ b) * 16777619u;
  // Mixing in the map keeps equal cells on two maps from hashing alike.
  m.hash = (h ^ static_cast<uint32_t>(map * 131)) * 16777619u;
  return m;
}

bool has_blockers(int map) {
  for (const WindowBlocker& b : kWindowBlockers)
    if (b.map == map) return true;
  return false;
}

}  // namespace

const WindowMask& window_mask_for_map(int map) {
  if (g_card_window_mask.map == map && !g_card_window_mask.cells.empty()) return g_card_window_mask;
  // A deque grows at the back without moving the masks handed out.
  static std::deque<WindowMask> g_window_masks;
  for (const WindowMask& m : g_window_masks)
    if (m.map == map) return m;
  // Callers recognise no mask by its empty cells.
  static const WindowMask empty{};
  if (!has_blockers(map)) return empty;
  g_window_masks.push_back(build_mask(map));
  return g_window_masks.back();
}

}  // namespace zan
