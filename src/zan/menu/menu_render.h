// Painting the menu panel: the pieces the renderer and the dialog painter
// share.
#pragma once
#include <cstdint>

namespace zan {

struct Art;
struct ArtPainter;

// The hand cursor's two raw tiles at (x, y) and (x + 8, y).
void draw_hand(ArtPainter& painter, int x, int y);
// A button of `columns` tiles, three high, at pixel (x, y) in `palette`.
void draw_button_box(ArtPainter& painter, int x, int y, int columns, const uint32_t* palette);
// Every pixel at half brightness, opaque.
void dim_panel(uint32_t* panel, int count);
// Palette 4 of the art darkened as a pressed button is drawn.
void pressed_palette(const Art& art, uint32_t out[16]);
// The shown dialog over the painted panel; with `g_menu_mutex` held.
void draw_dialog(ArtPainter& painter, uint32_t* panel, const Art& art, int blink);

}  // namespace zan
