/*
 * Drives the I/O register block through its byte, halfword and word accessors and compares the
 * results with the stored register image, the attached units and the write log. Most register
 * tests share a fixture whose Io starts detached, so a test attaches the sound, graphics or bus
 * unit only when it needs one. The write log is shared by the whole process, so tests take its
 * running total before acting and read from that sequence number onwards. The later tests cover
 * the saved payload, its hash and the text dump, and two seeded fuzz runs push random data through
 * the same entry points.
 */
#include "console/io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/apu.h"
#include "console/io_registers.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/state_fallback.h"
#include "console/ppu.h"
#include "support/io_test_bus.h"
#include "tools/state_bytes.h"

namespace {

using gba::Io;

// GoogleTest builds a new fixture for each test, so register contents never carry over. Io holds
// plain pointers to the units and the fixture owns them. The bus knows io from the start, but io
// does not know the bus until a test sets io.bus.
struct IoFixture : ::testing::Test {
  Io io;
  gba::Apu apu;
  std::unique_ptr<gba::Ppu> ppu = io_test::make_ppu();
  io_test::TestBus bus{&io};

  void attach_all() {
    io.apu = &apu;
    io.ppu = ppu.get();
    io.bus = &bus;
  }
};

// Uses reg16, which looks at the stored image, because read16 can answer from a live unit or
// counter instead. The null pointers are part of the reset contract: a new Io must work with
// nothing attached.
TEST_F(IoFixture, ResetValues) {
  struct Case {
    uint32_t offset;
    uint16_t value;
  } cases[] = {
      {gba::kDispcnt, 0x0080}, {gba::kKeyinput, 0x03FF}, {gba::kSoundbias, 0x0200}, {gba::kDispstat, 0}, {gba::kIf, 0},
      {gba::kIe, 0},           {gba::kIme, 0},           {gba::kTm0cntL, 0},        {gba::kSioCnt, 0}};
  for (const Case& c : cases) EXPECT_EQ(io.reg16(c.offset), c.value) << std::hex << c.offset;
  EXPECT_EQ(io.link_words[0], 0xFFFF);
  EXPECT_EQ(io.link_words[1], 0xFFFF);
  EXPECT_EQ(io.halted, 0);
  EXPECT_EQ(io.ppu, nullptr);
  EXPECT_EQ(io.bus, nullptr);
  EXPECT_EQ(io.apu, nullptr);
  EXPECT_EQ(io.dma_stolen_cycles, 0u);
}

TEST_F(IoFixture, DispstatKeepsHardwareBitsAndReadsThemFromTheGraphicsUnit) {
  io.ppu = ppu.get();
  // Seeds the image directly, because a halfword write to DISPSTAT leaves bits 0-2 as they were.
  io.regs[gba::kDispstat] = 0x07;  // stale status bits in the store
  io.write16(gba::kDispstat, 0xFFFF);
  EXPECT_EQ(io.reg16(gba::kDispstat), 0xFFFF) << "stored bits 0-2 are kept";
  EXPECT_EQ(io.dispstat(), 0xFFFF);

  struct Case {
    uint32_t line, dot;
    uint16_t vcount;
    uint16_t expect;
  } cases[] = {
      {0, 0, 0, 0xFFF8},       {160, 0, 160, 0xFFF9}, {10, 252, 10, 0xFFFA},
      {227, 307, 0xFF, 0xFFFF}, {159, 251, 159, 0xFFF8}, {161, 252, 0xFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    ppu->line = c.line;
    ppu->dot = c.dot;
    ppu->vcount = c.vcount;
    EXPECT_EQ(io.read16(gba::kDispstat), c.expect) << c.line << "/" << c.dot;
    EXPECT_EQ(io.read8(gba::kDispstat), c.expect & 0xFF);
    EXPECT_EQ(io.read8(gba::kDispstat + 1), 0xFF);
  }
  // A word read gives DISPSTAT with VCOUNT in the high half.
  ppu->line = 100;
  ppu->dot = 0;
  ppu->vcount = 100;
  io.write16(gba::kDispstat, 0x6400);  // match value 100
  EXPECT_EQ(io.read32(gba::kDispstat), (100u << 16) | 0x6404u);
  // Byte writes store as written.
  io.write8(gba::kDispstat, 0x07);
  EXPECT_EQ(io.regs[gba::kDispstat], 0x07);
}

TEST_F(IoFixture, DispstatAndVcountWithoutGraphicsUnit) {
  io.write16(gba::kDispstat, 0x1238);
  // With no graphics unit there is no live status, so the read falls back to the stored bits:
  // 0x1238 | 0x05 = 0x123D.
  io.regs[gba::kDispstat] |= 0x05;
  EXPECT_EQ(io.read16(gba::kDispstat), 0x123D);
  io.write8(gba::kVcount, 0x42);
  EXPECT_EQ(io.regs[gba::kVcount], 0x42);
  EXPECT_EQ(io.read8(gba::kVcount), 0x42);
  // The widths differ here: a byte read returns the stored 0x42, while a halfword read takes the
  // line from the graphics unit and gives 0 when there is none.
  EXPECT_EQ(io.read16(gba::kVcount), 0);
  io.write16(gba::kVcount, 0x99);
  EXPECT_EQ(io.regs[gba::kVcount], 0x42) << "halfword writes to VCOUNT are ignored";

  io.ppu = ppu.get();
  ppu->vcount = 200;
  // Once a unit is attached both widths report its vcount, and the 0x42 still in the store no
  // longer shows.
  EXPECT_EQ(io.read16(gba::kVcount), 200);
  EXPECT_EQ(io.read8(gba::kVcount), 200);
}

// Writing a 1 to an IF bit clears it and writing a 0 leaves it: 0x0007 with 0x0005 written becomes
// 0x0002. The rule must hold at every width, including a byte write to the upper half and a word
// write at IE whose high half lands on IF.
TEST_F(IoFixture, InterruptAcknowledge) {
  struct Case {
    const char* name;
    int width;
    uint32_t offset;
    uint32_t value;
    uint16_t before, after;
  } cases[] = {
      {"halfword", 2, gba::kIf, 0x0005, 0x0007, 0x0002},
      {"byte", 1, gba::kIf, 0x05, 0x0007, 0x0002},
      {"high byte", 1, gba::kIf + 1, 0x01, 0x0301, 0x0201},
      {"word high half", 4, gba::kIe, 0x00050000, 0x0007, 0x0002},
      {"zero", 2, gba::kIf, 0x0000, 0x3FFF, 0x3FFF},
  };
  for (const Case& c : cases) {
    // set_reg16 stores the value as it is. Seeding through write16 would count as an acknowledge
    // and clear bits instead of setting them.
    io.set_reg16(gba::kIf, c.before);
    if (c.width == 1) io.write8(c.offset, static_cast<uint8_t>(c.value));
    if (c.width == 2) io.write16(c.offset, static_cast<uint16_t>(c.value));
    if (c.width == 4) io.write32(c.offset, c.value);
    EXPECT_EQ(io.if_flags(), c.after) << c.name;
  }
  // The word write at 0x200 also sets IE from its low half.
  io.write32(gba::kIe, 0x0000ABCD);
  EXPECT_EQ(io.ie(), 0xABCD);

  io.raise_irq(0x0008);
  io.raise_irq(0x0100);
  EXPECT_EQ(io.if_flags() & 0x0108, 0x0108);
}

// An interrupt is pending when IE and IF share a bit and bit 0 of IME is set. The result is 1
// rather than the mask, as 0x00FF & 0x0080 shows. IME 3 counts as on and IME 2 as off, because the
// other bits are ignored.
TEST_F(IoFixture, IrqPending) {
  struct Case {
    uint16_t ie, iflags, ime;
    uint32_t expect;
  } cases[] = {{0x0001, 0x0001, 1, 1}, {0x0001, 0x0002, 1, 0}, {0x0001, 0x0001, 0, 0},
               {0x00FF, 0x0080, 3, 1}, {0x0000, 0xFFFF, 1, 0}, {0x0004, 0x0004, 2, 0}};
  for (const Case& c : cases) {
    io.set_reg16(gba::kIe, c.ie);
    io.set_reg16(gba::kIf, c.iflags);
    io.set_reg16(gba::kIme, c.ime);
    EXPECT_EQ(io.irq_pending(), c.expect) << c.ie << " " << c.iflags << " " << c.ime;
    EXPECT_EQ(io.ime(), c.ime & 1u);
  }
}

// What halts is a byte write to HALTCNT, whatever its value, even 0. A halfword or word write that
// covers the same address only stores the byte.
TEST_F(IoFixture, HaltAndPostflg) {
  for (int value : {0x00, 0x80, 0x40, 0xFF}) {
    // A new Io per value, since halted stays 1 after the first write and would hide a later value
    // that failed to halt.
    Io fresh;
    fresh.write8(gba::kHaltcnt, static_cast<uint8_t>(value));
    EXPECT_EQ(fresh.halted, 1) << value;
    EXPECT_EQ(fresh.regs[gba::kHaltcnt], value);
  }
  // The low byte 0x00 goes to POSTFLG and the high byte 0x80 to HALTCNT, both without a halt.
  io.write16(gba::kPostflg, 0x8000);
  EXPECT_EQ(io.regs[gba::kPostflg], 0x00);
  EXPECT_EQ(io.regs[gba::kHaltcnt], 0x80);
  EXPECT_EQ(io.halted, 0);
  // A byte write to POSTFLG keeps bit 0 alone, so 0xFF is stored as 0x01.
  io.write8(gba::kPostflg, 0xFF);
  EXPECT_EQ(io.regs[gba::kPostflg], 0x01);
  // Puts bits in the store that a byte write could not, to show that the byte read masks them and
  // the halfword read does not. The 0x80 in the upper half is left from the halfword write above.
  io.regs[gba::kPostflg] = 0xFE;
  EXPECT_EQ(io.read8(gba::kPostflg), 0x00) << "byte read gives bit 0";
  EXPECT_EQ(io.read16(gba::kPostflg), 0x80FE);
  // A word write at 0x300 is two halfword writes: no halt.
  io.write32(gba::kPostflg, 0xFFFFFFFF);
  EXPECT_EQ(io.halted, 0);
}

// Guest writes of either width leave KEYINPUT alone; only set_keys changes it. The value is cut to
// ten bits, so 0xFFFE reads back as 0x03FE, with bit 0 low.
TEST_F(IoFixture, KeyinputIsTheHosts) {
  io.write16(gba::kKeyinput, 0x0000);
  io.write8(gba::kKeyinput, 0x00);
  io.write8(gba::kKeyinput + 1, 0x00);
  EXPECT_EQ(io.read16(gba::kKeyinput), 0x03FF);
  io.set_keys(0xFFFE);
  EXPECT_EQ(io.read16(gba::kKeyinput), 0x03FE);
  EXPECT_EQ(io.read8(gba::kKeyinput + 1), 0x03);
}

// The enable bit of DMA3CNT_H is in its upper byte, yet setting it with a byte write must not
// start a copy. Source, destination and count are filled in first, so a wrongly started transfer
// would show in the run count, the bus log or the stolen cycles.
TEST_F(IoFixture, DmaCntHByteWritesOnlyStore) {
  attach_all();
  io.set_reg32(gba::kDma3sad, 0x08000000);
  io.set_reg32(gba::kDma3dad, 0x02000000);
  io.set_reg16(gba::kDma3cntL, 4);
  io.write8(gba::kDma3cntH + 1, 0x80);
  EXPECT_EQ(io.regs[gba::kDma3cntH + 1], 0x80);
  EXPECT_EQ(io.dma_runs[3], 0u);
  EXPECT_TRUE(bus.log.empty());
  EXPECT_EQ(io.dma_stolen_cycles, 0u);
}

TEST_F(IoFixture, SoundRegistersGoToTheSoundUnitFirst) {
  attach_all();
  const uint64_t before = io_write_ring_total();
  // One word write covers SOUNDCNT_L and SOUNDCNT_H. The low half is stored as 0x1234; the high
  // half loses bits 11 and 15, so 0xFFFF is stored as 0x77FF.
  io.write32(gba::kSoundcntL, 0xFFFF1234);
  EXPECT_EQ(io.reg16(gba::kSoundcntL), 0x1234);
  EXPECT_EQ(io.reg16(gba::kSoundcntH), 0x77FF);
  EXPECT_EQ(io_write_ring_total(), before + 1);
  IoWriteRecord r{};
  uint64_t first = 0;
  ASSERT_EQ(io_write_ring_read(before, 1, &r, &first), 1u);
  EXPECT_EQ(r.width, 4u);
  EXPECT_EQ(r.address, gba::kIoBase + gba::kSoundcntL);
  // The log keeps the value as the guest wrote it, before the mask is applied.
  EXPECT_EQ(r.value, 0xFFFF1234u);
  // The sound unit saw the raw byte, reset bits included.
  EXPECT_EQ(apu.psg_ratio, 3);
  EXPECT_EQ(apu.a_full, 1);
  EXPECT_EQ(apu.b_full, 1);
  EXPECT_EQ(apu.a_timer, 1);

  // 0x8800 is just the two reset bits, which a halfword write never stores, so the register ends
  // up 0.
  io.write16(gba::kSoundcntH, 0x8800);
  EXPECT_EQ(io.reg16(gba::kSoundcntH), 0x0000);
  io.write8(gba::kSoundcntH + 1, 0x88);
  EXPECT_EQ(io.regs[gba::kSoundcntH + 1], 0x88) << "byte writes store as written";

  // FIFO pushes.
  io.write32(gba::kFifoA, 0x11223344);
  io.write32(gba::kFifoB, 0x55667788);
  io.write32(gba::kFifoB, 0x55667788);
  // The counts go up by one per word written, not per byte. The word is also kept in the register
  // image.
  EXPECT_EQ(apu.fifo_a.count, 1);
  EXPECT_EQ(apu.fifo_b.count, 2);
  EXPECT_EQ(io.reg32(gba::kFifoA), 0x11223344u);

  // Without a sound unit only the store happens, and the mask still holds.
  Io alone;
  alone.write32(gba::kSoundcntL, 0xFFFF0000);
  EXPECT_EQ(alone.reg16(gba::kSoundcntH), 0x77FF);
}

// A write to any part of an affine reference point must set that axis's dirty flag and no other.
// The rows cover first and last bytes, both halfwords and whole words.
TEST_F(IoFixture, AffineReferenceWritesMarkTheReload) {
  io.ppu = ppu.get();
  struct Case {
    int width;
    uint32_t offset;
    // A pointer to member, so a table row can name the flag it expects and one loop can check all
    // four.
    uint8_t gba::Ppu::*flag;
  } cases[] = {
      {1, gba::kBg2x, &gba::Ppu::bg2x_dirty}, {1, gba::kBg2x + 3, &gba::Ppu::bg2x_dirty},
      {1, gba::kBg2y, &gba::Ppu::bg2y_dirty}, {1, gba::kBg2y + 3, &gba::Ppu::bg2y_dirty},
      {2, gba::kBg2x, &gba::Ppu::bg2x_dirty}, {2, gba::kBg2x + 2, &gba::Ppu::bg2x_dirty},
      {2, gba::kBg2y, &gba::Ppu::bg2y_dirty}, {2, gba::kBg2y + 2, &gba::Ppu::bg2y_dirty},
      {1, gba::kBg3x, &gba::Ppu::bg3x_dirty}, {1, gba::kBg3y, &gba::Ppu::bg3y_dirty},
      {2, gba::kBg3x + 2, &gba::Ppu::bg3x_dirty}, {2, gba::kBg3y + 2, &gba::Ppu::bg3y_dirty},
      {4, gba::kBg2x, &gba::Ppu::bg2x_dirty}, {4, gba::kBg3y, &gba::Ppu::bg3y_dirty},
  };
  for (const Case& c : cases) {
    ppu->bg2x_dirty = ppu->bg2y_dirty = ppu->bg3x_dirty = ppu->bg3y_dirty = 0;
    if (c.width == 1) io.write8(c.offset, 0x5A);
    if (c.width == 2) io.write16(c.offset, 0x5A5A);
    if (c.width == 4) io.write32(c.offset, 0x5A5A5A5A);
    EXPECT_EQ((*ppu).*(c.flag), 1) << c.width << " " << std::hex << c.offset;
    // The flags are 0 or 1, so a sum of 1 along with the check above proves that no neighbouring
    // flag was set too.
    const int marked = ppu->bg2x_dirty + ppu->bg2y_dirty + ppu->bg3x_dirty + ppu->bg3y_dirty;
    EXPECT_EQ(marked, 1) << c.width << " " << std::hex << c.offset;
    EXPECT_EQ(io.regs[c.offset], 0x5A);
  }
  ppu->bg2x_dirty = 0;
  io.write16(gba::kBg2pa, 0x1111);  // BG2PA: no mark
  io.write8(gba::kBg3pa, 0x11);
  EXPECT_EQ(ppu->bg2x_dirty + ppu->bg2y_dirty, 0);
}

// A halfword read at TM0CNT_L gives the running counter, while a write there sets the reload
// value. The word read joins the counter 0xBEEF with the control 0x00C1, and a byte read still
// shows 0x34 from the stored reload.
TEST_F(IoFixture, WordReadsAreTwoHalfwordReads) {
  io.write16(gba::kTm0cntL, 0x1234);  // reload
  io.write16(gba::kTm0cntH, 0x00C1);  // start
  io.timer_counter[0] = 0xBEEF;
  EXPECT_EQ(io.read32(gba::kTm0cntL), 0x00C1BEEFu);
  EXPECT_EQ(io.read16(gba::kTm0cntL), 0xBEEF);
  EXPECT_EQ(io.read8(gba::kTm0cntL), 0x34) << "byte reads give the stored bytes";
}

// An access is handled only if all its bytes lie below 0x400: a halfword at 0x3FE fits, one at
// 0x3FF does not. A byte write at 0x410 is the one exception. Offset 0xFFFFFFFF guards against
// wraparound, since adding a width of 4 in 32 bits gives 3, which would look in range.
TEST_F(IoFixture, BoundsAndTheOddByteAt0x410) {
  struct Case {
    int width;
    bool write;
    uint32_t offset;
    bool unhandled;
  } cases[] = {
      {1, false, 0x3FF, false}, {1, false, 0x400, true},  {2, false, 0x3FE, false},
      {2, false, 0x3FF, true},  {4, false, 0x3FC, false}, {4, false, 0x3FD, true},
      {1, true, 0x3FF, false},  {1, true, 0x400, true},   {2, true, 0x3FF, true},
      {4, true, 0x3FE, true},   {1, true, 0x410, false},  {1, true, 0x411, true},
      {2, true, 0x410, true},   {4, false, 0xFFFFFFFF, true},
  };
  for (const Case& c : cases) {
    Io fresh;
    const uint64_t ring_before = io_write_ring_total();
    uint32_t got = 0;
    if (c.write) {
      if (c.width == 1) fresh.write8(c.offset, 0x12);
      if (c.width == 2) fresh.write16(c.offset, 0x1234);
      if (c.width == 4) fresh.write32(c.offset, 0x12345678);
    } else {
      // A non-zero last byte, so a read that straddles the end and returned part of the image
      // would not pass for the required 0.
      fresh.regs[0x3FF] = 0x77;
      if (c.width == 1) got = fresh.read8(c.offset);
      if (c.width == 2) got = fresh.read16(c.offset);
      if (c.width == 4) got = fresh.read32(c.offset);
      if (c.unhandled) {
        EXPECT_EQ(got, 0u);
      }
    }
    EXPECT_EQ(fresh.unhandled_count, c.unhandled ? 1u : 0u) << c.width << c.write << c.offset;
    const uint64_t recorded = io_write_ring_total() - ring_before;
    // Only writes that were accepted reach the log; rejected writes and all reads leave the total
    // unchanged.
    EXPECT_EQ(recorded, (c.write && !c.unhandled) ? 1u : 0u) << c.width << c.write << c.offset;
  }
  const uint64_t before = io_write_ring_total();
  io.write8(0x410, 0xAB);
  IoWriteRecord r{};
  uint64_t first = 0;
  ASSERT_EQ(io_write_ring_read(before, 4, &r, &first), 1u);
  EXPECT_EQ(r.address, 0x04000410u);
  EXPECT_EQ(r.value, 0xABu);
  EXPECT_EQ(r.width, 1u);
}

// The log takes its time from g_runtime_clock and its pc from R[15] at the moment of the write.
// Both are set to known values, and the clock moves by 4 before the third write, from 0x123456789
// to 0x12345678D.
TEST(IoWriteRing, RecordsClockPcWidthAndValue) {
  Io io;
  g_runtime_clock = 0x123456789ull;
  g_cpu.R[15] = 0x08000ABC;
  const uint64_t before = io_write_ring_total();
  io.write8(gba::kHaltcnt, 0x80);
  io.write16(gba::kIf, 0xFFFF);
  g_runtime_clock += 4;
  io.write32(gba::kTm0cntL, 0x00C0FF00);  // one record, not three
  ASSERT_EQ(io_write_ring_total(), before + 3);
  IoWriteRecord r[3] = {};
  uint64_t first = 0;
  // Asking for more records than exist returns just those present, here 3 of 8, with first set to
  // the sequence number of the first one.
  ASSERT_EQ(io_write_ring_read(before, 8, r, &first), 3u);
  EXPECT_EQ(first, before);
  const IoWriteRecord expect[3] = {{0x123456789ull, gba::kIoBase + gba::kHaltcnt, 0x80, 1, 0x08000ABC},
                                        {0x123456789ull, gba::kIoBase + gba::kIf, 0xFFFF, 2, 0x08000ABC},
                                        {0x12345678Dull, gba::kIoBase + gba::kTm0cntL, 0x00C0FF00, 4, 0x08000ABC}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r[i].clock, expect[i].clock) << i;
    EXPECT_EQ(r[i].address, expect[i].address) << i;
    EXPECT_EQ(r[i].value, expect[i].value) << i;
    EXPECT_EQ(r[i].width, expect[i].width) << i;
    EXPECT_EQ(r[i].pc, expect[i].pc) << i;
  }
  // These globals outlive the test, so they are put back to 0 for the tests that follow.
  g_runtime_clock = 0;
  g_cpu.R[15] = 0;
}

TEST(IoWriteRing, StoresOfADmaStartedByAWordWriteAreRecorded) {
  Io io;
  io_test::TestBus bus(&io);
  io.bus = &bus;
  bus.put_word(0x08000000, 0x00220011);
  io.write32(gba::kDma3sad, 0x08000000);
  io.write32(gba::kDma3dad, gba::kIoBase + gba::kBg0hofs);  // BG0HOFS, BG0VOFS
  // Taken after the address writes, so that reading from here starts with the write that launches
  // the copy.
  const uint64_t before = io_write_ring_total();
  io.write32(gba::kDma3cntL, 0x80000002);  // two halfwords, immediate
  IoWriteRecord r[4] = {};
  uint64_t first = 0;
  // The triggering word write is logged before the copy runs, so it comes first. The two stores
  // then follow in address order, low half 0x0011 before high half 0x0022, because the test bus
  // passes them back into io.
  ASSERT_EQ(io_write_ring_read(before, 4, r, &first), 3u);
  EXPECT_EQ(r[0].address, gba::kIoBase + gba::kDma3cntL);
  EXPECT_EQ(r[0].width, 4u);
  EXPECT_EQ(r[1].address, gba::kIoBase + gba::kBg0hofs);
  EXPECT_EQ(r[1].value, 0x0011u);
  EXPECT_EQ(r[2].address, gba::kIoBase + gba::kBg0vofs);
  EXPECT_EQ(r[2].value, 0x0022u);
  EXPECT_EQ(io.reg32(gba::kBg0hofs), 0x00220011u);
}

TEST(IoWriteRing, OldestMovesAfterTheRingFills) {
  Io io;
  const uint64_t start = io_write_ring_total();
  // The ring holds 0x40000 records, so one more write than that pushes out the oldest whatever
  // earlier tests left behind. Each value is the low 16 bits of its distance from start, which
  // lets a record prove its own position.
  for (uint32_t i = 0; i < 0x40001; ++i) io.write16(gba::kBg0hofs, static_cast<uint16_t>(i));
  const uint64_t total = io_write_ring_total();
  EXPECT_EQ(total, start + 0x40001);
  EXPECT_EQ(io_write_ring_oldest(), total - 0x40000);

  std::vector<IoWriteRecord> out(10);
  uint64_t first = 12345;
  // Sequence 0 is no longer held, so the read moves up to the oldest record and reports that
  // number in first. Here it is start + 1, so k is 1 and the values run from 1 to 10.
  ASSERT_EQ(io_write_ring_read(0, 10, out.data(), &first), 10u);
  EXPECT_EQ(first, total - 0x40000);
  // Sequence start + k holds the value k; the oldest held is start + 1 + (start).
  const uint64_t k = first - start;
  for (uint64_t i = 0; i < 10; ++i) {
    EXPECT_EQ(out[i].value, static_cast<uint16_t>(k + i));
    EXPECT_EQ(out[i].address, gba::kIoBase + gba::kBg0hofs);
    EXPECT_EQ(out[i].width, 2u);
  }
  // Reading at the end gives nothing; the last record is the newest write.
  EXPECT_EQ(io_write_ring_read(total, 10, out.data(), &first), 0u);
  EXPECT_EQ(first, total);
  ASSERT_EQ(io_write_ring_read(total - 1, 10, out.data(), &first), 1u);
  EXPECT_EQ(out[0].value, 0x0000u);  // 0x40000 truncated to 16 bits
  // A count of zero or a null output buffer yields no records.
  EXPECT_EQ(io_write_ring_read(0, 0, out.data(), &first), 0u);
  EXPECT_EQ(io_write_ring_read(0, 10, nullptr, &first), 0u);
}

// ---- Save state ----------------------------------------------------------------

void fill_state(Io& io) {
  // Neighbouring bytes, channels and fields all get different values, so a swapped or shifted
  // field shows up after loading. unhandled_count has eight different bytes to expose byte order,
  // and dma_units goes past 32 bits to expose a narrowed field.
  for (int i = 0; i < 1024; ++i) io.regs[i] = static_cast<uint8_t>(i * 13 + 7);
  io.halted = 1;
  io.unhandled_count = 0x0102030405060708ull;
  for (int n = 0; n < 4; ++n) {
    io.dma_runs[n] = 100 + n;
    io.dma_units[n] = 0x100000000ull + n;
    io.timer_reload[n] = static_cast<uint16_t>(0xF000 + n);
    io.timer_counter[n] = static_cast<uint16_t>(0xE000 + n);
    io.timer_control[n] = static_cast<uint16_t>(0x00C0 + n);
    io.timer_prescale_acc[n] = 1000u + n;
    io.dma_src[n] = 0x08000000u + 16u * n;
    io.dma_dst[n] = 0x02000000u + 16u * n;
  }
}

TEST(IoState, RoundTrip) {
  Io a;
  fill_state(a);
  std::vector<uint8_t> payload;
  a.save_state(payload);
  ASSERT_EQ(payload.size(), gba::kIoStateBytes);
  EXPECT_EQ(payload[1024], 1);
  EXPECT_EQ(payload[1025], 0x08) << "unhandled_count little-endian after halted";

  Io b;
  // Set on the target before loading, so the checks further down can tell "left alone" from "reset
  // to 0".
  b.sio_busy = 1;
  b.sio_cycles_left = 77;
  ByteReader in(payload.data(), payload.data() + payload.size());
  b.load_state(in);
  EXPECT_TRUE(in.ok);
  // The load must use up exactly what the save wrote; bytes left over would mean the two disagree
  // on the layout.
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(std::memcmp(a.regs, b.regs, 1024), 0);
  EXPECT_EQ(b.halted, 1);
  EXPECT_EQ(b.unhandled_count, a.unhandled_count);
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(b.dma_runs[n], a.dma_runs[n]);
    EXPECT_EQ(b.dma_units[n], a.dma_units[n]);
    EXPECT_EQ(b.timer_reload[n], a.timer_reload[n]);
    EXPECT_EQ(b.timer_counter[n], a.timer_counter[n]);
    EXPECT_EQ(b.timer_control[n], a.timer_control[n]);
    EXPECT_EQ(b.timer_prescale_acc[n], a.timer_prescale_acc[n]);
    EXPECT_EQ(b.dma_src[n], a.dma_src[n]);
    EXPECT_EQ(b.dma_dst[n], a.dma_dst[n]);
  }
  EXPECT_EQ(b.state_hash(), a.state_hash());
  // Serial members are not part of the state and a load leaves them.
  EXPECT_EQ(b.sio_busy, 1);
  EXPECT_EQ(b.sio_cycles_left, 77u);

  // Any non-zero halted byte reads back as halted.
  payload[1024] = 0x5C;
  ByteReader again(payload.data(), payload.data() + payload.size());
  Io c;
  c.load_state(again);
  EXPECT_EQ(c.halted, 1);
}

TEST(IoState, ShortPayloads) {
  Io a;
  fill_state(a);
  std::vector<uint8_t> full;
  a.save_state(full);

  // Fewer than 1024 bytes: the image is zero-filled and the reader stays put,
  // so the following fields read from the start of what is there.
  std::vector<uint8_t> tiny = {0x00, 0x2A, 0, 0, 0, 0, 0, 0, 0};
  // With the image skipped, the first byte becomes halted and the next eight become
  // unhandled_count, 0x2A in little-endian order. The data then runs out, so dma_runs reads 0.
  Io b;
  ByteReader in(tiny.data(), tiny.data() + tiny.size());
  b.load_state(in);
  EXPECT_FALSE(in.ok);
  for (uint8_t byte : b.regs) ASSERT_EQ(byte, 0);
  EXPECT_EQ(b.halted, 0);
  EXPECT_EQ(b.unhandled_count, 0x2Au);
  EXPECT_EQ(b.dma_runs[0], 0u);

  // Cut inside the timer fields: earlier ones load, later ones read as 0.
  const size_t cut = 1024 + 1 + 8 + 64 + 8 + 3;  // one and a half timer_counter values
  Io c;
  ByteReader part(full.data(), full.data() + cut);
  c.load_state(part);
  EXPECT_FALSE(part.ok);
  EXPECT_EQ(std::memcmp(c.regs, a.regs, 1024), 0);
  EXPECT_EQ(c.timer_reload[3], a.timer_reload[3]);
  EXPECT_EQ(c.timer_counter[0], a.timer_counter[0]);
  // Only the low byte of this value is present and the missing one counts as 0, so 0xE001 loads as
  // 0x0001.
  EXPECT_EQ(c.timer_counter[1], a.timer_counter[1] & 0xFF);
  EXPECT_EQ(c.timer_counter[2], 0);
  EXPECT_EQ(c.dma_dst[3], 0u);

  Io d;
  // An empty range made of null pointers must still load without a fault and report failure
  // through ok.
  ByteReader empty(nullptr, nullptr);
  d.load_state(empty);
  EXPECT_FALSE(empty.ok);
}

// An independent FNV-1a over the bytes the hash is defined on.
uint64_t reference_hash(const Io& io) {
  std::vector<uint8_t> bytes(io.regs, io.regs + 1024);
  bytes.push_back(io.halted);
  // Appends the low n bytes of v, lowest first, so 0x1234 with n = 2 adds 0x34 and then 0x12. This
  // keeps the result the same whatever the host's byte order.
  auto le = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The order of these loops is part of the hash definition. Reordering them, or changing a width,
  // gives another hash for the same state.
  for (auto v : io.timer_reload) le(v, 2);
  for (auto v : io.timer_counter) le(v, 2);
  for (auto v : io.timer_control) le(v, 2);
  for (auto v : io.timer_prescale_acc) le(v, 4);
  for (auto v : io.dma_src) le(v, 4);
  for (auto v : io.dma_dst) le(v, 4);
  // The 72 bytes are three 16-bit fields and three 32-bit fields for four channels: 3 * 4 * 2 + 3
  // * 4 * 4.
  EXPECT_EQ(bytes.size(), 1024u + 1 + 72);
  // The starting value has to equal the one state_hash uses, or no comparison with it can match.
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001B3ull;
  }
  return h;
}

TEST(IoState, HashCoversImageHaltTimersAndDmaAddresses) {
  Io io;
  fill_state(io);
  const uint64_t base = io.state_hash();
  EXPECT_EQ(base, reference_hash(io));
  io.dma_runs[2] += 1;  // statistics are not hashed
  io.unhandled_count += 1;
  io.sio_busy = 1;
  EXPECT_EQ(io.state_hash(), base);
  io.dma_dst[3] ^= 0x100;
  EXPECT_NE(io.state_hash(), base);
  // The same XOR again restores the address, so the next difference comes from halted alone.
  io.dma_dst[3] ^= 0x100;
  io.halted = 0;
  EXPECT_NE(io.state_hash(), base);
  EXPECT_EQ(io.state_hash(), reference_hash(io));
}

TEST(IoDescribe, FullTextAndTruncation) {
  Io io;
  io.set_reg16(gba::kIe, 0x0081);
  io.set_reg16(gba::kIf, 0x0001);
  io.set_reg16(gba::kIme, 0x0001);
  io.set_reg16(gba::kDispstat, 0x0028);
  io.set_reg16(gba::kWaitcnt, 0x4317);
  io.halted = 1;
  io.timer_counter[1] = 0xABCD;
  io.timer_reload[1] = 0x1234;
  io.timer_control[1] = 0x00C3;
  io.timer_prescale_acc[1] = 0x3FF;
  io.dma_src[3] = 0x08001000;
  io.dma_dst[3] = 0x06000000;
  std::string expect = "ie 0081 if 0001 ime 1 dispstat 0028 waitcnt 4317 halted 1";
  expect += " t0_cnt 0000 t0_rld 0000 t0_ctl 0000 t0_acc 00000000";
  expect += " t1_cnt abcd t1_rld 1234 t1_ctl 00c3 t1_acc 000003ff";
  expect += " t2_cnt 0000 t2_rld 0000 t2_ctl 0000 t2_acc 00000000";
  expect += " t3_cnt 0000 t3_rld 0000 t3_ctl 0000 t3_acc 00000000";
  expect += " d0_src 00000000 d0_dst 00000000 d1_src 00000000 d1_dst 00000000";
  expect += " d2_src 00000000 d2_dst 00000000 d3_src 08001000 d3_dst 06000000\n";
  char buffer[1024];
  // The returned length leaves out the terminating zero, as snprintf does.
  EXPECT_EQ(io.describe(buffer, sizeof buffer), static_cast<int>(expect.size()));
  EXPECT_EQ(std::string(buffer), expect);

  // A short buffer: the text is cut and stays terminated; the pieces after
  // the cut are not formatted, so the length counts only the ones started.
  char small[70];
  // Filled with a non-zero character so that the terminator can only come from describe.
  std::memset(small, 'x', sizeof small);
  const int n = io.describe(small, sizeof small);
  EXPECT_EQ(std::string(small), expect.substr(0, sizeof small - 1));
  const int head = 57;  // "ie ... halted 1"
  const int timer = 52;
  // The 57-character head fits in 70 bytes and the first timer piece is cut, but its full 52
  // characters still count, giving 109. Later pieces are never started.
  EXPECT_EQ(n, head + timer);

  // A size of zero or less leaves no room, so only the head is measured. A negative size must not
  // turn into a huge unsigned one.
  EXPECT_EQ(io.describe(nullptr, 0), head);
  EXPECT_EQ(io.describe(buffer, -5), head);
}

// ---- Fuzzing -------------------------------------------------------------------

TEST(FuzzIo, RandomPayloadsLoad) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 3000; ++round) {
    // Lengths run from 0 to 1399, so some payloads are cut short and others have bytes to spare.
    // Spare bytes are no error: ok depends only on having at least kIoStateBytes.
    std::vector<uint8_t> payload(rng() % 1400);
    for (auto& b : payload) b = static_cast<uint8_t>(rng());
    Io io;
    ByteReader in(payload.data(), payload.data() + payload.size());
    io.load_state(in);
    EXPECT_EQ(in.ok, payload.size() >= gba::kIoStateBytes);
    // Random halted bytes must be reduced to 0 or 1 on load.
    EXPECT_LE(io.halted, 1);
    char text[512];
    io.describe(text, sizeof text);
    (void)io.state_hash();
  }
}

TEST(FuzzIo, RandomRegisterTraffic) {
  std::mt19937 rng(99);
  Io io;
  gba::Apu apu;
  auto ppu = io_test::make_ppu();
  io_test::TestBus bus(&io);
  io.apu = &apu;
  io.ppu = ppu.get();
  io.bus = &bus;
  for (int i = 0; i < 200000; ++i) {
    // Offsets go up to 0x41F, past the end of the block, so rejected accesses and the odd byte at
    // 0x410 are part of the mix.
    const uint32_t offset = rng() % 0x420;
    const uint32_t value = rng();
    switch (rng() % 7) {
      case 0: io.write8(offset, static_cast<uint8_t>(value)); break;
      // Halfword and word offsets are rounded down to their own size; byte accesses use the offset
      // as drawn.
      case 1: io.write16(offset & ~1u, static_cast<uint16_t>(value)); break;
      case 2: io.write32(offset & ~3u, value); break;
      case 3: (void)io.read8(offset); break;
      case 4: (void)io.read16(offset & ~1u); break;
      case 5: (void)io.read32(offset & ~3u); break;
      default:
        // Advances time between register accesses, so timers, serial transfers and triggered DMA
        // run on whatever settings the random writes left.
        io.step_timers(rng() % 5000);
        io.step_serial(rng() % 5000);
        io.dma_trigger(1 + rng() % 2);
        break;
    }
    // Keep DMA copies short so the run stays quick.
    for (int n = 0; n < 4; ++n) io.regs[gba::kDma0cntL + 12 * n] = 1, io.regs[gba::kDma0cntL + 1 + 12 * n] = 0;
    // Emptied every round, or the log would keep growing over the 200000 rounds.
    bus.log.clear();
  }
  EXPECT_LE(io.halted, 1);
}

}  // namespace
