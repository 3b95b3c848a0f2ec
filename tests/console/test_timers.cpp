#include <gtest/gtest.h>

#include "console/apu.h"
#include "console/io.h"
#include "console/io_registers.h"
#include "support/io_test_bus.h"

namespace {

using gba::Io;

void start(Io& io, int n, uint16_t reload, uint16_t control) {
  io.write16(gba::kTm0cntL + 4 * n, reload);
  io.write16(gba::kTm0cntH + 4 * n, control);
}

TEST(Timers, PrescaledOverflowsReloadAndInterrupt) {
  struct Case {
    uint16_t control;
    uint16_t reload;
    uint32_t cycles;
    uint16_t counter;
    uint32_t acc;
    bool irq;
  } cases[] = {
      {0x0081, 0xFFFF, 130, 0xFFFF, 2, false},   // two ticks, two overflows
      {0x00C1, 0xFFFF, 130, 0xFFFF, 2, true},
      {0x0080, 0x0000, 100, 100, 0, false},      // prescaler 1
      {0x0082, 0xFF00, 256 * 3 + 5, 0xFF03, 5, false},
      {0x00C3, 0xFFFE, 1024 * 2 - 1, 0xFFFF, 1023, false},
      {0x00C3, 0xFFFE, 1024 * 2, 0xFFFE, 0, true},
      {0x00C0, 0x8000, 0x8000 * 3 + 7, 0x8007, 0, true},  // three overflows in one step
      {0x0084, 0xFFF0, 0x10, 0xFFF0, 0, false},  // timer 0 ignores count-up
  };
  for (const Case& c : cases) {
    Io io;
    start(io, 0, c.reload, c.control);
    EXPECT_EQ(io.timer_counter[0], c.reload);
    io.step_timers(c.cycles);
    EXPECT_EQ(io.timer_counter[0], c.counter) << std::hex << c.control << " " << c.cycles;
    EXPECT_EQ(io.timer_prescale_acc[0], c.acc) << std::hex << c.control << " " << c.cycles;
    EXPECT_EQ((io.if_flags() & 0x0008) != 0, c.irq) << std::hex << c.control;
    EXPECT_EQ(io.reg16(gba::kTm0cntL), c.counter) << "the image holds the last stepped count";
    EXPECT_EQ(io.read16(gba::kTm0cntL), c.counter);
  }
}

TEST(Timers, InterruptBitPerTimer) {
  for (int n = 0; n < 4; ++n) {
    Io io;
    start(io, n, 0xFFFF, 0x00C0);
    io.step_timers(1);
    EXPECT_EQ(io.if_flags(), 0x0008 << n);
  }
}

TEST(Timers, CountUpCascade) {
  Io io;
  start(io, 0, 0xFFFE, 0x0080);  // overflows every 2 cycles
  start(io, 1, 0xFFF0, 0x0084);
  start(io, 2, 0xFFFF, 0x00C4);  // overflows every time timer 1 does
  io.step_timers(10);            // 5 overflows of timer 0
  EXPECT_EQ(io.timer_counter[1], 0xFFF5);
  EXPECT_EQ(io.timer_counter[2], 0xFFFF);
  io.step_timers(2 * 11);        // 11 more: timer 1 passes 0xFFFF once
  EXPECT_EQ(io.timer_counter[1], 0xFFF0);
  EXPECT_EQ(io.if_flags() & 0x0020, 0x0020);

  // With timer 0 stopped, the count-up timer does not move whatever the cycles.
  io.write16(gba::kTm0cntH, 0x0000);
  const uint16_t held = io.timer_counter[1];
  io.step_timers(100000);
  EXPECT_EQ(io.timer_counter[1], held);
  EXPECT_EQ(io.timer_counter[0], 0xFFFE) << "a stopped timer keeps its count";
}

TEST(Timers, StartEdgeAndReloadWrites) {
  Io io;
  start(io, 0, 0x1000, 0x0080);
  io.step_timers(0x20);
  EXPECT_EQ(io.timer_counter[0], 0x1020);
  io.write16(gba::kTm0cntL, 0x2000);  // new reload: count untouched
  EXPECT_EQ(io.timer_counter[0], 0x1020);
  EXPECT_EQ(io.reg16(gba::kTm0cntL), 0x2000);
  io.write16(gba::kTm0cntH, 0x0080);  // already running: no restart
  EXPECT_EQ(io.timer_counter[0], 0x1020);
  io.write16(gba::kTm0cntH, 0x0000);
  io.write16(gba::kTm0cntH, 0x0080);
  EXPECT_EQ(io.timer_counter[0], 0x2000);
  EXPECT_EQ(io.reg16(gba::kTm0cntL), 0x2000);
  EXPECT_EQ(io.timer_prescale_acc[0], 0u);

  // Byte writes only store.
  Io b;
  b.write8(gba::kTm0cntH, 0x80);
  b.write8(gba::kTm0cntL, 0x34);
  EXPECT_EQ(b.timer_control[0], 0);
  EXPECT_EQ(b.timer_reload[0], 0);
  b.step_timers(100);
  EXPECT_EQ(b.timer_counter[0], 0);
  EXPECT_EQ(b.regs[gba::kTm0cntH], 0x80);

  // A word write is CNT_L then CNT_H.
  Io w;
  w.write32(gba::kTm2cntL, 0x0081FFF0);
  EXPECT_EQ(w.timer_reload[2], 0xFFF0);
  EXPECT_EQ(w.timer_counter[2], 0xFFF0);
  EXPECT_EQ(w.timer_control[2], 0x0081);
}

TEST(Timers, CyclesToNextEvent) {
  Io io;
  EXPECT_EQ(io.cycles_to_timer_event(), 0xFFFFFFFFu);
  io.timer_control[2] = 0x0083;
  io.timer_counter[2] = 0xFFF0;
  io.timer_prescale_acc[2] = 100;
  EXPECT_EQ(io.cycles_to_timer_event(), 16u * 1024 - 100);
  io.timer_control[2] = 0x0087;  // count-up: not a cycle event
  EXPECT_EQ(io.cycles_to_timer_event(), 0xFFFFFFFFu);
  io.timer_control[0] = 0x0084;  // timer 0 counts cycles whatever bit 2 says
  io.timer_counter[0] = 0xFFFF;
  EXPECT_EQ(io.cycles_to_timer_event(), 1u);
  io.timer_control[1] = 0x0081;
  io.timer_counter[1] = 0;
  io.timer_prescale_acc[1] = 0xFFFFFF;  // accumulator past the need
  EXPECT_EQ(io.cycles_to_timer_event(), 1u);
  // Stepping by the reported distance makes exactly the overflow happen.
  Io s;
  start(s, 3, 0xFF00, 0x00C2);
  s.step_timers(17);
  const uint32_t d = s.cycles_to_timer_event();
  EXPECT_EQ(d, 256u * 256 - 17);
  s.step_timers(d - 1);
  EXPECT_EQ(s.if_flags(), 0);
  s.step_timers(1);
  EXPECT_EQ(s.if_flags(), 0x0040);
}

// The sample FIFO A's last take-out gave (-1 when it took none).
int last_sample(const gba::Apu& apu) {
  for (uint32_t n = apu.history_count; n-- > 0;) {
    const gba::FifoHistoryEntry e = apu.fifo_history_entry(n);
    if (e.fifo == 0) return e.sample;
  }
  return -1;
}

struct FifoFixture : ::testing::Test {
  Io io;
  gba::Apu apu;
  io_test::TestBus bus{&io};
  void SetUp() override {
    io.apu = &apu;
    io.bus = &bus;
    for (uint32_t i = 0; i < 64; ++i) bus.put_word(0x02000000 + 4 * i, 0xA0A0A000 + i);
    // Channel 1 to FIFO A: sound timing, words, repeat, enabled.
    io.write32(gba::kDma1sad, 0x02000000);
    io.write32(gba::kDma1dad, gba::kIoBase + gba::kFifoA);
    io.write16(gba::kDma1cntH, 0xB600);
  }
};

TEST_F(FifoFixture, OverflowFeedsTheFifoAfterTheSample) {
  io.write16(gba::kSoundcntH, 0x0000);  // FIFO A paced by timer 0
  start(io, 0, 0xFFFF, 0x0080);
  EXPECT_TRUE(apu.fifo_wants_dma(0));
  io.step_timers(1);
  // The sample came from the empty FIFO first, then four words arrived.
  EXPECT_EQ(apu.fifo_a.count, 4);
  EXPECT_EQ(last_sample(apu), 0);
  EXPECT_EQ(apu.fifo_a.words[0], 0xA0A0A000u);
  EXPECT_EQ(apu.fifo_a.words[3], 0xA0A0A003u);
  EXPECT_EQ(io.dma_src[1], 0x02000010u);
  EXPECT_EQ(io.dma_runs[1], 1u);
  io.step_timers(1);  // takes a sample; still 4 words queued before, no request
  EXPECT_EQ(apu.fifo_a.count, 3);
  EXPECT_EQ(last_sample(apu), 0x00);
  EXPECT_EQ(io.dma_runs[1], 1u);
  io.step_timers(1);  // 3 words: wants DMA again
  EXPECT_EQ(io.dma_runs[1], 2u);
  EXPECT_EQ(apu.fifo_a.count, 7);
}

TEST_F(FifoFixture, TimerOneDoesNotFeedAFifoPacedByTimerZero) {
  io.write16(gba::kSoundcntH, 0x0000);
  start(io, 1, 0xFFFF, 0x0080);
  io.step_timers(1);
  EXPECT_EQ(io.dma_runs[1], 0u);
  EXPECT_EQ(apu.fifo_a.count, 0);
}

TEST_F(FifoFixture, FrozenSoundUnitOnlyCountsAndInterrupts) {
  apu.frozen = 1;
  start(io, 0, 0xFFFF, 0x00C0);
  io.step_timers(3);
  EXPECT_EQ(io.dma_runs[1], 0u);
  EXPECT_EQ(apu.fifo_a.count, 0);
  EXPECT_EQ(io.if_flags(), 0x0008);
  EXPECT_EQ(io.timer_counter[0], 0xFFFF);
}

TEST_F(FifoFixture, NoSoundUnitStillCounts) {
  io.apu = nullptr;
  start(io, 0, 0xFFFF, 0x00C0);
  io.step_timers(2);
  EXPECT_EQ(io.dma_runs[1], 0u);
  EXPECT_EQ(io.if_flags(), 0x0008);
}

}  // namespace
