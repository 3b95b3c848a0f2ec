/*
 * Checks the register offset constants against a table of documented offsets, then checks that the
 * bus decodes them to the right place. Every row has its constant compared; rows marked plain are
 * also written through a real bus, looked up in the register image and read back. A second test
 * fixes the distances between repeated registers, which code relies on when it computes a
 * channel's address from the first one.
 */
#include "console/io_registers.h"

#include <gtest/gtest.h>

#include <memory>

#include "console/bus.h"

namespace {

// The register names against the console's documented map. Registers the
// I/O block only stores also go through the bus: a halfword written at
// kIoBase + name must land at the documented offset of the register image.
struct Row {
  const char* name;
  // The constant under test. It supplies the address for the bus access, while documented supplies
  // the place to look in the image, so the two numbers check each other.
  uint32_t named;
  uint32_t documented;
  bool plain;  // stored as written, no side effect
};

// Rows are false where a halfword write does more than store, or where the read comes from
// elsewhere: IF acknowledges, DMAxCNT_H can start a copy, TMxCNT_L reads the counter and KEYINPUT
// ignores writes. Marking such a row plain would make the round trip fail or set off its side
// effect. SIODATA32 and SIOMULTI0 share offset 0x120 on purpose, as two names for the same
// storage.
constexpr Row kRows[] = {
    {"DISPCNT", gba::kDispcnt, 0x000, true},     {"DISPSTAT", gba::kDispstat, 0x004, false},
    {"VCOUNT", gba::kVcount, 0x006, false},      {"BG0CNT", gba::kBg0cnt, 0x008, true},
    {"BG1CNT", gba::kBg1cnt, 0x00A, true},       {"BG2CNT", gba::kBg2cnt, 0x00C, true},
    {"BG3CNT", gba::kBg3cnt, 0x00E, true},       {"BG0HOFS", gba::kBg0hofs, 0x010, true},
    {"BG0VOFS", gba::kBg0vofs, 0x012, true},     {"BG1HOFS", gba::kBg1hofs, 0x014, true},
    {"BG1VOFS", gba::kBg1vofs, 0x016, true},     {"BG2HOFS", gba::kBg2hofs, 0x018, true},
    {"BG2VOFS", gba::kBg2vofs, 0x01A, true},     {"BG3HOFS", gba::kBg3hofs, 0x01C, true},
    {"BG3VOFS", gba::kBg3vofs, 0x01E, true},     {"BG2PA", gba::kBg2pa, 0x020, true},
    {"BG2PB", gba::kBg2pb, 0x022, true},         {"BG2PC", gba::kBg2pc, 0x024, true},
    {"BG2PD", gba::kBg2pd, 0x026, true},         {"BG2X", gba::kBg2x, 0x028, true},
    {"BG2Y", gba::kBg2y, 0x02C, true},           {"BG3PA", gba::kBg3pa, 0x030, true},
    {"BG3PB", gba::kBg3pb, 0x032, true},         {"BG3PC", gba::kBg3pc, 0x034, true},
    {"BG3PD", gba::kBg3pd, 0x036, true},         {"BG3X", gba::kBg3x, 0x038, true},
    {"BG3Y", gba::kBg3y, 0x03C, true},           {"WIN0H", gba::kWin0h, 0x040, true},
    {"WIN1H", gba::kWin1h, 0x042, true},         {"WIN0V", gba::kWin0v, 0x044, true},
    {"WIN1V", gba::kWin1v, 0x046, true},         {"WININ", gba::kWinin, 0x048, true},
    {"WINOUT", gba::kWinout, 0x04A, true},       {"MOSAIC", gba::kMosaic, 0x04C, true},
    {"BLDCNT", gba::kBldcnt, 0x050, true},       {"BLDALPHA", gba::kBldalpha, 0x052, true},
    {"BLDY", gba::kBldy, 0x054, true},           {"SOUND1CNT_L", gba::kSound1cntL, 0x060, false},
    {"SOUND1CNT_H", gba::kSound1cntH, 0x062, false}, {"SOUND1CNT_X", gba::kSound1cntX, 0x064, false},
    {"SOUND2CNT_L", gba::kSound2cntL, 0x068, false}, {"SOUND2CNT_H", gba::kSound2cntH, 0x06C, false},
    {"SOUND3CNT_L", gba::kSound3cntL, 0x070, false}, {"SOUND3CNT_H", gba::kSound3cntH, 0x072, false},
    {"SOUND3CNT_X", gba::kSound3cntX, 0x074, false}, {"SOUND4CNT_L", gba::kSound4cntL, 0x078, false},
    {"SOUND4CNT_H", gba::kSound4cntH, 0x07C, false}, {"SOUNDCNT_L", gba::kSoundcntL, 0x080, false},
    {"SOUNDCNT_H", gba::kSoundcntH, 0x082, false},   {"SOUNDCNT_X", gba::kSoundcntX, 0x084, false},
    {"SOUNDBIAS", gba::kSoundbias, 0x088, false},    {"WAVE_RAM", gba::kWaveRam, 0x090, false},
    {"FIFO_A", gba::kFifoA, 0x0A0, false},           {"FIFO_B", gba::kFifoB, 0x0A4, false},
    {"DMA0SAD", gba::kDma0sad, 0x0B0, true},     {"DMA0DAD", gba::kDma0dad, 0x0B4, true},
    {"DMA0CNT_L", gba::kDma0cntL, 0x0B8, true},  {"DMA0CNT_H", gba::kDma0cntH, 0x0BA, false},
    {"DMA1SAD", gba::kDma1sad, 0x0BC, true},     {"DMA1DAD", gba::kDma1dad, 0x0C0, true},
    {"DMA1CNT_L", gba::kDma1cntL, 0x0C4, true},  {"DMA1CNT_H", gba::kDma1cntH, 0x0C6, false},
    {"DMA2SAD", gba::kDma2sad, 0x0C8, true},     {"DMA2DAD", gba::kDma2dad, 0x0CC, true},
    {"DMA2CNT_L", gba::kDma2cntL, 0x0D0, true},  {"DMA2CNT_H", gba::kDma2cntH, 0x0D2, false},
    {"DMA3SAD", gba::kDma3sad, 0x0D4, true},     {"DMA3DAD", gba::kDma3dad, 0x0D8, true},
    {"DMA3CNT_L", gba::kDma3cntL, 0x0DC, true},  {"DMA3CNT_H", gba::kDma3cntH, 0x0DE, false},
    {"TM0CNT_L", gba::kTm0cntL, 0x100, false},   {"TM0CNT_H", gba::kTm0cntH, 0x102, false},
    {"TM1CNT_L", gba::kTm1cntL, 0x104, false},   {"TM1CNT_H", gba::kTm1cntH, 0x106, false},
    {"TM2CNT_L", gba::kTm2cntL, 0x108, false},   {"TM2CNT_H", gba::kTm2cntH, 0x10A, false},
    {"TM3CNT_L", gba::kTm3cntL, 0x10C, false},   {"TM3CNT_H", gba::kTm3cntH, 0x10E, false},
    {"SIODATA32", gba::kSioData32, 0x120, true}, {"SIOMULTI0", gba::kSioMulti0, 0x120, true},
    {"SIOMULTI1", gba::kSioMulti1, 0x122, true}, {"SIOMULTI2", gba::kSioMulti2, 0x124, true},
    {"SIOMULTI3", gba::kSioMulti3, 0x126, true}, {"SIOCNT", gba::kSioCnt, 0x128, false},
    {"SIOMLT_SEND", gba::kSioMltSend, 0x12A, true}, {"KEYINPUT", gba::kKeyinput, 0x130, false},
    {"KEYCNT", gba::kKeycnt, 0x132, true},       {"RCNT", gba::kRcnt, 0x134, false},
    {"JOYCNT", gba::kJoycnt, 0x140, true},       {"JOY_RECV", gba::kJoyRecv, 0x150, true},
    {"JOY_TRANS", gba::kJoyTrans, 0x154, true},  {"JOYSTAT", gba::kJoystat, 0x158, true},
    {"IE", gba::kIe, 0x200, true},               {"IF", gba::kIf, 0x202, false},
    {"WAITCNT", gba::kWaitcnt, 0x204, true},     {"IME", gba::kIme, 0x208, true},
    {"POSTFLG", gba::kPostflg, 0x300, false},    {"HALTCNT", gba::kHaltcnt, 0x301, false},
};

TEST(IoRegisters, NamesMatchTheDocumentedMapAndTheBusDecodesThem) {
  auto bus = std::make_unique<gba::GbaBus>();
  uint16_t value = 0x1357;
  for (const Row& r : kRows) {
    EXPECT_EQ(r.named, r.documented) << r.name;
    // The offset of every row is checked before this point; only the round trip through the bus is
    // skipped.
    if (!r.plain) continue;
    // Gives the next row a new value, so a write that landed on a neighbour or a stale value from
    // an earlier row would not match. The first plain row gets 0x1357 * 5 + 0x0101 = 0x61B4, and
    // later results are cut to 16 bits.
    value = static_cast<uint16_t>(value * 5 + 0x0101);
    bus->write16(gba::kIoBase + r.named, value);
    // Built from two bytes with the low one first, as the image is little-endian: 0x61B4 is 0xB4
    // at the offset and 0x61 after it. Reading the image directly shows where the write landed,
    // which a read through the bus alone could not, since both would use the same decoding.
    const uint16_t image = static_cast<uint16_t>(bus->io.regs[r.documented] | bus->io.regs[r.documented + 1] << 8);
    EXPECT_EQ(image, value) << r.name;
    EXPECT_EQ(bus->read16(gba::kIoBase + r.named), value) << r.name;
  }
}

// Code that reaches channel n as base + n * stride depends on this spacing. For DMA, 0x0BA + 3 *
// kDmaStride must be 0x0DE, which makes the stride 12 bytes. Timers and scroll pairs are 4 bytes
// apart, background controls 2, and the two affine blocks 0x10.
TEST(IoRegisters, BlockEdgesAndChannelStrides) {
  EXPECT_EQ(gba::kIoBase, 0x04000000u);
  // An inclusive bound: 0x0AF is the last sound byte, and DMA0SAD starts right after it at 0x0B0.
  EXPECT_EQ(gba::kSoundLast, 0x0AFu);
  EXPECT_EQ(gba::kDma0cntH + 3 * gba::kDmaStride, gba::kDma3cntH);
  EXPECT_EQ(gba::kTm0cntL + 4 * 3, gba::kTm3cntL);
  EXPECT_EQ(gba::kBg0hofs + 4 * 3, gba::kBg3hofs);
  EXPECT_EQ(gba::kBg0cnt + 2 * 3, gba::kBg3cnt);
  EXPECT_EQ(gba::kBg2pa + 0x10, gba::kBg3pa);
}

}  // namespace
