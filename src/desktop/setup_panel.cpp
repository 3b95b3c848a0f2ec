/*
 * Paints the whole setup panel anew on each call, from the state and the output size alone, so a
 * resized window needs no other step. The layout runs from the top down, each part placed under
 * the one before, except the two buttons, which are measured from the bottom edge. On the way it
 * writes the rectangles of cards, selector and buttons back into the state, and the next clicks
 * are tested against those. Nothing here presents the frame; the caller does that afterwards.
 */
#include "desktop/setup_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Indexed by card number, which is also the pick kind (0 ROM, 1 BIOS, 2 mod) and the card's focus
// value, so the order must match all three.
const char* const kCardNames[3] = {"ROM", "BIOS", "Mod"};
const char* const kHint = "Or drag a file onto this window: the ROM, the BIOS or a mod.";
const char* const kBiosParagraph =
    "A GBA BIOS file is best: the game runs on the real BIOS, as on the console. Without one, an HLE BIOS "
    "(built-in replacements for the BIOS's functions) is used instead. It is less tested: some scenes may behave "
    "differently.";

void fill_rect(const SetupView& view, int32_t x, int32_t y, int32_t width, int32_t height, Rgb colour) {
  SDL_SetRenderDrawColor(view.renderer, colour.r, colour.g, colour.b, 255);
  const SDL_Rect rect{x, y, width, height};
  SDL_RenderFillRect(view.renderer, &rect);
}

SetupRect rect_of(int32_t x, int32_t y, int32_t width, int32_t height) { return SetupRect{x, y, width, height}; }

// Focused parts get a thick accent border, the others a thin grey one.
void draw_box(const SetupView& view, const SetupRect& r, Rgb fill, bool focused) {
  fill_bordered_rounded_rect(view, r.x, r.y, r.width, r.height, fill, focused ? kSetupAccent : kSetupBorder,
                             setup_scaled(view, focused ? 4 : 2));
}

// Largest e with e * e + l * l <= r * r.
int32_t half_row(int32_t r, int32_t l) {
  // Needs |l| <= r, or the room is negative and has no root. The products are taken in 64 bits so
  // that a large radius cannot overflow, and the loops below correct a floating-point root that
  // landed one off. For r = 5 and l = 2 the room is 21 and e is 4.
  const int64_t room = static_cast<int64_t>(r) * r - static_cast<int64_t>(l) * l;
  int64_t e = static_cast<int64_t>(std::sqrt(static_cast<double>(room)));
  while (e * e > room) --e;
  while ((e + 1) * (e + 1) <= room) ++e;
  return static_cast<int32_t>(e);
}

void fill_disc(const SetupView& view, int32_t cx, int32_t cy, int32_t r, Rgb colour) {
  SDL_SetRenderDrawColor(view.renderer, colour.r, colour.g, colour.b, 255);
  // One row per pixel line, 2 * r + 1 in all, each symmetric about cx: with r = 5 the row at l = 3
  // has e = 4 and is 9 pixels wide.
  for (int32_t l = -r; l <= r; ++l) {
    const int32_t e = half_row(r, l);
    const SDL_Rect row{cx - e, cy + l, 2 * e + 1, 1};
    SDL_RenderFillRect(view.renderer, &row);
  }
}

// A line of squares of side d, one per step of the longer extent.
void stroke(const SetupView& view, float x0, float y0, float x1, float y1, int32_t d, int32_t c) {
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  // Stepping along the longer extent keeps neighbouring squares at most about a pixel apart, so
  // the line has no gaps. The minimum of 1 avoids a division by zero when both ends coincide. The
  // squares take the renderer's current colour, which the caller must have set.
  const int32_t steps = std::max<int32_t>(1, static_cast<int32_t>(std::max(std::fabs(dx), std::fabs(dy))));
  for (int32_t k = 0; k <= steps; ++k) {
    const float kf = static_cast<float>(k);
    const float n = static_cast<float>(steps);
    const SDL_Rect square{c + static_cast<int32_t>(x0 + dx * kf / n), c + static_cast<int32_t>(y0 + dy * kf / n), d, d};
    SDL_RenderFillRect(view.renderer, &square);
  }
}

void draw_check_mark(const SetupView& view, int32_t cx, int32_t cy, int32_t r) {
  // The pen is a sixth of the radius wide and shifted back by about half of that to centre it on
  // the line: r = 24 gives d = 4 and c = -2. At small scales a fixed 2-pixel pen takes over, since
  // r / 6 would shrink to 0 for a radius under 6.
  int32_t d = r / 6;
  int32_t c = -(r / 12);
  if (setup_round(30.0f * view.scale) < 18) {
    d = 2;
    c = -1;
  }
  SDL_SetRenderDrawColor(view.renderer, kSetupWhite.r, kSetupWhite.g, kSetupWhite.b, 255);
  const float x = static_cast<float>(cx);
  const float y = static_cast<float>(cy);
  const float rf = static_cast<float>(r);
  // Both strokes share the point (-0.1, 0.32) in units of the radius, so the short and the long
  // arm meet at the elbow.
  stroke(view, x - 0.42f * rf, y + 0.02f * rf, x - 0.1f * rf, y + 0.32f * rf, d, c);
  stroke(view, x - 0.1f * rf, y + 0.32f * rf, x + 0.42f * rf, y - 0.3f * rf, d, c);
}

void draw_card(SetupState& state, int index, int32_t x, int32_t yc, int32_t cw, int32_t inner_width) {
  SetupView& view = state.view;
  const int32_t H = view.output_height;
  const SetupCard& card = state.cards[index];
  const bool focused = static_cast<int>(state.focus) == index;
  // The card's height is 34 * H / 100, so below this limit it would be 0: H = 2 gives 68 and no
  // box, H = 3 gives 102 and a box one pixel high.
  if (34 * H >= 100) draw_box(view, card.rect, kSetupWhite, focused);

  const int32_t r = setup_scaled(view, 30);
  // inner_width is the width of all three cards together, so a sixth of it is half a card.
  const int32_t cx = x + inner_width / 6;
  const int32_t cy = yc + 34 * H / 1000 + r;
  fill_disc(view, cx, cy, r, card.colour);
  if (card.symbol == 'v') {
    draw_check_mark(view, cx, cy, r);
  } else {
    const int32_t size = setup_scaled(view, 38);
    draw_text_centered(view, state.bold_font, cx, cy - size / 2 - setup_scaled(view, 1), std::string(1, card.symbol),
                       size, kSetupWhite);
  }

  const int32_t yn = cy + r + setup_scaled(view, 10);
  draw_text_centered(view, state.bold_font, cx, yn, kCardNames[index], setup_scaled(view, 40), kSetupText);

  const int32_t S = setup_scaled(view, 26);
  const int32_t limit = cw - setup_scaled(view, 28);
  std::vector<std::string> lines;
  // An installed mod shows its file name on one line; every other card wraps its status text, and
  // lines beyond the third are dropped.
  if (index == kSetupMod && card.symbol == 'v') {
    lines.push_back(fit_text_width(view, state.regular_font, state.mod_name, S, limit));
  } else {
    lines = wrap_text(view, state.regular_font, card.text, S, limit);
    if (lines.size() > 3) lines.resize(3);
  }
  const int32_t first = yn + setup_scaled(view, 40) + setup_scaled(view, 8);
  for (size_t k = 0; k < lines.size(); ++k)
    draw_text_centered(view, state.regular_font, cx, first + static_cast<int32_t>(k) * (S + setup_scaled(view, 4)),
                       lines[k], S, kSetupSecondary);
}

}  // namespace

bool setup_selector_available(const SetupState& state) {
  return state.rom_present[kRegionUsa] && state.rom_present[kRegionJapan] && state.program_available[kRegionUsa] &&
         state.program_available[kRegionJapan];
}

void draw_setup_panel(SetupState& state) {
  SetupView& view = state.view;
  const int32_t W = view.output_width;
  const int32_t H = view.output_height;
  const int32_t T = setup_scaled(view, 48);
  const int32_t S = setup_scaled(view, 26);
  const std::string title = kGameRegions[state.region == kRegionJapan ? kRegionJapan : kRegionUsa].title;

  fill_rect(view, 0, 0, W, H, kSetupBackground);
  // Zeroed first, so that a rectangle from a frame that showed the selector does not outlive it.
  state.release_selector = SetupRect{};

  const int32_t y0 = H / 18;
  if (setup_selector_available(state)) {
    const int32_t R = text_width(view, state.regular_font, title, T);
    const int32_t t = setup_scaled(view, 70);
    // The box reaches t beyond the title on both sides, leaving room for the arrows. It is filled,
    // so the title has to be drawn after it.
    state.release_selector = rect_of(W / 2 - R / 2 - t, y0 - setup_scaled(view, 8), R + 2 * t,
                                     T + setup_scaled(view, 22));
    const SetupRect& s = state.release_selector;
    draw_box(view, s, kSetupWhite, state.focus == SetupFocus::ReleaseSelector);
    draw_text_centered(view, state.bold_font, s.x + setup_scaled(view, 34), y0, "<", T, kSetupSecondary);
    draw_text_centered(view, state.bold_font, s.x + s.width - setup_scaled(view, 34), y0, ">", T, kSetupSecondary);
  }
  draw_text_centered(view, state.regular_font, W / 2, y0, title, T, kSetupText);

  const int32_t m = W / 20;
  const int32_t g = W / 50;
  // Width left for the cards after two margins and two gaps. W = 1280 gives m = 64, g = 25, U =
  // 1102 and cards 367 wide.
  const int32_t U = W - 2 * m - 2 * g;
  const int32_t cw = U / 3;
  const int32_t ch = 34 * H / 100;
  const int32_t yc = T + H / 22 + H / 18;
  for (int i = 0; i < 3; ++i) {
    const int32_t x = m + i * (g + cw);
    // Stored before draw_card runs, because that reads the box from the state.
    state.cards[i].rect = rect_of(x, yc, cw, ch);
    draw_card(state, i, x, yc, cw, U);
  }

  const int32_t yh = yc + ch + H / 40;
  draw_text_centered(view, state.bold_font, W / 2, yh, kHint, S, kSetupText);

  const int32_t line_step = S + setup_scaled(view, 5);
  int32_t line_top = yh + S + setup_scaled(view, 14);
  for (const std::string& line : wrap_text(view, state.regular_font, kBiosParagraph, S, W - 2 * m - setup_scaled(view, 40))) {
    draw_text_centered(view, state.regular_font, W / 2, line_top, line, S, kSetupSecondary);
    line_top += line_step;
  }

  // line_top carries on from the BIOS paragraph, so the message starts below it however many lines
  // the paragraph took.
  if (!state.message.empty()) {
    line_top += setup_scaled(view, 10);
    for (const std::string& line : wrap_text(view, state.regular_font, state.message, S, W - 2 * m)) {
      draw_text_centered(view, state.regular_font, W / 2, line_top, line, S, kSetupError);
      line_top += line_step;
    }
  }

  const int32_t bh = setup_scaled(view, 76);
  const int32_t yb = H - H / 20 - bh;
  // Width of both buttons together, so B / 2 is one button and B / 4 the distance from its left
  // edge to its centre.
  const int32_t B = W - 2 * m - g;
  state.remove_mod_button = rect_of(m, yb, B / 2, bh);
  state.play_button = rect_of(m + B / 2 + g, yb, B / 2, bh);
  const int32_t button_text = setup_scaled(view, 36);
  const int32_t text_top = yb + (bh - button_text) / 2 - setup_scaled(view, 2);

  // Only the look depends on this: the rectangle is stored either way, and remove_mod does nothing
  // without a mod.
  const bool have_mod = !state.mod_name.empty();
  draw_box(view, state.remove_mod_button, have_mod ? kSetupWhite : kSetupDisabledFill,
           state.focus == SetupFocus::RemoveMod);
  draw_text_centered(view, state.regular_font, m + B / 4, text_top, "Remove mod", button_text,
                     have_mod ? kSetupText : kSetupDisabled);

  // A ready Play button is bordered in its own fill colour unless focused:
  // no visible border.
  const SetupRect& play = state.play_button;
  const bool play_focused = state.focus == SetupFocus::Play;
  const Rgb play_fill = state.rom_ready ? kSetupAccent : kSetupDisabledFill;
  // On a ready button an accent border would vanish into the accent fill, so focus uses the dark
  // text colour instead.
  const Rgb play_border = play_focused ? kSetupText : (state.rom_ready ? kSetupAccent : kSetupBorder);
  fill_bordered_rounded_rect(view, play.x, play.y, play.width, play.height, play_fill, play_border,
                             setup_scaled(view, play_focused ? 4 : 2));
  draw_text_centered(view, state.bold_font, play.x + B / 4, text_top, "Play", button_text,
                     state.rom_ready ? kSetupWhite : kSetupDisabled);
}
