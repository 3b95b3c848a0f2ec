// The Save States page's cells and thumbnail cache.
#include "zan/menu/state_cells.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "zan/menu/art.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_host.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_state.h"
#include "zan/menu/menu_text.h"
#include "zan/versus/states.h"

namespace zan {

// Draws the saved states three to a row and fills a thumbnail cache from a background thread.
// menu_states_rows() reports the grid's layout and starts the loader when a thumbnail is missing;
// the loader stores one picture at a time and asks for a redraw, and menu_states_row_picture()
// draws a row from what is cached by then. The cache, the loader flag and the page's cursor and
// scroll are shared under g_menu_mutex, which is released while a thumbnail is read.
std::map<int, StateThumb> g_state_thumbs;
// Guarded by g_menu_mutex. It is set before the thread starts and cleared by the loader as it
// ends, so one loader runs at a time.
bool g_states_loader_running = false;

namespace {

constexpr int kGridRowHeight = 60;
constexpr int kCellWidth = 80;

// The strip mode's change detector: cursor, armed number, state count,
// cache entries.
int g_states_rows_key[4] = {-1, -1, -1, -1};
int g_states_rows_serial = 0;

// Drops pixels outside the picture or its clip band, whose bottom is exclusive. Without the test
// on x, a pixel past the right edge would land at the start of the next line.
void put(ArtPainter& p, int x, int y, uint32_t colour) {
  if (x < 0 || x >= p.width || y < 0 || y >= p.height || y < p.clip_top || y >= p.clip_bottom) return;
  p.pixels[static_cast<size_t>(y) * p.width + x] = colour;
}

// Any failure or short buffer gives a default StateThumb in place of half-filled data. Callers
// cache that too, so a state without a picture is not read again until its entry is erased.
StateThumb read_thumb(int number) {
  StateThumb thumb;
  if (!state_cell_calls().states_thumbnail(number, kStateThumbWidth, kStateThumbHeight, thumb.pixels, thumb.w,
                                           thumb.h) ||
      thumb.w <= 0 || thumb.h <= 0 || thumb.pixels.size() < static_cast<size_t>(thumb.w) * thumb.h)
    return StateThumb{};
  return thumb;
}

// The 76 x 44 box at (x, y): pixels within `thick` of its edges.
void frame_box(ArtPainter& p, int x, int y, int thick, uint32_t colour) {
  for (int r = 0; r < 44; ++r)
    for (int c = 0; c < 76; ++c)
      if (std::min(c, r) < thick || r >= 44 - thick || c >= 76 - thick) put(p, x + c, y + r, colour);
}

// Needs g_menu_mutex for g_menu_page. It does not look at strip mode, which menu_states_rows()
// tests for itself.
bool on_strip_page() { return g_menu_open.load() && g_menu_page == SaveStates; }

}  // namespace

// Paints from back to front: box, picture, frame, label. With `load_now` a missing thumbnail is
// read on the calling thread and cached; otherwise the empty box stays until the loader has
// delivered it. The cache is used without locking, so the caller must keep other threads out.
void draw_state_cell(ArtPainter& painter, const StateInfo& state, bool selected, int x, int y, bool load_now) {
  const StateThumb* thumb = nullptr;
  auto found = g_state_thumbs.find(state.number);
  if (found != g_state_thumbs.end()) {
    thumb = &found->second;
  } else if (load_now) {
    thumb = &g_state_thumbs.emplace(state.number, read_thumb(state.number)).first->second;
  }

  for (int r = 0; r < kStateThumbHeight; ++r)
    for (int c = 0; c < kStateThumbWidth; ++c) put(painter, x + 4 + c, y + 2 + r, kStateBoxColour);
  const bool picture = thumb && thumb->w > 0 && thumb->h > 0;
  const bool armed = state.number == g_states_armed;
  if (picture) {
    // Centres a picture smaller than the box; the box colour painted before shows round it.
    const int px = x + 4 + (kStateThumbWidth - thumb->w) / 2, py = y + 2 + (kStateThumbHeight - thumb->h) / 2;
    for (int r = 0; r < thumb->h; ++r)
      for (int c = 0; c < thumb->w; ++c) {
        const uint32_t p = thumb->pixels[static_cast<size_t>(r) * thumb->w + c];
        put(painter, px + c, py + r, armed ? armed_pixel(p) : p);
      }
  }

  char label[48];
  // An armed state shows the delete frame and question even when it is also selected.
  if (armed) {
    frame_box(painter, x + 2, y, 3, kStateDeleteColour);
    std::snprintf(label, sizeof label, "Delete %d?", state.number);
  } else {
    if (selected) frame_box(painter, x + 2, y, 2, kStateSelectColour);
    if (state.level > 0)
      std::snprintf(label, sizeof label, "%d  Lv %d", state.number, state.level);
    else
      std::snprintf(label, sizeof label, "%d", state.number);
  }
  // Centred in the 80-pixel cell: a label 50 pixels wide starts 15 pixels in.
  const GameText text = state_cell_calls().game_text_from_ascii(label);
  state_cell_calls().draw_text(painter, text,
                               x + (kCellWidth - state_cell_calls().game_text_width(*painter.art, text)) / 2, y + 43);
}

// Takes no lock itself. The next loader pass, or a draw with `load_now`, reads the picture again.
void states_thumb_forget(int number) { g_state_thumbs.erase(number); }

// Takes g_menu_mutex, so the caller must not hold it. A null `out` still updates the serial and
// starts the loader.
bool menu_states_rows(StatesRowsInfo* out) {
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  if (!on_strip_page() || !g_states_strip_mode) return false;
  const std::vector<StateInfo> states = state_cell_calls().states_list();
  const int key[4] = {g_states_cursor, g_states_armed, static_cast<int>(states.size()),
                      static_cast<int>(g_state_thumbs.size())};
  // The serial moves only when part of the key differs. The cache size is in the key so that a
  // newly loaded thumbnail counts as a change.
  if (!std::equal(key, key + 4, g_states_rows_key)) {
    ++g_states_rows_serial;
    std::copy(key, key + 4, g_states_rows_key);
  }
  bool missing = false;
  for (const StateInfo& state : states)
    if (!g_state_thumbs.count(state.number)) missing = true;
  if (missing && !g_states_loader_running) {
    g_states_loader_running = true;
    std::thread(states_thumb_loader).detach();
  }
  if (out) {
    // Rounds up to whole rows: 7 states give 9 / 3 = 3 rows, and none give 0.
    out->rows = (static_cast<int>(states.size()) + 2) / 3;
    out->rows_serial = g_states_rows_serial;
    out->page_serial = g_states_serial;
    out->scroll = static_cast<int>(g_states_key_scroll);
    out->grid_top = 28;
    out->grid_bottom = 176;
    out->row_height = kGridRowHeight;
  }
  return true;
}

// `out` must hold kMenuPanelWidth x 60 pixels. It is left untouched when the result is false,
// which includes a row past the last state.
bool menu_states_row_picture(int row, uint32_t* out) {
  const Art& art = state_cell_calls().load_art();
  if (!art.ok || !out || row < 0) return false;
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  const std::vector<StateInfo> states = state_cell_calls().states_list();
  const int n = static_cast<int>(states.size());
  if (3 * row >= n) return false;
  std::fill(out, out + kMenuPanelWidth * kGridRowHeight, 0u);
  ArtPainter painter;
  painter.art = &art;
  painter.pixels = out;
  painter.width = kMenuPanelWidth;
  painter.height = kGridRowHeight;
  painter.clip_top = 0;
  painter.clip_bottom = kGridRowHeight;
  for (int k = 0; k < 3; ++k) {
    const int i = 3 * row + k;
    // The last row may be partly filled: with 7 states, row 2 draws only index 6. Passing false
    // for `load_now` keeps thumbnail reads out of the locked section.
    if (i < n) draw_state_cell(painter, states[i], i == g_states_cursor, 4 + kCellWidth * k, 0, false);
  }
  return true;
}

void states_thumb_loader() {
  for (;;) {
    int chosen = -1;
    {
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      if (on_strip_page()) {
        const std::vector<StateInfo> states = state_cell_calls().states_list();
        // The first state of the row at the scroll position: a scroll of 130 is row 2, so index 6.
        const int target = 3 * (static_cast<int>(g_states_scroll) / kGridRowHeight);
        int chosen_index = -1;
        for (int i = 0; i < static_cast<int>(states.size()); ++i) {
          if (g_state_thumbs.count(states[i].number)) continue;
          if (chosen_index < 0) {
            chosen_index = i;
          } else if (std::abs(i - target) < std::abs(chosen_index - target)) {
            chosen_index = i;
          } else {
            // Distances to the target fall and then rise with the index, so the first missing
            // state that is no closer ends the search. With target 6 and states 1, 5, 7 and 9
            // missing, 1 gives way to 5 and 7 stops the loop; a tie keeps the lower index.
            break;
          }
        }
        if (chosen_index >= 0) chosen = states[chosen_index].number;
      }
      if (chosen < 0) {
        // Cleared under the same lock as the search. Otherwise menu_states_rows() could see a
        // missing thumbnail and a running loader just as that loader was about to end.
        g_states_loader_running = false;
        return;
      }
    }
    // Read without the lock, so the menu is not held up meanwhile.
    StateThumb thumb = read_thumb(chosen);
    {
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      // Does not replace an entry that a draw with `load_now` cached in the meantime.
      g_state_thumbs.emplace(chosen, std::move(thumb));
    }
    g_menu_redraw.store(true);
  }
}

StateCellCalls& state_cell_calls() {
  static StateCellCalls calls{.load_art = load_art,
                              .draw_text = draw_text,
                              .game_text_from_ascii = game_text_from_ascii,
                              .game_text_width = game_text_width,
                              .states_list = states_list,
                              .states_thumbnail = states_thumbnail};
  return calls;
}

}  // namespace zan
