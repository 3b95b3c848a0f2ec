// One paint of the in-game menu's 248 x 184 panel, as the front end's
// overlay asks for it every presented frame while the menu is open (a frame
// is 16.7 ms): a fixed page, the longest page scrolled, a dialog over a
// page, and the Save States page. The art is the tests' synthetic record;
// the text drawing is whatever the build's art layer provides.
#include <benchmark/benchmark.h>

#include <vector>

#include "zan/menu/menu_fixture.h"

namespace {

const menu_test::ArtOnly g_synthetic_art;

void paint(benchmark::State& state, int page, int row, float scroll, bool dialog) {
  menu_test::reset_menu();
  zan::menu_toggle();
  {
    auto lock = zan::menu_lock();
    zan::g_menu_page = page;
    zan::g_menu_row = row;
    zan::g_menu_scroll = scroll;
  }
  if (dialog) zan::menu_show_dialog("Quit Game", "Close the game? Save first:\nunsaved progress is lost.",
                                    {"Quit", "Cancel"}, 1, nullptr);
  zan::set_menu_clock_for_tests(nullptr);
  std::vector<uint32_t> panel(zan::kMenuPanelWidth * zan::kMenuPanelHeight);
  for (auto _ : state) {
    benchmark::DoNotOptimize(zan::menu_render(panel.data()));
    benchmark::ClobberMemory();
  }
}

void BM_MenuTopPage(benchmark::State& state) { paint(state, zan::Top, 0, 0.0f, false); }
void BM_MenuGraphicsPageScrolled(benchmark::State& state) { paint(state, zan::Graphics, 12, 96.0f, false); }
void BM_MenuDialogOverPage(benchmark::State& state) { paint(state, zan::Top, 4, 0.0f, true); }
void BM_MenuSaveStatesPage(benchmark::State& state) { paint(state, zan::SaveStates, 0, 0.0f, false); }

BENCHMARK(BM_MenuTopPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuGraphicsPageScrolled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuDialogOverPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuSaveStatesPage)->Unit(benchmark::kMicrosecond);

}  // namespace
