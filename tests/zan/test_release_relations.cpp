// Relations between the two releases' guest constants that hold by the
// way the Japanese cartridge was laid out: a slip while copying a value in
// either header breaks one of them at compile time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "zan/release_jp.h"
#include "zan/release_usa.h"

namespace {

namespace usa = zan::rel_usa;
namespace jp = zan::rel_jp;

template <typename T, size_t N>
constexpr size_t count(const T (&)[N]) {
  return N;
}

// The distances the design states between the releases, one row a
// constant: every cutscene script the staging knows lies 0x174CC higher in
// the Japanese cartridge, and so does, by 0x9D0, every place of the game's
// block of drop slots, weather bytes and object-list pointer (EWRAM
// 0x2A0FC..0x2A23B in the USA release).
struct Moved {
  const char* name;
  uint32_t usa, jp, by;
};
constexpr uint32_t kScriptShift = 0x174CC;
constexpr uint32_t kBlockShift = 0x9D0;
constexpr Moved kMoved[] = {
    {"map 16 script", usa::kScriptMap16, jp::kScriptMap16, kScriptShift},
    {"map 2 script", usa::kScriptMap2, jp::kScriptMap2, kScriptShift},
    {"map 89 script", usa::kScriptMap89, jp::kScriptMap89, kScriptShift},
    {"map 58 script", usa::kScriptMap58, jp::kScriptMap58, kScriptShift},
    {"archers' script", usa::kScriptArchers, jp::kScriptArchers, kScriptShift},
    {"drop slots", usa::kWeatherDropsEwram, jp::kWeatherDropsEwram, kBlockShift},
    {"weather byte C", usa::kWeatherCountEwram, jp::kWeatherCountEwram, kBlockShift},
    {"weather-on byte", usa::kWeatherOnEwram, jp::kWeatherOnEwram, kBlockShift},
    {"weather byte D", usa::kWeatherGradeEwram, jp::kWeatherGradeEwram, kBlockShift},
    {"weather kind", usa::kWeatherKindEwram, jp::kWeatherKindEwram, kBlockShift},
    {"object list (frame log)", usa::kObjectListPointer, jp::kObjectListPointer, kBlockShift},
    {"unit table (focus camera)", usa::kFocusUnitTableEwram, jp::kFocusUnitTableEwram, kBlockShift},
    {"unit table (sunset, staging)", usa::kBattleUnitTablePointer, jp::kBattleUnitTablePointer, kBlockShift},
    {"unit table (game state)", usa::kStateBattleTablePointer, jp::kStateBattleTablePointer, kBlockShift},
    {"unit table (unit list)", usa::kListBattleTablePointer, jp::kListBattleTablePointer, kBlockShift},
};
// A place of the block, as an EWRAM offset or a guest address.
constexpr bool in_block(uint32_t v) {
  const uint32_t offset = v >= 0x02000000 ? v - 0x02000000 : v;
  return offset >= 0x2A0FC && offset <= 0x2A23B;
}
// The first row that breaks its relation, or -1.
constexpr int first_broken() {
  for (size_t i = 0; i < count(kMoved); ++i) {
    const Moved& m = kMoved[i];
    if (m.jp != m.usa + m.by || (m.by == kBlockShift && !in_block(m.usa))) return static_cast<int>(i);
  }
  return -1;
}
static_assert(first_broken() == -1);

// The lifting, lamps and models read the map-cell table (its height bytes
// one further) and map 84's game pointer 0x80 bytes lower in the Japanese
// program; the size test before the pointer moves with it.
static_assert(usa::kMapCellTableOffset == 0x16440 && jp::kMapCellTableOffset == usa::kMapCellTableOffset - 0x80);
static_assert(usa::kMapCellHeightOffset == 0x16441 && jp::kMapCellHeightOffset == 0x163C1);
static_assert(usa::kMap84StairsWordEwram == 0x26CA8 && jp::kMap84StairsWordEwram == 0x26C28);
static_assert(usa::kMap84StairsWordLast == 0x26CAB && jp::kMap84StairsWordLast == 0x26C2B);

// The box descriptor's range test reaches 4 bytes past it in both.
static_assert(usa::kBoxDescriptorOffset + 4 == 0x1B97 && jp::kBoxDescriptorOffset + 4 == 0x1B95);

// 68 accessors: ascending in the USA list, and in the Japanese one but for
// a single 0 at position 39.
static_assert(count(usa::kTerrainAccessors) == 68 && count(jp::kTerrainAccessors) == 68);
constexpr bool ascending(const uint32_t* list, size_t n, int skip) {
  uint32_t last = 0;
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<int>(i) == skip) continue;
    if (list[i] <= last) return false;
    last = list[i];
  }
  return true;
}
constexpr int zeros(const uint32_t* list, size_t n) {
  int z = 0;
  for (size_t i = 0; i < n; ++i) z += list[i] == 0;
  return z;
}
static_assert(ascending(usa::kTerrainAccessors, 68, -1) && zeros(usa::kTerrainAccessors, 68) == 0);
static_assert(ascending(jp::kTerrainAccessors, 68, 39) && jp::kTerrainAccessors[39] == 0 &&
              zeros(jp::kTerrainAccessors, 68) == 1);
static_assert(usa::kTerrainAccessorsSorted && !jp::kTerrainAccessorsSorted);

// Terrain records: the same table shape, each release's own place.
static_assert(usa::kTerrainRecordCount == 89 && jp::kTerrainRecordCount == 89);
static_assert(jp::kTerrainRecordMarkOffset == (jp::kTerrainRecordsRom & 0x01FFFFFFu) + 1);
static_assert(usa::kTerrainRecordMarkOffset == (usa::kTerrainRecordsRom & 0x01FFFFFFu) + 1);

// Fast loading: three memoised routines, eight accepted return sites; fast
// actions: six clock-hold sites, and the walk rows share one hook.
static_assert(count(usa::kMemoReturnSites) == 8 && count(jp::kMemoReturnSites) == 8);
static_assert(count(usa::kHeldRoutines) == 6 && count(jp::kHeldRoutines) == 6);
static_assert(usa::kQuickEnemyHook != usa::kFastWalkHook && jp::kQuickEnemyHook != jp::kFastWalkHook);
static_assert(count(usa::kMapLoadCalls) == 5 && count(jp::kMapLoadCalls) == 5);

// Bank layouts the world-map code walks: eight records of 104 bytes, then
// eight side entries of 28.
static_assert(usa::kGroupRecords[1] - usa::kGroupRecords[0] == 8 * 104);
static_assert(jp::kGroupRecords[1] - jp::kGroupRecords[0] == 8 * 104);
static_assert(usa::kGroupSideEntries[1] - usa::kGroupSideEntries[0] == 8 * 28);
static_assert(jp::kGroupSideEntries[1] - jp::kGroupSideEntries[0] == 8 * 28);
static_assert(jp::kGroupSideEntries[0] == jp::kGroupRecords[0] + 16 * 104);

// The navigation message published at start and by the prep screen is the
// special text table's first message in the Japanese cartridge.
static_assert(jp::kNaviText == jp::kSpecialTextTable);

// The in-game menu: each program holds its own text path, pointer tiles,
// option block and title, and neither holds the other's.
static_assert(jp::kMenuLineBreakCode == 0xF100 && jp::kMenuSpaceCode == 0xEFFF && jp::kMenuSymbolCodeFirst == 0xE000);
static_assert(usa::kMenuLineBreakCode == 136 && usa::kMenuSpaceCode == 137 && usa::kMenuSymbolCodeFirst == 224);
static_assert(jp::kArtHandLeft - 0x08000000 == 0x6C9051 && jp::kArtHandRight - 0x08000000 == 0x6C9071 &&
              jp::kArtArrow - 0x08000000 == 0x6C90B2);
static_assert(usa::kArtHandLeft - 0x08000000 == 0x6D7F61 && usa::kArtHandRight - 0x08000000 == 0x6D7F81 &&
              usa::kArtArrow - 0x08000000 == 0x6D7FC2);
// The hand's two tiles lie side by side, 32 bytes apart, in both.
static_assert(jp::kArtHandRight - jp::kArtHandLeft == 32 && usa::kArtHandRight - usa::kArtHandLeft == 32);
static_assert(jp::kGameOptionBlock == 0x02001A0C && jp::kGameOptionFlagByte == jp::kGameOptionBlock + 3);
static_assert(usa::kGameOptionBlock == 0x0200132C && usa::kGameOptionFlagByte == usa::kGameOptionBlock + 3);
static_assert(std::string_view(jp::kReleaseTitle) == "Orvanne Merrow: The Ashgrove (Japan)");
static_assert(std::string_view(usa::kReleaseTitle) == "Orvanne: The Ashgrove");
static_assert(jp::kMenuLineBreakCode != usa::kMenuLineBreakCode && jp::kMenuSpaceCode != usa::kMenuSpaceCode &&
              jp::kMenuSymbolCodeFirst != usa::kMenuSymbolCodeFirst && jp::kArtHandLeft != usa::kArtHandLeft &&
              jp::kArtHandRight != usa::kArtHandRight && jp::kArtArrow != usa::kArtArrow &&
              jp::kGameOptionBlock != usa::kGameOptionBlock && jp::kGameOptionFlagByte != usa::kGameOptionFlagByte &&
              std::string_view(jp::kReleaseTitle) != usa::kReleaseTitle);
static_assert(jp::kJapanese && !usa::kJapanese);

// The Japanese list's 0 falls in hash slot 0 beside the routine at
// 0x08058000: the slot must hold the collision mark, or that routine would
// be looked up as if it were alone there.
TEST(ReleaseRelations, TheJapaneseZeroEntryMarksSlotZeroShared) {
  uint32_t slots[2048] = {};
  for (uint32_t pc : jp::kTerrainAccessors) {
    uint32_t& slot = slots[(pc >> 1) & 0x7FF];
    slot = slot == 0 ? pc : 0xFFFFFFFFu;
  }
  EXPECT_EQ(slots[0], 0xFFFFFFFFu);
  EXPECT_EQ(std::count(std::begin(jp::kTerrainAccessors), std::end(jp::kTerrainAccessors), 0x08058000u), 1);
}

}  // namespace
