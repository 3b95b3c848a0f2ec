// The sheet page's painters on a synthetic cartridge with the page art:
// one single-unit page (page 0 with four equipment and four talent rows,
// and the emblem page with its cells), a comparison with the game's open
// windows copied from a console, and the list rows of 32 units on the
// 248 x 1024 canvas.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "console/bus.h"
#include "runtime/memory.h"
#include "zan/data/unit_records.h"
#include "zan/data/unit_sheet.h"
#include "zan/pages/a7_encoder.h"  // tests/zan/pages
#include "zan/pages/sheet_art.h"
#include "zan/pages/sheet_page.h"
#include "zan/release.h"

// The confirm arrow is up for the whole comparison.
extern "C" int __wrap__ZN3zan21confirm_arrow_paletteEv() { return 2; }

namespace {

// Builds the cartridge image, two equal sheets and the console's video memory, and registers the
// image and bus through global setters. Only one may live at a time, because the destructor clears
// those globals for whichever cartridge is current.
struct Cartridge {
  std::vector<uint8_t> rom;
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  zan::UnitSheet sheet{}, second{};
  std::vector<zan::UnitSheet> units;

  Cartridge() {
    a7_test::Image image(0x730000);
    // Bounds of the four archives in units of 32 bytes, cut into entries of at most 32 units. The
    // second runs from 9 to 250: seven full entries and a last one of 17 units, or 544 bytes.
    const int first[5] = {0, 9, 250, 314, 420};
    for (int a = 0; a < 4; ++a) {
      std::vector<std::vector<uint8_t>> entries;
      for (int t = first[a]; t < first[a + 1]; t += 32) {
        std::vector<uint8_t> entry(32u * static_cast<size_t>(std::min(32, first[a + 1] - t)));
        for (size_t i = 0; i < entry.size(); ++i) entry[i] = static_cast<uint8_t>(i * 7 + (i >> 5) * 13 + t + a);
        entries.push_back(entry);
      }
      // The last argument takes 64 bytes from the first entry; the shortest first entry has 9
      // units, 288 bytes, so they are there.
      a7_test::put_archive(image, zan::rel::kSheetArtArchives[a], 4, 3, entries,
                           std::vector<uint8_t>(entries[0].begin(), entries[0].begin() + 64));
    }
    for (uint32_t k = 0; k < 256; ++k) {
      // Colours have 15 bits and are stored low byte first: k = 1 gives 0x0F87, written as 0x87,
      // 0x0F.
      const uint32_t c = (k * 2741 + 1234) & 0x7FFF;
      image.put(zan::rel::kSheetPalettes1 + 2 * k, {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
      image.put(zan::rel::kSheetPalettes2 + 2 * k, {static_cast<uint8_t>(c >> 3), static_cast<uint8_t>(c >> 9)});
    }
    for (uint32_t code = 0; code < 256; ++code) {
      std::vector<uint8_t> glyph(64);
      for (size_t i = 0; i < 64; ++i) glyph[i] = static_cast<uint8_t>(code * 31 + i * 5);
      image.put(zan::rel::kFontGlyphs + 64 * code, glyph);
    }
    // The image is local to the constructor, while the registered pointer must stay good for the
    // benchmark's whole run, so the bytes are kept in a member.
    rom = image.bytes;
    zan::set_rom_image(rom.data(), static_cast<uint32_t>(rom.size()));
    // The new image must be registered before this pair runs. Calling sheet_art() here keeps the
    // first call after the reset out of the timed loops.
    zan::sheet_art_reset_for_test();
    zan::sheet_art();
    for (zan::UnitSheet* s : {&sheet, &second}) {
      zan::blank_unit_sheet(s);
      s->valid = 1;
      s->level = 12, s->exp = 40, s->hp = 30, s->hp_max = 45, s->mp = 5, s->mp_max = 9, s->speed = 75;
      s->element = 2, s->alignment = 1;
      s->name_glyph_count = 6;
      for (int k = 0; k < 6; ++k) s->name_glyphs[k] = static_cast<int16_t>(4 + k);
      for (int r = 0; r < 4; ++r) {
        s->equip_id[r] = s->equip_base_id[r] = 7 + r;
        // The names are cleared before their counts and glyphs are written; the other way round
        // would wipe them.
        zan::clear_sheet_name(&s->equip_name[r]);
        zan::clear_sheet_name(&s->talent_name[r]);
        s->equip_name[r].glyph_count = s->talent_name[r].glyph_count = 8;
        for (int k = 0; k < 8; ++k) s->equip_name[r].glyphs[k] = s->talent_name[r].glyphs[k] = static_cast<int16_t>(k);
        // The fourth row has talent id -1 but keeps its name and numbers; the others have 9, 10
        // and 11.
        s->talent_id[r] = r == 3 ? -1 : 9 + r;
        s->talent_category[r] = 3, s->talent_pow[r] = 42, s->talent_mp[r] = 7;
      }
      s->status_bits = 0x00F0F00Fu;
    }
    // Copies the sheet, so it has to follow the loop that fills it.
    units.assign(32, sheet);
    // Bits 8 to 12 of a background control register select the map block in steps of 0x800: BG2
    // reads its map at 0xF000 and BG3 at 0xF800.
    bus->write16(0x0400000C, 1 | 30 << 8);
    bus->write16(0x0400000E, 2 | 31 << 8);
    for (size_t i = 0; i < 0x8000; ++i) bus->vram[i] = static_cast<uint8_t>(i * 11 + 3);
    for (size_t i = 0x10000; i < 0x18000; ++i) bus->vram[i] = static_cast<uint8_t>(i * 5 + 1);
    // Writes the low byte of two-byte map entries, 64 bytes a row, in rows 5 to 9 of BG2's map.
    // Column 8 of row 5 is at 0xF150 and gets tile 2; the tiles run from 1 to 7.
    for (int c = 0; c < 30; ++c)
      for (int r = 5; r < 10; ++r) bus->vram[30 * 0x800 + r * 64 + c * 2] = static_cast<uint8_t>(1 + c % 7);
    set_current_bus(bus.get());
    zan::g_sheet_slide = 24;
  }
  // The body runs before the members are destroyed, so the globals let go of the bus and the image
  // while both still exist.
  ~Cartridge() {
    set_current_bus(nullptr);
    zan::set_rom_image(nullptr, 0);
    zan::sheet_art_reset_for_test();
  }
};

void BM_SingleUnitPage(benchmark::State& state) {
  Cartridge c;
  std::vector<uint32_t> canvas(248 * 184);
  const int page = static_cast<int>(state.range(0));
  // The null third argument means no second sheet; the page number comes from the benchmark's
  // argument.
  for (auto _ : state) benchmark::DoNotOptimize(zan::compose_sheet_page(c.sheet, canvas.data(), nullptr, page));
}
BENCHMARK(BM_SingleUnitPage)->Arg(0)->Arg(1);

void BM_ComparisonWithTheGamesWindows(benchmark::State& state) {
  Cartridge c;
  std::vector<uint32_t> canvas(248 * 184);
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zan::compose_sheet_page(c.sheet, canvas.data(), &c.second, -1));
    // The clock moves on by a sixtieth of a second before each capture, so no two captures get the
    // same time.
    zan::capture_bg_window(canvas.data(), t += 1 / 60.0);
  }
}
BENCHMARK(BM_ComparisonWithTheGamesWindows);

void BM_ListRowsOf32Units(benchmark::State& state) {
  Cartridge c;
  // A height of 1024 leaves 32 canvas rows for each of the 32 units; change the two together.
  std::vector<uint32_t> canvas(248 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(zan::paint_list_rows(c.units.data(), 32, canvas.data(), 1024));
}
BENCHMARK(BM_ListRowsOf32Units);

}  // namespace
