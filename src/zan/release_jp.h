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

// HD instruments: the wave headers of the game samples the built-in sample
// map lists, row by row, and the song header each row is for (0 = every
// song); the song headers of the built-in PSG map's songs, in its order.
inline constexpr uint32_t kHdSampleWaves[21] = {
    0x0816C5F0, 0x0816B6E8, 0x0816C5F0, 0x08174ACC,
    0x08174ACC, 0x08174ACC, 0x08174ACC, 0x08174ACC,
    0x0816DF0C, 0x0816DF0C, 0x08174ACC, 0x08178128,
    0x0817908C, 0x0817C070, 0x0817F5BC, 0x0818E688,
    0x081825F0, 0x08194DF8, 0x08197708, 0x08191CE4,
    0x081939C8,
};
inline constexpr uint32_t kHdSampleSongs[21] = {
    0x00000000, 0x00000000, 0x08240DBC, 0x08248944,
    0x08242EC4, 0x0823DB04, 0x0824668C, 0x082472F8,
    0x08242EC4, 0x00000000, 0x00000000, 0x00000000,
    0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x00000000,
};
inline constexpr uint32_t kHdPsgSongs[32] = {
    0x0823B6F4, 0x0823DFFC, 0x0823C678, 0x082472F8,
    0x0823DDD0, 0x08242EC4, 0x082392A4, 0x0823A1E0,
    0x0823ADA8, 0x0823BCEC, 0x0823CD2C, 0x0823E568,
    0x08242140, 0x0823DB04, 0x0823ED94, 0x0823F2D4,
    0x0823FAF0, 0x0823FF30, 0x08240544, 0x08240DBC,
    0x08241A48, 0x08241C60, 0x082425B4, 0x08244D94,
    0x0824597C, 0x0824668C, 0x08248944, 0x0824926C,
    0x082495CC, 0x0824987C, 0x0823E1B8, 0x0823E2F8,
};

// Sound placement: EWRAM offset of the word holding the unit record of the
// battle's pending action.
inline constexpr uint32_t kPendingActionUnitEwram = 0x293F0;

}  // namespace zan::rel_jp
