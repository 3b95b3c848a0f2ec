/*
 * Drives the DMA channels of Io against a logging test bus and checks addresses, values, cycle
 * costs and interrupts. A test writes source, destination and count first and the control halfword
 * last, because the rise of its enable bit latches the addresses and, for immediate timing, copies
 * at once. VBlank and HBlank channels then wait for dma_trigger, FIFO channels for dma_fifo. The
 * internal addresses keep their latched values after an immediate copy but move on in timed runs.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/dma.h"
#include "console/io.h"
#include "console/io_registers.h"
#include "support/io_test_bus.h"

namespace {

using gba::Io;

struct DmaFixture : ::testing::Test {
  Io io;
  io_test::TestBus bus{&io};

  // Also used to start a table case afresh.
  void SetUp() override {
    // Assigning a fresh Io also replaces the bus pointer, so it must be set again afterwards. The
    // bus keeps its RAM, and a case that depends on cleared destinations has to zero them itself.
    io = Io();
    io.bus = &bus;
    bus.log.clear();
    // Word i of the ROM holds 0x10000000 + i, so a copied value names its source: 0x10000002 comes
    // from 0x08000008.
    for (uint32_t i = 0; i < 0x4000; ++i) bus.put_word(0x08000000 + 4 * i, 0x10000000u + i);
  }
  void setup(int n, uint32_t sad, uint32_t dad, uint16_t cnt_l) {
    io.write32(gba::dma_sad_offset(n), sad);
    io.write32(gba::dma_dad_offset(n), dad);
    io.write16(gba::dma_cnt_l_offset(n), cnt_l);
  }
  uint16_t cnt_h(int n) { return io.reg16(gba::dma_cnt_h_offset(n)); }
  size_t writes() const {
    size_t w = 0;
    for (const auto& a : bus.log) w += a.write && (a.address >> 24) != 0x04;
    return w;
  }
};

TEST_F(DmaFixture, ImmediateWordCopyFromRom) {
  setup(3, 0x08000000, 0x02000000, 16);
  io.dma_src[3] = 0x11111111;
  // 0x8400 is enable (bit 15) with word units (bit 10) and timing 0, so the copy has finished when
  // this write returns.
  io.write16(gba::kDma3cntH, 0x8400);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(bus.word(0x02000000 + 4 * i), 0x10000000u + i);
  EXPECT_EQ(bus.word(0x02000040), 0u) << "64 bytes, no more";
  // The first ROM read costs 8 cycles and later ones 6, each store costs 6, and 2 are charged once
  // per run: 16 + 12 x 15 = 196.
  EXPECT_EQ(io.dma_stolen_cycles, 196u);  // 8 + 6 + 2 + (6 + 6) x 15
  EXPECT_EQ(io.dma_src[3], 0x08000000u) << "latched at the edge, not advanced";
  EXPECT_EQ(io.dma_dst[3], 0x02000000u);
  EXPECT_EQ(cnt_h(3) & 0x8000, 0);
  EXPECT_EQ(io.dma_runs[3], 1u);
  EXPECT_EQ(io.dma_units[3], 16u);
}

TEST_F(DmaFixture, ImmediateAddressControls) {
  struct Case {
    uint16_t control;  // bits 5-8
    uint32_t sad, dad;
    uint32_t first_dst, last_dst;  // where unit 0 and unit 3 land
    uint32_t last_value;           // what unit 3 carries
  } cases[] = {
      {0x0000, 0x08000000, 0x02000100, 0x02000100, 0x0200010C, 0x10000003},
      {0x0020, 0x08000000, 0x02000100, 0x02000100, 0x020000F4, 0x10000003},  // dst down
      {0x0040, 0x08000000, 0x02000100, 0x02000100, 0x02000100, 0x10000003},  // dst fixed
      {0x0060, 0x08000000, 0x02000100, 0x02000100, 0x0200010C, 0x10000003},  // dst 3: up
      {0x0080, 0x0800000C, 0x02000100, 0x02000100, 0x0200010C, 0x10000000},  // src down
      {0x0100, 0x08000008, 0x02000100, 0x02000100, 0x0200010C, 0x10000002},  // src fixed
      {0x0180, 0x08000000, 0x02000100, 0x02000100, 0x0200010C, 0x10000003},  // src 3: up
  };
  // Bits 5-6 steer the destination and bits 7-8 the source. With 0x0020 the fourth store lands at
  // 0x02000100 - 3 x 4 = 0x020000F4; with 0x0080 the source runs from word 3 down to word 0, so
  // the last value is 0x10000000.
  for (const Case& c : cases) {
    SetUp();
    for (uint32_t a = 0x020000F0; a < 0x02000120; a += 4) bus.put_word(a, 0);
    bus.log.clear();
    setup(0, c.sad, c.dad, 4);
    io.write16(gba::kDma0cntH, static_cast<uint16_t>(0x8400 | c.control));
    std::vector<uint32_t> dsts, srcs;
    for (const auto& a : bus.log) (a.write ? dsts : srcs).push_back(a.address);
    ASSERT_EQ(dsts.size(), 4u) << std::hex << c.control;
    EXPECT_EQ(dsts[0], c.first_dst) << std::hex << c.control;
    EXPECT_EQ(dsts[3], c.last_dst) << std::hex << c.control;
    EXPECT_EQ(bus.word(c.last_dst), c.last_value) << std::hex << c.control;
  }
}

// Without bit 10 the units are halfwords, and bit 0 of both addresses is dropped. The log
// alternates read and store, so entry 0 is the first read and entry 1 the first store.
TEST_F(DmaFixture, HalfwordUnitsAndAlignment) {
  setup(1, 0x08000003, 0x02000201, 3);
  io.write16(gba::kDma1cntH, 0x8000);
  ASSERT_EQ(writes(), 3u);
  EXPECT_EQ(bus.log[1].address, 0x02000200u);
  EXPECT_EQ(bus.log[1].width, 2);
  EXPECT_EQ(bus.log[0].address, 0x08000002u);
  EXPECT_EQ(io.dma_units[1], 3u);
}

TEST_F(DmaFixture, UnitCountZeroMeansTheMaximum) {
  struct Case {
    int channel;
    uint16_t cnt_l;
    uint32_t units;
  } cases[] = {{0, 0, 0x4000}, {1, 0, 0x4000}, {2, 0, 0x4000}, {3, 0, 0x10000}, {0, 0xFFFF, 0xFFFF}};
  for (const Case& c : cases) {
    SetUp();
    bus.log.clear();
    // Halfwords, fixed source and destination: the count is all that shows.
    setup(c.channel, 0x08000000, 0x02000000, c.cnt_l);
    // 0x8140 fixes both addresses (0x0100 source, 0x0040 destination), so even 0x10000 units touch
    // one halfword on each side.
    io.write16(gba::dma_cnt_h_offset(c.channel), 0x8140);
    EXPECT_EQ(writes(), c.units) << c.channel;
    EXPECT_EQ(io.dma_units[c.channel], c.units);
  }
}

TEST_F(DmaFixture, EnableOnEnabledChannelDoesNothing) {
  setup(3, 0x08000000, 0x02000000, 2);
  io.write16(gba::kDma3cntH, 0x8600);  // repeat: stays enabled after the copy
  EXPECT_EQ(io.dma_runs[3], 1u);
  EXPECT_EQ(cnt_h(3), 0x8600);
  io.write32(gba::kDma3sad, 0x08000100);
  // Bit 15 is already set, so this is no rising edge and the new SAD has no effect until the
  // channel is switched off and on again.
  io.write16(gba::kDma3cntH, 0x8600);
  EXPECT_EQ(io.dma_runs[3], 1u);
  EXPECT_EQ(io.dma_src[3], 0x08000000u) << "no new latch";
  io.write16(gba::kDma3cntH, 0x0000);
  io.write16(gba::kDma3cntH, 0x8600);
  EXPECT_EQ(io.dma_runs[3], 2u);
  EXPECT_EQ(io.dma_src[3], 0x08000100u);
}

TEST_F(DmaFixture, EndInterrupt) {
  for (int n = 0; n < 4; ++n) {
    SetUp();
    io.set_reg16(gba::kIf, 0);
    setup(n, 0x08000000, 0x02000000, 1);
    io.write16(gba::dma_cnt_h_offset(n), 0xC000);
    // Channel n raises IF bit 8 + n, so channel 2 gives 0x0400.
    EXPECT_EQ(io.if_flags(), 0x0100 << n);
  }
}

// Source control 3 counts up in an immediate copy but holds the address in a timed one, so the
// four words are equal while the destination advances by 16 bytes.
TEST_F(DmaFixture, TimedSourceControlThreeStaysFixed) {
  setup(0, 0x08000000, 0x02000000, 4);
  io.write16(gba::kDma0cntH, 0xA580);  // HBlank, words, src control 3
  EXPECT_EQ(io.dma_runs[0], 0u);
  io.dma_trigger(2);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bus.word(0x02000000 + 4 * i), 0x10000000u);
  EXPECT_EQ(io.dma_src[0], 0x08000000u);
  EXPECT_EQ(io.dma_dst[0], 0x02000010u);
}

TEST_F(DmaFixture, RepeatingHBlankDestinationReload) {
  // Destination control 3 starts every line at DAD (masked to 28 bits).
  setup(0, 0x08000000, 0xF2000100, 2);
  // 0xA660 is HBlank timing, words, repeat and destination control 3. A line moves two words, so
  // the source gains 8 bytes and the second line opens with word 2.
  io.write16(gba::kDma0cntH, 0xA660);
  EXPECT_EQ(io.dma_dst[0], 0xF2000100u) << "latched as written";
  io.dma_trigger(2);
  EXPECT_EQ(io.dma_dst[0], 0x02000100u);
  EXPECT_EQ(io.dma_src[0], 0x08000008u);
  io.dma_trigger(2);
  EXPECT_EQ(bus.word(0x02000100), 0x10000002u) << "second line starts at DAD again";
  EXPECT_EQ(io.dma_dst[0], 0x02000100u);
  EXPECT_EQ(io.dma_src[0], 0x08000010u);
  EXPECT_EQ(cnt_h(0) & 0x8000, 0x8000);

  // Destination control 0 continues where the last line ended.
  SetUp();
  setup(1, 0x08000000, 0x02000200, 2);
  io.write16(gba::kDma1cntH, 0xA600);
  io.dma_trigger(2);
  io.dma_trigger(2);
  EXPECT_EQ(bus.word(0x02000208), 0x10000002u);
  EXPECT_EQ(io.dma_dst[1], 0x02000210u);
  EXPECT_EQ(io.dma_runs[1], 2u);
}

TEST_F(DmaFixture, TimedWithoutRepeatRunsOnce) {
  setup(2, 0x08000000, 0x02000000, 3);
  io.write16(gba::kDma2cntH, 0x9400);  // VBlank, words, no repeat
  io.dma_trigger(2);
  EXPECT_EQ(io.dma_runs[2], 0u) << "HBlank trigger leaves a VBlank channel";
  // The trigger argument is matched with the timing field in bits 12-13: 1 for VBlank, 2 for
  // HBlank.
  io.dma_trigger(1);
  EXPECT_EQ(io.dma_runs[2], 1u);
  EXPECT_EQ(cnt_h(2) & 0x8000, 0);
  EXPECT_EQ(io.dma_dst[2], 0x0200000Cu);
  EXPECT_EQ(io.dma_stolen_cycles, 8u + 6 + 2 + 12 * 2);
  io.dma_trigger(1);
  EXPECT_EQ(io.dma_runs[2], 1u);
}

TEST_F(DmaFixture, SpecialTimingNeverRunsOutsideTheFifo) {
  // Channels 0 and 3 with timing 3 never run; nor channel 1 with halfword units.
  setup(0, 0x08000000, 0x02000000, 1);
  io.write16(gba::kDma0cntH, 0xB600);
  setup(3, 0x08000000, 0x02000000, 1);
  io.write16(gba::kDma3cntH, 0xB600);
  setup(1, 0x08000000, gba::kIoBase + gba::kFifoA, 1);
  io.write16(gba::kDma1cntH, 0xB200);
  io.dma_trigger(1);
  io.dma_trigger(2);
  io.dma_fifo(1);
  EXPECT_EQ(io.dma_runs[0] + io.dma_runs[1] + io.dma_runs[3], 0u);
  EXPECT_EQ(writes(), 0u);
}

TEST_F(DmaFixture, FifoTransferSourceControls) {
  struct Case {
    uint16_t src_control;
    int32_t step;
  } cases[] = {{0x0000, 4}, {0x0080, -4}, {0x0100, 0}, {0x0180, 4}};
  for (const Case& c : cases) {
    SetUp();
    bus.log.clear();
    // The count of 99 is ignored: a FIFO run moves four words. A RAM destination with control 0
    // shows that the address is held anyway.
    setup(2, 0x08000100, 0x02000400, 99);
    io.write16(gba::kDma2cntH, static_cast<uint16_t>(0xF600 | c.src_control));
    io.dma_fifo(2);
    std::vector<uint32_t> reads, dsts;
    for (const auto& a : bus.log) (a.write ? dsts : reads).push_back(a.address);
    ASSERT_EQ(dsts.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(reads[i], 0x08000100u + c.step * i);
      EXPECT_EQ(dsts[i], 0x02000400u) << "fixed destination";
    }
    // With a step of -4 the last read is at 0x080000F4 and the internal source ends at 0x080000F0.
    EXPECT_EQ(io.dma_src[2], 0x08000100u + 4 * c.step);
    EXPECT_EQ(io.dma_dst[2], 0x02000400u);
    EXPECT_EQ(io.dma_units[2], 4u);
    EXPECT_EQ(cnt_h(2) & 0x8000, 0x8000);
    EXPECT_EQ(io.if_flags() & 0x0400, 0x0400);
  }
  // A zero internal source falls back to SAD.
  SetUp();
  setup(1, 0x08000020, gba::kIoBase + gba::kFifoA, 1);
  io.write16(gba::kDma1cntH, 0xB600);
  io.dma_src[1] = 0;
  bus.log.clear();
  io.dma_fifo(1);
  ASSERT_FALSE(bus.log.empty());
  EXPECT_EQ(bus.log[0].address, 0x08000020u);
}

// With no bus attached the enable bit stays set, as no copy runs to clear it, and the cost query
// answers 0.
TEST(Dma, NoMemoryPortChangesOnlyTheImage) {
  Io io;
  io.write32(gba::kDma3sad, 0x08000000);
  io.write32(gba::kDma3dad, 0x02000000);
  io.write16(gba::kDma3cntL, 4);
  io.write16(gba::kDma3cntH, 0xC400);
  EXPECT_EQ(io.reg16(gba::kDma3cntH), 0xC400);
  EXPECT_EQ(io.dma_runs[3], 0u);
  EXPECT_EQ(io.if_flags(), 0);
  EXPECT_EQ(io.dma_stolen_cycles, 0u);
  io.dma_trigger(1);
  io.dma_fifo(1);
  EXPECT_EQ(io.dma_cost(0x08000000, 0x02000000, true, 16), 0u);
}

}  // namespace
