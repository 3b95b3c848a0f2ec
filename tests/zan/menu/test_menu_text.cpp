// The USA program's glyph codes, text widths, number form and row values.
#include <gtest/gtest.h>

#include "art_image.h"
#include "runtime/scoped_calls.h"
#include "zan/menu/game_texts.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_text.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/settings_state.h"

namespace {

using art_test::ArtImage;
namespace rel = zan::rel;
using Codes = std::vector<uint16_t>;

// Checks the text side of the menu in the USA build: ASCII to glyph codes, codes to pixel widths,
// numbers to short decimals, and settings to the value shown on a row. The codes and widths differ
// in the Japanese build, so this line stops the compilation if the wrong game layer is used. The
// value tests share one path: a setting or a double is set, value_text builds the glyphs, and they
// are turned back to ASCII for comparison. Window sizes, view sizes and the mod name come from
// doubles instead of the front end.
static_assert(!rel::kJapanese, "linked with the USA game layer");

TEST(GameTextFromAscii, TheFontsNumbers) {
  // Capitals are 0 to 25, small letters 26 to 51 and digits 52 to 61, so "Hi" is 7 and 26 + 8 =
  // 34. A newline is 136 and a space 137. Codes from 224 on are the menu's own symbols, and
  // characters without a glyph become spaces.
  const struct {
    const char* text;
    Codes codes;
  } cases[] = {
      {"Hi, you!", {7, 34, 65, 137, 50, 40, 46, 62}},
      {"AZaz09", {0, 25, 26, 51, 52, 61}},
      {"!?.,:&_%'()<>+-*/=", {62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79}},
      {"\"[]\n ", {81, 83, 84, 136, 137}},
      {"#$;@\\^`{|}~", {224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234}},
      {"\t\x7F\x80\xFF", {137, 137, 137, 137}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const zan::GameText t = zan::game_text_from_ascii(c.text);
    EXPECT_EQ(t.codes, c.codes) << c.text;
    // -1 marks ordinary text; a number from 0 up would name a plate to draw instead of the codes.
    EXPECT_EQ(t.name_plate, -1);
  }
  EXPECT_TRUE(zan::game_text_from_ascii(nullptr).codes.empty());
}

TEST(GameTextWidth, TheFirstLineByTheWidthTable) {
  ArtImage image;
  zan::Art art;
  art.rom = image.bytes.data();
  art.rom_size = static_cast<uint32_t>(image.bytes.size());
  const auto width = [&](const char* s) { return zan::game_text_width(art, zan::game_text_from_ascii(s)); };
  // 26 to 28 are the codes of a, b and c, used as indexes into the width table.
  const int a = image.width_byte(26), b = image.width_byte(27), c = image.width_byte(28);
  EXPECT_EQ(width("a b"), a + 4 + b);
  // Measuring stops at the first newline, so a text that starts with one is 0 wide.
  EXPECT_EQ(width("a\nbc"), a);
  EXPECT_EQ(width("\nabc"), 0);
  EXPECT_EQ(width("abc"), a + b + c);
  EXPECT_EQ(width("#~"), 6 + 6);  // the menu's own symbols
  EXPECT_EQ(width("|;"), 3 + 3);
  // A width byte past the image's end counts 6.
  art.rom_size = rel::kFontWidths - 0x08000000 + 27;
  EXPECT_EQ(width("ab"), a + 6);
  art.rom = nullptr;
  // Without an image both letters take the fallback, 6 + 6.
  EXPECT_EQ(width("ab"), 12);
}

TEST(GameTextWidth, ANamePlateIsItsColumns) {
  ArtImage image;
  image.publish();
  // A plate record is 4 bytes, two 16-bit numbers, so plate 7 starts 28 bytes into the table.
  image.u16(rel::kNamePlateRecords + 4 * 7, 3);      // first tile
  image.u16(rel::kNamePlateRecords + 4 * 7 + 2, 5);  // columns
  zan::Art art;
  art.rom = image.bytes.data();
  art.rom_size = static_cast<uint32_t>(image.bytes.size());
  zan::GameText t = zan::game_text_from_ascii("ignored");
  t.name_plate = 7;
  // Five columns of 8 pixels. The codes of "ignored" add nothing once a plate is set.
  EXPECT_EQ(zan::game_text_width(art, t), 40);
  t.name_plate = 8;  // no such plate
  EXPECT_EQ(zan::game_text_width(art, t), 0);
  // Withdraws the shared image pointer, as the image itself ends with this test.
  zan::set_rom_image(nullptr, 0);
}

TEST(FormatNumber, ShortDecimals) {
  // At most three decimals, rounded, with trailing zeros and a bare point dropped: 3.14159 gives
  // 3.142. Zeros before the point stay, as in 100, and a negative that rounds to nothing loses its
  // minus sign.
  const struct {
    float value;
    const char* text;
  } cases[] = {{1.5f, "1.5"}, {2.0f, "2"}, {0.125f, "0.125"}, {10.0f, "10"}, {-0.0001f, "0"}, {-2.25f, "-2.25"},
               {0.0f, "0"},   {100.0f, "100"}, {0.0004f, "0"}, {3.14159f, "3.142"}};
  for (const auto& c : cases) EXPECT_EQ(zan::format_number(c.value), c.text) << c.value;
}

// The row values the settings store gives, the game's own on and off texts
// among them.
struct ValueText : testing::Test {
  ArtImage image;
  zan::Art art;
  void SetUp() override {
    zan::settings_reset_for_tests();
    std::string reason;
    ASSERT_TRUE(zan::parse_art(art, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), reason));
    art_test::g_mod_name = nullptr;
  }
  // Resets the settings again afterwards, since they are global and other tests in the program
  // would see them.
  void TearDown() override {
    zan::settings_reset_for_tests();
    art_test::g_mod_name = nullptr;
  }
  // Codes without a plain character on the way back appear as hex in angle brackets, so <40> is
  // code 64, the full stop, <45> is 69, the percent sign, <4A> is 74 and <4C> is 76, the minus
  // sign.
  std::string value(zan::RowKind kind, int32_t arg = 0) {
    return zan::game_text_to_ascii(zan::value_text(art, zan::Row{kind, arg, nullptr, nullptr}));
  }
};

// Set by the tests and read by the functions below. The index stays at -1 throughout, so the
// window text has to come from the width and height.
int g_window_index = -1;
int32_t g_window_width = 0, g_window_height = 0;
uint32_t g_view_width = 240, g_view_height = 160;
bool g_view_last = false;

// The front end's window sizes, as the value text asks for them.
int window_index() { return g_window_index; }
void window_size(int32_t* width, int32_t* height) {
  *width = g_window_width;
  *height = g_window_height;
}
// The view ladder, one entry (3) of the test's size.
uint32_t view_current() { return 3; }
// Only entry 3 exists here; a lookup with another index gives width 0 and would show up in the
// text.
uint32_t view_width(uint32_t i) { return i == 3 ? g_view_width : 0; }
uint32_t view_height(uint32_t i) { return i == 3 ? g_view_height : 160; }
bool view_last(uint32_t i) { return i == 3 && g_view_last; }
// Starts from a copy of the current table and replaces seven entries, so calls not named here keep
// what they had. Standing at file level, it covers the tests below without any setup of their own.
const ScopedCalls<zan::ValueTextCalls> g_value_doubles{zan::value_text_calls(), [] {
  zan::ValueTextCalls calls = zan::value_text_calls();
  calls.active_mod_name = art_test_double::mod_name;
  calls.window_size_index = window_index;
  calls.window_current_size = window_size;
  calls.view_ladder_current = view_current;
  calls.view_ladder_width = view_width;
  calls.view_ladder_height = view_height;
  calls.view_ladder_is_last = view_last;
  return calls;
}()};

TEST_F(ValueText, WindowAndViewSizes) {
  using K = zan::RowKind;
  // The factor is added where both sides are the same whole multiple of 240 x 160: 480 / 240 and
  // 320 / 160 are both 2, while 500 x 333 gets none. A width of 0 shows a minus sign.
  const struct {
    int32_t w, h;
    const char* shown;
  } cases[] = {{480, 320, "480x320 2x"}, {500, 333, "500x333"}, {240, 160, "240x160 1x"}, {0, 160, "<4C>"}};
  for (const auto& c : cases) {
    g_window_width = c.w, g_window_height = c.h;
    EXPECT_EQ(value(K::WindowSize), c.shown) << c.w;
  }
  // 240 x 160 is "Original" even as the last entry; another last entry gets "Exp." after its size.
  // 240 x 200 shows that the width alone does not make it the original.
  const struct {
    uint32_t w, h;
    bool last;
    const char* shown;
  } views[] = {{240, 160, true, "Original"}, {480, 160, true, "480x160 Exp<40>"}, {320, 160, false, "320x160"},
               {240, 200, false, "240x200"}};
  for (const auto& v : views) {
    g_view_width = v.w, g_view_height = v.h, g_view_last = v.last;
    EXPECT_EQ(value(K::ViewSize), v.shown) << v.w;
  }
}

TEST_F(ValueText, SettingsRows) {
  using K = zan::RowKind;
  zan::settings_set_feature_flag(2, true);
  zan::settings_set_feature_flag(3, false);
  EXPECT_EQ(value(K::Flag, 2), "On");
  EXPECT_EQ(value(K::Flag, 3), "Off");
  zan::settings_set_music_quality(2);
  EXPECT_EQ(value(K::Sound), "HD");
  zan::settings_set_music_quality(0);
  EXPECT_EQ(value(K::Sound), "Original");
  // False sets the music and true the effects. Steps are tenths, so 7 reads 70 and 10 reads 100,
  // followed by the percent sign.
  zan::settings_set_volume(false, 7);
  zan::settings_set_volume(true, 10);
  EXPECT_EQ(value(K::MusicVolume), "70<45>");
  EXPECT_EQ(value(K::EffectsVolume), "100<45>");
  zan::settings_set_ambient_occlusion(0);
  EXPECT_EQ(value(K::AmbientOcclusion), "Off");
  zan::settings_set_ambient_occlusion(1);
  EXPECT_EQ(value(K::AmbientOcclusion), "Half Tile");
  zan::settings_set_rumble(0);
  EXPECT_EQ(value(K::Rumble), "Off");
  zan::settings_set_rumble(3);
  EXPECT_EQ(value(K::Rumble), "Strong");
  zan::settings_set_fast_forward_speed(4);
  EXPECT_EQ(value(K::FastForwardSpeed), "x4");
  zan::settings_set_fast_forward_mode(1);
  EXPECT_EQ(value(K::FastForward), "Toggle");
  // Two settings feed this row: flag 4 switches it, and the radius picks the word only while the
  // flag is on.
  zan::settings_set_feature_flag(4, false);
  EXPECT_EQ(value(K::DepthOfField), "Off");
  zan::settings_set_feature_flag(4, true);
  zan::settings_set_dof_radius(3);
  EXPECT_EQ(value(K::DepthOfField), "Very strong");
  EXPECT_EQ(value(K::Game), "USA");
  EXPECT_EQ(value(K::Licenses), "<4A>");  // ">"
  EXPECT_EQ(value(K::OpenPage, 5), "<4A>");
  // Game option and achievement rows have values of their own (their
  // pages' tests); these have none here.
  for (K empty : {K::Heading, K::Back, K::ShaderParam})
    EXPECT_EQ(value(empty), "") << static_cast<int>(empty);
  // These two kinds are given as bare numbers; like the ones above, they must yield an empty text.
  EXPECT_EQ(value(static_cast<K>(19)), "");
  EXPECT_EQ(value(static_cast<K>(38)), "");
}

TEST_F(ValueText, ModNames) {
  using K = zan::RowKind;
  // The last extension is dropped, so "a.b.ips" keeps its first dot, but a name that is nothing
  // except an extension stays whole. Twelve letters still fit; 21 are cut to the first 11 and
  // three dots. No mod at all reads "None".
  const struct {
    const char* mod;
    const char* shown;
  } cases[] = {
      {nullptr, "None"},
      {"test.bps", "test"},
      {".bps", "<40>bps"},
      {"a.b.ips", "a<40>b"},
      {"abcdefghijklmnopqrstu.bps", "abcdefghijk<40><40><40>"},
      {"abcdefghijkl.bps", "abcdefghijkl"},
  };
  for (const auto& c : cases) {
    art_test::g_mod_name = c.mod;
    EXPECT_EQ(value(K::Mod), c.shown) << (c.mod ? c.mod : "none");
  }
}

}  // namespace
