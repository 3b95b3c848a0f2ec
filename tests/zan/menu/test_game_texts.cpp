// The USA cartridge's option texts, their dump and the stock help pages.
#include <gtest/gtest.h>

#include "art_image.h"
#include "runtime/scoped_calls.h"
#include "zan/data/unit_sheet.h"
#include "zan/menu/game_texts.h"

namespace {

using art_test::ArtImage;
using art_test::Options;
namespace rel = zan::rel;

// Checks the path of the USA option texts from raw bytes to output: one marked text read at a
// cursor, codes turned to ASCII, the parse of a whole built image with the step at which it fails,
// and the dump. The stock help pages are tested apart from the cartridge, with two entries of the
// game text call table replaced by doubles that record their arguments in globals. Those globals
// carry over between calls, so the test resets them before it relies on them.
static_assert(!rel::kJapanese, "linked with the USA game layer");

// Wraps a braced list in a call, since the commas of a bare one would split the arguments of
// EXPECT_EQ.
std::vector<uint16_t> codes(std::initializer_list<uint16_t> list) { return list; }

TEST(ReadRomText, MarkersPlatesEndsAndTheWindow) {
  std::vector<uint8_t> image(0x3000, 0xEE);
  auto put = [&](uint32_t offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) image[offset++] = b;
  };
  // The marker at the cursor itself, a plate pair, the end and its storage.
  put(0x100, {0x11, 0x00, 3, 0x81, 0x05, 4, 0x8D, 9, 9, 0xFF, 0x11, 0x00, 7, 0x8D, 0xFF});
  zan::GameText t;
  uint32_t cursor = 0x08000100;
  ASSERT_TRUE(zan::read_rom_text(image.data(), 0x3000, cursor, 0x11, t));
  EXPECT_EQ(t.codes, codes({3, 4}));
  EXPECT_EQ(t.name_plate, 5);
  // The 0x8D that ends the codes is at 0x106, but the cursor moves on past the 0xFF at 0x109. The
  // two 9s between them are skipped, and the next read starts right at its marker.
  EXPECT_EQ(cursor, 0x0800010Au);
  ASSERT_TRUE(zan::read_rom_text(image.data(), 0x3000, cursor, 0x11, t));
  EXPECT_EQ(t.codes, codes({7}));
  EXPECT_EQ(t.name_plate, -1);
  EXPECT_EQ(cursor, 0x0800010Fu);

  // No marker within the 2048 bytes: false, cursor kept.
  uint32_t none = 0x08000200;
  EXPECT_FALSE(zan::read_rom_text(image.data(), 0x3000, none, 0x21, t));
  EXPECT_EQ(none, 0x08000200u);

  // No 0x8D in the window: the text is cut at its end.
  put(0x1000, {0x21, 0x00});
  uint32_t long_text = 0x08001000;
  ASSERT_TRUE(zan::read_rom_text(image.data(), 0x3000, long_text, 0x21, t));
  // The 2048-byte window counts from the cursor, so the two marker bytes leave 2046 codes, here
  // mostly the 0xEE filler. The cursor ends one past the window's end at 0x1800.
  EXPECT_EQ(t.codes.size(), 0x800u - 2);
  EXPECT_EQ(long_text, 0x08001801u);

  // A plate byte at the window's end (here the image's end) is a code.
  put(0x2FFC, {0x11, 0x00, 8, 0x81});
  uint32_t at_end = 0x08002FFC;
  ASSERT_TRUE(zan::read_rom_text(image.data(), 0x3000, at_end, 0x11, t));
  EXPECT_EQ(t.codes, codes({8, 0x81}));
  EXPECT_EQ(t.name_plate, -1);
}

TEST(GameTextToAscii, LettersDigitsSpaceBreakAndTheRest) {
  zan::GameText t;
  // Capitals count from 0, small letters from 26 and digits from 52, so 7 is H, 34 is i and 61 is
  // 9. Codes without a character print as hex: 64 gives <40>.
  t.codes = {7, 34, 137, 52, 61, 136, 64, 0x81, 300};
  EXPECT_EQ(zan::game_text_to_ascii(t), "Hi 09|<40><81><12C>");
  // The plate is written after the codes, wherever it stood in the cartridge text.
  t.name_plate = 5;
  t.codes = {0};
  EXPECT_EQ(zan::game_text_to_ascii(t), "A<strip 05>");
}

struct OptionTexts : testing::Test {
  void TearDown() override { art_test::fresh_art(nullptr); }
};

TEST_F(OptionTexts, ValueCountsOutsideOneToEightFailTheTable) {
  // 0 and 9 lie just outside the accepted range, 8 and 1 are its two ends.
  for (int count : {0, 9, 8, 1}) {
    Options o;
    o.value_counts[5] = count;
    ArtImage image(o);
    zan::Art art;
    std::string reason;
    const bool ok = zan::parse_art(art, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), reason);
    EXPECT_EQ(ok, count >= 1 && count <= 8) << count;
    EXPECT_EQ(reason, ok ? "" : "the game options' table") << count;
    if (ok) {
      EXPECT_EQ(art.options[5].values.size(), static_cast<size_t>(count));
    }
  }
}

TEST_F(OptionTexts, MissingTextsNameTheirStep) {
  Options o;
  o.option_texts = false;
  ArtImage image(o);
  zan::Art art;
  std::string reason;
  EXPECT_FALSE(zan::parse_art(art, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), reason));
  EXPECT_EQ(reason, "the game options' names or help");
  EXPECT_EQ(art.ok, 0);
  // Names and helps for option 0 only, none for its values.
  image.script_text(rel::kOptionNames, 0x11, art_test::codes_of("OptA"));
  image.script_text(rel::kOptionHelps, 0x21, art_test::codes_of("Help A"));
  // Cleared so that the next reason can only come from the second parse.
  reason.clear();
  EXPECT_FALSE(zan::parse_art(art, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), reason));
  // Option 0's own name and help now read, so the walk gets one step further and stops at its
  // first value.
  EXPECT_EQ(reason, "the game options' values or their help");
}

TEST_F(OptionTexts, TheWalkAndItsDump) {
  Options o;
  o.value_counts[0] = 3;
  ArtImage image(o);
  // Option 1's name carries plate 5 and a full stop, in the builder's room
  // for its name.
  uint32_t names = rel::kOptionNames;
  // script_text returns the offset after the text it wrote, and the next text goes there. Names
  // and values share this one run, each option's name before its values.
  names = image.script_text(names, 0x11, art_test::codes_of("OptA"));
  for (int v = 0; v < 3; ++v) names = image.script_text(names, 0x11, art_test::codes_of(art_test::value_name(0, v)));
  // Written byte by byte to get the plate pair 0x81 0x05 in between the codes and the end.
  image.u8(names++, 0x11), image.u8(names++, 0);
  for (uint16_t c : art_test::codes_of("OB.")) image.u8(names++, c);
  image.u8(names++, 0x81), image.u8(names++, 0x05), image.u8(names++, 0x8D), image.u8(names++, 0xFF);
  for (int v = 0; v < 2; ++v) names = image.script_text(names, 0x11, art_test::codes_of(art_test::value_name(1, v)));

  zan::Art art;
  std::string reason;
  ASSERT_TRUE(zan::parse_art(art, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), reason)) << reason;
  EXPECT_EQ(art.ok, 1);
  EXPECT_EQ(art.options[1].name.name_plate, 5);
  EXPECT_EQ(art.options[1].name.codes, art_test::codes_of("OB."));
  EXPECT_EQ(art.options[3].values[0].codes, art_test::codes_of("On"));
  // The last value help of the last option checked: a walk that lost its step anywhere before
  // would give another text here.
  EXPECT_EQ(art.options[11].value_helps[1].codes, art_test::codes_of("About 1L"));

  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  zan::dump_option_texts(art, out);
  // open_memstream sets text and size for certain only on a flush or close, so the stream is
  // closed before they are read. The buffer is then the caller's to free.
  std::fclose(out);
  const std::string dump(text, size);
  std::free(text);
  // Only the first two options are compared, the one with three values and the one with the plate.
  EXPECT_EQ(dump.substr(0, dump.find("menu: OptC")),
            "menu: OptA = [V0A] [V1A] [V2A] \n"
            "      help: Help A\n"
            "      value help: About 0A\n"
            "      value help: About 1A\n"
            "      value help: About 2A\n"
            "menu: OB<40><strip 05> = [V0B] [V1B] \n"
            "      help: Help B\n"
            "      value help: About 0B\n"
            "      value help: About 1B\n");
}

// The stock help pages hand the game text and the title to the text page.
int g_text_page_calls = 0;
std::vector<int16_t> g_text_page_title;
uint32_t* g_text_page_canvas = nullptr;
int g_text_page_minimum = -1;
std::vector<uint32_t> g_game_text_ids;
bool g_game_text_gives = true;

int text_page(const int16_t* title, int count, const zan::UnitSheet& sheet, uint32_t* canvas, int minimum) {
  ++g_text_page_calls;
  g_text_page_title.assign(title, title + count);
  g_text_page_canvas = canvas;
  g_text_page_minimum = minimum;
  // 72 comes back only if the sheet holds the count that game_text put there, so that result also
  // shows that the same sheet went from one call to the other.
  return sheet.text_glyph_count == 3 ? 72 : -1;
}
bool game_text(uint32_t id, zan::UnitSheet* sheet) {
  g_game_text_ids.push_back(id);
  // The id is recorded even when the text is refused, so a test can still check which one was
  // asked for.
  if (!g_game_text_gives) return false;
  sheet->text_glyph_count = 3;
  return true;
}
// The two cursor help entries are taken over from the current table, leaving them as they were.
const ScopedCalls<zan::GameTextCalls> g_text_doubles{
    zan::game_text_calls(),
    {.game_text = game_text,
     .cursor_item_help = zan::game_text_calls().cursor_item_help,
     .cursor_talent_help = zan::game_text_calls().cursor_talent_help,
     .paint_text_page = text_page}};

TEST(StockHelpPage, TitleAndTextGoToTheTextPage) {
  std::vector<uint32_t> canvas(248 * 184, 0x12345678);
  g_game_text_gives = true;
  EXPECT_EQ(zan::stock_help_page(6, canvas.data()), 72);
  EXPECT_EQ(g_game_text_ids, std::vector<uint32_t>{610});
  // "Training": T r a i n i n g.
  EXPECT_EQ(g_text_page_title, (std::vector<int16_t>{19, 43, 26, 34, 39, 34, 39, 32}));
  EXPECT_EQ(g_text_page_canvas, canvas.data());
  EXPECT_EQ(g_text_page_minimum, 0);

  g_game_text_gives = false;
  g_text_page_calls = 0;
  // Without a game text the page gives 0 and the text page is not called.
  EXPECT_EQ(zan::stock_help_page(0, canvas.data()), 0);
  EXPECT_EQ(g_game_text_ids.back(), 614u);
  EXPECT_EQ(g_text_page_calls, 0);

  g_game_text_gives = true;
  // The checked form refuses page 8 and a null canvas before any text page call; 7 is the highest
  // page accepted here.
  EXPECT_EQ(zan::stock_help_page_checked(8, canvas.data()), 0);
  EXPECT_EQ(zan::stock_help_page_checked(0, nullptr), 0);
  EXPECT_EQ(g_text_page_calls, 0);
  EXPECT_EQ(zan::stock_help_page_checked(7, canvas.data()), 72);
  EXPECT_EQ(g_game_text_ids.back(), 609u);
  EXPECT_EQ(canvas[0], 0x12345678u);  // the text page, not the help page, clears
}

}  // namespace
