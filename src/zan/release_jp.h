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

// The frame driver and the scene strip (USA values).
inline constexpr uint32_t kMapNumberEwram = 0x29D40;
inline constexpr uint32_t kRasterParamsRoutine = 0x0800CAEC;
inline constexpr uint32_t kWaveTablePointer = 0x08007F00;

}  // namespace zan::rel_jp
