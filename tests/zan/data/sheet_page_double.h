// A recording sheet page for the unit sheet's tests: the compositor fills
// the canvas with one colour for a comparison page and another for a single
// unit's page and keeps what it was given; page, selection and taps are
// plain values the test sets. Include it in one source of a test program:
// its definitions replace the program's own.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zan/data/unit_sheet.h"
#include "zan/pages/sheet_page.h"

namespace sheet_test {

constexpr uint32_t kPairColour = 0xFF6432C8;    // (100, 50, 200)
constexpr uint32_t kSingleColour = 0xFF0A141E;  // (10, 20, 30)

struct PageDouble {
  bool compose_ok = true;
  int composed = 0;
  zan::UnitSheet sheet{};
  std::optional<zan::UnitSheet> second;
  int page_arg = 0;
  int page = 0;
  int32_t selection = -1;
  int takes = 0, flips = 0;
  std::vector<std::string> taps;
  std::vector<double> captures;
  std::vector<int> badges;
};
inline PageDouble g_page;

}  // namespace sheet_test

namespace zan {

uint8_t compose_sheet_page(const UnitSheet& sheet, uint32_t* canvas, const UnitSheet* second, int page) {
  using sheet_test::g_page;
  ++g_page.composed;
  g_page.sheet = sheet;
  g_page.second.reset();
  if (second && second->valid) g_page.second = *second;
  g_page.page_arg = page;
  if (!g_page.compose_ok || !canvas) return 0;
  const uint32_t fill = g_page.second ? sheet_test::kPairColour : sheet_test::kSingleColour;
  for (int i = 0; i < 248 * 184; ++i) canvas[i] = fill;
  return 1;
}
int32_t sheet_page() { return sheet_test::g_page.page; }
int32_t sheet_flip_page() {
  ++sheet_test::g_page.flips;
  sheet_test::g_page.page ^= 1;
  const int32_t old = sheet_test::g_page.selection;
  sheet_test::g_page.selection = -1;
  return old;
}
int32_t sheet_selection() { return sheet_test::g_page.selection; }
int32_t sheet_take_selection() {
  ++sheet_test::g_page.takes;
  const int32_t old = sheet_test::g_page.selection;
  sheet_test::g_page.selection = -1;
  return old;
}
bool sheet_hit_test(float x, float y) {
  sheet_test::g_page.taps.push_back(std::to_string(x) + ":" + std::to_string(y));
  return true;
}
void capture_bg_window(uint32_t*, double seconds) { sheet_test::g_page.captures.push_back(seconds); }
void paint_count_badge(uint32_t*, int n) { sheet_test::g_page.badges.push_back(n); }

}  // namespace zan
