// The menu's texts in the game's glyph codes: conversion from ASCII, width
// in the game's font and the shader number form.
#include "zan/menu/menu_text.h"

#include <cstdio>
#include <cstring>

#include "zan/data/game_data.h"
#include "zan/menu/art.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/release.h"

namespace zan {

// The release header's text path is the one the conversion below writes.
static_assert(rel::kMenuLineBreakCode == (rel::kJapanese ? kJpLineBreakCode : kLineBreakCode));
static_assert(rel::kMenuSpaceCode == (rel::kJapanese ? kJpSpaceCode : kSpaceCode));
static_assert(rel::kMenuSymbolCodeFirst == (rel::kJapanese ? kJpSymbolCodeFirst : kSymbolCodeFirst));

namespace {

// The position in the string is the code: '!' is 62 and '=', at index 17, is 79. Reordering or
// inserting a character shifts the codes after it.
constexpr char kPunctuation[] = "!?.,:&_%'()<>+-*/=";
constexpr char kExtraUsa[] = "#$;@\\^`{|}~";  // 224 onwards

// Each byte yields exactly one code, and one without a glyph becomes a space. Digits start at 52,
// since '0' is 48 and 4 is added.
uint16_t usa_code(unsigned char ch) {
  if (ch == '\n') return kLineBreakCode;
  if (ch == ' ') return kSpaceCode;
  if (ch == '"') return 81;
  if (ch >= '0' && ch <= '9') return static_cast<uint16_t>(ch + 4);
  if (ch >= 'A' && ch <= 'Z') return static_cast<uint16_t>(ch - 'A');
  if (ch >= 'a' && ch <= 'z') return static_cast<uint16_t>(ch - 'a' + 26);
  if (ch == '[') return 83;
  if (ch == ']') return 84;
  // Must come before the searches: `strchr` also finds the terminating zero, which would turn a
  // zero byte into code 80.
  if (ch == 0) return kSpaceCode;
  if (const char* p = std::strchr(kPunctuation, ch)) return static_cast<uint16_t>(62 + (p - kPunctuation));
  if (const char* p = std::strchr(kExtraUsa, ch)) return static_cast<uint16_t>(224 + (p - kExtraUsa));
  return kSpaceCode;
}

// The Japanese font's codes of the printable characters 32..126 (-1 none).
constexpr int16_t kJpAscii[95] = {
    // ' ' ! " # $ % & ' ( ) * + , - . /
    static_cast<int16_t>(0xEFFF), 0x385, -1, -1, -1, 0x387, -1, -1, 0x398, 0x399, -1, 0x392, 0x380, 0x393, 0x37F, 5,
    // 0..9 (converted before the table)
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    // : ; < = > ? @
    0x382, 0x383, -1, 0x397, -1, 0x384, -1,
    // A..Z
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    // [ \ ] ^ _ `
    6, -1, 7, -1, 0x386, -1,
    // a..z
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    // { | } ~
    -1, -1, -1, 0x389};

// Digits and letters fill one unbroken run: '0' is 175, 'A' is 185, 'a' is 211 and 'z' is 236.
uint16_t jp_code(unsigned char ch) {
  if (ch == '\n') return kJpLineBreakCode;
  if (ch >= '0' && ch <= '9') return static_cast<uint16_t>(ch + 127);
  if (ch >= 'A' && ch <= 'Z') return static_cast<uint16_t>(ch + 120);
  if (ch >= 'a' && ch <= 'z') return static_cast<uint16_t>(ch + 114);
  // Keeps the table index below within 0..94.
  if (ch < 32 || ch > 126) return kJpSpaceCode;
  const int16_t entry = kJpAscii[ch - 32];
  // The space entry is also negative as an `int16_t` (-4097) but differs from -1, and the cast
  // restores 0xEFFF. Testing for `entry < 0` instead would lose it.
  if (entry != -1) return static_cast<uint16_t>(entry);
  // Offsets 0 to 10 follow the order of `kExtraUsa`. 0xE002 and 0xE00A are left out because ';'
  // and '~' have codes of their own in the table.
  switch (ch) {
    case '#': return 0xE000;
    case '$': return 0xE001;
    case '@': return 0xE003;
    case '\\': return 0xE004;
    case '^': return 0xE005;
    case '`': return 0xE006;
    case '{': return 0xE007;
    case '|': return 0xE008;
    case '}': return 0xE009;
    case '>': return 0xE00B;
    case '<': return 0xE00C;
    case '&': return 0xE00D;
    case '\'': return 0xE00E;
    case '*': return 0xE00F;
    case '"': return 0xE010;
    default: return kJpSpaceCode;
  }
}

}  // namespace

GameText game_text_from_ascii(const char* text) {
  GameText t;
  if (!text) return t;
  t.codes.reserve(std::strlen(text));
  for (const char* p = text; *p; ++p) {
    const auto ch = static_cast<unsigned char>(*p);
    t.codes.push_back(rel::kJapanese ? jp_code(ch) : usa_code(ch));
  }
  return t;
}

// Stops at the first line break, so later lines do not count. A name plate replaces the codes
// entirely: its width comes from the plate in the USA branch and is 0 in the Japanese one.
int game_text_width(const Art& art, const GameText& text) {
  if constexpr (rel::kJapanese) {
    if (text.name_plate >= 0) return 0;
    int width = 0;
    for (uint16_t c : text.codes) {
      if (c == rel::kMenuLineBreakCode) break;
      // Both ends are included, so `kGlyphSymbols` needs 17 entries, 0 to 16.
      if (c >= rel::kMenuSymbolCodeFirst && c <= rel::kMenuSymbolCodeFirst + 16)
        width += kGlyphSymbols[c - rel::kMenuSymbolCodeFirst].advance;
      else
        width += jp_glyph_advance(art.rom, art.rom_size, c);
    }
    return width;
  } else {
    if (text.name_plate >= 0) {
      uint32_t tiles = 0;
      return 8 * name_plate_ref(text.name_plate, &tiles);
    }
    int width = 0;
    // Turns the width table's cartridge address into an offset in `art.rom`. At 64 bits, adding a
    // code cannot wrap round and slip past the size check below.
    const uint64_t widths = rel::kFontWidths - 0x08000000u;
    for (uint16_t c : text.codes) {
      if (c == rel::kMenuLineBreakCode) break;
      if (c == rel::kMenuSpaceCode)
        width += 4;
      else if (c >= rel::kMenuSymbolCodeFirst && c <= rel::kMenuSymbolCodeFirst + 16)
        width += kGlyphSymbols[c - rel::kMenuSymbolCodeFirst].advance;
      else
        width += art.rom && widths + c < art.rom_size ? art.rom[widths + c] : 6;
    }
    return width;
  }
}

// 1.5 prints as "1.500" and becomes "1.5"; 2 goes through "2." to "2". The buffer holds even the
// largest float, at 44 characters with its sign.
std::string format_number(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(value));
  std::string s = buffer;
  // Zeros are stripped only after a point, and the point stops the loop, so "10.000" ends as "10"
  // and not "1". "inf" and "nan" pass unchanged.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // Small negatives such as -0.0001 print as "-0.000" and arrive here as "-0".
  if (s == "-0") s = "0";
  return s;
}

}  // namespace zan
