// The dialog painter: the shown dialog over the dimmed page, laid out as the
// pointer input reads it.
#include <cstdint>

#include "zan/menu/art.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_host.h"
#include "zan/menu/menu_render.h"
#include "zan/menu/menu_state.h"
#include "zan/menu/menu_text.h"
#include "zan/menu/menu_wrap.h"

namespace zan {

namespace {

// Busy dots: three tile offsets per frame, tiles 38 + offset.
constexpr int kBusyFrames[6][3] = {{1, 0, 0}, {2, 0, 0}, {1, 2, 0}, {0, 1, 2}, {0, 0, 1}, {0, 0, 0}};
// 133 ms a frame, so the six frames repeat about every 0.8 seconds.
constexpr int64_t kBusyStepNs = 133'000'000;

// Null when the tile runs past the end of the block, and the caller leaves that dot out.
const uint8_t* tile_at(const std::vector<uint8_t>& tiles, int n) {
  const size_t at = static_cast<size_t>(n) * 32;
  return at + 32 <= tiles.size() ? tiles.data() + at : nullptr;
}

}  // namespace

void draw_dialog(ArtPainter& p, uint32_t* panel, const Art& art, int blink) {
  // Dimmed before anything else is drawn, so that only the page underneath darkens and the dialog
  // keeps its full colours.
  dim_panel(panel, kMenuPanelWidth * kMenuPanelHeight);
  const DialogLayout layout = layout_dialog(art);
  draw_window(p, layout.left, layout.top, layout.right, layout.bottom);
  dialog_painter_calls().draw_text(p, dialog_painter_calls().game_text_from_ascii(g_menu_dialog.title.c_str()),
                                   8 * layout.left + 12, 8 * layout.top + 6);
  for (size_t i = 0; i < layout.lines.size(); ++i)
    dialog_painter_calls().draw_text(p, dialog_painter_calls().game_text_from_ascii(layout.lines[i].c_str()),
                                     8 * layout.left + 12, layout.text_y + 16 * static_cast<int>(i));

  uint32_t pressed_colours[16];
  pressed_palette(art, pressed_colours);
  const int n = static_cast<int>(g_menu_dialog.buttons.size());
  for (int i = 0; i < n; ++i) {
    const int w = layout.button_width[i];
    const int x = layout.button_x[i];
    const int pressed = g_menu_dialog.pressed == i ? 1 : 0;
    // The box is measured in whole tiles, so a width under 8 would give none; the label is drawn
    // all the same.
    if (w >= 8) draw_button_box(p, x, layout.button_y, w / 8, pressed ? pressed_colours : art.palettes + 64);
    const GameText label = dialog_painter_calls().game_text_from_ascii(g_menu_dialog.buttons[i].c_str());
    const int label_width = dialog_painter_calls().game_text_width(art, label);
    // Centres the label: a 40-pixel label in a 64-pixel button starts 12 pixels in. While pressed
    // it moves one pixel right and down.
    dialog_painter_calls().draw_text(p, label, x + (w - label_width) / 2 + pressed, layout.button_y + 5 + pressed);
  }

  if (g_menu_dialog.busy && !art.busy_tiles.empty()) {
    // The frame follows from the clock alone, so no state is kept: at 400 ms it is frame 3, which
    // draws tiles 38, 39 and 40. Tile 40 is the last of the 41 that the loader's size limit
    // ensures.
    const int frame = static_cast<int>((menu_clock_ns() / kBusyStepNs) % 6);
    for (int k = 0; k < 3; ++k)
      if (const uint8_t* t = tile_at(art.busy_tiles, 38 + kBusyFrames[frame][k]))
        draw_tile(p, 112 + 8 * k, layout.button_y + 8, t, art.icon_palettes);
  }

  const int selected = g_menu_dialog.selected;
  // The hand sits 17 pixels left of the selected button and `blink` shifts it sideways. A
  // selection outside the buttons draws no hand.
  if (selected >= 0 && selected < n) draw_hand(p, layout.button_x[selected] - 17 + blink, layout.button_y + 8);
}

DialogPainterCalls& dialog_painter_calls() {
  static DialogPainterCalls calls{.draw_text = draw_text,
                                  .game_text_from_ascii = game_text_from_ascii,
                                  .game_text_width = game_text_width};
  return calls;
}

}  // namespace zan
