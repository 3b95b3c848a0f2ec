// Guest constants of the USA release: entry points of hooked game routines,
// return and resume addresses, EWRAM and IWRAM addresses of game variables,
// offsets inside game records (written with a leading plus sign in comments)
// and cartridge offsets of game tables. Included through zan/release.h, or
// beside release_jp.h by tests that compare the two.
#pragma once
#include <cstdint>

namespace zan::rel_usa {

inline constexpr bool kJapanese = false;

// Versus play: the game's values the session reads.
inline constexpr uint32_t kVsScreenWord = 0x02029B80;       // u32
inline constexpr uint32_t kVsConnectingScreen = 0x08246C18;  // its value on the Multi-Player Connecting step
inline constexpr uint32_t kVsMenuCursor = 0x03000ED1;       // u8: 1 VS, 2 Exchange
inline constexpr uint32_t kVsLinkModeByte = 0x020012E0;     // u8
inline constexpr uint32_t kVsWorldWord = 0x02029BD0;        // u32
inline constexpr uint32_t kVsByteEf0 = 0x03000EF0;          // u8, logged as "ef0"
inline constexpr uint32_t kVsByte2830 = 0x02002830;         // u8, logged as "2830"
inline constexpr uint32_t kVsByte2836 = 0x02002836;         // u8, logged as "2836"
inline constexpr uint32_t kVsLinkStateByte = 0x03002A11;    // u8

// Current map number (u16), as an offset into EWRAM; reading it needs
// EWRAM longer than kMapNumberEwram + 1 bytes.
inline constexpr uint32_t kMapNumberEwram = 0x29D40;

// The raster-parameter routine (Thumb): r0 points at its parameter block,
// r1 at the per-line table it fills for the HBlank DMA.
inline constexpr uint32_t kRasterParamsRoutine = 0x0800CAEC;
// Cartridge word holding the guest address of the 256-entry wave table
// that routine reads.
inline constexpr uint32_t kWaveTablePointer = 0x08007F00;

}  // namespace zan::rel_usa
