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

}  // namespace zan::rel_jp
