// The setup screen's drawing kit: text in the compiled-in fonts through one
// SDL texture per font and pixel size (an atlas of the printable ASCII
// characters), text measuring, shortening and wrapping, and filled rounded
// rectangles. Only the bytes 32 to 127 are drawn or measured; every other
// byte (each byte of a multi-byte UTF-8 letter too) is skipped without
// moving the pen.
#pragma once
#include <SDL.h>
#include <stb/stb_truetype.h>

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};

// What the drawing calls draw on: the renderer, its output size in pixels
// (larger than the window's on high-density displays) and the layout scale.
struct SetupView {
  SDL_Renderer* renderer = nullptr;
  int32_t output_width = 0;
  int32_t output_height = 0;
  float scale = 1.0f;
};

// One baked size of a face: the texture (owned; white with the coverage in
// alpha), the 96 glyph boxes and the distance from a line's top to its
// baseline.
struct FontAtlas {
  int32_t pixel_size = 0;
  SDL_Texture* texture = nullptr;
  stbtt_bakedchar glyphs[96] = {};
  int32_t baseline = 0;
};

// A compiled-in font and its atlases, in the order they were made. It owns
// the atlas textures, so it moves but does not copy.
struct FontFace {
  FontFace() = default;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  FontFace(FontFace&&) = default;
  FontFace& operator=(FontFace&&) = default;

  const unsigned char* data = nullptr;  // not owned
  stbtt_fontinfo info = {};
  bool loaded = false;
  std::vector<FontAtlas> atlases;
};

// round(v): v + 0.5 truncated. scaled n: at least 1, round(n * scale).
int32_t setup_round(float v);
int32_t setup_scaled(const SetupView& view, int32_t n);

// Points the face at the font bytes and loads it; `loaded` says whether
// that worked. Release destroys every atlas texture and empties the cache.
void font_face_setup(FontFace& face, const unsigned char* data);
void font_face_release(FontFace& face);

// The face's atlas of that pixel size, made on first use; null when the face
// is not loaded, the size is below 4 or no texture could be made (nothing is
// cached then, so a later call tries again). The pointer is good until the
// face's next atlas is made.
FontAtlas* bake_font_atlas(FontFace& face, SDL_Renderer* renderer, int32_t pixel_size);

// Sum of the drawn characters' advances, rounded; 0 without an atlas.
int32_t text_width(const SetupView& view, FontFace& face, const std::string& text, int32_t pixel_size);
// y is the top of the line.
void draw_text(const SetupView& view, FontFace& face, int32_t x, int32_t y, const std::string& text,
               int32_t pixel_size, Rgb colour);
void draw_text_centered(const SetupView& view, FontFace& face, int32_t centre_x, int32_t y, const std::string& text,
                        int32_t pixel_size, Rgb colour);

// The text, or when it is wider than `max_width` and longer than 8 bytes,
// its longest prefix of at least 2 bytes + "..." + its last 4 bytes that
// fits, else "..." + its last 4 bytes.
std::string fit_text_width(const SetupView& view, FontFace& face, const std::string& text, int32_t pixel_size,
                           int32_t max_width);
// Lines of the words (runs of non-space bytes) joined by single spaces, each
// at most `max_width` wide unless a single word is wider.
std::vector<std::string> wrap_text(const SetupView& view, FontFace& face, const std::string& text,
                                   int32_t pixel_size, int32_t max_width);

// One filled row per pixel row; the radius is cut to half the width and half
// the height. Nothing for a height below 1.
void fill_rounded_rect(const SetupView& view, int32_t x, int32_t y, int32_t width, int32_t height, int32_t radius,
                       Rgb colour);
// A rounded rectangle of radius round(12 * scale) (at least 1) in the border
// colour with one inset by the border width in the fill colour over it.
void fill_bordered_rounded_rect(const SetupView& view, int32_t x, int32_t y, int32_t width, int32_t height, Rgb fill,
                                Rgb border, int32_t border_width);
