#include "console/apu.h"

#include <gtest/gtest.h>

namespace {

TEST(Apu, MixingTickClock) {
  gba::Apu apu;
  EXPECT_EQ(apu.cycles_to_event(), 1024u);
  apu.step(1000);
  EXPECT_EQ(apu.cycles_to_event(), 24u);
  EXPECT_EQ(apu.ticks, 0u);
  apu.step(24 + 2048 + 5);
  EXPECT_EQ(apu.ticks, 3u);
  EXPECT_EQ(apu.cycles_to_event(), 1019u);
  apu.frozen = 1;
  EXPECT_EQ(apu.cycles_to_event(), 0x100000u);
  apu.step(5000);
  EXPECT_EQ(apu.ticks, 3u);
  EXPECT_EQ(apu.tick_cycles, 5u);
}

TEST(Apu, FifoPushTakeAndReset) {
  gba::Apu apu;
  EXPECT_TRUE(apu.fifo_wants_dma(0));
  for (uint32_t i = 0; i < 9; ++i) apu.write32(0xA0, 0x04030201u + i * 0x10);
  EXPECT_EQ(apu.fifo_a.count, 8) << "full: the newest eight stay";
  EXPECT_FALSE(apu.fifo_wants_dma(0));
  EXPECT_TRUE(apu.fifo_wants_dma(1));
  // FIFO A paced by timer 1: timer 0 takes nothing from it.
  apu.write16(0x82, 0x0400);
  apu.on_timer_overflow(0);
  EXPECT_EQ(apu.fifo_a.count, 8);
  apu.on_timer_overflow(1);
  EXPECT_EQ(apu.fifo_a.sample, 0x11);  // the oldest kept word is the second pushed
  apu.on_timer_overflow(1);
  EXPECT_EQ(apu.fifo_a.sample, 0x02);
  EXPECT_EQ(apu.fifo_a.count, 7);
  // Reset empties the queue; the started word plays out, then zeros.
  apu.write8(0x83, 0x0C);
  EXPECT_EQ(apu.fifo_a.count, 0);
  apu.on_timer_overflow(1);
  EXPECT_EQ(apu.fifo_a.sample, 0x03);
  apu.on_timer_overflow(1);
  EXPECT_EQ(apu.fifo_a.sample, 0x04);
  apu.on_timer_overflow(1);
  EXPECT_EQ(apu.fifo_a.sample, 0);
  // The bias register is kept.
  apu.write16(0x88, 0x4123);
  EXPECT_EQ(apu.soundbias, 0x4123);
}

}  // namespace
