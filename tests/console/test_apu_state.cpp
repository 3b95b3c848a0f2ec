// The sound unit's "AUD0" payload: its size and field offsets, a round trip,
// a section cut after the registers, and damaged FIFO indices.
#include <gtest/gtest.h>

#include <vector>

#include "console/apu.h"
#include "tools/state_bytes.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void fill(gba::Apu& apu) {
  apu.master_enable = 1;
  apu.fifo_a.push(0x11223344);
  apu.fifo_a.push(0x55667788);
  apu.on_timer_overflow(0);  // A takes a byte: current 0x11223344 >> 8, three bytes left
  apu.fifo_b.push(0xCAFEBABE);
  apu.a_left = 1;
  apu.a_timer = 1;
  apu.b_right = 1;
  apu.b_full = 1;
  apu.soundbias = 0x4200;  // 65,536 Hz: 256 cycles per sample
  apu.tick_cycles = 700;
}

TEST(ApuState, PayloadLayout) {
  gba::Apu apu;
  fill(apu);
  std::vector<uint8_t> out = {0xEE};  // appended after what is there
  apu.save_state(out);
  ASSERT_EQ(out.size(), 1 + 65810u);
  const std::vector<uint8_t> b(out.begin() + 1, out.end());
  EXPECT_EQ(b[64], 1);                        // master enable
  EXPECT_EQ(le32(b, 72 + 4), 0x55667788u);    // FIFO A word 1
  EXPECT_EQ(b[72 + 32], 2);                   // write index
  EXPECT_EQ(b[72 + 33], 1);                   // read index
  EXPECT_EQ(b[72 + 34], 1);                   // count
  EXPECT_EQ(le32(b, 72 + 36), 0x00112233u);   // current
  EXPECT_EQ(b[72 + 40], 3);                   // bytes left
  EXPECT_EQ(le32(b, 132), 0xCAFEBABEu);       // FIFO B word 0
  const std::vector<uint8_t> flags(b.begin() + 192, b.begin() + 200);
  EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1}));
  EXPECT_EQ(b[200] | b[201] << 8, 0x4200);
  EXPECT_EQ(le32(b, 202), 256u);
  EXPECT_EQ(le32(b, 206), 700u);
  EXPECT_EQ(le32(b, 210), 32768u);
}

TEST(ApuState, RoundTripAndShortSection) {
  gba::Apu a;
  fill(a);
  std::vector<uint8_t> bytes;
  a.save_state(bytes);
  gba::Apu b;
  ByteReader in(bytes.data(), bytes.data() + bytes.size());
  b.load_state(in);
  EXPECT_TRUE(in.ok);
  EXPECT_TRUE(in.at_end());
  std::vector<uint8_t> again;
  b.save_state(again);
  EXPECT_EQ(again, bytes);

  // 210 bytes: the registers and FIFOs, no ring.
  gba::Apu c;
  ByteReader cut(bytes.data(), bytes.data() + 210);
  c.load_state(cut);
  EXPECT_FALSE(cut.ok);
  EXPECT_EQ(c.fifo_b.words[0], 0xCAFEBABEu);
  EXPECT_EQ(c.soundbias, 0x4200);
  EXPECT_EQ(c.tick_cycles, 700u);
  EXPECT_EQ(c.b_full, 1);
}

TEST(ApuState, DamagedIndicesStayInsideTheFifo) {
  gba::Apu a;
  std::vector<uint8_t> bytes;
  a.save_state(bytes);
  bytes[72 + 32] = 200;  // write index
  bytes[72 + 33] = 9;    // read index
  bytes[72 + 34] = 255;  // count
  bytes[72 + 40] = 99;   // bytes left
  bytes[206] = 0xFF;     // tick position far past a tick
  bytes[207] = 0xFF;
  gba::Apu b;
  ByteReader in(bytes.data(), bytes.data() + bytes.size());
  b.load_state(in);
  EXPECT_LT(b.fifo_a.write_index, 8);
  EXPECT_LT(b.fifo_a.read_index, 8);
  EXPECT_LE(b.fifo_a.count, 8);
  EXPECT_LE(b.fifo_a.bytes_left, 4);
  EXPECT_LE(b.tick_cycles, gba::kApuTickCycles);
  b.fifo_a.push(1);  // stays inside the ring
  EXPECT_EQ(b.fifo_a.count, 8);
}

}  // namespace
