/*
 * Checks the serial port of a console with no link attached. A start written to SIOCNT as a
 * halfword begins a countdown, step_serial runs it down, and at zero the data reads all ones
 * because nobody answered. Each case uses its own Io, so no transfer carries over.
 */
#include <gtest/gtest.h>

#include "console/io.h"
#include "console/io_registers.h"
#include "console/serial.h"

namespace {

using gba::Io;

TEST(SerialAlone, TransfersEndAfterTheirTimeWithAllOnes) {
  struct Case {
    uint16_t siocnt;
    // Bits times cycles per bit: 8 or 32 bits (bit 12), at 64 cycles each or 8 with bit 1 set. So
    // 0x1081 takes 32 * 64 = 2048.
    uint32_t cycles;  // 0: never ends
    bool irq;
  } cases[] = {
      {0x0083, 64, false},   {0x0081, 512, false}, {0x1081, 2048, false}, {0x1083, 256, false},
      {0x4083, 64, true},    {0x0080, 0, false},   {0x2083, 64, false},   {0x2081, 512, false},
      {0x2080, 0, false},    {0x2082, 0, false},
  };
  for (const Case& c : cases) {
    Io io;
    io.set_reg32(gba::kSioData32, 0x12345678);
    io.write16(gba::kSioCnt, c.siocnt);
    // Without the internal clock (bit 0) nothing drives the transfer: the start bit and the data
    // stay as written, and no event is due.
    if (c.cycles == 0) {
      EXPECT_EQ(io.sio_busy, 0) << std::hex << c.siocnt;
      EXPECT_EQ(io.cycles_to_serial_event(), 0xFFFFFFFFu);
      io.step_serial(100000);
      EXPECT_EQ(io.reg16(gba::kSioCnt), c.siocnt);
      EXPECT_EQ(io.reg32(gba::kSioData32), 0x12345678u);
      continue;
    }
    EXPECT_EQ(io.cycles_to_serial_event(), c.cycles) << std::hex << c.siocnt;
    // Stopping one cycle short proves that the end comes neither early nor late.
    io.step_serial(c.cycles - 1);
    EXPECT_EQ(io.sio_busy, 1) << std::hex << c.siocnt;
    EXPECT_EQ(io.cycles_to_serial_event(), 1u);
    io.step_serial(1);
    EXPECT_EQ(io.sio_busy, 0) << std::hex << c.siocnt;
    EXPECT_EQ(io.reg32(gba::kSioData32), 0xFFFFFFFFu);
    EXPECT_EQ(io.reg16(gba::kSioCnt), c.siocnt & ~0x80);
    EXPECT_EQ((io.if_flags() & 0x0080) != 0, c.irq);
  }
}

TEST(SerialAlone, SecondStartAndByteWritesStartNothing) {
  Io io;
  io.write16(gba::kSioCnt, 0x0083);
  io.step_serial(10);
  io.write16(gba::kSioCnt, 0x0000);
  io.write16(gba::kSioCnt, 0x1083);  // busy: the countdown goes on
  // 64 - 10 = 54: neither the cleared start bit nor the new 32-bit setting touches the running
  // countdown.
  EXPECT_EQ(io.sio_cycles_left, 54u);
  io.step_serial(54);
  EXPECT_EQ(io.sio_busy, 0);

  Io b;
  b.write8(gba::kSioCnt, 0x83);
  EXPECT_EQ(b.sio_busy, 0);
  EXPECT_EQ(b.regs[gba::kSioCnt], 0x83);
  b.write8(gba::kSioCnt + 1, 0x10);
  EXPECT_EQ(b.sio_busy, 0);
  // RCNT stores by byte and halfword.
  b.write16(gba::kRcnt, 0x8000);
  EXPECT_EQ(b.read16(gba::kRcnt), 0x8000);
  b.write8(gba::kRcnt + 1, 0x40);
  EXPECT_EQ(b.read8(gba::kRcnt + 1), 0x40);
}

TEST(SerialAlone, MultiPlayerModeTest) {
  Io io;
  // Multi-Player mode needs bits 13 and 12 to be exactly 10, and RCNT bit 15 clear.
  io.write16(gba::kSioCnt, 0x2000);
  EXPECT_TRUE(io.multiplayer_active());
  io.write16(gba::kRcnt, 0x8000);
  EXPECT_FALSE(io.multiplayer_active());
  io.write16(gba::kRcnt, 0x0000);
  io.write16(gba::kSioCnt, 0x3000);
  EXPECT_FALSE(io.multiplayer_active());
  EXPECT_EQ(io.active_link(), nullptr);
}

}  // namespace
