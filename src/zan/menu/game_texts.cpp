// The game's own option texts and stock help pages. The USA cartridge keeps
// the option texts as byte-coded script texts found by marker bytes; the
// Japanese one in two "m7" archives of 16-bit codes.
#include "zan/menu/game_texts.h"

#include <cstring>

#include "zan/data/help_text.h"
#include "zan/data/unit_sheet.h"
#include "zan/menu/art.h"
#include "zan/pages/text_page.h"
#include "zan/release.h"

namespace zan {

namespace {

// The cartridge address of the image's byte 0; subtracting it turns a game pointer into an image
// offset.
constexpr uint32_t kBase = 0x08000000;

// Little-endian and without a range check: callers compare the offset with the image size first.
uint32_t u16_at(const uint8_t* image, uint64_t offset) { return image[offset] | image[offset + 1] << 8; }
uint32_t u32_at(const uint8_t* image, uint64_t offset) { return u16_at(image, offset) | u16_at(image, offset + 2) << 16; }

// The option's value count, byte +5 of its 8-byte record.
int option_value_count(const uint8_t* image, uint32_t image_size, int option) {
  // Option 2 is read at table + 21. Past the image the result is -1, which the caller's check for
  // 1..8 refuses.
  const uint64_t offset = uint64_t{rel::kOptionTable - kBase} + 8u * option + 5;
  return offset < image_size ? image[offset] : -1;
}

// A text of an "m7" archive holds its end code among its first 2048 codes.
constexpr int kM7MaxCodes = 2048;

// One reading step of the walk: a name and its help.
struct TextSource {
  // The USA build moves the two cursors, one through the names and one through the helps; the
  // Japanese build uses only `m7`, whose single index serves both.
  const uint8_t* image;
  uint32_t image_size;
  uint32_t name_cursor;
  uint32_t help_cursor;
  M7TextCursor m7;
  bool next(GameText& name, GameText& help) {
    if constexpr (rel::kJapanese) {
      return read_m7_text_pair(m7, name, help);
    } else {
      // Option names and value names share marker 0x11, and both kinds of help share 0x21. Only
      // the reading order tells them apart.
      return read_rom_text(image, image_size, name_cursor, 0x11, name) &&
             read_rom_text(image, image_size, help_cursor, 0x21, help);
    }
  }
};

}  // namespace

bool read_rom_text(const uint8_t* image, uint32_t image_size, uint32_t& cursor, uint8_t marker, GameText& out) {
  if (!image || cursor < kBase) return false;
  const uint64_t o = cursor - kBase;
  // The window is cut at the image's end, so no read below needs its own check against the size.
  const uint64_t end = o + 0x800 < image_size ? o + 0x800 : image_size;
  // Starts one byte in because the test looks back at i - 1, so a marker right at the cursor is
  // found.
  uint64_t i = o + 1;
  while (i < end && !(image[i - 1] == marker && image[i] == 0)) ++i;
  if (i >= end) return false;
  out.codes.clear();
  out.name_plate = -1;
  uint64_t j = i + 1;
  while (j < end) {
    const uint8_t b = image[j];
    // Bytes between the end code and 0xFF are skipped, not kept. Without an 0x8D the text runs to
    // the end of the window and still counts as read.
    if (b == 0x8D) {
      while (j < end && image[j] != 0xFF) ++j;
      break;
    }
    // The plate number is taken with its code so that it is not read as a glyph. If the window
    // ends right after 0x81, the code is kept as it is.
    if (b == 0x81) {
      if (j + 1 < end) {
        out.name_plate = image[j + 1];
        j += 2;
        continue;
      }
      out.codes.push_back(0x81);
      break;
    }
    out.codes.push_back(b);
    ++j;
  }
  // With the marker at offset 0x100, codes at 0x102..0x104, 0x8D at 0x105 and 0xFF at 0x106, the
  // next search starts at 0x107.
  cursor = static_cast<uint32_t>(kBase + j + 1);
  return true;
}

bool m7_archive_text(const uint8_t* image, uint32_t image_size, uint32_t archive, uint32_t index,
                     std::vector<uint16_t>& codes, bool trim) {
  codes.clear();
  // Every bound below is a 64-bit sum of 32-bit values, so none can wrap.
  if (!image || archive < kBase) return false;
  const uint64_t size = image_size;
  const uint64_t start = archive - kBase;
  if (start + 4 > size || image[start] != 'm' || image[start + 1] != '7') return false;
  if (index >= u16_at(image, start + 2)) return false;
  // A 4-byte header is followed by 12-byte records, so entry 3 has its record at start + 40.
  const uint64_t record = start + 4 + 12ull * index;
  if (record + 12 > size) return false;
  // Two steps lead to the codes: the record's first word is an offset from the archive's start,
  // and the halfword found there is the distance from itself to the first code.
  const uint64_t data = start + u32_at(image, record);
  if (data + 2 > size) return false;
  uint64_t at = data + u16_at(image, data);
  // The end code counts as one of the codes read, so at most 2047 are kept.
  for (int read = 0; read < kM7MaxCodes; ++read, at += 2) {
    if (at + 2 > size) return false;
    const uint16_t code = static_cast<uint16_t>(u16_at(image, at));
    // Trimming runs at line breaks as well as at the end: 5, 0, 0, 0xF100, 7, 0, 0xF000 becomes 5,
    // 0xF100, 7. Zeros inside a line stay.
    if (trim && (code == kJpEndCode || code == kJpLineBreakCode))
      while (!codes.empty() && codes.back() == 0) codes.pop_back();
    if (code == kJpEndCode) return true;
    codes.push_back(code);
  }
  return false;
}

bool read_m7_text_pair(M7TextCursor& cursor, GameText& name, GameText& help) {
  name.name_plate = help.name_plate = -1;
  // Cleared here because a failed name read skips the help read, which would leave an older text
  // in place.
  help.codes.clear();
  // One index picks the name and its help from two parallel archives. It moves on even when a read
  // fails.
  const uint32_t n = cursor.next++;
  return m7_archive_text(cursor.image, cursor.image_size, rel::kOptionNamesM7, n, name.codes, true) &&
         m7_archive_text(cursor.image, cursor.image_size, rel::kOptionHelpsM7, n, help.codes, true);
}

bool read_option_texts(Art& art, const uint8_t* image, uint32_t image_size, std::string& reason) {
  // The cursors run on through the whole walk and are not set again per option. An option with
  // three values takes four pairs, so a wrong count would shift the texts of all later options.
  TextSource source{image, image_size, rel::kOptionNames, rel::kOptionHelps, M7TextCursor{image, image_size, 0}};
  for (int i = 0; i < kGameOptionCount; ++i) {
    GameOptionText& option = art.options[i];
    const int count = option_value_count(image, image_size, i);
    // Checked before the count sizes the vectors and steers the walk. After any failure
    // `art.options` may be partly filled, so the caller must heed the result.
    if (count < 1 || count > 8) {
      reason = "the game options' table";
      return false;
    }
    if (!source.next(option.name, option.help)) {
      reason = "the game options' names or help";
      return false;
    }
    option.values.resize(static_cast<size_t>(count));
    option.value_helps.resize(static_cast<size_t>(count));
    for (int v = 0; v < count; ++v) {
      if (!source.next(option.values[v], option.value_helps[v])) {
        reason = "the game options' values or their help";
        return false;
      }
    }
  }
  return true;
}

void dump_option_texts(const Art& art, FILE* out) {
  for (const GameOptionText& o : art.options) {
    std::fprintf(out, "menu: %s = ", game_text_to_ascii(o.name).c_str());
    for (const GameText& v : o.values) std::fprintf(out, "[%s] ", game_text_to_ascii(v).c_str());
    std::fprintf(out, "\n      help: %s\n", game_text_to_ascii(o.help).c_str());
    for (const GameText& h : o.value_helps) std::fprintf(out, "      value help: %s\n", game_text_to_ascii(h).c_str());
  }
  std::fflush(out);
}

std::string game_text_to_ascii(const GameText& text) {
  std::string s;
  char item[24];
  for (uint16_t c : text.codes) {
    if constexpr (rel::kJapanese) {
      std::snprintf(item, sizeof item, "<%X>", c);
      s += item;
    } else if (c <= 25) {
      // Codes 0..25 are capitals, 26..51 small letters and 52..61 digits: 27 gives 'b' and 54
      // gives '2'.
      s += static_cast<char>('A' + c);
    } else if (c <= 51) {
      s += static_cast<char>('a' + (c - 26));
    } else if (c <= 61) {
      s += static_cast<char>('0' + (c - 52));
    } else if (c == kSpaceCode) {
      s += ' ';
    } else if (c == kLineBreakCode) {
      s += '|';
    } else {
      std::snprintf(item, sizeof item, "<%02X>", c);
      s += item;
    }
  }
  if (text.name_plate >= 0) {
    std::snprintf(item, sizeof item, "<strip %02X>", static_cast<unsigned>(text.name_plate));
    s += item;
  }
  return s;
}

namespace {

// The stock pages' own title conversion: no extra glyphs, 0xFFFF for every
// character it does not list.
uint16_t title_code(unsigned char ch) {
  static constexpr char kPunctuation[] = "!?.,:&_%'()<>+-*/=";
  if constexpr (rel::kJapanese) {
    if (ch == ' ') return kJpSpaceCode;
    // The three ranges follow one another: digits from 175, capitals from 185, small letters from
    // 211.
    if (ch >= '0' && ch <= '9') return static_cast<uint16_t>(ch + 127);
    if (ch >= 'A' && ch <= 'Z') return static_cast<uint16_t>(ch + 120);
    if (ch >= 'a' && ch <= 'z') return static_cast<uint16_t>(ch + 114);
    switch (ch) {
      case '!': return 0x385;
      case '%': return 0x387;
      case '(': return 0x398;
      case ')': return 0x399;
      case '+': return 0x392;
      case ',': return 0x380;
      case '-': return 0x393;
      case '.': return 0x37F;
      case '/': return 5;
      case ':': return 0x382;
      case ';': return 0x383;
      case '=': return 0x397;
      case '?': return 0x384;
      case '[': return 6;
      case ']': return 7;
      case '_': return 0x386;
      case '~': return 0x389;
      default: return 0xFFFF;
    }
  } else {
    if (ch == ' ') return kSpaceCode;
    // The reverse of game_text_to_ascii for letters and digits: 'A' gives 0, 'a' 26 and '0' 52.
    if (ch >= '0' && ch <= '9') return static_cast<uint16_t>(ch + 4);
    if (ch >= 'A' && ch <= 'Z') return static_cast<uint16_t>(ch - 65);
    if (ch >= 'a' && ch <= 'z') return static_cast<uint16_t>(ch - 71);
    if (ch == '"') return 81;
    if (ch == '[') return 83;
    if (ch == ']') return 84;
    // strchr also finds the terminating zero, so a zero character would get code 80 without this
    // test. A listed character gets 62 plus its place: '?' gives 63.
    if (ch != 0)
      if (const char* p = std::strchr(kPunctuation, ch)) return static_cast<uint16_t>(62 + (p - kPunctuation));
    return 0xFFFF;
  }
}

}  // namespace

GameTextCalls& game_text_calls() {
  static GameTextCalls calls{.game_text = game_text,
                             .cursor_item_help = cursor_item_help,
                             .cursor_talent_help = cursor_talent_help,
                             .paint_text_page = paint_text_page};
  return calls;
}

bool stock_help_text(int screen, UnitSheet* sheet, int16_t* title, int* title_count) {
  if (screen < 0 || screen > 7 || !sheet) return false;
  // Blanked before the text is fetched, so nothing from an earlier use shows through. On failure
  // the title and its count are left unwritten.
  blank_unit_sheet(sheet);
  if (!game_text_calls().game_text(kStockHelpScreens[screen].text_id, sheet)) return false;
  int count = 0;
  // `title` must have room for 16 codes; longer titles are cut. In the USA build "Item" becomes 8,
  // 45, 30, 38.
  for (const char* p = kStockHelpScreens[screen].title; *p && count < 16; ++p)
    title[count++] = static_cast<int16_t>(title_code(static_cast<unsigned char>(*p)));
  *title_count = count;
  return true;
}

int stock_help_page(int screen, uint32_t* canvas) {
  UnitSheet sheet;
  int16_t title[16];
  int count = 0;
  if (!stock_help_text(screen, &sheet, title, &count)) return 0;
  return game_text_calls().paint_text_page(title, count, sheet, canvas, 0);
}

int stock_help_page_checked(uint32_t screen, uint32_t* canvas) {
  // Compared while still unsigned, so a huge number is refused here instead of turning negative in
  // the cast.
  if (screen > 7 || !canvas) return 0;
  return stock_help_page(static_cast<int>(screen), canvas);
}

}  // namespace zan
