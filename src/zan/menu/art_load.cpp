// The menu's art record: read once from the running cartridge image, or,
// when a mod moved the art, from the untouched cartridge file in the
// game-files folder.
//
// The first read may be reached from the host thread and the guest thread
// at once. It runs under a leaf lock of its own (below the menu's lock;
// only the image and the settings getters are asked under it) into a local
// record that is published whole, `ok` last.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <utility>

#include "platform/files.h"
#include "runtime/env.h"
#include "zan/data/unit_records.h"
#include "zan/menu/art.h"
#include "zan/menu/game_texts.h"
#include "zan/pages/a7_decode.h"
#include "zan/release.h"
#include "zan/settings/list_settings.h"

namespace zan {

namespace {

std::mutex g_art_mutex;
// Set only after an attempt has finished, whether it succeeded or not. Its release store pairs
// with the acquire load in load_art, so a thread that sees true may use the record without taking
// the lock.
std::atomic<bool> g_art_attempted{false};

Art& art_record() {
  static Art art;
  return art;
}

// The fallback file's bytes; `rom` points into them once they were used.
std::vector<uint8_t>& fallback_bytes() {
  static std::vector<uint8_t> bytes;
  return bytes;
}

bool dump_wanted() {
  static const bool wanted = env_switch("ZAN_MENU_DUMP_TEXT", EnvSwitch::OnWhenSet);
  return wanted;
}

// Reads `count` little-endian 16-bit colours at a cartridge address. It checks no range itself, so
// parse_art calls it only after its minimum size test.
void colours(const uint8_t* image, uint32_t address, uint32_t* out, int count) {
  const uint8_t* p = image + (address - 0x08000000u);
  for (int i = 0; i < count; ++i) out[i] = art_colour(static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8));
}

// Moves every field but `ok`, which the caller stores afterwards; setting it earlier would let a
// reader see a half-filled record.
void move_into(Art& to, Art& from) {
  to.window_tiles = std::move(from.window_tiles);
  to.option_tab = std::move(from.option_tab);
  to.bar_icons = std::move(from.bar_icons);
  to.roster_icons = std::move(from.roster_icons);
  to.busy_tiles = std::move(from.busy_tiles);
  std::copy(std::begin(from.palettes), std::end(from.palettes), to.palettes);
  std::copy(std::begin(from.cursor_palette), std::end(from.cursor_palette), to.cursor_palette);
  std::copy(std::begin(from.icon_palettes), std::end(from.icon_palettes), to.icon_palettes);
  std::copy(std::begin(from.icon_palette_numbers), std::end(from.icon_palette_numbers), to.icon_palette_numbers);
  to.rom = from.rom;
  to.rom_size = from.rom_size;
  for (int i = 0; i < kGameOptionCount; ++i) to.options[i] = std::move(from.options[i]);
}

// The original cartridge, opened without blocking and read only when it is
// a regular file no larger than a cartridge can be (32 MiB, the whole
// cartridge window).
bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  // Read into a local first, so `out` keeps its contents on failure. An empty file counts as a
  // failure.
  std::vector<uint8_t> bytes;
  if (!platform::read_regular_file(path, {"cartridge image", 0x2000000}, &bytes, nullptr) || bytes.empty())
    return false;
  out = std::move(bytes);
  return true;
}

// The attempt proper, with the art lock held.
void attempt(Art& art, const uint8_t* image, uint32_t size) {
  std::string reason;
  {
    // Parsed into a private record, so a failed parse leaves nothing half-read in the shared one.
    // parse_art sets `ok` only on this local; the shared flag follows after the move.
    Art fresh;
    if (parse_art(fresh, image, size, reason)) {
      move_into(art, fresh);
      art.ok.store(1, std::memory_order_release);
      return;
    }
  }
  std::fprintf(stderr, "menu: the cartridge's art is not where the menu reads it (%s)%s\n", reason.c_str(),
               art_load_calls().active_mod_name() ? ": the mod moved it" : "");
  const std::string folder = art_load_calls().game_files_folder();
  if (folder.empty()) return;
  // The bytes live in a static vector because `art.rom` keeps pointing into them for later glyph
  // and tile reads; a local buffer would leave it dangling.
  std::vector<uint8_t>& file = fallback_bytes();
  if (!read_file(folder + "/vardun.gba", file)) {
    std::fprintf(stderr, "menu: nor in the original ROM (%s)\n", "not read");
    return;
  }
  Art fresh;
  reason.clear();
  if (!parse_art(fresh, file.data(), static_cast<uint32_t>(file.size()), reason)) {
    std::fprintf(stderr, "menu: nor in the original ROM (%s)\n", reason.c_str());
    return;
  }
  move_into(art, fresh);
  art.ok.store(1, std::memory_order_release);
  std::fprintf(stderr, "menu: the art and the game options' texts from the original ROM\n");
}

}  // namespace

Art::Art() {
  // draw_text takes a name plate number of 0 or more as a plate to draw instead of the codes, so
  // -1 marks ordinary text.
  for (GameOptionText& o : options) o.name.name_plate = o.help.name_plate = -1;
}

ArtLoadCalls& art_load_calls() {
  static ArtLoadCalls calls{.a7_archive_count = a7_archive_count,
                            .a7_archive_decode = a7_archive_decode,
                            .active_mod_name = active_mod_name,
                            .game_files_folder = game_files_folder};
  return calls;
}

uint32_t art_colour(uint16_t c) {
  // Repeats the top bits of a 5-bit channel in the low ones so that the full range is reached: 31
  // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132. Red moves from the low bits to bits
  // 16-23, so 0x001F gives 0xFFFF0000.
  const auto widen = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return 0xFF000000u | widen(c & 31u) << 16 | widen((c >> 5) & 31u) << 8 | widen((c >> 10) & 31u);
}

bool read_archive_bytes(const uint8_t* image, uint32_t image_size, uint32_t archive, std::vector<uint8_t>& out) {
  const int count = art_load_calls().a7_archive_count(image, image_size, archive);
  if (count < 1) return false;
  // Cleared only once the archive is known to have entries. If entry i then fails, `out` still
  // holds the entries before it, so its contents count only when the result is true.
  out.clear();
  std::vector<uint8_t> entry;
  for (int i = 0; i < count; ++i) {
    if (!art_load_calls().a7_archive_decode(image, image_size, archive, static_cast<uint32_t>(i), &entry)) return false;
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return true;
}

bool parse_art(Art& art, const uint8_t* image, uint32_t image_size, std::string& reason) {
  art.ok.store(0, std::memory_order_relaxed);
  art.rom = image;
  art.rom_size = image_size;
  struct Block {
    uint32_t archive;
    std::vector<uint8_t>* out;
    size_t more_than;
    const char* reason;
  };
  // Each size is a strict lower bound that ends on a whole 32-byte tile: more than 6975 means at
  // least 6976 bytes, or 218 tiles. The bar's 2688 bytes are 84 tiles, which is just enough for
  // icon 20 (tiles 80-83), and the roster's 736 bytes are 23 tiles.
  const Block blocks[] = {
      {rel::kArtWindowTiles, &art.window_tiles, 6975, "the windows' tiles"},
      {rel::kArtOptionTab, &art.option_tab, 127, "the OPTION tab"},
      {rel::kArtRosterIcons, &art.roster_icons, 735, "the roster icons"},
      {rel::kArtBarIcons, &art.bar_icons, 2687, "the bar's icons"},
  };
  for (const Block& b : blocks) {
    if (!read_archive_bytes(image, image_size, b.archive, *b.out) || b.out->size() <= b.more_than) {
      reason = b.reason;
      return false;
    }
  }
  // Must come before the palette reads below, which go through plain pointers into the image.
  if (image_size < rel::kArtMinimumImage) {
    reason = "a short ROM";
    return false;
  }
  colours(image, rel::kArtPalettes, art.palettes, 256);
  colours(image, rel::kArtIconPalettes, art.cursor_palette, 16);
  colours(image, rel::kArtIconPalettes, art.icon_palettes, 256);
  // An end of 0 switches the size test off. When the image is too short the numbers keep their old
  // values, zeros in a fresh record, and every bar icon then takes icon palette 0.
  if (rel::kArtIconNumbersEnd == 0 || image_size >= rel::kArtIconNumbersEnd) {
    const uint8_t* p = image + (rel::kArtIconPaletteNumbers - 0x08000000u);
    std::copy(p, p + 76, art.icon_palette_numbers);
  }
  if (!read_option_texts(art, image, image_size, reason)) return false;
  art.ok.store(1, std::memory_order_relaxed);
  // The busy tiles are optional: without them the parse still succeeds and the dialog draws no
  // dots. They are decoded into a local so that a partly decoded archive never reaches the record.
  std::vector<uint8_t> busy;
  if (read_archive_bytes(image, image_size, rel::kArtBusyTiles, busy) && busy.size() > 1311)
    art.busy_tiles = std::move(busy);
  else
    art.busy_tiles.clear();
  if (dump_wanted()) dump_option_texts(art, stderr);
  return true;
}

const Art& load_art() {
  Art& art = art_record();
  if (g_art_attempted.load(std::memory_order_acquire)) return art;
  std::lock_guard<std::mutex> lock(g_art_mutex);
  // Asked again under the lock, since another thread may have finished the attempt while this one
  // waited.
  if (g_art_attempted.load(std::memory_order_relaxed)) return art;
  uint32_t size = 0;
  const uint8_t* image = rom_image(&size);
  // Returns without marking the attempt, so a later call can try again once an image is there.
  if (!image) return art;
  attempt(art, image, size);
  g_art_attempted.store(true, std::memory_order_release);
  return art;
}

void reset_art_for_testing() {
  std::lock_guard<std::mutex> lock(g_art_mutex);
  Art& art = art_record();
  art.ok.store(0, std::memory_order_relaxed);
  // Moving an empty record in also sets `rom` back to null, which has to happen before the
  // fallback bytes it may point to are cleared.
  Art empty;
  move_into(art, empty);
  fallback_bytes().clear();
  g_art_attempted.store(false, std::memory_order_release);
}

}  // namespace zan
