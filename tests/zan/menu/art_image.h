// A synthetic cartridge image of the release under test holding the menu's
// art where the menu reads it: A7 archives of window, tab, bar, roster and
// busy tiles, the palettes, the icon palette numbers, the raw cursor and
// arrow tiles, the font with its widths, name plates (USA) and the game's
// option table and option texts. Every tile, glyph and colour encodes its
// own number, so a test can say what landed where:
//   - byte j of tile t of block b is art_byte(b, t, j);
//   - colour i of window palette p is RGB555(p, i, 31), of icon palette p
//     RGB555(p, i, 15);
//   - bar-icon tile t uses icon palette t % 16.
// The image leaves the first 64 KB free for a guest test program.
//
// The test program puts this file's doubles in the art loader's place
// (art_load_calls) for the archive reader (which this image's archives
// would pass as well: they are true A7 archives of literal runs), the
// applied mod's name and the game-files folder.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/scoped_calls.h"
#include "zan/data/unit_records.h"
#include "zan/menu/art.h"
#include "zan/release.h"

namespace art_test {

constexpr uint32_t kBase = 0x08000000;

enum Block : uint32_t { kWindow = 1, kTab, kBar, kRoster, kBusy, kFont, kRaw, kPlate };

inline uint8_t art_byte(uint32_t block, uint32_t tile, uint32_t j) {
  uint32_t h = block * 0x9E3779B1u ^ (tile + 1) * 0x85EBCA77u ^ (j + 7) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return static_cast<uint8_t>(h);
}

inline uint16_t rgb555(uint32_t r, uint32_t g, uint32_t b) { return static_cast<uint16_t>(r | g << 5 | b << 10); }
inline uint32_t argb(uint32_t r, uint32_t g, uint32_t b) { return zan::art_colour(rgb555(r, g, b)); }
// Colour i of the window palettes' palette p, and of the icon palettes'.
inline uint32_t window_colour(uint32_t p, uint32_t i) { return argb(p, i, 31); }
inline uint32_t icon_colour(uint32_t p, uint32_t i) { return argb(p, i, 15); }

// The nibble of pixel (x, y) of an 8-wide picture of 4 bytes a row.
inline int nibble(const uint8_t* bytes, int x, int y) {
  const uint8_t b = bytes[y * 4 + x / 2];
  return x & 1 ? b >> 4 : b & 15;
}

struct Options {
  uint32_t size = 0;  // 0: the whole image
  uint32_t window_bytes = 6976;
  uint32_t busy_bytes = 1312;  // 0: no busy archive
  int value_counts[12] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  bool option_texts = true;
};

// The codes of the builder's option texts: USA letters, digits and space as
// the game's font numbers them; the Japanese build's letters and digits.
inline std::vector<uint16_t> codes_of(const std::string& s) {
  std::vector<uint16_t> out;
  for (unsigned char c : s) {
    if (zan::rel::kJapanese) {
      if (c >= 'A' && c <= 'Z') out.push_back(static_cast<uint16_t>(c + 120));
      else if (c >= 'a' && c <= 'z') out.push_back(static_cast<uint16_t>(c + 114));
      else if (c >= '0' && c <= '9') out.push_back(static_cast<uint16_t>(c + 127));
      else out.push_back(0xEFFF);
    } else {
      if (c >= 'A' && c <= 'Z') out.push_back(static_cast<uint16_t>(c - 'A'));
      else if (c >= 'a' && c <= 'z') out.push_back(static_cast<uint16_t>(c - 'a' + 26));
      else if (c >= '0' && c <= '9') out.push_back(static_cast<uint16_t>(c - '0' + 52));
      else if (c == '.') out.push_back(64);
      else out.push_back(137);
    }
  }
  return out;
}

// The builder's option texts in reading order: option i's name "Opt<L>"
// and help "Help <L>", its value v's name "V<v><L>" (option 3: "On",
// "Off") and help "About <v><L>", L the option's letter.
inline std::string option_name(int i) { return std::string("Opt") + char('A' + i); }
inline std::string option_help(int i) { return std::string("Help ") + char('A' + i); }
inline std::string value_name(int i, int v) {
  if (i == 3) return v == 0 ? "On" : v == 1 ? "Off" : "V" + std::to_string(v);
  return "V" + std::to_string(v) + char('A' + i);
}
inline std::string value_help(int i, int v) { return "About " + std::to_string(v) + char('A' + i); }

class ArtImage {
 public:
  std::vector<uint8_t> bytes;

  static uint32_t full_size() { return zan::rel::kJapanese ? 0x760000u : 0x761000u; }

  explicit ArtImage(const Options& o = Options{}) : bytes(o.size ? o.size : full_size(), 0) {
    archive(zan::rel::kArtWindowTiles, kWindow, o.window_bytes, 3);
    archive(zan::rel::kArtOptionTab, kTab, 128, 1);
    archive(zan::rel::kArtRosterIcons, kRoster, 736, 2);
    archive(zan::rel::kArtBarIcons, kBar, 2688, 2);
    if (o.busy_bytes) archive(zan::rel::kArtBusyTiles, kBusy, o.busy_bytes, 1);
    for (uint32_t p = 0; p < 16; ++p)
      for (uint32_t i = 0; i < 16; ++i) {
        u16(zan::rel::kArtPalettes + 2 * (16 * p + i), rgb555(p, i, 31));
        u16(zan::rel::kArtIconPalettes + 2 * (16 * p + i), rgb555(p, i, 15));
      }
    for (uint32_t k = 0; k < 76; ++k)
      u8(zan::rel::kArtIconPaletteNumbers + k, ((2 * k) % 16) | ((2 * k + 1) % 16) << 4);
    for (uint32_t j = 0; j < 32; ++j) {
      u8(zan::rel::kArtHandLeft + j, art_byte(kRaw, 0, j));
      u8(zan::rel::kArtHandRight + j, art_byte(kRaw, 1, j));
      u8(zan::rel::kArtArrow + j, art_byte(kRaw, 2, j));
    }
    font();
    for (int i = 0; i < 12; ++i) u8(zan::rel::kOptionTable + 8 * i + 5, static_cast<uint32_t>(o.value_counts[i]));
    if (o.option_texts) option_texts(o.value_counts);
  }

  void publish() const { zan::set_rom_image(bytes.data(), static_cast<uint32_t>(bytes.size())); }

  bool holds(uint64_t address, uint64_t n) const {
    return address >= kBase && address - kBase + n <= bytes.size();
  }
  void u8(uint32_t address, uint32_t v) {
    if (holds(address, 1)) bytes[address - kBase] = static_cast<uint8_t>(v);
  }
  void u16(uint32_t address, uint32_t v) { u8(address, v), u8(address + 1, v >> 8); }
  void be16(uint32_t address, uint32_t v) { u8(address, v >> 8), u8(address + 1, v); }
  void be32(uint32_t address, uint32_t v) { be16(address, v >> 16), be16(address + 2, v); }
  uint8_t at(uint32_t address) const { return holds(address, 1) ? bytes[address - kBase] : 0; }

  // An A7 archive of `entries` entries (variant 3, literal runs) whose
  // decoded bytes, in entry order, are `size` bytes of block `block`'s
  // tiles.
  void archive(uint32_t address, uint32_t block, uint32_t size, uint32_t entries) {
    u8(address, 'A'), u8(address + 1, '7');
    be16(address + 2, entries);
    const uint32_t dictionary = 8 + 4 * entries;
    be32(address + 4, dictionary);
    u8(address + dictionary, 3), u8(address + dictionary + 1, 0);
    uint32_t stream = dictionary + 4;
    uint32_t done = 0;
    for (uint32_t e = 0; e < entries; ++e) {
      const uint32_t n = e + 1 == entries ? size - done : size / entries;
      be32(address + 8 + 4 * e, stream);
      be16(address + stream, n);
      uint32_t p = address + stream + 2;
      for (uint32_t k = 0; k < n;) {
        const uint32_t run = n - k < 128 ? n - k : 128;
        u8(p++, 0x80 | (run - 1));
        for (uint32_t r = 0; r < run; ++r, ++k) u8(p++, art_byte(block, (done + k) / 32, (done + k) % 32));
      }
      stream = p - address;
      done += n;
    }
  }

  // Glyph code c's picture: art_byte(kFont, c, j); USA widths 3 + c % 5
  // for the table's 88 codes (the glyphs follow it).
  void font() {
    const uint32_t codes = zan::rel::kJapanese ? 1024 : 224;
    for (uint32_t c = 0; c < codes; ++c)
      for (uint32_t j = 0; j < 64; ++j) u8(zan::rel::kFontGlyphs + 64 * c + j, art_byte(kFont, c, j));
    if (!zan::rel::kJapanese)
      for (uint32_t c = 0; c < zan::rel::kFontGlyphs - zan::rel::kFontWidths; ++c) u8(zan::rel::kFontWidths + c, 3 + c % 5);
  }
  // The advance of USA glyph code c as the image holds it (6 past the end).
  int width_byte(uint32_t c) const {
    const uint32_t address = zan::rel::kFontWidths + c;
    return holds(address, 1) ? at(address) : 6;
  }
  const uint8_t* glyph(uint32_t c) const { return bytes.data() + (zan::rel::kFontGlyphs - kBase) + 64 * c; }

  void option_texts(const int* counts) {
    std::vector<std::pair<std::string, std::string>> steps;
    for (int i = 0; i < 12; ++i) {
      steps.emplace_back(option_name(i), option_help(i));
      for (int v = 0; v < counts[i] && v < 8; ++v) steps.emplace_back(value_name(i, v), value_help(i, v));
    }
    if (zan::rel::kJapanese) {
      std::vector<std::vector<uint16_t>> names, helps;
      for (auto& s : steps) names.push_back(codes_of(s.first)), helps.push_back(codes_of(s.second));
      m7_archive(zan::rel::kOptionNamesM7, names);
      m7_archive(zan::rel::kOptionHelpsM7, helps);
    } else {
      uint32_t names = zan::rel::kOptionNames, helps = zan::rel::kOptionHelps;
      for (auto& s : steps) {
        names = script_text(names, 0x11, codes_of(s.first));
        helps = script_text(helps, 0x21, codes_of(s.second));
      }
    }
  }

  // A USA script text at `address`: marker, 0, the codes, 0x8D, a stored
  // byte and 0xFF. The address after it.
  uint32_t script_text(uint32_t address, uint8_t marker, const std::vector<uint16_t>& codes) {
    u8(address++, marker);
    u8(address++, 0);
    for (uint16_t c : codes) u8(address++, c);
    u8(address++, 0x8D);
    u8(address++, 0x42);
    u8(address++, 0xFF);
    return address;
  }

  // An "m7" archive: tag, count, 12-byte entry records (offset first), and
  // per entry a distance of 2 to its codes ended by 0xF000.
  void m7_archive(uint32_t address, const std::vector<std::vector<uint16_t>>& texts) {
    u8(address, 'm'), u8(address + 1, '7');
    u16(address + 2, static_cast<uint32_t>(texts.size()));
    uint32_t offset = 4 + 12 * static_cast<uint32_t>(texts.size());
    for (size_t n = 0; n < texts.size(); ++n) {
      u16(address + 4 + 12 * static_cast<uint32_t>(n), offset);
      u16(address + 4 + 12 * static_cast<uint32_t>(n) + 2, offset >> 16);
      u16(address + offset, 2);
      uint32_t p = address + offset + 2;
      for (uint16_t c : texts[n]) u16(p, c), p += 2;
      u16(p, 0xF000), p += 2;
      offset = p - address;
    }
  }
};

// Forgets the art and publishes `image` (null: no image).
inline void fresh_art(const ArtImage* image) {
  zan::reset_art_for_testing();
  if (image)
    image->publish();
  else
    zan::set_rom_image(nullptr, 0);
}

// The doubles' controls.
inline const char* g_mod_name = nullptr;
inline std::string g_game_files_folder;

}  // namespace art_test

// The archive reader for this image's archives: the format's header and
// offset checks, variant 3 literal runs only, every read inside the image.
namespace art_test_double {
inline bool inside(size_t size, uint64_t address, uint64_t n) {
  return address >= 0x08000000 && address - 0x08000000 + n <= size;
}
inline uint32_t be(const uint8_t* image, uint64_t address, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) v = v << 8 | image[address - 0x08000000 + k];
  return v;
}
inline int count(const uint8_t* image, size_t size, uint32_t archive) {
  if (!image || !inside(size, archive, 8) || image[archive - 0x08000000] != 'A' || image[archive - 0x08000000 + 1] != '7')
    return -1;
  const uint32_t n = be(image, archive + 2, 2);
  return inside(size, archive, 8 + 4ull * n) ? static_cast<int>(n) : -1;
}
inline int archive_count(const uint8_t* image, size_t size, uint32_t archive) { return count(image, size, archive); }
inline bool archive_decode(const uint8_t* image, size_t size, uint32_t archive, uint32_t index,
                           std::vector<uint8_t>* out) {
  const int n = count(image, size, archive);
  if (n < 0 || index >= static_cast<uint32_t>(n) || !out) return false;
  const uint64_t dictionary = uint64_t{archive} + be(image, archive + 4, 4);
  uint64_t p = uint64_t{archive} + be(image, archive + 8 + 4ull * index, 4);
  if (!inside(size, dictionary, 4) || be(image, dictionary, 1) != 3 || !inside(size, p, 2)) return false;
  const uint32_t total = be(image, p, 2);
  p += 2;
  std::vector<uint8_t> bytes;
  while (bytes.size() < total) {
    if (!inside(size, p, 1)) return false;
    const uint32_t b = be(image, p, 1);
    if (b < 0x80) return false;
    const uint32_t run = (b & 0x7F) + 1;
    if (!inside(size, p + 1, run)) return false;
    for (uint32_t k = 0; k < run; ++k) bytes.push_back(image[p + 1 + k - 0x08000000]);
    p += 1 + run;
  }
  if (bytes.size() != total) return false;
  *out = std::move(bytes);
  return true;
}
inline const char* mod_name() { return art_test::g_mod_name; }
inline std::string game_files_folder() { return art_test::g_game_files_folder; }

// In the loader's place for the whole test program.
inline const ScopedCalls<zan::ArtLoadCalls> g_art_load_doubles{zan::art_load_calls(),
                                                               {.a7_archive_count = archive_count,
                                                                .a7_archive_decode = archive_decode,
                                                                .active_mod_name = mod_name,
                                                                .game_files_folder = game_files_folder}};
}  // namespace art_test_double
