// The menu renderer: the whole 248 x 184 panel painted from scratch in the
// game's window art at every call.
#include "zan/menu/menu_render.h"

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/cheevos_badges.h"
#include "desktop/display_settings.h"
#include "host/shader_settings.h"
#include "zan/menu/art.h"
#include "zan/menu/game_options.h"
#include "zan/menu/help_page.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_host.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_state.h"
#include "zan/menu/menu_text.h"
#include "zan/menu/menu_wrap.h"
#include "zan/menu/state_cells.h"
#include "zan/release.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/view_sizes.h"
#include "zan/versus/states.h"

namespace zan {

namespace {

// Paints the menu into the caller's pixel buffer, back to front: window, rows, cursor and arrows,
// help, then login form and dialog on top. The helpers share one `ArtPainter`, whose clip limits
// and grey flag are changed for a part of the picture and put back afterwards. Painting also
// maintains the menu state: it rebuilds lists that are out of date and brings the cursor, and on
// the states page the scroll, back into range. `menu_render` holds the menu's mutex throughout, so
// the helpers read and change that state without locking.
constexpr int kW = kMenuPanelWidth;
constexpr int kH = kMenuPanelHeight;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kFieldInside = 0xFFFFF6DCu;
constexpr uint32_t kFieldInk = 0xFF5A3A1Eu;
// This code marks a line end inside glyph text; `draw_help` splits on it and does not draw it.
constexpr uint16_t kLineBreak = rel::kMenuLineBreakCode;

// Turns an address in the GBA's cartridge space, which starts at 0x08000000, into a pointer to one
// 32-byte tile. An address below the start wraps to a very large unsigned offset and fails the
// size test.
const uint8_t* rom_tile(const Art& art, uint32_t address) {
  const uint32_t offset = address - 0x08000000u;
  // The offset is compared with the size first, so the subtraction after it cannot wrap; the last
  // test makes sure a whole tile is left.
  if (!art.rom || offset > art.rom_size || art.rom_size - offset < 32) return nullptr;
  return art.rom + offset;
}

const uint8_t* window_tile(const Art& art, int n) {
  const size_t at = static_cast<size_t>(n) * 32;
  // The sign is tested before the offset is used, since a negative number becomes huge in the
  // cast. Tile 214, for example, needs bytes 6848 to 6879.
  if (n < 0 || at + 32 > art.window_tiles.size()) return nullptr;
  return art.window_tiles.data() + at;
}

// Accepts the null that the two lookups return, so a tile missing from the art leaves a gap in the
// picture and nothing else.
void tile(ArtPainter& p, int x, int y, const uint8_t* bytes, const uint32_t* palette) {
  if (bytes) draw_tile(p, x, y, bytes, palette);
}

void draw_arrow(ArtPainter& p, int x, int y, bool down) {
  const uint8_t* up = rom_tile(*p.art, rel::kArtArrow);
  if (!up) return;
  if (!down) {
    draw_tile(p, x, y, up, p.art->cursor_palette);
    return;
  }
  // The art supplies the up arrow; the down arrow is the same tile with its eight rows of 4 bytes
  // in reverse order. Row 0 takes bytes 28 to 31, and the bytes within a row keep their order, so
  // the tile is not mirrored sideways.
  uint8_t flipped[32];
  for (int row = 0; row < 8; ++row)
    for (int b = 0; b < 4; ++b) flipped[row * 4 + b] = up[(7 - row) * 4 + b];
  draw_tile(p, x, y, flipped, p.art->cursor_palette);
}

// Null counts as empty text, which lets table rows without a name or help pass through.
GameText text_of(const char* ascii) { return menu_render_calls().game_text_from_ascii(ascii ? ascii : ""); }

int width_of(const Art& art, const GameText& text) { return menu_render_calls().game_text_width(art, text); }

// Centres on the full 248-pixel panel: a text 100 pixels wide starts at x = 74.
void centred(ArtPainter& p, const char* ascii, int y) {
  const GameText text = text_of(ascii);
  menu_render_calls().draw_text(p, text, (kW - width_of(*p.art, text)) / 2, y);
}

// Copies opaque pixels without scaling or blending. The caller must supply at least `size` *
// `size` pixels, as the source is read without a check.
void copy_picture(ArtPainter& p, const std::vector<uint32_t>& pixels, int size, int x0, int y0) {
  for (int y = 0; y < size; ++y) {
    const int py = y0 + y;
    // The clip limits cut a badge on a half-scrolled row at the edge of the list; the tests
    // against 0 and the height protect the buffer when the clip is wide open.
    if (py < p.clip_top || py >= p.clip_bottom || py < 0 || py >= p.height) continue;
    for (int x = 0; x < size; ++x) {
      const int px = x0 + x;
      if (px < 0 || px >= p.width) continue;
      p.pixels[py * p.width + px] = pixels[static_cast<size_t>(y) * size + x];
    }
  }
}

// The achievement entry behind a row, or null.
const CheevosRow* achievement_of(const Row& row) {
  // Achievement rows carry 100 plus the list index in `arg`, so 103 means entry 3. Rows of this
  // kind below 100 have no entry and so no badge.
  if (row.kind != RowKind::Achievement || row.arg < 100) return nullptr;
  const size_t i = static_cast<size_t>(row.arg - 100);
  return i < g_achievement_list.size() ? &g_achievement_list[i] : nullptr;
}

std::vector<uint32_t> badge_of(const Row& row, int size) {
  const CheevosRow* entry = achievement_of(row);
  if (!entry) return {};
  // The last argument is true for a locked achievement, so the badge can be told from an unlocked
  // one.
  std::vector<uint32_t> pixels = menu_render_calls().cheevos_badge_pixels(entry->badge, size, !entry->unlocked);
  // A picture of another size is dropped, because `copy_picture` would read past its end. An empty
  // result means "no badge" to the callers, which then lay out the text without it.
  if (pixels.size() != static_cast<size_t>(size) * size) pixels.clear();
  return pixels;
}

void draw_save_states(ArtPainter& p, const Art& art) {
  draw_window(p, 0, 0, 30, 22);
  // One copy of the list serves the whole picture, so the count, the cursor limit and the cells
  // agree with one another.
  const std::vector<StateInfo> states = menu_render_calls().states_list();
  const int n = static_cast<int>(states.size());
  // A negative `g_states_armed` means that no state is waiting for the second tap that deletes it.
  centred(p, n == 0 ? "Save States" : (g_states_armed < 0 ? "Tap: load. Hold: delete." : "Tap it again to delete it."), 8);
  draw_arrow(p, 10, 12, false);

  uint32_t palette[16];
  if (g_states_save_pressed)
    pressed_palette(art, palette);
  else
    std::copy(art.palettes + 64, art.palettes + 80, palette);
  draw_button_box(p, 218, 2, 3, palette);
  // While the button is held, its icon moves one pixel right and down, along with the changed
  // palette.
  const int d = g_states_save_pressed ? 1 : 0;
  // The icon is tiles 68 to 71, laid out two by two.
  for (int i = 0; i < 4; ++i) {
    const int t = 68 + i;
    const size_t at = static_cast<size_t>(t) * 32;
    if (at + 32 > art.bar_icons.size()) continue;
    const uint8_t numbers = art.icon_palette_numbers[t / 2];
    // One byte holds the palette numbers of two tiles, the even tile in the low four bits. Tile 69
    // uses the high half of byte 34.
    const int k = (t % 2 == 0) ? (numbers & 15) : (numbers >> 4);
    draw_tile(p, 222 + (i % 2) * 8 + d, 6 + (i / 2) * 8 + d, art.bar_icons.data() + at, art.icon_palettes + 16 * k);
  }

  if (n == 0) {
    centred(p, "No numbered states yet.", 72);
    centred(p, "The save button or L3+R saves one,", 96);
    centred(p, "L3+L loads the latest.", 112);
    return;
  }
  // The list can be shorter than at the last picture, for instance after a deletion; the cursor
  // then falls back to the last state.
  if (g_states_cursor >= n) g_states_cursor = n - 1;
  // In strip mode the grid is not drawn, but the cursor has already been corrected above.
  if (g_states_strip_mode) return;
  const int top = p.clip_top, bottom = p.clip_bottom;
  p.clip_top = 28;
  p.clip_bottom = 176;
  // Three cells make a row of 60 pixels, and the clip shows 176 - 28 = 148. Ten states fill 4
  // rows, so the scroll may reach 240 - 148 = 92.
  const float max = static_cast<float>(std::max(0, (n + 2) / 3 * 60 - 148));
  g_states_scroll = std::min(max, g_states_scroll);
  const int s = static_cast<int>(g_states_scroll);
  // Starts at the first row still in view. With a scroll of 70 that is row 1, so i = 3 and y = 60
  // - 70 + 28 = 18; the clip hides the part above 28.
  for (int i = (s / 60) * 3; i < n; ++i) {
    const int y = (i / 3) * 60 - s + 28;
    // Cells are in order from top to bottom, so the first one below the clip ends the loop.
    if (y > 175) break;
    menu_render_calls().draw_state_cell(p, states[i], i == g_states_cursor, (i % 3) * 80 + 4, y, true);
  }
  p.clip_top = top;
  p.clip_bottom = bottom;
  if (g_states_scroll > 0.0f) draw_arrow(p, 232, 28, false);
  if (g_states_scroll < max) draw_arrow(p, 232, 168, true);
}

// Must run before the page's rows are fetched: a rebuild can move the vectors that `page_rows`
// points into.
void prepare_page() {
  if (g_menu_page == Achievements) {
    // This list is rebuilt for each picture, so it needs no stale flag.
    build_achievements_page();
  } else if (g_menu_page == ShaderBrowser) {
    // Besides the stale flag and an empty list, a change of the shader's status since the recorded
    // `g_shader_rows_status` also calls for new rows.
    if (g_shader_rows_stale || g_shader_rows.empty() ||
        static_cast<int>(menu_render_calls().shader_screen_status(g_shader_screen)) != g_shader_rows_status) {
      build_shader_page();
      const int count = static_cast<int>(g_shader_rows.size());
      if (count > 0) {
        // The old cursor may lie past the end of the new list, so it is limited before the loop
        // below uses it as an index. That loop then steps over headings, wrapping at the end, for
        // at most `count` steps.
        g_menu_row = std::clamp(g_menu_row, 0, count - 1);
        for (int tries = 0; tries < count && g_shader_rows[g_menu_row].kind == RowKind::Heading; ++tries)
          g_menu_row = (g_menu_row + 1) % count;
      }
    }
  } else if (g_menu_page == ShaderParams) {
    // The parameter list is fetched for comparison just when neither cheaper test already asks for
    // a rebuild. A different number of parameters means the rows belong to another set.
    bool rebuild = g_shader_params_stale || g_shader_param_rows.empty();
    if (!rebuild)
      rebuild = menu_render_calls().shader_params_list(g_shader_screen).size() != g_shader_param_names.size();
    if (rebuild) {
      build_shader_params_page();
      const int count = static_cast<int>(g_shader_param_rows.size());
      // The inner maximum keeps the cursor at 0 when the new list is empty.
      g_menu_row = std::min(g_menu_row, std::max(0, count - 1));
    }
  }
}

void draw_row(ArtPainter& p, const Art& art, const Row& row, int y) {
  switch (row.kind) {
    case RowKind::Heading: centred(p, row.name, y); return;
    case RowKind::Achievement: {
      const GameText value = menu_render_calls().value_text(art, row);
      const int value_width = width_of(art, value);
      // Keeps 6 pixels free between name and value. A name beside a badge starts at 44 and the
      // value ends at 232, which leaves 188 - 6 = 182; without a badge it starts at 24, which
      // gives 202. A value 30 pixels wide thus leaves 152 or 172 for the name.
      const int budget = (row.arg >= 100 ? 182 : 202) - value_width;
      GameText name = text_of(row.name);
      if (width_of(art, name) > budget) {
        const GameText dots = text_of("...");
        // Works on a copy, so the loop can go on shortening `name` itself and measure each attempt
        // with the dots included.
        auto with_dots = [&] {
          GameText t = name;
          t.codes.insert(t.codes.end(), dots.codes.begin(), dots.codes.end());
          return t;
        };
        while (!name.codes.empty() && width_of(art, with_dots()) > budget) name.codes.pop_back();
        name = with_dots();
      }
      const std::vector<uint32_t> badge = badge_of(row, 16);
      if (!badge.empty()) copy_picture(p, badge, 16, 24, y);
      menu_render_calls().draw_text(p, name, row.arg >= 100 ? 44 : 24, y);
      // The value is right-aligned to x = 232, so its width had to be known before the name was
      // cut.
      menu_render_calls().draw_text(p, value, 232 - value_width, y);
      return;
    }
    default: break;
  }
  // The same condition as in `row_selectable`: the row that the cursor passes over is the row
  // shown in grey.
  const bool grey = row.kind == RowKind::WindowSize && menu_render_calls().display_fullscreen();
  p.grey = grey ? 1 : 0;
  // The fixed table has no names for game options, so they come from the art. An `arg` outside 0
  // to 11 takes the other branch, where a null name is drawn as empty text.
  if (row.kind == RowKind::GameOption && row.arg >= 0 && row.arg < 12)
    menu_render_calls().draw_text(p, art.options[row.arg].name, 24, y);
  else
    menu_render_calls().draw_text(p, text_of(row.name), 24, y);
  menu_render_calls().draw_text(p, menu_render_calls().value_text(art, row), 152, y);
  // The painter is shared, so a grey left on would carry over to the rows and texts drawn next.
  p.grey = 0;
}

std::string shader_error_help(std::string message) {
  // Line ends inside the message would become extra help lines, and the panel shows two; the one
  // break wanted is placed below.
  for (char& c : message)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  // The limit is two lines of 31 characters: 59 kept plus three dots make 62.
  if (message.size() > 62) message = message.substr(0, 59) + "...";
  if (message.size() > 31) {
    // Looks back from index 31, so the first line has at most 31 characters; a blank at index 31
    // itself still follows a full line. Without a blank in that range the message stays on one
    // line.
    const size_t space = message.rfind(' ', 31);
    if (space != std::string::npos) message[space] = '\n';
  }
  return message;
}

// The cursor row's help as glyphs; `badge` gets the 32 x 32 badge beside it.
GameText help_of(const Art& art, const Row& row, std::vector<uint32_t>& badge) {
  switch (row.kind) {
    case RowKind::GameOption: {
      if (row.arg < 0 || row.arg >= 12) return {};
      const GameOptionText& option = art.options[row.arg];
      // Option 11 keeps its general help even when the help of the value is asked for, as does an
      // option without value texts.
      if (g_menu_show_value_help && row.arg != 11 && !option.value_helps.empty()) {
        const int count = static_cast<int>(option.value_helps.size());
        // The value is limited to the texts available, so one beyond the list shows the last text.
        return option.value_helps[std::clamp(menu_render_calls().game_option_value(row.arg), 0, count - 1)];
      }
      return option.help;
    }
    case RowKind::Achievement: {
      const std::string help = row.help ? row.help : "";
      // A text with its own line break counts as already laid out: it is neither wrapped again nor
      // given a badge.
      if (help.find('\n') != std::string::npos) return text_of(help.c_str());
      badge = badge_of(row, 32);
      // A badge takes 40 pixels from the width available to the text.
      const int max_width = badge.empty() ? 228 : 188;
      std::string word, line, out;
      int breaks = 0;
      for (char c : help) {
        if (c == ' ' || c == '\n')
          wrap_two_lines_step(word, line, art, max_width, breaks, out, false);
        else
          word += c;
      }
      // The loop hands a word over when it meets a blank, so the last word needs this call; the
      // line still being filled is then added to `out`.
      wrap_two_lines_step(word, line, art, max_width, breaks, out, true);
      out += line;
      return text_of(out.c_str());
    }
    case RowKind::Scaling: return text_of(scaling_help(settings_scaling()));
    case RowKind::ShaderEntry: {
      // Null when `arg` does not fit the current entries; the row then shows its own help.
      const ShaderMenuEntry* entry =
          row.arg >= 0 && static_cast<size_t>(row.arg) < g_shader_entries.size() ? &g_shader_entries[row.arg] : nullptr;
      // The error replaces the help on one entry, the preset in use, and just while the shader's
      // status is negative. Folders and other presets keep their text.
      if (entry && !entry->is_folder && entry->preset == menu_render_calls().shader_preset_setting(g_shader_screen) &&
          static_cast<int>(menu_render_calls().shader_screen_status(g_shader_screen)) < 0)
        return text_of(shader_error_help(menu_render_calls().shader_screen_message(g_shader_screen)).c_str());
      return text_of(row.help);
    }
    case RowKind::ViewSize:
      // The last step of the view sizes gets a warning in place of the usual help.
      if (menu_render_calls().view_ladder_is_last(menu_render_calls().view_ladder_current()))
        return text_of("Experimental: the maps were\nnot made for a view this big.");
      return text_of(row.help);
    default: return text_of(row.help);
  }
}

void draw_help(ArtPainter& p, const Art& art, const GameText& help, const std::vector<uint32_t>& badge) {
  if (!badge.empty()) copy_picture(p, badge, 32, 12, 142);
  GameText line;
  line.name_plate = help.name_plate;
  int drawn = 0;
  // Draws the collected line and starts the next. Lines sit at y = 142 and 158; further ones are
  // counted but not drawn, so a long help cannot run out of its window.
  auto flush = [&] {
    if (drawn < 2) {
      const int w = width_of(art, line);
      const int x = badge.empty() ? (kW - w) / 2 : 40 + (208 - w) / 2;
      menu_render_calls().draw_text(p, line, x, 142 + 16 * drawn);
    }
    ++drawn;
    line.codes.clear();
  };
  // A help with a name plate has no text to split; one line that carries the plate number is drawn
  // in its place.
  if (help.name_plate >= 0) {
    flush();
    return;
  }
  if (help.codes.empty()) return;
  for (uint16_t code : help.codes) {
    if (code == kLineBreak)
      flush();
    else
      line.codes.push_back(code);
  }
  // The last line has no break after it and would be lost without this call.
  flush();
}

// Both corners belong to the rectangle, so 104 to 231 is 128 pixels wide. It is limited to the
// buffer but takes no notice of the painter's clip.
void fill_rect(ArtPainter& p, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = std::max(0, y0); y <= std::min(p.height - 1, y1); ++y)
    for (int x = std::max(0, x0); x <= std::min(p.width - 1, x1); ++x) p.pixels[y * p.width + x] = colour;
}

void draw_login(ArtPainter& p, const Art& art, uint32_t* panel, int blink) {
  // Darkens the page already painted in the same buffer, so this has to come before the form's own
  // window.
  dim_panel(panel, kW * kH);
  draw_window(p, 0, 2, 30, 20);
  menu_render_calls().draw_text(p, text_of("RetroAchievements"), 24, 22);
  // The caret changes state every 532 ms: at 600 ms the quotient is 1 and it is hidden, at 1100 ms
  // it is 2 and it shows.
  const bool caret_on = (menu_clock_ns() / 532'000'000) % 2 == 0;
  for (int field = 0; field < 2; ++field) {
    const int y = field == 0 ? 44 : 68;
    menu_render_calls().draw_text(p, text_of(field == 0 ? "Username" : "Password"), 24, y);
    // The second rectangle is one pixel smaller on each side, so what remains of the first forms
    // the frame.
    fill_rect(p, 104, y - 1, 231, y + 16, kFieldInk);
    fill_rect(p, 105, y, 230, y + 15, kFieldInside);
    // The password is replaced by one asterisk per byte before it becomes glyphs. Text that is too
    // wide loses glyphs at the front, so the end, where typing goes on, stays in view.
    GameText text = field == 0 ? text_of(g_login_user.c_str())
                               : text_of(std::string(g_login_password.size(), '*').c_str());
    while (!text.codes.empty() && width_of(art, text) >= 119) text.codes.erase(text.codes.begin());
    const int drawn = menu_render_calls().draw_text(p, text, 108, y);
    if (g_login_focus == field && !g_login_busy && caret_on) fill_rect(p, 109 + drawn, y + 2, 109 + drawn, y + 13, kFieldInk);
  }
  // The first text that applies wins: login under way, then a message, then the host's hint, then
  // the keyboard text.
  std::string status;
  if (g_login_busy)
    status = "Logging in...";
  else if (!g_login_message.empty())
    status = g_login_message;
  else if (g_menu_host_hooks.login_hint)
    status = g_menu_host_hooks.login_hint;
  else
    status = "Type with the keyboard.";
  std::vector<std::string> lines;
  std::string line, word;
  for (char c : status) {
    if (c == ' ')
      wrap_step(line, word, art, lines);
    else
      word += c;
  }
  wrap_step(line, word, art, lines);
  if (!line.empty()) lines.push_back(line);
  // There is room for two lines, at y = 94 and 110, above the buttons; further lines are left out.
  for (size_t i = 0; i < lines.size() && i < 2; ++i)
    menu_render_calls().draw_text(p, text_of(lines[i].c_str()), 24, 94 + 16 * static_cast<int>(i));

  const GameText labels[2] = {text_of("Log In"), text_of("Cancel")};
  int widths[2], label_widths[2];
  for (int i = 0; i < 2; ++i) {
    label_widths[i] = width_of(art, labels[i]);
    // Rounds to whole 8-pixel columns with 24 to 31 pixels around the label: a label 33 wide gives
    // a box of 64.
    widths[i] = (label_widths[i] + 31) / 8 * 8;
  }
  int xs[2];
  // 240 is the panel width less the 8-pixel gap between the boxes, so the pair is centred: two
  // boxes of 64 start at 56 and 128.
  xs[0] = (240 - widths[0] - widths[1]) / 2;
  xs[1] = xs[0] + widths[0] + 8;
  for (int i = 0; i < 2; ++i) {
    draw_button_box(p, xs[i], 136, widths[i] / 8, art.palettes + 64);
    menu_render_calls().draw_text(p, labels[i], xs[i] + (widths[i] - label_widths[i]) / 2, 141);
  }
  // Focus 0 and 1 are the text fields, 2 and 3 the buttons. The hand stands to the left of
  // whichever has the focus; another value draws none.
  if (g_login_focus == 0 || g_login_focus == 1)
    draw_hand(p, blink + 7, (g_login_focus == 0 ? 44 : 68) + 4);
  else if (g_login_focus == 2 || g_login_focus == 3)
    draw_hand(p, blink + xs[g_login_focus - 2] - 17, 144);
}

void draw_ordinary_page(ArtPainter& p, const Art& art, uint32_t* panel) {
  prepare_page();
  draw_window(p, 1, 0, 30, 15);
  for (int i = 0; i < 4; ++i) {
    const size_t at = static_cast<size_t>(i) * 32;
    if (at + 32 <= art.option_tab.size()) draw_tile(p, 16 + 8 * i, 0, art.option_tab.data() + at, art.palettes + 192);
  }
  int count = 0;
  const Row* rows = page_rows(count);
  if (g_menu_row < count) {
    const bool full = menu_render_calls().display_fullscreen();
    // Moves up from a row the cursor may not rest on. If the display goes full screen while the
    // cursor is on Window Size (3), the hand appears on Ratio (2).
    while (g_menu_row > 0 &&
           (rows[g_menu_row].kind == RowKind::Heading || (full && rows[g_menu_row].kind == RowKind::WindowSize)))
      --g_menu_row;
  } else {
    g_menu_row = 0;
  }

  // The list shows 120 - 8 = 112 pixels, which is seven rows of 16; rows partly scrolled out are
  // cut at these limits.
  p.clip_top = 8;
  p.clip_bottom = 120;
  const int s = static_cast<int>(g_menu_scroll);
  // A scroll that is not a multiple of 16 shows parts of eight rows, so nine are enough. With a
  // scroll of 20 the first is row 1, drawn at y = 16 + 8 - 20 = 4.
  for (int i = s / kRowHeight, drawn = 0; i < count && drawn < 9; ++i, ++drawn)
    draw_row(p, art, rows[i], i * kRowHeight + 8 - s);
  // Opens the clip again for the hand, the arrows and the help window, which lie partly or wholly
  // outside the list.
  p.clip_top = 0;
  p.clip_bottom = 0x40000000;

  // One phase is taken for the whole picture, so the hands of the list, the form and the dialog
  // move together.
  const int blink = blink_phase(menu_clock_ns());
  g_menu_blink_drawn.store(blink);
  const int y0 = g_menu_row * kRowHeight + 8 - s;
  // The clip no longer applies here, so this test keeps the hand from being drawn far outside the
  // list when its row is scrolled away.
  if (y0 >= 0 && y0 <= 112) draw_hand(p, blink, y0 + 4);
  if (g_menu_scroll > 0.0f) draw_arrow(p, 224, 8, false);
  if (g_menu_scroll < max_scroll(count)) draw_arrow(p, 224, 112, true);

  draw_window(p, 0, 16, 30, 22);
  for (int i = 0; i < 4; ++i) tile(p, 16 + 8 * i, 128, window_tile(art, 214 + i), art.palettes + 64);

  std::vector<uint32_t> badge;
  GameText help;
  // An empty run-time page has null rows; the help window then stays blank.
  if (count > 0 && g_menu_row < count) help = help_of(art, rows[g_menu_row], badge);
  draw_help(p, art, help, badge);
  draw_help_page(panel);

  // Runs before the test below, so a change it makes to the form shows in this same picture.
  poll_login();
  if (g_login_shown) draw_login(p, art, panel, blink);
  // Drawn last, so that a dialog covers the page and the login form.
  if (g_menu_dialog.shown) draw_dialog(p, panel, art, blink);
}

}  // namespace

// A box of tile columns in the button pattern (17 21 18 / 23 5 24 / 19 22 20).
void draw_button_box(ArtPainter& p, int x, int y, int columns, const uint32_t* palette) {
  static constexpr int kFirst[3] = {17, 23, 19};
  static constexpr int kMiddle[3] = {21, 5, 22};
  static constexpr int kLast[3] = {18, 24, 20};
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < 3; ++r) {
      // The first column is tested before the last, so a box of one column shows its left edge
      // pieces. Three columns make a box of 24 x 24 pixels.
      const int n = c == 0 ? kFirst[r] : (c == columns - 1 ? kLast[r] : kMiddle[r]);
      tile(p, x + 8 * c, y + 8 * r, window_tile(*p.art, n), palette);
    }
}

// Two tiles side by side form a hand 16 pixels wide and 8 high, with `x` and `y` at its top left.
void draw_hand(ArtPainter& p, int x, int y) {
  tile(p, x, y, rom_tile(*p.art, rel::kArtHandLeft), p.art->cursor_palette);
  tile(p, x + 8, y, rom_tile(*p.art, rel::kArtHandRight), p.art->cursor_palette);
}

void dim_panel(uint32_t* panel, int count) {
  // Halves all three colours with one shift. The mask removes the bit that each colour would pass
  // to its neighbour, and the alpha is set again: 0xFFFFF6DC becomes 0xFF7F7B6E.
  for (int i = 0; i < count; ++i) panel[i] = ((panel[i] >> 1) & 0x7F7F7Fu) | 0xFF000000u;
}

// Derives a darker copy of the 16 colours from index 64 on, the ones the unpressed button uses,
// and keeps their alpha.
void pressed_palette(const Art& art, uint32_t out[16]) {
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = art.palettes[64 + i];
    uint32_t result = c & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
      // Works on the top five bits of a colour, takes a quarter away and widens the result to
      // eight bits again. Full 0xFF gives 31, then 31 - 7 = 24, then 192 + 6 = 198.
      const uint32_t v = ((c >> shift) & 0xFF) >> 3;
      const uint32_t d = v - (v >> 2);
      result |= ((d << 3) | (d >> 2)) << shift;
    }
    out[i] = result;
  }
}

bool menu_render(uint32_t* panel) {
  const Art& art = menu_render_calls().load_art();
  // On failure the panel is left untouched and the mutex has not been taken.
  if (!art.ok || !panel) return false;
  // Held until the picture is done, because painting also writes the cursor, the scroll and the
  // lists that input works with.
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  std::fill(panel, panel + kW * kH, kBlack);
  ArtPainter painter;
  painter.art = &art;
  painter.pixels = panel;
  painter.width = kW;
  painter.height = kH;
  if (g_menu_page == SaveStates)
    draw_save_states(painter, art);
  else
    draw_ordinary_page(painter, art, panel);
  return true;
}

// Created at the first call and returned by reference; the helpers above look their functions up
// here at each use, so a replaced entry takes effect at once.
MenuRenderCalls& menu_render_calls() {
  static MenuRenderCalls calls{.load_art = load_art,
                               .draw_text = draw_text,
                               .game_text_from_ascii = game_text_from_ascii,
                               .game_text_width = game_text_width,
                               .shader_screen_status = shader_screen_status,
                               .value_text = value_text,
                               .display_fullscreen = display_fullscreen,
                               .states_list = states_list,
                               .draw_state_cell = draw_state_cell,
                               .cheevos_badge_pixels = cheevos_badge_pixels,
                               .shader_screen_message = shader_screen_message,
                               .shader_preset_setting = shader_preset_setting,
                               .view_ladder_current = view_ladder_current,
                               .view_ladder_is_last = view_ladder_is_last,
                               .game_option_value = game_option_value,
                               .shader_params_list = shader_params_list};
  return calls;
}

}  // namespace zan
