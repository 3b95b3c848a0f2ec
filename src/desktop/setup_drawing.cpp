/*
 * Draws the setup screen's text and boxes straight to the SDL renderer. Measuring and drawing both
 * take their glyphs from bake_font_atlas, so a measured width matches what is drawn, and
 * shortening, wrapping and centring build on that width. Glyph tables are indexed by byte minus
 * 32, which is why drawn() is tested before each lookup. A face has to be set up before use and
 * released while its renderer still exists, because destroying an SDL renderer also frees its
 * textures.
 */
#include "desktop/setup_drawing.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kFirstChar = 32;
constexpr int kCharCount = 96;
constexpr int kFirstSide = 256;
constexpr int kBakeAttempts = 5;  // sides 256 .. 4096

bool drawn(unsigned char c) { return c >= kFirstChar && c < kFirstChar + kCharCount; }

}  // namespace

int32_t setup_round(float v) { return static_cast<int32_t>(v + 0.5f); }

// The lower bound keeps thin lines and gaps from vanishing: 1 at scale 0.4 rounds to 0 and comes
// back as 1.
int32_t setup_scaled(const SetupView& view, int32_t n) {
  return std::max<int32_t>(1, setup_round(static_cast<float>(n) * view.scale));
}

void font_face_setup(FontFace& face, const unsigned char* data) {
  face.data = data;
  // The null test comes first because both stb calls read the bytes. Only the pointer is kept, so
  // the bytes must outlive the face.
  face.loaded = data && stbtt_InitFont(&face.info, data, stbtt_GetFontOffsetForIndex(data, 0)) != 0;
}

void font_face_release(FontFace& face) {
  for (FontAtlas& atlas : face.atlases)
    if (atlas.texture) SDL_DestroyTexture(atlas.texture);
  // Emptying the list drops the dead pointers, so a second release does nothing and the face can
  // bake again.
  face.atlases.clear();
}

FontAtlas* bake_font_atlas(FontFace& face, SDL_Renderer* renderer, int32_t pixel_size) {
  if (!face.loaded || pixel_size < 4) return nullptr;
  for (FontAtlas& atlas : face.atlases)
    if (atlas.pixel_size == pixel_size) return &atlas;

  FontAtlas atlas;
  atlas.pixel_size = pixel_size;
  std::vector<unsigned char> coverage;
  int side = kFirstSide;
  // The break skips the doubling, so after the loop `side` is still the size of the coverage just
  // baked, and the texture below is made to match it.
  for (int attempt = 1;; ++attempt, side *= 2) {
    coverage.assign(static_cast<size_t>(side) * side, 0);
    const int result = stbtt_BakeFontBitmap(face.data, 0, static_cast<float>(pixel_size), coverage.data(), side,
                                            side, kFirstChar, kCharCount, atlas.glyphs);
    // A result of 0 or below: not every character fitted. The last size is
    // kept anyway, with the glyphs that did fit.
    if (result > 0 || attempt == kBakeAttempts) break;
  }

  std::vector<uint32_t> pixels(coverage.size());
  // White texels let the colour set at draw time tint the text, while coverage becomes the alpha:
  // 0x80 turns into 0x80FFFFFF.
  for (size_t i = 0; i < coverage.size(); ++i) pixels[i] = (static_cast<uint32_t>(coverage[i]) << 24) | 0x00FFFFFFu;
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, side, side);
  if (!texture) return nullptr;
  SDL_UpdateTexture(texture, nullptr, pixels.data(), side * 4);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  atlas.texture = texture;

  int ascent = 0, descent = 0, line_gap = 0;
  stbtt_GetFontVMetrics(&face.info, &ascent, &descent, &line_gap);
  // stb gives the descent as a negative number, so the difference is the full height. At 20 pixels
  // with ascent 1500 and descent -500 the baseline is 20 / 2000 * 1500 = 15. A height of zero
  // would divide by zero.
  atlas.baseline = ascent - descent != 0
                       ? static_cast<int32_t>(static_cast<float>(pixel_size) / static_cast<float>(ascent - descent) *
                                                  static_cast<float>(ascent) +
                                              0.5f)
                       : 0;
  face.atlases.push_back(atlas);
  return &face.atlases.back();
}

int32_t text_width(const SetupView& view, FontFace& face, const std::string& text, int32_t pixel_size) {
  const FontAtlas* atlas = bake_font_atlas(face, view.renderer, pixel_size);
  if (!atlas) return 0;
  float width = 0.0f;
  for (unsigned char c : text)
    if (drawn(c)) width += atlas->glyphs[c - kFirstChar].xadvance;
  return static_cast<int32_t>(width + 0.5f);
}

void draw_text(const SetupView& view, FontFace& face, int32_t x, int32_t y, const std::string& text,
               int32_t pixel_size, Rgb colour) {
  const FontAtlas* atlas = bake_font_atlas(face, view.renderer, pixel_size);
  if (!atlas) return;
  // The tint stays on the cached texture, so each call sets it again before copying glyphs.
  SDL_SetTextureColorMod(atlas->texture, colour.r, colour.g, colour.b);
  float pen = static_cast<float>(x);
  for (unsigned char c : text) {
    if (!drawn(c)) continue;
    const stbtt_bakedchar& g = atlas->glyphs[c - kFirstChar];
    const SDL_Rect source{g.x0, g.y0, g.x1 - g.x0, g.y1 - g.y0};
    // The pen stays a float so that fractional advances add up, and only the drawn position is
    // rounded. yoff counts from the baseline, hence the baseline added to the top of the line.
    const SDL_Rect target{static_cast<int>(pen + g.xoff + 0.5f), y + atlas->baseline + static_cast<int>(g.yoff),
                          source.w, source.h};
    // A character with an empty box, such as the space, copies nothing but still moves the pen.
    if (source.w > 0 && source.h > 0) SDL_RenderCopy(view.renderer, atlas->texture, &source, &target);
    pen += g.xadvance;
  }
}

void draw_text_centered(const SetupView& view, FontFace& face, int32_t centre_x, int32_t y, const std::string& text,
                        int32_t pixel_size, Rgb colour) {
  draw_text(view, face, centre_x - text_width(view, face, text, pixel_size) / 2, y, text, pixel_size, colour);
}

std::string fit_text_width(const SetupView& view, FontFace& face, const std::string& text, int32_t pixel_size,
                           int32_t max_width) {
  // Without an atlas each width measures 0, so the text counts as fitting unless max_width is
  // negative.
  if (bake_font_atlas(face, view.renderer, pixel_size)) {
    if (text.empty() || text_width(view, face, text, pixel_size) <= max_width) return text;
  } else if (max_width >= 0) {
    return text;
  }
  if (text.size() <= 8) return text;
  // The tail is usually the file's extension, which the player needs to see.
  const std::string tail = "..." + text.substr(text.size() - 4);
  // Starting at size - 5 makes sure at least one byte is left out. "adventure.gba" is tried as
  // "adventur....gba" first and "ad....gba" last. The length test above keeps the start at 4 or
  // more, so the unsigned k cannot wrap.
  for (size_t k = text.size() - 5; k >= 2; --k) {
    const std::string candidate = text.substr(0, k) + tail;
    if (text_width(view, face, candidate, pixel_size) <= max_width) return candidate;
  }
  return tail;
}

std::vector<std::string> wrap_text(const SetupView& view, FontFace& face, const std::string& text,
                                   int32_t pixel_size, int32_t max_width) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const size_t end = std::min(text.find(' ', i), text.size());
    const std::string word = text.substr(i, end - i);
    i = end;
    // The first word of a line is taken unmeasured, so a word that is too wide gets a line of its
    // own and no empty line is pushed.
    if (line.empty()) {
      line = word;
      continue;
    }
    const std::string candidate = line + " " + word;
    if (text_width(view, face, candidate, pixel_size) > max_width) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void fill_rounded_rect(const SetupView& view, int32_t x, int32_t y, int32_t width, int32_t height, int32_t radius,
                       Rgb colour) {
  SDL_SetRenderDrawColor(view.renderer, colour.r, colour.g, colour.b, 255);
  if (height < 1) return;
  const int32_t r = std::max(0, std::min({radius, width / 2, height / 2}));
  for (int32_t i = 0; i < height; ++i) {
    int32_t inset = 0;
    if (i < r || i >= height - r) {
      // dy is the row's distance from the arc's centre, from r at the outer edge to 1 beside the
      // straight part, and n is the widest whole step still inside the circle. With r = 4 the top
      // row has dy 4, n 0 and inset 4; the fourth has dy 1, n 3 and inset 1. The bottom rows
      // mirror this.
      const int32_t dy = i < r ? r - i : i - (height - r) + 1;
      int32_t n = 0;
      while ((n + 1) * (n + 1) + dy * dy <= r * r) ++n;
      inset = r - n;
    }
    const SDL_Rect row{x + inset, y + i, width - 2 * inset, 1};
    if (row.w > 0) SDL_RenderFillRect(view.renderer, &row);
  }
}

void fill_bordered_rounded_rect(const SetupView& view, int32_t x, int32_t y, int32_t width, int32_t height, Rgb fill,
                                Rgb border, int32_t border_width) {
  const int32_t radius = std::max(1, setup_round(12.0f * view.scale));
  fill_rounded_rect(view, x, y, width, height, radius, border);
  // The fill must come second, since the border colour covers the whole shape. Taking the border
  // width off the radius keeps both corner arcs on one centre: radius 12 with border 2 gives 10.
  fill_rounded_rect(view, x + border_width, y + border_width, width - 2 * border_width, height - 2 * border_width,
                    std::max(0, radius - border_width), fill);
}
