// The tile editor's touch panel: a 248 x 184 picture of the map around the
// editor's cell, mode tabs, the edited field and its buttons, driven by
// scripted touches and dumped to PPM files.
#pragma once
#include <cstdint>

namespace zan {

constexpr int kEditPanelWidth = 248;
constexpr int kEditPanelHeight = 184;
constexpr int kEditPanelButtons = 13;

enum EditPanelTab { kTabTerrain = 0, kTabRoof = 1, kTabBox = 2, kTabSun = 3, kTabWater = 4 };

struct EditPanelFieldText {
  char label[16];
  char value[24];
  bool active;
};

struct EditPanelTileRect {
  int x0, y0, x1, y1;
};

// Scripted touches and picture dumps, once a frame.
void edit_panel_frame(uint32_t frame);
// Draws the panel; false when nothing was drawn.
bool edit_panel_draw(uint32_t* picture);
// Touch events: 0 down, 1 move, 2 up; anything else cancels.
void edit_panel_touch(int action, float x, float y);
void edit_panel_button(uint32_t* picture, int button, const char* text, bool enabled, bool pressed, bool dimmed);
void edit_panel_dim(uint32_t* picture, EditPanelTileRect rect, float factor);

int tile_edit_tab();
void tile_edit_set_tab(int tab);
int tile_edit_water_brush();
EditPanelFieldText edit_panel_field_text();
void edit_panel_cycle_field(int direction);
void edit_panel_step(int direction);
void edit_panel_delete();
void edit_panel_add_box();

// The panel's calls into the menu art (its frames and text). Filled with the
// real ones; tests put their own in place with ScopedCalls
// (runtime/scoped_calls.h).
struct EditPanelCalls {
  bool (*menu_art_window)(uint32_t* picture, int width, int height, int x0, int y0, int x1, int y1);
  int (*menu_art_text)(uint32_t* picture, int width, int height, const char* text, int x, int y);
  int (*menu_art_text_width)(const char* text);
};
EditPanelCalls& edit_panel_calls();

}  // namespace zan
