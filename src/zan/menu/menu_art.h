// What the in-game menu's art layer gives the rest of the program: notice
// cards, windows, backdrops and text painted in the game's own art, a few
// host pictures, and the menu's select sound.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

// A notice card, 0xAARRGGBB words row by row: the heading with the right
// text beside it, the body under them and the 32 x 32 icon (or none) at
// (8, 8). Returns `pixels`; it is left empty, and width and height are not
// written, while the game's art is not available.
std::vector<uint32_t>& menu_art_notice_card(std::vector<uint32_t>& pixels, const char* heading, const char* right_text,
                                            const char* body, const uint32_t* icon, int& width, int& height);
// The unlock form of it: "Achievement Unlocked!", "%u pts", the title and
// the badge.
void menu_art_unlock_card(std::vector<uint32_t>& pixels, const char* title, unsigned points, const uint32_t* badge,
                          int& width, int& height);
// Asks the menu's sound hook to play the game's select sound at its next
// turn; any thread.
void menu_sound_select();

// The game's window frame over the tile rectangle (x0, y0)-(x1, y1) of an
// ARGB picture, clipped; false and nothing drawn while the art is not
// available.
bool menu_art_window(uint32_t* picture, int width, int height, int x0, int y0, int x1, int y1);
// Text in the game's font with its top left at pixel (x, y); its width in
// pixels, 0 (and nothing drawn) while the art is not available.
int menu_art_text(uint32_t* picture, int width, int height, const char* text, int x, int y);
int menu_art_text_width(const char* text);
// A filled window of columns x rows tiles over the whole (8 * columns) x
// (8 * rows) picture, cleared first: style 1 darker, 2 grey, else plain.
// False (nothing drawn) without the art, for a null picture or fewer than
// 2 columns or rows.
bool menu_art_backdrop(uint32_t* picture, int columns, int rows, int style);

// Small pictures for a host, each cleared first; false without the art or
// for a null buffer. The hand cursor (16 x 8), the scroll arrow (8 x 8,
// pointing down with `down`), the menu button (24 x 24) and the button bar
// (248 x height, height at least 24) with the pressed button and the
// enabling flags.
bool menu_art_hand_picture(uint32_t* pixels);
bool menu_art_arrow_picture(uint32_t* pixels, bool down);
bool menu_art_button_picture(uint32_t* pixels);
bool menu_art_bar_picture(uint32_t* pixels, int height, int pressed, int flags);

// ASCII text as the game's USA glyph codes by the menu's character table
// (other characters become the space, 137); at most `max` codes written,
// their number returned. No menu state, no lock.
int menu_text_to_glyphs(const char* text, int16_t* out, int max);
// A window backdrop of columns x rows tiles into `dst` (ARGB, columns * 8
// pixels a row), cleared to transparent first: style 1 darkened, style 2
// grey, any other plain. False and nothing painted while the art is not
// loaded, for a null `dst` or fewer than 2 columns or rows.
bool menu_art_backdrop(uint32_t* dst, int columns, int rows, int style);

}  // namespace zan
