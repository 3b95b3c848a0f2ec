// Guest constants of the USA release: entry points of hooked game routines,
// return and resume addresses, EWRAM and IWRAM addresses of game variables,
// offsets inside game records (written with a leading plus sign in comments)
// and cartridge offsets of game tables. Included through zan/release.h, or
// beside release_jp.h by tests that compare the two.
#pragma once
#include <cstdint>

namespace zan::rel_usa {

inline constexpr bool kJapanese = false;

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
