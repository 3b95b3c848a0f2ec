// The Save States page's cells: a picture of each numbered state with its
// number and level, the cursor's frame and the delete confirmation; the
// process-wide thumbnail cache; and the strip mode in which a host draws
// the grid itself, row by row, while a background loader fills the cache.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

namespace zan {

struct ArtPainter;
struct StateInfo;

// One state's picture; 0 x 0 without pixels records a picture that could
// not be read (it is not tried again).
struct StateThumb {
  int32_t w = 0;
  int32_t h = 0;
  std::vector<uint32_t> pixels;
};

// Guarded by `g_menu_mutex`. An entry is added the first time a picture is
// asked for and never replaced; deleting its state removes it.
extern std::map<int, StateThumb> g_state_thumbs;
extern bool g_states_loader_running;

inline constexpr uint32_t kStateBoxColour = 0xFF101010u;
inline constexpr uint32_t kStateSelectColour = 0xFFF8D040u;
inline constexpr uint32_t kStateDeleteColour = 0xFFE03030u;
inline constexpr int kStateThumbWidth = 72;
inline constexpr int kStateThumbHeight = 40;

// A pixel of an armed state's picture: a quarter of each channel, red
// raised by 0x40.
inline uint32_t armed_pixel(uint32_t p) { return ((p >> 2) & 0x3F3F3Fu) | 0xFF400000u; }

// One 80 x 60 cell of the grid at (x, y); a missing picture is read now
// when `load_now` is set, else the cell shows none. With `g_menu_mutex`
// held.
void draw_state_cell(ArtPainter& painter, const StateInfo& state, bool selected, int x, int y, bool load_now);

// Drops one state's picture from the cache (a missing entry is ignored);
// with `g_menu_mutex` held.
void states_thumb_forget(int number);

// What a host drawing the grid row by row needs of the page.
struct StatesRowsInfo {
  int32_t rows = 0;
  int32_t rows_serial = 0;  // moves whenever a row's picture may have changed
  int32_t page_serial = 0;
  int32_t scroll = 0;
  int32_t grid_top = 28;
  int32_t grid_bottom = 176;
  int32_t row_height = 60;
};

// True only while the menu is open on the Save States page in strip mode;
// starts the background loader when a picture is missing.
bool menu_states_rows(StatesRowsInfo* out);
// Grid row `row` as a 248 x 60 picture, cached pictures only.
bool menu_states_row_picture(int row, uint32_t* out);
// The loader thread's body: reads missing pictures nearest the visible
// rows first, until none is missing or the page is left.
void states_thumb_loader();

}  // namespace zan
