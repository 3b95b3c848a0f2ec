// Unit sheet decoding per call: a battle-roster unit with four items, two
// talents and a full half of allies around it (the support balance walks
// all sixteen records), and the equipment preview, which copies the whole
// EWRAM into its per-thread buffer before decoding.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "support/runtime_console.h"
#include "zan/data/unit_records.h"
#include "zan/data/unit_sheet.h"
#include "zan/release.h"

namespace {

namespace rel = zan::rel;

// The runtime is reset before the console is made, and the console must exist before ew() is used,
// since ew() reads through its bus.
struct Scene {
  std::unique_ptr<test_support::RuntimeConsole> console;
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x00770000, 0);
  uint8_t* ew(uint32_t a) { return &console->bus->ewram[a - 0x02000000]; }
  void rom8(uint32_t a, uint8_t v) { rom[a - 0x08000000] = v; }
  Scene() {
    test_support::reset_runtime_state();
    console = std::make_unique<test_support::RuntimeConsole>();
    zan::set_rom_image(rom.data(), static_cast<uint32_t>(rom.size()));
    // Slots 0 to 7 carry flag 0 and slots 8 to 15 carry 0x80, so the decoded slot 2 has seven
    // others in its half.
    for (int slot = 0; slot < 16; ++slot) {
      uint8_t* u = ew(rel::kUnitBattleRoster + 104u * slot);
      u[zan::UnitRecord::kCharacter] = 3;
      u[zan::UnitRecord::kHp] = 20;
      u[zan::UnitRecord::kHpMax] = 40;
      u[zan::UnitRecord::kClass] = u[zan::UnitRecord::kClassVariant] = 4;
      u[zan::UnitRecord::kFlags] = slot >= 8 ? 0x80 : 0;
      // Items 5 to 8, the same ids whose table rows are filled below; a change here needs one
      // there.
      for (int j = 0; j < 4; ++j) u[zan::UnitRecord::kEquipment + j] = static_cast<uint8_t>(5 + j);
      u[zan::UnitRecord::kTalents] = 3, u[zan::UnitRecord::kTalents + 1] = 4;
      u[zan::UnitRecord::kTalents + 2] = u[zan::UnitRecord::kTalents + 3] = 0xFF;
      uint8_t* side = ew(rel::kUnitSideTable + 28u * slot);
      // The two bytes spread the slots over a 4 x 4 grid: slot 2 gets (2, 0) and slot 6, next to
      // it, (2, 1).
      side[0x14] = static_cast<uint8_t>(slot % 4), side[0x15] = static_cast<uint8_t>(slot / 4);
    }
    ew(rel::kSupportSwitchByte)[0] = 1;
    // Rows are 36 bytes and differ per item: id 5 gets 1 and 10, id 8 gets 4 and 13.
    for (int id = 5; id < 9; ++id) {
      rom8(rel::kItemTable + 36 * id + 8, static_cast<uint8_t>(id - 4));
      rom8(rel::kItemTable + 36 * id + 6, static_cast<uint8_t>(id + 5));
      rom8(rel::kItemTable + 36 * id + 0x0C, 10);
    }
    // Row 4 of 88-byte rows, matching the class given to every unit above.
    rom8(rel::kClassTable + 88 * 4 + 0x4C, 8);
    rom8(rel::kClassTable + 88 * 4 + 0x54, 100);
  }
  // The ROM pointer is withdrawn first, while the vector behind it is still alive.
  ~Scene() {
    zan::set_rom_image(nullptr, 0);
    console.reset();
  }
};

void BM_DecodeUnitRecord(benchmark::State& state) {
  Scene scene;
  zan::UnitSheet sheet;
  for (auto _ : state) {
    // Blanking is inside the timed loop, so each decode starts from the same sheet and its cost is
    // part of the result.
    zan::blank_unit_sheet(&sheet);
    benchmark::DoNotOptimize(zan::decode_unit_record(rel::kUnitBattleRoster + 104 * 2, &sheet));
  }
}
BENCHMARK(BM_DecodeUnitRecord);

// Uses slot 2 as the decode benchmark does, so the two times can be compared; the sheet is not
// blanked between calls here.
void BM_EquipPreviewSheet(benchmark::State& state) {
  Scene scene;
  zan::UnitSheet sheet;
  for (auto _ : state)
    benchmark::DoNotOptimize(zan::equip_preview_sheet(rel::kUnitBattleRoster + 104 * 2, 6, 0, &sheet));
}
BENCHMARK(BM_EquipPreviewSheet);

}  // namespace
