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

// Battle maps: the guest addresses of the pointers to the game's two map
// arrays (BG0, then BG1 directly after it), and the game camera (s16
// pixels, x then y).
inline constexpr uint32_t kMapLayer0Pointer = 0x02026CA8;
inline constexpr uint32_t kMapLayer1Pointer = 0x02026CAC;
inline constexpr uint32_t kCameraX = 0x02026C78;
inline constexpr uint32_t kCameraY = 0x02026C7A;

// The raster-parameter routine (Thumb): r0 points at its parameter block,
// r1 at the per-line table it fills for the HBlank DMA.
inline constexpr uint32_t kRasterParamsRoutine = 0x0800CAEC;
// Cartridge word holding the guest address of the 256-entry wave table
// that routine reads.
inline constexpr uint32_t kWaveTablePointer = 0x08007F00;

// Sprite hooks. The four Thumb ALU instructions of the game's OBJ cull
// routine whose immediates set its accepted x and y range (the game's own
// values 32, 152, 16 and 192); the code generator reads them through the
// run-time override hook (cmake reads these four lines by name).
inline constexpr uint32_t kObjCullX0Pc = 0x08076874;
inline constexpr uint32_t kObjCullX1Pc = 0x08076878;
inline constexpr uint32_t kObjCullY0Pc = 0x08076884;
inline constexpr uint32_t kObjCullY1Pc = 0x0807688C;

// Weather: ten drop records of 20 bytes (+0 in use, +5 x, +7 y), the
// weather-on byte and the kind byte (3 snow, else rain), EWRAM offsets.
inline constexpr uint32_t kWeatherDropsEwram = 0x2A0FC;
inline constexpr uint32_t kWeatherDropSize = 20;
inline constexpr uint32_t kWeatherDropCount = 10;
inline constexpr uint32_t kWeatherOnEwram = 0x2A1C4;
inline constexpr uint32_t kWeatherKindEwram = 0x2A1C7;

// The game's task list in IWRAM: 128 records of 32 bytes (+0 routine, 0 =
// free; +8, +10, +12 signed position terms; +28 screen x, +30 screen y),
// and the routine of the cursor task (Thumb, bit 0 set).
inline constexpr uint32_t kTaskListIwram = 0x4150;
inline constexpr uint32_t kTaskCount = 128;
inline constexpr uint32_t kTaskSize = 32;
inline constexpr uint32_t kCursorTaskRoutine = 0x08057AD5;

// Dialog boxes: EWRAM word holding a pointer to the box block, and the
// distance from that pointer to its four-byte descriptor (first column,
// width, middle row, height in tiles).
inline constexpr uint32_t kBoxBlockPointerEwram = 0x283C;
inline constexpr uint32_t kBoxDescriptorOffset = 0x1B93;

}  // namespace zan::rel_usa
