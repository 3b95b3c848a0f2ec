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

// Cutscene staging (USA values). Hooked routines (Thumb): the walker-blob routine, the
// walk-in occlusion routine in IWRAM, the cutscene script-step routine (r0:
// the thread context, +0 u16 step, +16 u32 script base) and the scenery
// mover routine (r1: its state halfword, r2: the mover record).
inline constexpr uint32_t kWalkerBlobRoutine = 0x080598DC;
inline constexpr uint32_t kWalkInOcclusionRoutine = 0x03005DE0;
inline constexpr uint32_t kScriptStepRoutine = 0x0811A248;
inline constexpr uint32_t kGullMoverRoutine = 0x08124B94;
// The cutscene scripts the staging rules rewrite (their steps are offsets
// from these bases).
inline constexpr uint32_t kScriptMap16 = 0x08774B75;
inline constexpr uint32_t kScriptMap2 = 0x08772662;
inline constexpr uint32_t kScriptMap89 = 0x0876FFA0;
inline constexpr uint32_t kScriptMap58 = 0x08772304;
inline constexpr uint32_t kScriptArchers = 0x0876F78C;  // maps 97, 98 and 100
// Game data the staging reads and writes: the object list pointer (26
// records of 208 bytes), the route record pointer (its +24 points at the
// route), the byte whose bit 2 the quay rule sets, the game's BLDCNT and
// BLDALPHA shadows. The map number is kMapNumberEwram, the camera value
// kCameraY, the tasks the first 26 of kTaskListIwram.
inline constexpr uint32_t kObjectListPointer = 0x0202A238;
inline constexpr uint32_t kObjectCount = 26;
inline constexpr uint32_t kObjectSize = 208;
inline constexpr uint32_t kRouteRecordPointer = 0x02029AC4;
inline constexpr uint32_t kQuayFlagByte = 0x020011EE;
inline constexpr uint32_t kBldcntShadow = 0x03000E1A;
inline constexpr uint32_t kBldalphaShadow = 0x03000E1C;
// EWRAM the game leaves empty: six 128-byte archer slots, one 16-byte slot,
// four 256-byte snippet slots and the actor fade table with its marker.
inline constexpr uint32_t kArcherSlots = 0x0203F000;
inline constexpr uint32_t kSoldierSlot = 0x0203F400;
inline constexpr uint32_t kSnippetSlots = 0x0203F600;
inline constexpr uint32_t kFadeTable = 0x0203FE00;
inline constexpr uint32_t kFadeMarker = 0x0203FEFF;

}  // namespace zan::rel_jp
