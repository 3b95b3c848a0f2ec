// The setup panel drawn by the software renderer over an ARGB surface, its
// pixels read back. (The layout at three output sizes is checked through the
// real window in test_setup_screen.cpp.)
#include "desktop/setup_panel.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/compiled_fonts.h"

// Draws the setup panel into a memory surface with SDL's software renderer, then checks single
// pixels, colour counts and the rectangles that drawing leaves in the state. A test first calls
// make for the surface, renderer, fonts and default cards, then changes the shared SetupState,
// calls draw_setup_panel and reads the surface. Card and button rectangles are taken after the
// draw, because make leaves the cards' ones empty. The function here tells the panel code that
// this program plays the USA release.
int own_release() { return kRegionUsa; }

namespace {

// The mask drops the alpha byte, so the pixel 0xFF2E7D32 equals Rgb{46, 125, 50}.
bool same(uint32_t argb, Rgb c) { return (argb & 0xFFFFFFu) == ((uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b); }

class SetupPanel : public ::testing::Test {
 protected:
  void TearDown() override { destroy(); }

  // Starts with destroy, so a test may call it again for another size, as the check mark test
  // does. Cards get their default texts back, but other state such as the focus or the mod's name
  // is kept.
  void make(int width, int height) {
    destroy();
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface_, nullptr) << SDL_GetError();
    state_.view.renderer = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(state_.view.renderer, nullptr) << SDL_GetError();
    state_.view.output_width = width;
    state_.view.output_height = height;
    // The smaller of the two ratios to 1280 x 800 keeps the panel inside the surface both ways:
    // 640 x 400 gives 0.5.
    state_.view.scale = std::min(width / 1280.0f, height / 800.0f);
    font_face_setup(state_.regular_font, g_font_roboto_regular);
    font_face_setup(state_.bold_font, g_font_roboto_bold);
    state_.cards[kSetupRom] = SetupCard{{}, '!', {211, 47, 47}, "Required: select the game's ROM"};
    state_.cards[kSetupBios] = SetupCard{{}, '?', {158, 158, 158}, "Optional: HLE BIOS used"};
    state_.cards[kSetupMod] = SetupCard{{}, '?', {158, 158, 158}, "Optional: an .ips, .ups or .bps patch"};
  }
  // Runs from make and again from TearDown, so the pointers are set to null afterwards and a
  // second call skips them. The renderer goes before the surface it draws into.
  void destroy() {
    font_face_release(state_.regular_font);
    font_face_release(state_.bold_font);
    if (state_.view.renderer) SDL_DestroyRenderer(state_.view.renderer);
    if (surface_) SDL_FreeSurface(surface_);
    state_.view.renderer = nullptr;
    surface_ = nullptr;
  }
  uint32_t pixel(int x, int y) const {
    // The pitch is the length of a row in bytes and may include padding, so a quarter of it, not
    // the width, is the step between rows of 32-bit pixels. The coordinates must lie inside the
    // surface.
    return static_cast<const uint32_t*>(surface_->pixels)[y * (surface_->pitch / 4) + x];
  }
  // Pixels of colour c in the rows [top, bottom) between columns [left, right).
  int count(Rgb c, int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += same(pixel(x, y), c) ? 1 : 0;
    return n;
  }
  int scaled(int n) const { return setup_scaled(state_.view, n); }

  SDL_Surface* surface_ = nullptr;
  SetupState state_;
};

// At scale 1 the first status line starts 27 + 60 + 10 + 40 + 8 = 145 pixels below the card's top,
// and a line takes 26 + 4 = 30. The long text must fill the lines at 145, 175 and 205 and leave
// the rows from 235 on empty, even past the card's lower edge.
TEST_F(SetupPanel, CardTextsStayInsideTheirCard) {
  make(1280, 800);
  state_.cards[kSetupBios].text =
      "Wrong file again and again: this status text is much too long to fit on three lines of a card of this panel";
  state_.cards[kSetupMod].symbol = 'v';
  state_.mod_name = "a very long name of a mod file that goes on and on and on (version 2).ips";
  draw_setup_panel(state_);

  const SetupRect bios = state_.cards[kSetupBios].rect;
  const int S = scaled(26);
  // The disc's top lies 34 thousandths of the height below the card's top, 27 pixels at 800; then
  // come its diameter of two radii and a gap.
  const int yn = bios.y + 34 * 800 / 1000 + 2 * scaled(30) + scaled(10);
  const int first = yn + scaled(40) + scaled(8);
  const int step = S + scaled(4);
  for (int k = 0; k < 3; ++k)
    EXPECT_GT(count(kSetupSecondary, bios.x, first + k * step, bios.x + bios.width, first + k * step + S), 0)
        << "line " << k;
  EXPECT_EQ(count(kSetupSecondary, bios.x, first + 3 * step, bios.x + bios.width, first + 4 * step + S), 0)
      << "a fourth line is drawn";

  // The mod's name is one line, cut to the card's width less the margins.
  const SetupRect mod = state_.cards[kSetupMod].rect;
  // The bounds start crossed over. If no pixel of the name is found they stay so, and the
  // ASSERT_LT stops the test before a meaningless width is checked.
  int left = mod.x + mod.width, right = mod.x;
  for (int y = first; y < first + S; ++y)
    for (int x = mod.x; x < mod.x + mod.width; ++x)
      if (same(pixel(x, y), kSetupSecondary)) left = std::min(left, x), right = std::max(right, x);
  ASSERT_LT(left, right);
  EXPECT_LE(right - left + 1, mod.width - scaled(28));
  // The lower bound catches a name cut far too short, which the upper bound alone would accept.
  EXPECT_GT(right - left + 1, mod.width / 2);
  EXPECT_EQ(count(kSetupSecondary, mod.x, first + step, mod.x + mod.width, first + 3 * step + S), 0);
}

TEST_F(SetupPanel, CheckMarkOnTheStatusDisc) {
  const struct {
    int width, height;
  } sizes[] = {{1280, 800}, {640, 400}};
  for (const auto& size : sizes) {
    make(size.width, size.height);
    state_.cards[kSetupRom] = SetupCard{{}, 'v', {46, 125, 50}, "Loaded"};
    draw_setup_panel(state_);
    const SetupRect rom = state_.cards[kSetupRom].rect;
    const int r = scaled(30);
    const int W = size.width;
    // Two side margins of W / 20 and two gaps of W / 50 leave the room for three cards, so a sixth
    // of it is half a card. For 1280 that is (1280 - 128 - 50) / 6 = 183.
    const int cx = rom.x + (W - 2 * (W / 20) - 2 * (W / 50)) / 6;
    const int cy = rom.y + 34 * size.height / 1000 + r;
    // The strokes' corner at (cx - 0.1r, cy + 0.32r), drawn as squares
    // shifted up and left by c; beside the strokes, the disc.
    EXPECT_TRUE(same(pixel(cx - r / 10, cy + r * 32 / 100 - 1), kSetupWhite)) << W;
    // The upper end of the long stroke. With r = 30 the point is 11 right of the centre and 9
    // above it.
    EXPECT_TRUE(same(pixel(cx + r * 42 / 100 - 1, cy - r * 30 / 100), kSetupWhite)) << W;
    EXPECT_TRUE(same(pixel(cx, cy - r / 2), Rgb{46, 125, 50})) << W;
    EXPECT_TRUE(same(pixel(cx - r / 2, cy + r / 2), Rgb{46, 125, 50})) << W;
    EXPECT_TRUE(same(pixel(cx - r - 2, cy), kSetupWhite)) << "outside the disc, the card";
  }
}

// The selector needs both ROMs and both programs. The three draws go from neither, to both ROMs
// with one program, to everything present; a rectangle of width 0 means that no selector was laid
// out.
TEST_F(SetupPanel, SelectorOnlyWithBothReleases) {
  make(1280, 800);
  const int y0 = 800 / 18;
  draw_setup_panel(state_);
  EXPECT_EQ(state_.release_selector.width, 0);
  EXPECT_EQ(count(kSetupWhite, 0, y0 - 8, 1280, y0 + 60), 0) << "no selector box";

  state_.rom_present[0] = state_.rom_present[1] = true;
  state_.program_available[0] = true;
  draw_setup_panel(state_);
  EXPECT_EQ(state_.release_selector.width, 0) << "one program only";

  state_.program_available[1] = true;
  state_.region = kRegionJapan;
  state_.focus = SetupFocus::ReleaseSelector;
  draw_setup_panel(state_);
  const SetupRect s = state_.release_selector;
  const int R = text_width(state_.view, state_.regular_font, "Orvanne Merrow: The Ashgrove (Japan)", 48);
  // Shows that the long title was really measured, so that the sums below are not met by a width
  // near zero.
  EXPECT_GT(R, 600);
  EXPECT_EQ(s.x, 640 - R / 2 - 70);
  EXPECT_EQ(s.y, y0 - 8);
  EXPECT_EQ(s.width, R + 140);
  EXPECT_EQ(s.height, 48 + 22);
  EXPECT_TRUE(same(pixel(s.x + 2, s.y + s.height / 2), kSetupAccent));
  EXPECT_TRUE(same(pixel(s.x + 12, s.y + s.height / 2), kSetupWhite));
  // The title starts 70 pixels inside the box, so the outer 68 columns at either end hold just the
  // arrow and the border.
  EXPECT_GT(count(kSetupSecondary, s.x, s.y, s.x + 68, s.y + s.height), 0) << "<";
  EXPECT_GT(count(kSetupSecondary, s.x + s.width - 68, s.y, s.x + s.width, s.y + s.height), 0) << ">";

  // The box keeps its place when the focus leaves it, so s is still right. Its border shrinks:
  // column 2 was accent while focused and is now the white inside.
  state_.focus = SetupFocus::RomCard;
  draw_setup_panel(state_);
  EXPECT_TRUE(same(pixel(s.x + 1, s.y + s.height / 2), kSetupBorder));
  EXPECT_TRUE(same(pixel(s.x + 2, s.y + s.height / 2), kSetupWhite));
}

// The rows are drawn one after another on the same surface, so a draw must also clear the colours
// of the row before. A mod name enables the Remove button; rom_ready enables Play.
TEST_F(SetupPanel, ButtonColoursFollowTheState) {
  const Rgb text = kSetupText, accent = kSetupAccent, grey = kSetupBorder, off = kSetupDisabledFill,
            white = kSetupWhite;
  const struct {
    bool rom_ready;
    bool mod;
    SetupFocus focus;
    Rgb play_fill, play_border, remove_fill, remove_border;
  } cases[] = {
      // A ready Play button has no visible border unless focused.
      {true, false, SetupFocus::RomCard, accent, accent, off, grey},
      {true, false, SetupFocus::Play, accent, text, off, grey},
      {false, false, SetupFocus::Play, off, text, off, grey},
      {false, false, SetupFocus::RomCard, off, grey, off, grey},
      {false, true, SetupFocus::RemoveMod, off, grey, white, accent},
  };
  make(1280, 800);
  for (const auto& c : cases) {
    state_.rom_ready = c.rom_ready;
    state_.mod_name = c.mod ? "mod.ips" : "";
    state_.focus = c.focus;
    draw_setup_panel(state_);
    const SetupRect play = state_.play_button, remove = state_.remove_mod_button;
    // One row of pixels serves both buttons, which holds because they stand side by side at the
    // same height. Column 1 samples the border and column 8 the fill, left of the text.
    const int middle = play.y + play.height / 2;
    EXPECT_TRUE(same(pixel(play.x + 8, middle), c.play_fill)) << static_cast<int>(c.focus);
    EXPECT_TRUE(same(pixel(play.x + 1, middle), c.play_border)) << static_cast<int>(c.focus);
    EXPECT_TRUE(same(pixel(remove.x + 8, middle), c.remove_fill)) << static_cast<int>(c.focus);
    EXPECT_TRUE(same(pixel(remove.x + 1, middle), c.remove_border)) << static_cast<int>(c.focus);
    // Button texts: "Play" white when ready, else the disabled grey.
    const Rgb play_text = c.rom_ready ? white : kSetupDisabled;
    // Counts in the middle half of the button, 4 pixels clear of its upper and lower edges, so
    // that the border is left out.
    EXPECT_GT(count(play_text, play.x + play.width / 4, play.y + 4, play.x + play.width * 3 / 4, play.y + play.height - 4),
              0);
  }
}

}  // namespace
