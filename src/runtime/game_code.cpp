/*
 * Compares the digest recorded with the generated game table against the running image's, then
 * either leaves or restores the linked game code, or takes it out of use. On a mismatch the symbol
 * table and static ranges are saved in s_unlinked before they are emptied, and a later match in
 * the same process puts them back from there.
 */
#include "runtime/game_code.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "runtime/dispatch.h"
#include "runtime/symbols.h"

namespace {

// An empty table that still counts as given, so dispatch does not fall back
// to the linked one.
const DispatchEntry kNoGameCode[1] = {{0, 0, 0, 0, nullptr}};

// What unlinking took away, for a later run of the build's own image.
struct Unlinked {
  bool active = false;
  const SymbolEntry* symbols = nullptr;
  uint32_t symbol_count = 0;
  const StaticCodeRange* ranges = nullptr;
  uint32_t range_count = 0;
};
Unlinked s_unlinked;

bool same_digest(const char* recorded, const std::string& image) {
  if (std::strlen(recorded) != image.size()) return false;
  for (size_t i = 0; i < image.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(recorded[i])) != std::tolower(static_cast<unsigned char>(image[i])))
      return false;
  return true;
}

void unlink_game_code() {
  // Only the first unlink saves: a second mismatch in a row would otherwise record the already
  // emptied tables and lose the real ones.
  if (!s_unlinked.active) {
    s_unlinked.symbols = symbol_table_code(&s_unlinked.symbol_count);
    s_unlinked.ranges = static_code_ranges_installed(&s_unlinked.range_count);
    s_unlinked.active = true;
  }
  uint32_t bios_count = 0;
  // The setter takes both tables at once, so the current BIOS table is read and handed back
  // unchanged.
  const DispatchEntry* bios = runtime_dispatch_bios_table(&bios_count);
  runtime_dispatch_set_tables(kNoGameCode, 0, bios, bios_count);
  symbol_table_set_code(nullptr, 0);
  static_code_ranges_set(nullptr, 0);
}

void relink_game_code() {
  if (!s_unlinked.active) return;
  uint32_t bios_count = 0;
  const DispatchEntry* bios = runtime_dispatch_bios_table(&bios_count);
  // Null, unlike kNoGameCode, lets dispatch fall back to the linked table, so Unlinked needs no
  // copy of it.
  runtime_dispatch_set_tables(nullptr, 0, bios, bios_count);
  symbol_table_set_code(s_unlinked.symbols, s_unlinked.symbol_count);
  static_code_ranges_set(s_unlinked.ranges, s_unlinked.range_count);
  s_unlinked = Unlinked{};
}

}  // namespace

GameCodeFit game_code_select(const std::string& image_sha1) {
  if (g_rom_dispatch_table_count == 0) return GameCodeFit::kNoCode;
  // An empty recorded digest matches no image, so the code is unlinked and the message says
  // "unknown".
  if (g_rom_dispatch_table_sha1[0] != '\0' && same_digest(g_rom_dispatch_table_sha1, image_sha1)) {
    relink_game_code();
    return GameCodeFit::kOwnImage;
  }
  unlink_game_code();
  std::fprintf(stderr,
               "[quillon:runtime] this build's generated code was made from image %.8s, not from this one (%.8s): "
               "the game runs through the interpreter\n",
               g_rom_dispatch_table_sha1[0] ? g_rom_dispatch_table_sha1 : "unknown", image_sha1.c_str());
  std::fflush(stderr);
  return GameCodeFit::kOtherImage;
}
