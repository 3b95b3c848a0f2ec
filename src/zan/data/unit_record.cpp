// Where the game keeps its unit records and unique items.
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {

bool battle_roster_slot(uint32_t record, int* slot) {
  if (record < rel::kUnitBattleRoster) return false;
  const uint32_t offset = record - rel::kUnitBattleRoster;
  // An address inside a record fails too: offset 208 is slot 2, offset 210 is refused.
  if (offset % UnitRecord::kSize != 0 || offset / UnitRecord::kSize >= 16) return false;
  if (slot) *slot = static_cast<int>(offset / UnitRecord::kSize);
  return true;
}

uint32_t unique_item_address(uint8_t id, bool battle_bank) {
  if (id < 200) return 0;
  // Id 200 is record 0 of its bank, so id 203 lies 84 bytes in.
  return (battle_bank ? rel::kUniqueBattleBank : rel::kUniqueArmyBank) + (id - 200u) * UniqueItem::kSize;
}

}  // namespace zan
