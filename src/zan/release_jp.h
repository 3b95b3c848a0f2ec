// Guest constants of the Japanese release, the same names as release_usa.h
// with this release's values; the group marked "USA values" repeats the USA
// release's until this release's own are filled in. Included through
// zan/release.h, or beside release_usa.h by tests that compare the two.
#pragma once
#include <cstdint>

namespace zan::rel_jp {

inline constexpr bool kJapanese = true;

// Versus play: the game's values the session reads.
inline constexpr uint32_t kVsScreenWord = 0x0202A520;
inline constexpr uint32_t kVsConnectingScreen = 0x0824998C;
inline constexpr uint32_t kVsMenuCursor = 0x03000A61;
inline constexpr uint32_t kVsLinkModeByte = 0x020019C0;
inline constexpr uint32_t kVsWorldWord = 0x0202A570;
inline constexpr uint32_t kVsByteEf0 = 0x03000A80;
inline constexpr uint32_t kVsByte2830 = 0x02000440;
inline constexpr uint32_t kVsByte2836 = 0x02000446;
inline constexpr uint32_t kVsLinkStateByte = 0x030025A1;

// The current map number (u16) as an offset into EWRAM.
inline constexpr uint32_t kMapNumberEwram = 0x2A700;

// Battle maps: the map-array pointers and the game camera.
inline constexpr uint32_t kMapLayer0Pointer = 0x02026C28;
inline constexpr uint32_t kMapLayer1Pointer = 0x02026C2C;
inline constexpr uint32_t kCameraX = 0x02026BF8;
inline constexpr uint32_t kCameraY = 0x02026BFA;

// The scene strip (USA values).
inline constexpr uint32_t kRasterParamsRoutine = 0x0800CAEC;
inline constexpr uint32_t kWaveTablePointer = 0x08007F00;

// Fast loading (USA values): the A7 decoder (r0 stream, r1 dictionary, r2 length word or
// 0) and its output queue's count, base and limit words; the byte fill (r0
// destination, r1 length, r2 byte); the three memoised set-up routines and
// the return addresses of their known call sites (four words each: routine
// 0 composer, 1 grid, 2 units).
inline constexpr uint32_t kA7DecodeRoutine = 0x08004990;
inline constexpr uint32_t kA7QueueCount = 0x030029F0;
inline constexpr uint32_t kA7QueueBase = 0x030029F4;
inline constexpr uint32_t kA7QueueLimit = 0x030029F8;
inline constexpr uint32_t kByteFillRoutine = 0x08002F92;
inline constexpr uint32_t kMemoComposer = 0x080221B4;
inline constexpr uint32_t kMemoGrid = 0x0802714C;
inline constexpr uint32_t kMemoUnits = 0x0805D6E4;
inline constexpr uint32_t kMemoReturnSites[8] = {0x0804862C, 0x08048198, 0x08048552, 0x08048152,
                                                 0x08048658, 0x08047D0A, 0x08047D1C, 0x0805FE3A};

// Faster actions (USA values): the six routines run with the clock held, the two repeated
// calls (hook, resume and the routine whose r0 decides), the game byte that
// names the running step, the strike and spell entries and the sound
// driver's per-frame routine.
inline constexpr uint32_t kHeldRoutines[6] = {0x0802411C, 0x08024CA0, 0x0804C5D8, 0x080867BC, 0x0808CDE8, 0x0809B5AC};
inline constexpr uint32_t kQuickEnemyHook = 0x0806B7A2;
inline constexpr uint32_t kQuickEnemyResume = 0x0806B79C;
inline constexpr uint32_t kQuickEnemyWatch = 0x0806AA44;
inline constexpr uint32_t kFastWalkHook = 0x0806B7B2;
inline constexpr uint32_t kFastWalkResume = 0x0806B7AC;
inline constexpr uint32_t kFastWalkWatch = 0x08065B20;
inline constexpr uint32_t kQuickStepArgument = 0x0202A5B0;  // the r0 of both watched routines, and r2 on repeat
inline constexpr uint32_t kGameStepByte = 0x0202A82E;       // u8: 0x02 enemy, 0x15 walk, 0x24 spell
inline constexpr uint32_t kStrikeEntry = 0x08088E58;
inline constexpr uint32_t kSpellEntry = 0x0806B640;
inline constexpr uint32_t kSoundVSyncRoutine = 0x0815BE18;

// Sprite hooks (the game's cull immediates, weather, task list).
inline constexpr uint32_t kObjCullX0Pc = 0x080770C4;
inline constexpr uint32_t kObjCullX1Pc = 0x080770C8;
inline constexpr uint32_t kObjCullY0Pc = 0x080770D4;
inline constexpr uint32_t kObjCullY1Pc = 0x080770DC;
inline constexpr uint32_t kWeatherDropsEwram = 0x2AACC;
inline constexpr uint32_t kWeatherDropSize = 20;
inline constexpr uint32_t kWeatherDropCount = 10;
inline constexpr uint32_t kWeatherOnEwram = 0x2AB94;
inline constexpr uint32_t kWeatherKindEwram = 0x2AB97;
inline constexpr uint32_t kTaskListIwram = 0x3CE0;
inline constexpr uint32_t kTaskCount = 128;
inline constexpr uint32_t kTaskSize = 32;
inline constexpr uint32_t kCursorTaskRoutine = 0x080574B5;

// Dialog boxes.
inline constexpr uint32_t kBoxBlockPointerEwram = 0x297B0;
inline constexpr uint32_t kBoxDescriptorOffset = 0x1B91;

}  // namespace zan::rel_jp
