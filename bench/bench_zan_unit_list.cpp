// The unit list's per-frame costs: the frame step without its developer
// switches (the list menu's tick), the battle list of 26 units with sprites
// built on a fake console with synthetic list art, and the roster page
// painted in full against an unchanged screen answered from the cache.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/memory.h"
#include "zan/data/sheet_inputs.h"
#include "zan/data/unit_list.h"
#include "zan/data/unit_records.h"
#include "zan/pages/a7_encoder.h"  // tests/zan/pages
#include "zan/release.h"

// The list's own costs, without the rows painter's art: a stand-in with its
// geometry (124 x 64 cells over an opaque background) takes its place.
namespace zan {
// Returns the height painted, or 0 for a null canvas or an empty list. Two units share a row of 64
// lines: 26 units give 13 * 64 = 832, 32 give 1024.
int32_t paint_list_rows(const UnitSheet*, int32_t count, uint32_t* canvas, int32_t max_rows) {
  if (!canvas || count <= 0) return 0;
  // At least 184 lines, but the cap wins: it is max_rows rounded down to whole rows of 64.
  const int h = std::min(std::max(((count + 1) / 2) * 64, 184), max_rows - max_rows % 64);
  // The shift leaves the top byte clear, so the OR sets alpha to 0xFF and cannot disturb the
  // colour.
  for (int i = 0; i < h * kPageWidth; ++i) canvas[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  return h;
}
}  // namespace zan

namespace {

// The first three areas lie in EWRAM, 0x2000 apart; 26 entries of 208 bytes take 0x1520, so the
// table ends before the records.
constexpr uint32_t kTable = 0x02010000, kRecords = 0x02012000, kObjects = 0x02014000, kFrames = 0x08100000;

// Installs its own bus, PPU and ROM as the process-wide ones for its lifetime, so only one may
// exist at a time.
struct Console {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::Ppu> ppu = std::make_unique<gba::Ppu>();
  std::vector<uint8_t> rom;
  std::vector<uint32_t> canvas = std::vector<uint32_t>(static_cast<size_t>(zan::kPageWidth) * 1024, 0);

  Console() {
    ppu->reset();
    a7_test::Image image(0x6E0000);
    const uint32_t archives[3] = {zan::rel::kListArtArchiveA, zan::rel::kListArtArchiveB, zan::rel::kListArtArchiveC};
    const int tiles[3] = {250, 31, 30};
    for (int a = 0; a < 3; ++a) {
      std::vector<std::vector<uint8_t>> entries;
      // Entries hold up to 16 tiles of 32 bytes: 250 tiles make 16 entries, the last with 10
      // tiles, or 320 bytes.
      for (int t = 0; t < tiles[a]; t += 16) {
        std::vector<uint8_t> entry(32u * static_cast<size_t>(std::min(16, tiles[a] - t)));
        for (size_t i = 0; i < entry.size(); ++i) entry[i] = static_cast<uint8_t>(i * 7 + (i >> 5) * 13 + t + a);
        entries.push_back(entry);
      }
      a7_test::put_archive(image, archives[a], 4, 3, entries, std::vector<uint8_t>(entries[0].begin(), entries[0].begin() + 64));
    }
    // One frame list: four 16 x 16 pieces.
    image.put(kFrames, {4, 0});
    // Six bytes a piece after the two-byte head. The casts wrap on purpose: 0xF8 + 4 * p gives F8,
    // FC, 00, 04.
    for (int p = 0; p < 4; ++p)
      image.put(kFrames + 2 + 6 * p, {static_cast<uint8_t>(0xF0 - 8 * p), 0x00, static_cast<uint8_t>(0xF8 + 4 * p), 0x41,
                                      static_cast<uint8_t>(4 * p), 0});
    // The image is local to this constructor, so its bytes move into the member before a pointer
    // to them is handed out.
    rom = image.bytes;
    zan::set_rom_image(rom.data(), static_cast<uint32_t>(rom.size()));
    set_current_bus(bus.get());
    set_current_ppu(ppu.get());
    for (size_t i = 0; i < 0x8000; ++i) bus->vram[0x10000 + i] = static_cast<uint8_t>(i * 11 + 3);
    bus->iwram[zan::rel::kListModeByte - 0x03000000] = 1;
    bus->ewram[zan::rel::kStatePrepByte - 0x02000000] = 1;  // the preparation is over
    put32(zan::rel::kListBattleTablePointer, kTable);
    for (uint32_t k = 0; k < 26; ++k) {
      // Each entry links its record at offset 0 and its object at offset 8; for k = 1 these are
      // 0x02012068 and 0x02014100.
      const uint32_t e = kTable + 208 * k, r = kRecords + 104 * k, o = kObjects + 0x100 * k;
      put32(e, r);
      put32(e + 8, o);
      bus->ewram[r + 0x4E - 0x02000000] = 1;
      put16(r + 0x40, 10 + k);
      put16(r + 0x42, 40);
      bus->ewram[r + 0x51 - 0x02000000] = static_cast<uint8_t>(k % 5);
      bus->ewram[r + 0x5D - 0x02000000] = static_cast<uint8_t>((k & 1) << 7);
      // Eight tile addresses, 512 bytes apart, are shared in turn, all inside the VRAM filled
      // above; unit 8 uses unit 0's again.
      put32(o + 0x3C, 0x06010000 + 32 * 16 * (k % 8));
      put32(o + 0xD0, kFrames);
    }
  }
  // The body runs before the members are destroyed, so the globals let go of the buffers while
  // these still exist.
  ~Console() {
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
    zan::set_rom_image(nullptr, 0);
    zan::unit_list_reset_for_tests();
  }
  // Little-endian, for EWRAM addresses alone: the index is not range-checked. Bits above 16 are
  // dropped, which put32 relies on for its low half.
  void put16(uint32_t a, uint32_t v) {
    bus->ewram[a - 0x02000000] = static_cast<uint8_t>(v);
    bus->ewram[a - 0x02000000 + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put32(uint32_t a, uint32_t v) {
    put16(a, v);
    put16(a + 2, v >> 16);
  }
};

void BM_FrameStepWithoutSwitches(benchmark::State& state) {
  Console c;
  uint32_t frame = 0;
  for (auto _ : state) zan::unit_list_frame(++frame);
}
BENCHMARK(BM_FrameStepWithoutSwitches);

void BM_BattleList26Units(benchmark::State& state) {
  Console c;
  uint32_t on = 0;
  // The check runs untimed; on a height other than 316 the error keeps the timed loop from
  // running.
  if (zan::build_unit_list(c.canvas.data(), &on) != 7 * 44 + 8) state.SkipWithError("no battle list");
  for (auto _ : state) benchmark::DoNotOptimize(zan::build_unit_list(c.canvas.data(), &on));
}
BENCHMARK(BM_BattleList26Units);

// The roster of 32 units: every paint a changed screen, or the same one.
void roster(benchmark::State& state, bool changing) {
  Console c;
  // The decoder table is global and outlives this Console, so it is put back at the end, also
  // after a skip, which does not return.
  const zan::SheetInputs saved = zan::g_sheet_inputs;
  // Accepts every record and fills in two fields only, which keeps real decoding out of the
  // measured time.
  zan::g_sheet_inputs.decode = [](uint32_t record, zan::UnitSheet* s) {
    s->record_addr = record;
    s->valid = 1;
    return true;
  };
  for (int k = 0; k < 32; ++k) c.bus->ewram[zan::rel::kListArmyRoster - 0x02000000 + 104 * k + 0x4F] = 1;
  // 32 units are 16 rows of 64, exactly the canvas's 1024 lines. This untimed paint also comes
  // before the first timed one, so the unchanged case starts with a known screen.
  if (zan::paint_unit_list(c.canvas.data(), c.bus->ewram, false) != 1024) state.SkipWithError("no roster");
  uint8_t n = 0;
  for (auto _ : state) {
    // Offset 0x67 is the last byte of the first 104-byte record. The counter wraps from 255 to 0,
    // yet two paints in a row never see the same value.
    if (changing) c.bus->ewram[zan::rel::kListArmyRoster - 0x02000000 + 0x67] = ++n;
    benchmark::DoNotOptimize(zan::paint_unit_list(c.canvas.data(), c.bus->ewram, false));
  }
  zan::g_sheet_inputs = saved;
}
void BM_RosterFullPaint(benchmark::State& state) { roster(state, true); }
void BM_RosterCacheHit(benchmark::State& state) { roster(state, false); }
BENCHMARK(BM_RosterFullPaint);
BENCHMARK(BM_RosterCacheHit);

}  // namespace
