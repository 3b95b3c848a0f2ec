// The I/O block's register offsets (from kIoBase) and the bits the code
// tests by name. An access in the middle of a register is written as the
// register plus the byte distance (kBg2x + 2, kIf + 1).
#pragma once
#include <cstdint>

namespace gba {

constexpr uint32_t kIoBase = 0x04000000;

// Display.
constexpr uint32_t kDispcnt = 0x000;
constexpr uint32_t kGreenswap = 0x002;
constexpr uint32_t kDispstat = 0x004;
constexpr uint32_t kVcount = 0x006;
constexpr uint32_t kBg0cnt = 0x008;  // + 2 * n for BGn
constexpr uint32_t kBg1cnt = 0x00A;
constexpr uint32_t kBg2cnt = 0x00C;
constexpr uint32_t kBg3cnt = 0x00E;
constexpr uint32_t kBg0hofs = 0x010;  // + 4 * n for BGn
constexpr uint32_t kBg0vofs = 0x012;
constexpr uint32_t kBg1hofs = 0x014;
constexpr uint32_t kBg1vofs = 0x016;
constexpr uint32_t kBg2hofs = 0x018;
constexpr uint32_t kBg2vofs = 0x01A;
constexpr uint32_t kBg3hofs = 0x01C;
constexpr uint32_t kBg3vofs = 0x01E;
constexpr uint32_t kBg2pa = 0x020;  // BG3's affine block is 0x10 further
constexpr uint32_t kBg2pb = 0x022;
constexpr uint32_t kBg2pc = 0x024;
constexpr uint32_t kBg2pd = 0x026;
constexpr uint32_t kBg2x = 0x028;
constexpr uint32_t kBg2y = 0x02C;
constexpr uint32_t kBg3pa = 0x030;
constexpr uint32_t kBg3pb = 0x032;
constexpr uint32_t kBg3pc = 0x034;
constexpr uint32_t kBg3pd = 0x036;
constexpr uint32_t kBg3x = 0x038;
constexpr uint32_t kBg3y = 0x03C;
constexpr uint32_t kWin0h = 0x040;
constexpr uint32_t kWin1h = 0x042;
constexpr uint32_t kWin0v = 0x044;
constexpr uint32_t kWin1v = 0x046;
constexpr uint32_t kWinin = 0x048;
constexpr uint32_t kWinout = 0x04A;
constexpr uint32_t kMosaic = 0x04C;
constexpr uint32_t kBldcnt = 0x050;
constexpr uint32_t kBldalpha = 0x052;
constexpr uint32_t kBldy = 0x054;

// Sound.
constexpr uint32_t kSound1cntL = 0x060;
constexpr uint32_t kSound1cntH = 0x062;
constexpr uint32_t kSound1cntX = 0x064;
constexpr uint32_t kSound2cntL = 0x068;
constexpr uint32_t kSound2cntH = 0x06C;
constexpr uint32_t kSound3cntL = 0x070;
constexpr uint32_t kSound3cntH = 0x072;
constexpr uint32_t kSound3cntX = 0x074;
constexpr uint32_t kSound4cntL = 0x078;
constexpr uint32_t kSound4cntH = 0x07C;
constexpr uint32_t kSoundcntL = 0x080;
constexpr uint32_t kSoundcntH = 0x082;
constexpr uint32_t kSoundcntX = 0x084;
constexpr uint32_t kSoundbias = 0x088;
constexpr uint32_t kWaveRam = 0x090;  // 16 bytes
constexpr uint32_t kFifoA = 0x0A0;
constexpr uint32_t kFifoB = 0x0A4;
constexpr uint32_t kSoundLast = 0x0AF;  // the sound block's last byte

// DMA: channel n's registers are kDmaStride * n further.
constexpr uint32_t kDmaStride = 0x00C;
constexpr uint32_t kDma0sad = 0x0B0;
constexpr uint32_t kDma0dad = 0x0B4;
constexpr uint32_t kDma0cntL = 0x0B8;
constexpr uint32_t kDma0cntH = 0x0BA;
constexpr uint32_t kDma1sad = 0x0BC;
constexpr uint32_t kDma1dad = 0x0C0;
constexpr uint32_t kDma1cntL = 0x0C4;
constexpr uint32_t kDma1cntH = 0x0C6;
constexpr uint32_t kDma2sad = 0x0C8;
constexpr uint32_t kDma2dad = 0x0CC;
constexpr uint32_t kDma2cntL = 0x0D0;
constexpr uint32_t kDma2cntH = 0x0D2;
constexpr uint32_t kDma3sad = 0x0D4;
constexpr uint32_t kDma3dad = 0x0D8;
constexpr uint32_t kDma3cntL = 0x0DC;
constexpr uint32_t kDma3cntH = 0x0DE;

// Timers: timer n's registers are 4 * n further.
constexpr uint32_t kTm0cntL = 0x100;
constexpr uint32_t kTm0cntH = 0x102;
constexpr uint32_t kTm1cntL = 0x104;
constexpr uint32_t kTm1cntH = 0x106;
constexpr uint32_t kTm2cntL = 0x108;
constexpr uint32_t kTm2cntH = 0x10A;
constexpr uint32_t kTm3cntL = 0x10C;
constexpr uint32_t kTm3cntH = 0x10E;

// Serial port and keypad.
constexpr uint32_t kSioData32 = 0x120;
constexpr uint32_t kSioMulti0 = 0x120;
constexpr uint32_t kSioMulti1 = 0x122;
constexpr uint32_t kSioMulti2 = 0x124;
constexpr uint32_t kSioMulti3 = 0x126;
constexpr uint32_t kSioCnt = 0x128;
constexpr uint32_t kSioMltSend = 0x12A;  // also SIODATA8
constexpr uint32_t kKeyinput = 0x130;
constexpr uint32_t kKeycnt = 0x132;
constexpr uint32_t kRcnt = 0x134;
constexpr uint32_t kJoycnt = 0x140;
constexpr uint32_t kJoyRecv = 0x150;
constexpr uint32_t kJoyTrans = 0x154;
constexpr uint32_t kJoystat = 0x158;

// Interrupts, waits and power.
constexpr uint32_t kIe = 0x200;
constexpr uint32_t kIf = 0x202;
constexpr uint32_t kWaitcnt = 0x204;
constexpr uint32_t kIme = 0x208;
constexpr uint32_t kPostflg = 0x300;
constexpr uint32_t kHaltcnt = 0x301;

// DISPCNT.
constexpr uint16_t kDispcntMode = 0x0007;
constexpr uint16_t kDispcntFrame = 0x0010;
constexpr uint16_t kDispcntObj1d = 0x0040;
constexpr uint16_t kDispcntForcedBlank = 0x0080;
constexpr uint16_t kDispcntBg0 = 0x0100;  // << n for BGn
constexpr uint16_t kDispcntObj = 0x1000;
constexpr uint16_t kDispcntWin0 = 0x2000;
constexpr uint16_t kDispcntWin1 = 0x4000;
constexpr uint16_t kDispcntObjWin = 0x8000;

// DISPSTAT: status bits 0-2, interrupt enables 3-5, VCOUNT compare 8-15.
constexpr uint16_t kDispstatVBlank = 0x0001;
constexpr uint16_t kDispstatHBlank = 0x0002;
constexpr uint16_t kDispstatVCount = 0x0004;
constexpr uint16_t kDispstatVBlankIrq = 0x0008;
constexpr uint16_t kDispstatHBlankIrq = 0x0010;
constexpr uint16_t kDispstatVCountIrq = 0x0020;

// BGnCNT.
constexpr uint16_t kBgcntPriority = 0x0003;
constexpr uint16_t kBgcntMosaic = 0x0040;
constexpr uint16_t kBgcnt256Colours = 0x0080;

// BLDCNT: first-target layers in bits 0-5 (BG0-3, OBJ, backdrop), the
// effect in bits 6-7, second-target layers in bits 8-13.
constexpr uint16_t kBldcntFirstTargets = 0x003F;
constexpr uint16_t kBldcntEffect = 0x00C0;
constexpr uint16_t kBldcntAlpha = 0x0040;
constexpr uint16_t kBldcntBrighten = 0x0080;
constexpr uint16_t kBldcntDarken = 0x00C0;
constexpr uint16_t kBldcntSecondTargets = 0x3F00;

// Interrupt request bits (IE, IF).
constexpr uint16_t kIrqVBlank = 0x0001;
constexpr uint16_t kIrqHBlank = 0x0002;
constexpr uint16_t kIrqVCount = 0x0004;
constexpr uint16_t kIrqTimer0 = 0x0008;  // << n for timer n
constexpr uint16_t kIrqSerial = 0x0080;
constexpr uint16_t kIrqDma0 = 0x0100;  // << n for channel n

// SIOCNT.
constexpr uint16_t kSioInternalClock = 0x0001;
constexpr uint16_t kSioStart = 0x0080;
constexpr uint16_t kSioIrq = 0x4000;

}  // namespace gba
