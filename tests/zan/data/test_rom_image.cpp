// The published cartridge image and the battle-roster slot test.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace {

// Nothing else in the process may publish an image before this test, since its first expectations
// need the starting state. With no image the size is still overwritten with 0, which the 1234 put
// in beforehand makes visible, and a null size pointer is accepted.
TEST(RomImage, NullBeforeTheFirstFrameThenTheLastImageGiven) {
  uint32_t size = 1234;
  EXPECT_EQ(zan::rom_image(&size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(zan::rom_image(nullptr), nullptr);

  std::vector<uint8_t> a(64), b(32);
  zan::set_rom_image(a.data(), 64);
  zan::set_rom_image(a.data(), 64);  // unchanged
  EXPECT_EQ(zan::rom_image(&size), a.data());
  EXPECT_EQ(size, 64u);
  zan::set_rom_image(b.data(), 32);
  EXPECT_EQ(zan::rom_image(&size), b.data());
  EXPECT_EQ(size, 32u);
  zan::set_rom_image(nullptr, 0);
  EXPECT_EQ(zan::rom_image(&size), nullptr);
  EXPECT_EQ(size, 0u);
}

// A reader on another thread always sees a pointer with its own size.
TEST(RomImage, PointerAndSizeArriveTogether) {
  std::vector<uint8_t> a(100), b(200);
  // Published before the reader starts, because a null image with size 0 matches neither accepted
  // pair and would count as torn.
  zan::set_rom_image(a.data(), 100);
  // A plain bool is enough: only the reader writes it, and the check reads it after join().
  bool torn = false;
  std::thread reader([&] {
    for (int k = 0; k < 200000; ++k) {
      uint32_t size = 0;
      const uint8_t* p = zan::rom_image(&size);
      if (!((p == a.data() && size == 100) || (p == b.data() && size == 200))) torn = true;
    }
  });
  // Even k publishes b with 200 and odd k publishes a with 100, so a reader mixing two calls would
  // see, say, a with 200.
  for (int k = 0; k < 20000; ++k) zan::set_rom_image(k % 2 ? a.data() : b.data(), k % 2 ? 100 : 200);
  reader.join();
  EXPECT_FALSE(torn);
}

TEST(UnitRecords, BattleRosterSlots) {
  const uint32_t base = zan::rel::kUnitBattleRoster;
  // Sixteen records of 104 bytes: 15 is the last slot, while base + 52 lies inside a record and is
  // refused.
  struct Case {
    uint32_t address;
    bool slot;
    int number;
  } cases[] = {{base, true, 0}, {base + 104 * 3, true, 3}, {base + 104 * 15, true, 15},
               {base + 104 * 16, false, 0}, {base + 52, false, 0}, {base - 104, false, 0}, {0, false, 0}};
  for (const Case& c : cases) {
    // The -7 shows that a refused address leaves the caller's number untouched.
    int number = -7;
    EXPECT_EQ(zan::battle_roster_slot(c.address, &number), c.slot) << std::hex << c.address;
    EXPECT_EQ(number, c.slot ? c.number : -7) << std::hex << c.address;
  }
}

TEST(UnitRecords, UniqueItemBanks) {
  // Unique items start at 200 and take 28 bytes each, so 203 lies 3 * 28 = 84 bytes into its bank;
  // the flag picks the battle or the army bank.
  EXPECT_EQ(zan::unique_item_address(199, true), 0u);
  EXPECT_EQ(zan::unique_item_address(200, true), zan::rel::kUniqueBattleBank);
  EXPECT_EQ(zan::unique_item_address(203, false), zan::rel::kUniqueArmyBank + 3 * 28);
}

}  // namespace
