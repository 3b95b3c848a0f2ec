// The sound unit driven by register scripts: clock, register decoding and
// triggers, the tone channels' timings, the FIFOs' placement on the output
// grid, the band-limited steps, the mix's levels, the output ring, the mix
// log and the "AUD0" section.
#include "console/apu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "console/io_registers.h"
#include "support/scoped_env.h"
#include "tools/state_bytes.h"

namespace {

using gba::Apu;
using gba::ApuMixRecord;
using gba::StereoFrame;

// A sound unit with the master switch on, the given bias, the first tick
// behind it (so that tick boundaries fall on multiples of 1024 cycles from
// here) and channel enables on both sides for the channels in `mask`.
std::unique_ptr<Apu> ready_apu(uint16_t bias = 0x0200, uint8_t mask = 0) {
  auto apu = std::make_unique<Apu>();
  apu->write8(gba::kSoundcntX, 0x80);
  apu->write16(gba::kSoundbias, bias);
  apu->write8(gba::kSoundcntL, 0x77);
  // The low nibble switches channels onto the right side and the high nibble onto the left, so
  // mask 0x1 becomes 0x11, channel 1 on both sides.
  apu->write8(gba::kSoundcntL + 1, static_cast<uint8_t>(mask | (mask << 4)));
  apu->write8(gba::kSoundcntH, 0x02);  // tone channels at full ratio
  // A tick is due at power-on, and a step of no cycles runs it. That leaves tick_cycles at 0 and
  // one tick's frames already counted, so tests read frames_total afterwards to find where their
  // own frames begin.
  apu->step(0);
  return apu;
}

// The mix log records of frames [first, first + n).
std::vector<ApuMixRecord> records(const Apu& apu, uint64_t first, uint64_t n) {
  // The buffer must have its full size before the call, which writes through the raw pointer. The
  // resize then cuts it to the count returned, which is smaller when fewer frames have been mixed.
  // The check on got_first catches a start that has already dropped out of the log, which would
  // shift every index a test uses.
  std::vector<ApuMixRecord> out(n);
  uint64_t got_first = 0;
  out.resize(apu.read_mix_log(first, n, out.data(), &got_first));
  EXPECT_EQ(got_first, first);
  return out;
}

// Empties the output ring, oldest frame first. The ring never holds more than kApuRingFrames - 1
// frames, so one call takes them all, and a second call returns just what was mixed in between.
std::vector<StereoFrame> drain_all(Apu& apu) {
  std::vector<StereoFrame> out(gba::kApuRingFrames);
  out.resize(apu.drain_stereo(out.data(), out.size()));
  return out;
}

// ---- clock ----

TEST(ApuClock, FirstStepRunsATickAndTicksEvery1024Cycles) {
  Apu apu;
  apu.write8(gba::kSoundcntX, 0x80);  // the master switch
  EXPECT_EQ(apu.cycles_to_event(), 1u) << "a tick is due at power-on";
  // One cycle is enough to run the due tick, two frames at the power-on rate, and that cycle then
  // counts toward the next tick.
  apu.step(1);
  EXPECT_EQ(apu.frames_total, 2u);
  EXPECT_EQ(apu.tick_cycles, 1u);
  // Puts the count back on a tick boundary, so that 2048 cycles are exactly two ticks: 2 + 2 x 2 =
  // 6 frames.
  apu.tick_cycles = 0;
  apu.step(2048);
  EXPECT_EQ(apu.frames_total, 6u);
  apu.step(1023);
  EXPECT_EQ(apu.frames_total, 6u);
  EXPECT_EQ(apu.tick_cycles, 1023u);
  EXPECT_EQ(apu.cycles_to_event(), 1u);
  // A frozen unit reports no event, with 0x100000 as the far-off answer, while cycles_to_tick
  // still gives the true distance. Stepping it neither mixes frames nor moves tick_cycles.
  apu.frozen = 1;
  EXPECT_EQ(apu.cycles_to_event(), 0x100000u);
  EXPECT_EQ(apu.cycles_to_tick(), 1u);
  apu.step(5000);
  EXPECT_EQ(apu.frames_total, 6u);
  EXPECT_EQ(apu.tick_cycles, 1023u);
}

// With the master switch off (as at power-on) and nothing reading the guest's
// memory at a tick, the ticks are no events: a long step mixes all the ticks
// it passes, silence, as the same time in tick-sized steps would.
TEST(ApuClock, SilentUnitMixesItsTicksInBulk) {
  Apu bulk, ticked;
  EXPECT_EQ(bulk.cycles_to_event(), 0x100000u);
  const uint32_t cycles = 10 * 1024 + 100;
  bulk.step(cycles);
  // Stops at each tick boundary in turn, the way a caller would if every tick were an event. The
  // last step is the 100 cycles left over, which both units must end up holding in tick_cycles.
  for (uint32_t left = cycles; left != 0;) {
    const uint32_t step = std::min(left, ticked.cycles_to_tick());
    ticked.step(step);
    left -= step;
  }
  EXPECT_EQ(bulk.frames_total, ticked.frames_total);
  EXPECT_EQ(bulk.frames_total, 22u);  // the tick due at power-on, ten more
  EXPECT_EQ(bulk.tick_cycles, ticked.tick_cycles);
  const std::vector<StereoFrame> a = drain_all(bulk), b = drain_all(ticked);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].left, 0);
    EXPECT_EQ(a[i].right, 0);
    EXPECT_EQ(b[i].left, 0);
  }
  // The master switch makes each tick an event again.
  bulk.write8(gba::kSoundcntX, 0x80);
  EXPECT_EQ(bulk.cycles_to_event(), bulk.cycles_to_tick());
}

// The top two bits of the bias register, n, give 512 >> n cycles per sample, and the rest follows
// from that. For 0x8200, n is 2: 128 cycles per sample, 1024 / 128 = 8 samples per tick, and 2^24
// / 128 = 131,072 samples a second. The frame count is two ticks' worth, the one due at power-on
// and one more.
TEST(ApuClock, BiasResolutionSetsTheRate) {
  const struct {
    uint16_t bias;
    uint32_t cycles_per_sample, per_tick, rate;
  } cases[] = {{0x0200, 512, 2, 32768}, {0x4200, 256, 4, 65536}, {0x8200, 128, 8, 131072}, {0xC200, 64, 16, 262144}};
  for (const auto& c : cases) {
    Apu apu;
    apu.write16(gba::kSoundbias, c.bias);
    EXPECT_EQ(apu.soundbias, c.bias);
    EXPECT_EQ(apu.cycles_per_sample, c.cycles_per_sample);
    EXPECT_EQ(apu.samples_per_tick(), c.per_tick);
    EXPECT_EQ(apu.output_rate(), c.rate);
    apu.step(0);
    apu.step(1024);
    EXPECT_EQ(apu.frames_total, 2u * c.per_tick) << std::hex << c.bias;
  }
}

// ---- registers and triggers ----

TEST(ApuRegisters, FieldsByOffset) {
  Apu apu;
  // 0x7B is 0111 1011: shift in bits 0-2 (3), direction in bit 3, period in bits 4-6 (7).
  apu.write8(gba::kSound1cntL, 0x7B);
  EXPECT_EQ(apu.sweep.sweep_shift, 3);
  EXPECT_EQ(apu.sweep.sweep_down, 1);
  EXPECT_EQ(apu.sweep.sweep_period, 7);
  apu.write16(gba::kSound2cntL, 0xA5C7);  // duty 3, length 64 - 7; env 10, up, period 5
  EXPECT_EQ(apu.ch2.duty, 3);
  EXPECT_EQ(apu.ch2.length, 57);
  EXPECT_EQ(apu.ch2.env_initial, 10);
  // The envelope byte is 0xA5: start volume 10 in the high nibble, bit 3 clear, so env_up is 0 and
  // the volume falls, and period 5 in the low three bits.
  EXPECT_EQ(apu.ch2.env_up, 0);
  EXPECT_EQ(apu.ch2.env_period, 5);
  // Bits 0-10 are the frequency, 0x4ABC & 0x7FF = 0x2BC, and bit 14 enables the length counter.
  // Bit 15, the trigger, is clear, so the channel takes the fields without starting.
  apu.write16(gba::kSound2cntH, 0x4ABC);  // no trigger
  EXPECT_EQ(apu.ch2.frequency, 0x2BC);
  EXPECT_EQ(apu.ch2.length_enable, 1);
  EXPECT_EQ(apu.ch2.active, 0);
  // The wave channel counts its length from 256, not 64: 256 - 0xFF = 1. In the high byte 0xE0,
  // bits 5-6 are the volume code and bit 7 forces the 75 % level.
  apu.write16(gba::kSound3cntH, 0xE0FF);
  EXPECT_EQ(apu.ch3.length, 1);
  EXPECT_EQ(apu.ch3.volume_code, 3);
  EXPECT_EQ(apu.ch3.force_75, 1);
  apu.write8(gba::kSound4cntL, 0x3F);
  EXPECT_EQ(apu.ch4.length, 1);
  // 0x9D is 1001 1101: ratio 5 in bits 0-2, the 7-bit width in bit 3, shift 9 in the high nibble.
  apu.write8(gba::kSound4cntH, 0x9D);
  EXPECT_EQ(apu.ch4.ratio, 5);
  EXPECT_EQ(apu.ch4.width7, 1);
  EXPECT_EQ(apu.ch4.shift, 9);
  apu.write16(gba::kSoundcntL, 0x9A35);  // volumes right 5, left 3; enables right 1+3, left 1+4
  EXPECT_EQ(apu.right_volume, 5);
  EXPECT_EQ(apu.left_volume, 3);
  // The array alternates left and right for each channel. The low nibble of 0x9A, 1010, puts
  // channels 2 and 4 on the right; the high nibble, 1001, puts channels 1 and 4 on the left.
  const uint8_t want[8] = {1, 0, 0, 1, 0, 0, 1, 1};  // L1 R1 L2 R2 L3 R3 L4 R4 from 0x9A
  for (int i = 0; i < 8; ++i) EXPECT_EQ(apu.enables[i], want[i]) << i;
  // The low byte 0x0D holds tone ratio 1 and both full-volume bits. The high byte 0x77 sets right,
  // left and timer for each FIFO but leaves bits 3 and 7, the FIFO resets, clear.
  apu.write16(gba::kSoundcntH, 0x770D);
  EXPECT_EQ(apu.psg_ratio, 1);
  EXPECT_EQ(apu.a_full, 1);
  EXPECT_EQ(apu.b_full, 1);
  EXPECT_EQ(apu.a_right, 1);
  EXPECT_EQ(apu.a_left, 1);
  EXPECT_EQ(apu.a_timer, 1);
  EXPECT_EQ(apu.b_right, 1);
  EXPECT_EQ(apu.b_left, 1);
  EXPECT_EQ(apu.b_timer, 1);
  apu.write16(gba::kSoundbias, 0xC200);
  EXPECT_EQ(apu.soundbias & 0x3FF, 0x200);
  EXPECT_EQ(apu.cycles_per_sample, 64u);
  EXPECT_EQ(apu.samples_per_tick(), 16u);
}

// A trigger starts a channel only when its output can make sound: a start volume above 0 or a
// rising envelope for a square channel, the DAC bit for the wave channel. The master switch clears
// the active flags and nothing else, so turning it back on leaves the channels stopped until they
// are triggered again.
TEST(ApuRegisters, TriggersAndTheMasterSwitch) {
  Apu apu;
  apu.write8(gba::kSoundcntX, 0x80);
  apu.write8(gba::kSound1cntH + 1, 0xF0);
  apu.write16(gba::kSound1cntX, 0x8000);  // the byte for 0x65 carries the trigger bit
  EXPECT_EQ(apu.ch1.active, 1);
  EXPECT_EQ(apu.ch1.frequency, 0);
  EXPECT_EQ(apu.ch1.volume, 15);

  apu.write8(gba::kSound2cntL + 1, 0x00);  // start volume 0, falling: no sound
  apu.write8(gba::kSound2cntH + 1, 0x80);
  EXPECT_EQ(apu.ch2.active, 0);
  apu.write8(gba::kSound2cntL + 1, 0x08);  // rising from 0 plays
  apu.write8(gba::kSound2cntH + 1, 0x80);
  EXPECT_EQ(apu.ch2.active, 1);
  // The length field was never written and stands at 0, which counts as the full 64 steps.
  EXPECT_EQ(apu.ch2.length, 64);

  apu.write8(gba::kSound3cntX + 1, 0x80);  // DAC off: the wave channel stays silent
  EXPECT_EQ(apu.ch3.active, 0);
  apu.write8(gba::kSound3cntL, 0x80);
  apu.write8(gba::kSound3cntX + 1, 0x80);
  EXPECT_EQ(apu.ch3.active, 1);
  EXPECT_EQ(apu.ch3.length, 256);

  // Any value other than 0x7FFF will do here: it shows that the trigger reloads the shift
  // register.
  apu.ch4.lfsr = 0x1234;
  apu.write8(gba::kSound4cntL + 1, 0x70);
  apu.write8(gba::kSound4cntH + 1, 0x80);
  EXPECT_EQ(apu.ch4.active, 1);
  EXPECT_EQ(apu.ch4.lfsr, 0x7FFF);
  EXPECT_EQ(apu.ch4.volume, 7);

  apu.write8(gba::kSoundcntX, 0x00);
  EXPECT_EQ(apu.ch1.active + apu.ch2.active + apu.ch3.active + apu.ch4.active, 0);
  EXPECT_EQ(apu.ch1.volume, 15) << "the rest of the state stays";
  apu.write8(gba::kSoundcntX, 0x80);
  EXPECT_EQ(apu.ch1.active + apu.ch2.active + apu.ch3.active + apu.ch4.active, 0) << "no restart";
}

// A FIFO accepts a whole 32-bit word at its own address and nothing else; 8-bit and 16-bit writes,
// and words past FIFO B, leave both counts at 0. Wave RAM writes always go to the bank that is not
// selected for playing.
TEST(ApuRegisters, NarrowFifoWritesAndWaveBanks) {
  Apu apu;
  apu.write16(gba::kFifoA, 0x1234);
  apu.write8(gba::kFifoA + 2, 0x56);
  apu.write32(gba::kFifoB + 4, 0x11223344);  // past the FIFOs
  EXPECT_EQ(apu.fifo_a.count, 0);
  EXPECT_EQ(apu.fifo_b.count, 0);
  apu.write32(gba::kFifoA, 0x11223344);
  EXPECT_EQ(apu.fifo_a.count, 1);

  // Playing bank 1: writes land in bank 0 and leave the playing samples alone.
  apu.write8(gba::kSoundcntX, 0x80);
  for (uint32_t i = 0; i < 16; ++i) apu.write8(gba::kWaveRam + i, 0x11);  // bank 0 selected: fills bank 1
  apu.write8(gba::kSound3cntL, 0xC0);                                         // bank 1, DAC on
  // Volume code 1, full level. With code 0 the level would be 0 whatever the samples held, and the
  // comparison below would prove nothing.
  apu.write8(gba::kSound3cntH + 1, 0x20);
  apu.write8(gba::kSound3cntX + 1, 0x80);
  const int32_t playing = gba::wave_level(apu.ch3);
  apu.write32(gba::kWaveRam, 0xFFFFFFFF);
  // Bank 0 is bytes 0-15 of wave_ram and bank 1 is bytes 16-31, so the write changes byte 0 and
  // leaves byte 16 alone.
  EXPECT_EQ(apu.ch3.wave_ram[0], 0xFF);
  EXPECT_EQ(apu.ch3.wave_ram[16], 0x11);
  EXPECT_EQ(gba::wave_level(apu.ch3), playing);
}

// A 4-bit sample s becomes the level 2s - 15, and the high nibble plays first. Codes 2 and 3 halve
// and quarter the level, rounding toward zero: -15 gives -7 and -3, where an arithmetic right
// shift would give -8 and -4. The forced 75 % applies even with code 0: 15 x 3 / 4 = 11.
TEST(ApuRegisters, WaveVolumeCodes) {
  gba::WaveChannel c;
  c.wave_ram[0] = 0xF0;  // samples 15 and 0: levels 15 and -15
  const struct {
    uint8_t code, force;
    int32_t high, low;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 15, -15}, {2, 0, 7, -7}, {3, 0, 3, -3}, {0, 1, 11, -11}};
  for (const auto& k : cases) {
    c.volume_code = k.code;
    c.force_75 = k.force;
    EXPECT_EQ(gba::wave_sample_level(c, 0), k.high) << int(k.code) << "/" << int(k.force);
    EXPECT_EQ(gba::wave_sample_level(c, 1), k.low) << int(k.code) << "/" << int(k.force);
  }
}

// With shift 0 the sweep adds the whole frequency to itself. 1024 + 1024 = 2048 no longer fits in
// 11 bits, so the channel stops at its first sweep step and the frequency keeps its old value.
TEST(ApuChannels, SweepUpFrom1024WithShiftZeroEndsTheChannel) {
  auto apu = ready_apu(0x0200, 0x1);
  apu->write8(gba::kSound1cntL, 0x10);   // period 1, up, shift 0
  apu->write8(gba::kSound1cntH + 1, 0xF0);
  const uint64_t f0 = apu->frames_total;
  apu->write16(gba::kSound1cntX, 0x8400);  // frequency 1024, trigger
  apu->step(300 * 512);
  // Sweep steps every 32,768 >> 7 = 256 samples: 1024 + 1024 > 2047.
  const std::vector<ApuMixRecord> r = records(*apu, f0, 300);
  ASSERT_EQ(r.size(), 300u);
  // The sweep step belongs to the 256th sample and is applied before that sample is logged, so
  // index 254 is the last one with sound.
  EXPECT_NE(r[254].ch1, 0);
  EXPECT_EQ(r[255].ch1, 0);
  EXPECT_EQ(apu->ch1.active, 0);
  EXPECT_EQ(apu->ch1.frequency, 1024);
}

// Period 2 makes the volume drop every 2048 samples, first seen at index 2047 and again at 4095.
// Channel 2 has length 64 - 0x3E = 2, so it stops after 2 x 256 samples, at index 511. Each change
// shows in the sample that completes the period. The levels are compared by magnitude because a
// square wave swings between plus and minus its volume.
TEST(ApuChannels, EnvelopeAndLengthStepAtTheirPeriods) {
  // 65,536 Hz: envelope steps every 1024 x period samples, length every 256.
  auto apu = ready_apu(0x4200, 0x3);
  apu->write8(gba::kSound1cntH + 1, 0xF2);  // 15, falling, period 2
  apu->write8(gba::kSound2cntL, 0x3E);  // channel 2 length 2
  apu->write8(gba::kSound2cntL + 1, 0x90);
  const uint64_t f0 = apu->frames_total;
  apu->write16(gba::kSound1cntX, 0x8000);
  apu->write16(gba::kSound2cntH, 0xC000);  // length enabled
  apu->step(4200 * 256);
  const std::vector<ApuMixRecord> r = records(*apu, f0, 4200);
  ASSERT_EQ(r.size(), 4200u);
  EXPECT_EQ(std::abs(r[2046].ch1), 15);
  EXPECT_EQ(std::abs(r[2047].ch1), 14);
  EXPECT_EQ(std::abs(r[4094].ch1), 14);
  EXPECT_EQ(std::abs(r[4095].ch1), 13);
  EXPECT_NE(r[510].ch2, 0);
  EXPECT_EQ(r[511].ch2, 0);
}

// Runs the channel beside a plain model of the shift register. Each step shifts right and puts the
// XOR of the two lowest bits into bit 14; the 7-bit width also copies it over bit 6, after the
// shift. At 512 cycles a sample and 32 cycles a step the model takes 16 steps for each sample.
TEST(ApuChannels, NoiseShiftRegisterInBothWidths) {
  for (const bool width7 : {false, true}) {
    gba::NoiseChannel c;
    c.env_initial = 15;
    c.width7 = width7;
    gba::noise_trigger(c);
    gba::BlepChannel out{};
    out.clear();
    const gba::SampleClock clock = gba::sample_clock(512);  // ratio 0, shift 0: 32 cycles a step
    uint16_t lfsr = 0x7FFF;
    for (int s = 0; s < 20; ++s) {
      gba::noise_run_sample(c, clock, out);
      for (int k = 0; k < 16; ++k) {
        const uint16_t bit = (lfsr ^ (lfsr >> 1)) & 1;
        lfsr = static_cast<uint16_t>((lfsr >> 1) | (bit << 14));
        if (width7) lfsr = static_cast<uint16_t>((lfsr & ~0x40) | (bit << 6));
      }
      ASSERT_EQ(c.lfsr, lfsr) << "sample " << s;
    }
  }
}

// A register write must take effect between the samples already passed and those still to come,
// not for the whole tick. Cycle 300 lies in sample 300 / 256 = 1, so sample 0 stays silent. At
// frequency 0 a duty step lasts 2048 x 16 cycles, or 128 samples, so the level cannot change again
// within this tick.
TEST(ApuChannels, AWriteLandsInTheSampleItFallsIn) {
  // 4 samples per tick: a trigger 300 cycles in is heard from sample 1 on.
  auto apu = ready_apu(0x4200, 0x1);
  apu->write8(gba::kSound1cntH + 1, 0xF0);
  const uint64_t f0 = apu->frames_total;
  apu->step(300);
  apu->write16(gba::kSound1cntX, 0x8000);
  apu->step(1024 - 300);
  const std::vector<ApuMixRecord> r = records(*apu, f0, 4);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].ch1, 0);
  for (int p = 1; p < 4; ++p) EXPECT_EQ(r[p].ch1, 15) << p;
}

// ---- FIFOs ----

TEST(ApuFifo, PushDropsTheOldestWhenFull) {
  // Nine words go into a queue of eight, so 0x100 is lost and 0x101 becomes the oldest.
  Apu apu;
  for (uint32_t i = 0; i < 9; ++i) apu.write32(gba::kFifoA, 0x100 + i);
  EXPECT_EQ(apu.fifo_a.count, 8);
  apu.on_timer_overflow(0);
  // The low byte leaves first and the word shifts right by 8, so current holds the three bytes
  // still to play.
  EXPECT_EQ(apu.fifo_a.current, 0x101u >> 8) << "the second word plays first";
  EXPECT_EQ(apu.fifo_history_entry(0).sample, 0x01);
}

// Bytes leave a word lowest first and are read as signed: 0x80FF017F gives 127, 1, -1, -128. With
// no word left to follow, the next take-out gives 0.
TEST(ApuFifo, TakeOutOrderResetAndEmpty) {
  Apu apu;
  apu.write8(gba::kSoundcntH + 1, 0x40);  // B on timer 1: only A takes on timer 0
  apu.write32(gba::kFifoA, 0x80FF017F);
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) {
    apu.on_timer_overflow(0);
    got.push_back(apu.fifo_history_entry(apu.history_count - 1).sample);
  }
  EXPECT_EQ(got, (std::vector<int>{127, 1, -1, -128, 0}));

  // A reset between the second and third take-out keeps the word playing.
  Apu b;
  b.write8(gba::kSoundcntH + 1, 0x40);
  b.write32(gba::kFifoA, 0x44332211);
  b.on_timer_overflow(0);
  b.on_timer_overflow(0);
  // Bit 3 resets FIFO A. It empties the queue but not the word being played, so 0x33 and 0x44
  // still come out before the first byte of the new word. Bit 6 stays set to keep FIFO B on timer
  // 1 and out of the history.
  b.write8(gba::kSoundcntH + 1, 0x48);
  b.write32(gba::kFifoA, 0x88776655);
  got.clear();
  for (int i = 0; i < 4; ++i) {
    b.on_timer_overflow(0);
    got.push_back(b.fifo_history_entry(b.history_count - 1).sample);
  }
  EXPECT_EQ(got, (std::vector<int>{0x33, 0x44, 0x55, 0x66}));
}

// An overflow writes the new sample into the tick's slots from position at / 256 to the end and
// leaves the earlier slots with the old sample. The table covers both sides of a slot boundary:
// cycle 255 still belongs to slot 0, cycle 256 to slot 1.
TEST(ApuFifo, OverflowFillsTheTickFromItsSample) {
  const struct {
    uint32_t at;
    int first;
  } cases[] = {{0, 0}, {255, 0}, {256, 1}, {300, 1}, {1023, 3}};
  for (const auto& c : cases) {
    auto apu = ready_apu(0x4200);
    apu->write32(gba::kFifoA, 0x55555555);
    apu->step(c.at);
    apu->on_timer_overflow(0);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(apu->fifo_a.tick_samples[p], p >= c.first ? 0x55 : 0) << c.at << " " << p;
    const gba::FifoHistoryEntry h = apu->fifo_history_entry(0);
    EXPECT_EQ(h.position, c.first);
    EXPECT_EQ(h.cycles_to_tick, static_cast<int32_t>(1024 - c.at));
    EXPECT_EQ(h.samples_per_tick, 4);
    // The only word has moved from the queue to current, so no words are queued. The history notes
    // bytes_left before the byte is taken, hence 4 and not 3.
    EXPECT_EQ(h.count, 0);
    EXPECT_EQ(h.bytes_left, 4);
    // The last sample holds into the next tick.
    apu->step(1024 - c.at);
    // All 16 slots are refilled, not just the 4 in use at this rate, so the sample also holds for
    // the finest resolution.
    for (int p = 0; p < 16; ++p) EXPECT_EQ(apu->fifo_a.tick_samples[p], 0x55);
  }
}

// Each FIFO listens to timer 0 or timer 1, as its bit in the control register says; timers 2 and 3
// feed neither. A FIFO asks for more data while it holds three words or fewer, and the history
// keeps the last 1024 take-outs.
TEST(ApuFifo, TimerRoutingRequestsAndHistory) {
  Apu apu;
  apu.write8(gba::kSoundcntH + 1, 0x04);  // A on timer 1, B on timer 0
  apu.write32(gba::kFifoA, 0x01010101);
  apu.write32(gba::kFifoB, 0x02020202);
  apu.on_timer_overflow(0);
  EXPECT_EQ(apu.history_count, 1u);
  EXPECT_EQ(apu.fifo_history_entry(0).fifo, 1);
  apu.on_timer_overflow(2);
  apu.on_timer_overflow(3);
  EXPECT_EQ(apu.history_count, 1u);

  Apu w;
  for (int i = 0; i < 3; ++i) w.write32(gba::kFifoA, 0);
  EXPECT_TRUE(w.fifo_wants_dma(0));
  w.write32(gba::kFifoA, 0);
  EXPECT_FALSE(w.fifo_wants_dma(0));
  EXPECT_TRUE(w.fifo_wants_dma(1));

  Apu h;
  h.write8(gba::kSoundcntH + 1, 0x40);
  for (int i = 0; i < 1500; ++i) {
    h.write32(gba::kFifoA, static_cast<uint32_t>(i));
    h.fifo_a.bytes_left = 0;  // each take-out starts the next word
    h.on_timer_overflow(0);
  }
  EXPECT_EQ(h.history_count, 1024u);
  // Of 1500 take-outs the first 1500 - 1024 = 476 are gone. Entry 0 is the oldest one kept, and
  // its sample is the low byte of 476, 0xDC, read as -36.
  EXPECT_EQ(h.fifo_history_entry(0).sample, static_cast<int8_t>(476));  // the 477th take-out
  EXPECT_EQ(h.fifo_history_entry(1023).sample, static_cast<int8_t>(1499));
  EXPECT_EQ(h.fifo_history_entry(1024).frame, 0u);
  const gba::FifoSnapshot s = h.fifo_snapshot(0);
  // Unlike a history entry, the snapshot shows the state after the take-out: one byte of word 1499
  // is gone and three are left.
  EXPECT_EQ(s.bytes_left, 3);
  EXPECT_EQ(s.current, 1499u >> 8);
}

// ---- band-limited steps ----

TEST(ApuBlep, TableRowsSumToOneAndShiftByOneTap) {
  // Each row spreads one step over 32 taps for one position inside a sample. The sum of one is
  // what makes the output arrive at the new level once all the taps have passed, with no lasting
  // error for any position.
  const gba::BlepTable& t = gba::blep_table();
  for (uint32_t r = 0; r < gba::kBlepRows; ++r) {
    double sum = 0;
    for (float v : t.rows[r]) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-6) << r;
  }
  const float* row0 = t.rows[0];
  EXPECT_FLOAT_EQ(row0[15], row0[16]);
  for (int k = 0; k < 32; ++k) EXPECT_LE(row0[k], row0[15]) << k;
  // Row 256 puts the step a whole sample later, which is row 0 moved along by one tap. Row 0's
  // last tap falls off the end, so the others are divided by 1 - row0[31] to bring the sum back to
  // one.
  EXPECT_EQ(t.rows[256][0], 0.0f);
  for (int k = 1; k < 32; ++k) EXPECT_NEAR(t.rows[256][k], row0[k - 1] / (1.0 - row0[31]), 1e-6) << k;
  // Later rows put the step later: the mass before the middle shrinks.
  double before_prev = 1.0;
  for (uint32_t r = 0; r <= 256; r += 32) {
    double before = 0;
    for (int k = 0; k < 16; ++k) before += t.rows[r][k];
    EXPECT_LT(before, before_prev) << r;
    before_prev = before;
  }
}

// A step placed at a given cycle of its sample must settle on the exact level, not near it,
// however late in the sample it falls. The cases include both ends, 0 and 256 of 256 cycles.
TEST(ApuBlep, LevelIsExact34SamplesAfterTheChange) {
  for (const int64_t cycles : {0, 1, 100, 255, 256}) {
    gba::BlepChannel b;
    b.clear();
    b.enter_at(15, cycles, 256);
    std::vector<float> out;
    for (int i = 0; i < 40; ++i) out.push_back(b.output());
    for (int i = 33; i < 40; ++i) EXPECT_EQ(out[i], 15.0f) << cycles << " " << i;
    EXPECT_LT(out[0], 0.1f) << cycles;
  }
  // Through a channel: the trigger's level, then no change for 64 samples.
  auto apu = ready_apu(0x0200, 0x1);
  apu->write8(gba::kSound1cntH + 1, 0xF0);
  const uint64_t f0 = apu->frames_total;
  apu->write16(gba::kSound1cntX, 0x8000);  // 2048 x 16 cycles a duty step: 64 samples
  apu->step(64 * 512);
  const std::vector<StereoFrame> f = drain_all(*apu);
  ASSERT_GE(f.size(), f0 + 64);
  // 5760 is the settled level, 48 x 8 x 15, and halfway through the transition the output is close
  // to half of it, 2880.
  EXPECT_NEAR(f[f0 + 15].left, 2880, 60) << "the step's middle lies 15 samples on";
  for (uint64_t i = 33; i < 64; ++i) EXPECT_EQ(f[f0 + i].left, 5760) << i;
}

// The three duty bytes keep the wave high for 1, 4 and 6 of its 8 steps. The mean level is 15 x
// (high - low) / 8: for 0xC0 that is 15 x (6 - 2) / 8 = 7.5, and 48 x 8 x 7.5 = 2880.
TEST(ApuBlep, SquareFasterThanTheSampleRateAveragesItsDuty) {
  // Frequency 2047 at 512 cycles a sample: 32 duty steps per sample, each at
  // its own point in it; the band-limited result is the duty's mean.
  const struct {
    uint8_t duty_byte;
    int expected;  // 48 x 8 x mean level
  } cases[] = {{0x00, -4320}, {0x80, 0}, {0xC0, 2880}};
  for (const auto& c : cases) {
    auto apu = ready_apu(0x0200, 0x1);
    apu->write8(gba::kSound1cntH, c.duty_byte);
    apu->write8(gba::kSound1cntH + 1, 0xF0);
    apu->write16(gba::kSound1cntX, 0x87FF);
    apu->step(100 * 512);
    const std::vector<StereoFrame> f = drain_all(*apu);
    ASSERT_FALSE(f.empty());
    // Within 0.25 %: the steps' spread leaves a small offset at 32 steps a
    // sample; placing them all at the sample's start would give +-5760.
    EXPECT_NEAR(f.back().left, c.expected, 11) << std::hex << int(c.duty_byte);
  }
}

// ---- mix ----

TEST(ApuMix, OutputLevels) {
  // A FIFO sample counts x 4 at full volume and x 2 at half; a tone level counts x (volume + 1),
  // then / 4, / 2 or / 1 for ratios 0, 1 and 2. The sum x 48 is the output. Examples: 127 x 4 x 48
  // = 24,384, and level 15 at ratio 1 and volume 3 gives 15 x 4 / 2 x 48 = 1440.
  const struct {
    const char* what;
    uint16_t soundcnt_h;
    int8_t fifo_a, fifo_b;
    uint8_t volumes;
    bool tone;
    int16_t left, right;
  } cases[] = {
      {"FIFO A 127 full volume, left", 0x0206, 127, 0, 0x77, false, 24384, 0},
      {"FIFO A 127 half volume, both", 0x0302, 127, 0, 0x77, false, 12192, 12192},
      {"FIFO B -128 full volume, right", 0x100A, 0, -128, 0x77, false, 0, -24576},
      {"A and B left", 0x220E, 100, -50, 0x77, false, 48 * (400 - 200), 0},
      {"tone level 15 at ratio 2", 0x0002, 0, 0, 0x77, true, 5760, 5760},
      {"tone at ratio 0", 0x0000, 0, 0, 0x77, true, 1440, 1440},
      {"tone at ratio 1, volumes 3 and 1", 0x0001, 0, 0, 0x31, true, 1440, 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto apu = ready_apu(0x0200, 0x1);
    apu->write8(gba::kSoundcntL, c.volumes);
    apu->write16(gba::kSoundcntH, c.soundcnt_h);
    // The same byte fills the whole word, so the level does not depend on which byte is playing.
    apu->write32(gba::kFifoA, static_cast<uint8_t>(c.fifo_a) * 0x01010101u);
    apu->write32(gba::kFifoB, static_cast<uint8_t>(c.fifo_b) * 0x01010101u);
    // Every row leaves both FIFOs on timer 0, so this one call takes a sample from each.
    apu->on_timer_overflow(0);
    apu->on_timer_overflow(1);
    if (c.tone) {
      apu->write8(gba::kSound1cntH + 1, 0xF0);
      apu->write16(gba::kSound1cntX, 0x8000);
    }
    // 40 samples outlast the settling of a band-limited step, so the last frame holds the exact
    // level.
    apu->step(40 * 512);
    const std::vector<StereoFrame> f = drain_all(*apu);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back().left, c.left);
    EXPECT_EQ(f.back().right, c.right);
  }
}

// The two FIFOs alone add up to 2 x 4 x 127 = 1016, and 1016 x 48 = 48,768 is already beyond
// 32,767. The result must stop at the largest 16-bit value and not wrap to a negative one.
TEST(ApuMix, BeyondSixteenBitsSaturates) {
  // Bias 0: the window is 0..1023, 48 x 1023 leaves 16 bits.
  auto apu = ready_apu(0x0000, 0xF);
  apu->write16(gba::kSoundcntH, 0x330F);  // tone ratio 3, both FIFOs full volume on both sides
  apu->write32(gba::kFifoA, 0x7F7F7F7F);
  apu->write32(gba::kFifoB, 0x7F7F7F7F);
  apu->on_timer_overflow(0);
  apu->write8(gba::kSound1cntH + 1, 0xF0);
  apu->write16(gba::kSound1cntX, 0x8000);
  apu->step(40 * 512);
  const std::vector<StereoFrame> f = drain_all(*apu);
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(f.back().left, 32767);
}

// A FIFO sample and a tone are both set up before the switch goes off, so there is sound to
// suppress. Frames and log records must still be produced at the normal pace, 8 ticks x 2, or the
// output would lose its timing.
TEST(ApuMix, MasterOffPushesSilenceAndEmptyRecords) {
  auto apu = ready_apu(0x0200, 0xF);
  apu->write16(gba::kSoundcntH, 0x3306);
  apu->write32(gba::kFifoA, 0x7F7F7F7F);
  apu->on_timer_overflow(0);
  apu->write8(gba::kSound1cntH + 1, 0xF0);
  apu->write16(gba::kSound1cntX, 0x8000);
  apu->write8(gba::kSoundcntX, 0x00);
  const uint64_t f0 = apu->frames_total;
  apu->step(8 * 1024);
  for (const StereoFrame& f : drain_all(*apu)) {
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.right, 0);
  }
  for (const ApuMixRecord& r : records(*apu, f0 + 1, 15)) {
    EXPECT_EQ(r.ch1 | r.fifo_a | r.left | r.mono, 0);
  }
}

TEST(ApuMix, MuteSilencesTheRingButNotTheLog) {
  auto apu = ready_apu(0x0200);
  apu->write16(gba::kSoundcntH, 0x0306);
  apu->write32(gba::kFifoA, 0x40404040);
  apu->on_timer_overflow(0);
  // The mute is a process-wide setting and not part of the unit, so it has to be cleared again
  // before the next test.
  apu_set_mute(1);
  const uint64_t f0 = apu->frames_total;
  apu->step(1024);
  apu_set_mute(0);
  for (const StereoFrame& f : drain_all(*apu)) EXPECT_EQ(f.left, 0);
  const std::vector<ApuMixRecord> r = records(*apu, f0, 2);
  ASSERT_EQ(r.size(), 2u);
  // The log keeps the level from before the mute: 0x40 x 4 = 256, x 48. Both sides are equal, so
  // the mono value is the same.
  EXPECT_EQ(r[1].left, 48 * 256);
  EXPECT_EQ(r[1].mono, 48 * 256);
  EXPECT_EQ(r[1].fifo_a, 0x40);
}

// Plays one register script twice, with both volumes at 100 and then at 0, and wants identical
// frames. The volumes are process-wide, so they go back to 100 at the end.
TEST(ApuMix, HardwareMixIgnoresMusicAndEffectsVolumes) {
  std::vector<StereoFrame> runs[2];
  for (int i = 0; i < 2; ++i) {
    apu_set_mix_volumes(i ? 0 : 100, i ? 0 : 100);
    auto apu = ready_apu(0x0200, 0x1);
    apu->write16(gba::kSoundcntH, 0x0306);
    apu->write32(gba::kFifoA, 0x40404040);
    apu->on_timer_overflow(0);
    apu->write8(gba::kSound1cntH + 1, 0xF0);
    apu->write16(gba::kSound1cntX, 0x87A0);
    apu->step(64 * 1024);
    runs[i] = drain_all(*apu);
  }
  apu_set_mix_volumes(100, 100);
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) ASSERT_EQ(runs[0][i].left, runs[1][i].left) << i;
}

TEST(ApuMix, SoftFilterKeepsLevelsAndTakesOffTheTop) {
  // Returns the root mean square of the last 4096 frames of noise. The run mixes exactly 4096
  // after the 4 from ready_apu, so the start index cannot go below zero. The filter is switched
  // off again inside, which makes the two calls below independent of their order.
  const auto rms_of_noise = [](bool soft) {
    apu_set_soft(soft ? 1 : 0);
    auto apu = ready_apu(0x4200, 0x8);
    apu->write8(gba::kSound4cntL + 1, 0xF0);
    apu->write16(gba::kSound4cntH, 0x8000);  // a step every 32 cycles
    apu->step(1024 * 1024);
    apu_set_soft(0);
    const std::vector<StereoFrame> f = drain_all(*apu);
    double sum = 0;
    for (size_t i = f.size() - 4096; i < f.size(); ++i) sum += double(f[i].left) * f[i].left;
    return std::sqrt(sum / 4096);
  };
  EXPECT_LT(rms_of_noise(true), 0.7 * rms_of_noise(false));

  apu_set_soft(1);
  auto apu = ready_apu(0x4200, 0x1);
  apu->write8(gba::kSound1cntH + 1, 0xF0);
  apu->write16(gba::kSound1cntX, 0x8000);  // 128 samples of level 15
  // 30 ticks are 120 samples, still inside the 128 of the first duty step, so the input is
  // constant. The filter must settle on the unfiltered level, which means it passes a steady
  // signal at gain 1.
  apu->step(30 * 1024);
  apu_set_soft(0);
  const std::vector<StereoFrame> f = drain_all(*apu);
  ASSERT_FALSE(f.empty());
  EXPECT_NEAR(f.back().left, 5760, 1);
}

// The setters bring any input into range: volumes into 0-100, pan and gain into thousandths, cut
// off toward zero and limited to 1000. The on/off switches look at the low byte alone, so 0x101
// and 0x201 mean on and 0x100 means off. These are globals, so each part puts the defaults back.
TEST(ApuMix, OutputControlSetters) {
  apu_set_mix_volumes(-5, 250);
  EXPECT_EQ(g_apu_music_volume, 0);
  EXPECT_EQ(g_apu_effects_volume, 100);
  apu_set_placement(0x101, 0.1239f, 2.0f);
  EXPECT_EQ(g_apu_placement_on, 1);
  EXPECT_EQ(g_apu_placement_pan, 123);
  EXPECT_EQ(g_apu_placement_gain, 1000);
  apu_set_placement(1, -3.0f, std::nanf(""));
  EXPECT_EQ(g_apu_placement_pan, -1000);
  EXPECT_EQ(g_apu_placement_gain, 1000) << "not a number keeps the value";
  apu_set_soft(0x100);
  EXPECT_EQ(g_apu_soft, 0);
  apu_set_mute(0x201);
  EXPECT_EQ(g_apu_mute, 1);
  apu_set_mute(0);
  apu_set_mix_volumes(100, 100);
  apu_set_placement(0, 0.0f, 1.0f);

  // The start-up switches.
  {
    env_test::ScopedEnv mix("QUILLON_AUDIO_MIX", "40,150");
    env_test::ScopedEnv place("QUILLON_AUDIO_PLACE", "-0.5,0.25");
    env_test::ScopedEnv soft("QUILLON_AUDIO_SOFT", "yes");
    Apu apu;
    const uint8_t ram[4] = {};
    // The environment is read by configure, so the variables have to be set before this call. The
    // second volume, 150, is limited to 100 in the same way as through the setter.
    apu.configure(nullptr, 0, ram, 4, ram, 4, ram, 4, false);
    EXPECT_EQ(g_apu_music_volume, 40);
    EXPECT_EQ(g_apu_effects_volume, 100);
    EXPECT_EQ(g_apu_placement_on, 1);
    EXPECT_EQ(g_apu_placement_pan, -500);
    EXPECT_EQ(g_apu_placement_gain, 250);
    EXPECT_EQ(g_apu_soft, 1);
    EXPECT_EQ(apu.memory.iwram_size, 4u);
  }
  {
    env_test::ScopedEnv mix("QUILLON_AUDIO_MIX", "70");  // both numbers must parse
    env_test::ScopedEnv soft("QUILLON_AUDIO_SOFT", "0");
    Apu apu;
    apu.configure(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, false);
    // The 40 comes from the block above: a value with one number changes neither volume. The soft
    // switch was left on there, so the 0 below shows that the variable can also turn it off.
    EXPECT_EQ(g_apu_music_volume, 40);
    EXPECT_EQ(g_apu_soft, 0);
  }
  apu_set_mix_volumes(100, 100);
  apu_set_placement(0, 0.0f, 1.0f);
}

// ---- output ring and mix log ----

TEST(ApuRing, UndrainedPushesKeepTheNewest) {
  auto apu = ready_apu(0xC200);
  apu->write16(gba::kSoundcntH, 0x0306);
  const uint64_t f0 = apu->frames_total;
  // 1024 ticks of 16 frames make 16,384 pushes, as many as the ring has slots, with nothing read
  // meanwhile.
  for (int t = 0; t < 1024; ++t) {
    apu->write32(gba::kFifoA, static_cast<uint32_t>(t & 0x7F) * 0x01010101u);
    // Drops the rest of the current word, so each overflow starts on the word just written and
    // tick t plays sample t & 0x7F.
    apu->fifo_a.bytes_left = 0;
    apu->on_timer_overflow(0);
    apu->step(1024);
  }
  EXPECT_EQ(apu->frames_total - f0, 16384u);
  StereoFrame first{};
  ASSERT_EQ(apu->drain_stereo(&first, 1), 1u);
  // One slot always stays free so that a full ring differs from an empty one. After the last push
  // the read index stands at f0 + 1, and the drain of one frame moves it to f0 + 2. That leaves
  // 16,383 - 1 = 16,382 frames for the next call.
  EXPECT_EQ(apu->ring_read, (f0 + 2) & 16383) << "the oldest frame was dropped";
  std::vector<StereoFrame> rest(20000);
  EXPECT_EQ(apu->drain_stereo(rest.data(), rest.size()), 16382u);
  EXPECT_EQ(rest[16381].left, 48 * 4 * (1023 & 0x7F));
  EXPECT_EQ(apu->drain_stereo(rest.data(), 0), 0u);

  // Mono: (left + right) / 2 toward zero.
  Apu m;
  // The sum -3 halves to -1 here; a right shift would give -2.
  m.ring_frames[0] = {-3, 0};
  m.ring_frames[1] = {5, 2};
  m.ring_write = 2;
  int16_t mono[4] = {};
  EXPECT_EQ(m.drain_mono(mono, 4), 2u);
  EXPECT_EQ(mono[0], -1);
  EXPECT_EQ(mono[1], 3);
}

TEST(ApuRing, MixLogKeepsTheLast262144Frames) {
  auto apu = ready_apu(0xC200);
  apu->write8(gba::kSoundcntX, 0);
  while (apu->frames_total < 300000) apu->step(1024);
  ASSERT_EQ(apu->frames_total, 300000u);
  std::vector<ApuMixRecord> out(10);
  uint64_t first = 1;
  // Frame 0 is long gone, so the read starts at the oldest frame kept, 300,000 - 262,144 = 37,856,
  // and reports that through first. Callers must use first and not the number they asked for.
  EXPECT_EQ(apu->read_mix_log(0, 10, out.data(), &first), 10u);
  EXPECT_EQ(first, 37856u);
  EXPECT_EQ(apu->read_mix_log(299995, 10, out.data(), &first), 5u);
  EXPECT_EQ(apu->read_mix_log(300000, 10, out.data(), &first), 0u);
  EXPECT_EQ(first, 300000u);
  // A request for no records returns at once with the start as given, even though frame 5 is no
  // longer in the log.
  EXPECT_EQ(apu->read_mix_log(5, 0, out.data(), &first), 0u);
  EXPECT_EQ(first, 5u);
}

// ---- "AUD0" ----

// A unit mid-sound: two square channels, both FIFOs, ring and tick part-way.
std::unique_ptr<Apu> busy_apu() {
  auto apu = ready_apu(0x4200, 0xF);
  // The high byte 0x9A also carries both FIFO reset bits, so this write has to come before the
  // FIFOs are filled. It leaves both on timer 0.
  apu->write16(gba::kSoundcntH, 0x9A0E);
  apu->write8(gba::kSound1cntL, 0x2A);
  apu->write16(gba::kSound1cntH, 0xB3C5);
  apu->write16(gba::kSound1cntX, 0xC612);
  apu->write16(gba::kSound2cntL, 0x6181);
  apu->write16(gba::kSound2cntH, 0x8345);
  apu->write8(gba::kSound3cntL, 0x80);
  apu->write32(gba::kWaveRam, 0x12345678);
  apu->write16(gba::kSound3cntX, 0x8100);
  for (uint32_t i = 0; i < 6; ++i) apu->write32(gba::kFifoA, 0x01020304u * (i + 1));
  apu->write32(gba::kFifoB, 0xDEADBEEF);
  // 37 x 700 + 300 = 26,200 cycles, which is 25 ticks and 600 cycles, so the state is caught in
  // the middle of a tick. The 37 take-outs outnumber the 24 bytes in FIFO A and the 4 in FIFO B,
  // so both have run empty by then.
  for (int i = 0; i < 37; ++i) {
    apu->step(700);
    apu->on_timer_overflow(0);
    apu->on_timer_overflow(1);
  }
  apu->step(300);
  return apu;
}

TEST(ApuState, LayoutAtTheTableOffsets) {
  auto apu = busy_apu();
  std::vector<uint8_t> s;
  apu->save_state(s);
  ASSERT_EQ(s.size(), gba::kApuStateBytes);
  // These read little-endian values byte by byte, which also suits the fields at unaligned
  // offsets, such as the 32-bit one at 202.
  const auto u16 = [&](size_t o) { return static_cast<uint32_t>(s[o] | (s[o + 1] << 8)); };
  const auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
  const auto u64 = [&](size_t o) { return u32(o) | (static_cast<uint64_t>(u32(o + 4)) << 32); };
  EXPECT_EQ(s[0], apu->ch1.active);
  EXPECT_EQ(s[1], apu->ch1.duty);
  EXPECT_EQ(s[7], apu->ch1.volume);
  EXPECT_EQ(u16(8), apu->ch1.frequency);
  EXPECT_EQ(u16(10), 0u);
  EXPECT_EQ(u32(12), apu->ch1.phase);
  EXPECT_EQ(s[16], apu->ch1.duty_step);
  EXPECT_EQ(u32(24), apu->ch1.length_timer);
  EXPECT_EQ(s[28], apu->sweep.sweep_shift);
  EXPECT_EQ(s[30], apu->sweep.sweep_period);
  EXPECT_EQ(u32(32), apu->sweep.sweep_timer);
  EXPECT_EQ(s[36 + 1], apu->ch2.duty);
  EXPECT_EQ(u16(36 + 8), apu->ch2.frequency);
  EXPECT_EQ(s[64], 1);
  EXPECT_EQ(s[65], 7);
  EXPECT_EQ(s[67], 1);
  EXPECT_EQ(s[71], apu->psg_ratio);
  EXPECT_EQ(u32(72), apu->fifo_a.words[0]);
  EXPECT_EQ(s[72 + 34], apu->fifo_a.count);
  EXPECT_EQ(u32(72 + 36), apu->fifo_a.current);
  EXPECT_EQ(s[72 + 40], apu->fifo_a.bytes_left);
  EXPECT_EQ(static_cast<int8_t>(s[72 + 41]), apu->fifo_a.tick_samples[0]);
  // Words already played stay in their slots, so FIFO B's single word can still be found here
  // although its count is back to 0.
  EXPECT_EQ(u32(132), 0xDEADBEEFu);
  EXPECT_EQ(s[192 + 1], apu->a_right);
  EXPECT_EQ(s[192 + 6], apu->b_timer);
  EXPECT_EQ(u16(200), 0x4200u);
  EXPECT_EQ(u32(202), 256u);
  EXPECT_EQ(u32(206), apu->tick_cycles);
  // Counts the ring's 16-bit values, not its frames: 16,384 frames x 2 sides. A loader tells the
  // stereo form from the mono one by this number.
  EXPECT_EQ(u32(210), 32768u);
  // The newest frame lies just before the write index. Adding 16,383 before the mask steps back by
  // one without going below zero when the index is 0.
  const uint64_t w = (apu->ring_write + 16383) & 16383;
  EXPECT_EQ(static_cast<int16_t>(u16(214 + 4 * w)), apu->ring_frames[w].left);
  EXPECT_EQ(static_cast<int16_t>(u16(216 + 4 * w)), apu->ring_frames[w].right);
  // The ring starts at 214 and takes 4 x 16,384 bytes, so the indices follow at 65,750.
  EXPECT_EQ(u64(65750), apu->ring_write);
  EXPECT_EQ(u64(65758), apu->ring_read);
  EXPECT_EQ(u64(65766), apu->frames_total);
  EXPECT_EQ(static_cast<int16_t>(u16(65774)), apu->left[0]);
  EXPECT_EQ(u32(65806), apu->produced);
}

// The section has no room for channels 3 and 4, so a load puts them in their reset state and marks
// the wave RAM for repair. Everything that is stored must survive: saving the loaded unit again
// gives the same bytes.
TEST(ApuState, RoundTripSilencesChannelsThreeAndFour) {
  auto apu = busy_apu();
  std::vector<uint8_t> saved;
  apu->save_state(saved);
  Apu loaded;
  ByteReader in(saved.data(), saved.data() + saved.size());
  loaded.load_state(in);
  EXPECT_TRUE(in.ok);
  EXPECT_TRUE(in.at_end());
  std::vector<uint8_t> again;
  loaded.save_state(again);
  EXPECT_TRUE(again == saved);
  EXPECT_EQ(loaded.ch3.active, 0);
  EXPECT_EQ(loaded.ch3.wave_ram[0], 0);
  EXPECT_EQ(loaded.ch3.length, 256);
  EXPECT_EQ(loaded.ch4.lfsr, 0x7FFF);
  EXPECT_EQ(loaded.wave_repair_pending, 1);
  EXPECT_EQ(loaded.ch1.frequency, apu->ch1.frequency);
  EXPECT_EQ(loaded.fifo_a.count, apu->fifo_a.count);
  // Draining both rings compares the stored frames and also empties them, so the later comparison
  // sees new frames alone.
  const std::vector<StereoFrame> a = drain_all(*apu), b = drain_all(loaded);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_TRUE(a[i].left == b[i].left && a[i].right == b[i].right) << i;
  // Both go on the same way while channels 3 and 4 are quiet.
  apu->write8(gba::kSoundcntX, 0x00);
  apu->write8(gba::kSoundcntX, 0x80);
  loaded.write8(gba::kSoundcntX, 0x00);
  loaded.write8(gba::kSoundcntX, 0x80);
  apu->write16(gba::kSound1cntX, 0xC612);
  loaded.write16(gba::kSound1cntX, 0xC612);
  apu->step(50 * 1024);
  loaded.step(50 * 1024);
  const std::vector<StereoFrame> c = drain_all(*apu), d = drain_all(loaded);
  ASSERT_EQ(c.size(), d.size());
  // The first 40 frames are left out, since a band-limited step can take 34 samples to settle and
  // the two units may differ in steps begun before the save.
  for (size_t i = 40; i < c.size(); ++i) ASSERT_EQ(c[i].left, d[i].left) << i;
}

TEST(ApuState, MonoRingShortSectionsAndCorruptFields) {
  auto apu = busy_apu();
  std::vector<uint8_t> saved;
  apu->save_state(saved);

  // An earlier form: one 16-bit value per frame.
  std::vector<uint8_t> mono(saved.begin(), saved.begin() + 210);
  put_u32(mono, 16384);
  for (int i = 0; i < 16384; ++i) put_u16(mono, static_cast<uint16_t>(i - 8000));
  put_u64(mono, 16384 + 5);  // indices are taken & 16383
  put_u64(mono, 2);
  put_u64(mono, 777);
  for (int i = 0; i < 16; ++i) put_u16(mono, static_cast<uint16_t>(i));
  put_u32(mono, 1);
  {
    Apu a;
    ByteReader in(mono.data(), mono.data() + mono.size());
    a.load_state(in);
    EXPECT_TRUE(in.ok);
    // 16,389 & 16,383 = 5. With the read index at 2, frames 2, 3 and 4 are waiting, and each mono
    // value is given to both sides.
    EXPECT_EQ(a.ring_write, 5u);
    EXPECT_EQ(a.frames_total, 777u);
    EXPECT_EQ(a.right[3], 3);
    const std::vector<StereoFrame> f = drain_all(a);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].left, 2 - 8000);
    EXPECT_EQ(f[0].right, 2 - 8000);
  }

  // The registers alone: an empty ring.
  {
    Apu a;
    ByteReader in(saved.data(), saved.data() + 210);
    a.load_state(in);
    // The reader reports that the data ran out, yet the fields read before that point are kept,
    // and the ring starts empty instead of half filled.
    EXPECT_FALSE(in.ok);
    EXPECT_EQ(a.ch1.frequency, apu->ch1.frequency);
    EXPECT_EQ(a.fifo_b.words[0], 0xDEADBEEFu);
    EXPECT_EQ(a.ring_write, 0u);
    EXPECT_EQ(a.ring_read, 0u);
    EXPECT_TRUE(drain_all(a).empty());
  }

  // A corrupt section: divisor 0, a huge tick count and wild indices give a
  // unit that still runs inside its arrays.
  {
    std::vector<uint8_t> bad = saved;
    bad[1] = 0xFF;              // duty
    bad[72 + 32] = 200;         // FIFO A write index
    bad[72 + 34] = 99;          // count
    for (int i = 0; i < 4; ++i) bad[202 + i] = 0;  // cycles per sample
    for (int i = 0; i < 4; ++i) bad[206 + i] = 0xFF;  // tick cycles
    bad[210] = 7;               // an unknown ring size: silent ring
    Apu a;
    ByteReader in(bad.data(), bad.data() + bad.size());
    a.load_state(in);
    // The stored 0 would be a division by zero in the mixer; the loaded unit has 256 instead, the
    // value that goes with its bias 0x4200. The tick count is limited to 1024, one full tick,
    // which makes a tick due at once.
    EXPECT_EQ(a.cycles_per_sample, 256u);
    EXPECT_EQ(a.tick_cycles, 1024u);
    EXPECT_EQ(a.fifo_a.write_index, 200 & 7);
    EXPECT_EQ(a.fifo_a.count, 8);
    EXPECT_EQ(a.ring_write, 0u);
    const uint64_t frames = a.frames_total;
    a.write32(gba::kFifoA, 1);
    a.on_timer_overflow(0);
    a.step(4096);
    // The tick that was due and four more from 4096 cycles, 5 x 4 samples.
    EXPECT_EQ(a.frames_total, frames + 20);
  }
}

// ---- guest memory view ----

TEST(ApuMemory, GuestAddressesResolveByRegion) {
  // Each region repeats its memory through its address range: 0x02040000 is EWRAM offset 0 again
  // and 0x03FFFFFF is the last byte of IWRAM. The ROM does not repeat past its image. Multi-byte
  // reads and spans must fit entirely before the end: 16 bytes from 0xF0 just do, from 0xF1 they
  // give a null pointer.
  std::vector<uint8_t> rom(0x100, 0xAA), ewram(0x40000), iwram(0x8000);
  ewram[0] = 0x11;
  iwram[0x7FFF] = 0x22;
  iwram[0x7FF0] = 0x78;
  iwram[0x7FF1] = 0x56;
  iwram[0x7FF2] = 0x34;
  iwram[0x7FF3] = 0x12;
  gba::GuestMemoryView v{rom.data(), rom.size(), ewram.data(), ewram.size(), iwram.data(), iwram.size()};
  uint8_t b = 0;
  EXPECT_TRUE(v.read_byte(0x02040000, b));
  EXPECT_EQ(b, 0x11);
  EXPECT_TRUE(v.read_byte(0x03FFFFFF, b));
  EXPECT_EQ(b, 0x22);
  EXPECT_FALSE(v.read_byte(0x04000000, b));
  EXPECT_TRUE(v.read_byte(0x0C0000FF, b));
  EXPECT_FALSE(v.read_byte(0x08000100, b)) << "past the image";
  uint32_t w = 0;
  EXPECT_TRUE(v.read_word(0x03007FF0, w));
  EXPECT_EQ(w, 0x12345678u);
  EXPECT_FALSE(v.read_word(0x03007FFD, w));
  EXPECT_EQ(v.span(0x080000F0, 16), rom.data() + 0xF0);
  EXPECT_EQ(v.span(0x080000F1, 16), nullptr);
  gba::GuestMemoryView empty;
  EXPECT_FALSE(empty.read_byte(0x02000000, b));
}

TEST(ApuMemory, WaveRamRepairAfterALoad) {
  std::vector<uint8_t> ewram(0x40000), iwram(0x8000);
  auto put = [](std::vector<uint8_t>& m, uint32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) m[offset + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::vector<uint8_t> saved;
  Apu().save_state(saved);

  // Without the driver's shadow nothing is repaired and the repair ends.
  Apu plain;
  plain.configure(nullptr, 0, nullptr, 0, ewram.data(), ewram.size(), iwram.data(), iwram.size(), false);
  ByteReader in(saved.data(), saved.data() + saved.size());
  plain.load_state(in);
  plain.step(1024);
  // With shadow_armed at 0 there is no driver to follow, so the first tick gives up for good
  // instead of trying again on every tick.
  EXPECT_EQ(plain.wave_repair_pending, 0);

  // Following the driver: sound info -> tone channels -> third channel's table.
  Apu apu;
  apu.configure(nullptr, 0, nullptr, 0, ewram.data(), ewram.size(), iwram.data(), iwram.size(), false);
  apu.shadow_armed = 1;
  ByteReader again(saved.data(), saved.data() + saved.size());
  apu.load_state(again);
  // Runs two ticks, the one due in the saved power-on state and one more. Both attempts find a
  // null pointer and leave the repair pending.
  apu.step(1024);
  EXPECT_EQ(apu.wave_repair_pending, 1) << "the driver's pointer is still 0";
  // Builds the chain in guest memory: the pointer at 0x03007FF0 leads to 0x03001000, the word 28
  // bytes in leads to 0x02000100, and the word 168 bytes into that is the address of the 16-byte
  // table.
  put(iwram, 0x7FF0, 0x03001000);
  put(iwram, 0x1000 + 28, 0x02000100);
  put(ewram, 0x100 + 168, 0x02000400);
  for (int i = 0; i < 16; ++i) ewram[0x400 + i] = static_cast<uint8_t>(0xA0 + i);
  testing::internal::CaptureStderr();
  apu.step(1024);
  apu.step(1024);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(apu.wave_repair_pending, 0);
  // Two failed attempts and the one that succeeds. The last step adds none, and the message
  // appears once, because the repair is no longer pending.
  EXPECT_EQ(apu.wave_repair_attempts, 3u);
  EXPECT_EQ(apu.ch3.wave_ram[0], 0xA0);
  // The 16 bytes are copied into both banks, so either bank selection plays the restored table.
  EXPECT_EQ(apu.ch3.wave_ram[31], 0xAF);
  EXPECT_EQ(err,
            "[audio] wave RAM restored from the MP2K driver's last table (0x02000400) after a state load\n");
}

}  // namespace

namespace {

// Sections from files: any bytes, any length, must load into a unit that
// stays inside its arrays while it runs on.
TEST(FuzzApu, RandomSectionsLoadAndRun) {
  std::mt19937 rng(2424);
  std::vector<uint8_t> good;
  busy_apu()->save_state(good);
  // One unit serves all the rounds, so each load also meets whatever state the last round left
  // behind.
  Apu apu;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bytes;
    // A third of the rounds use short runs of pure noise. The others cut a valid section at a
    // random length and overwrite up to 40 bytes, which gets damaged values past the first fields
    // and into the ring.
    if (round % 3 == 0) {
      bytes.resize(rng() % 400);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    } else {
      bytes = good;
      bytes.resize(rng() % (good.size() + 1));
      // The check for an empty section comes first because the modulo would otherwise divide by
      // zero.
      for (int i = 0; i < 40 && !bytes.empty(); ++i) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    }
    ByteReader in(bytes.data(), bytes.data() + bytes.size());
    apu.load_state(in);
    // These are the values that later arithmetic and indexing rest on: one of the four divisors,
    // and ring indices below the ring's size.
    ASSERT_TRUE(apu.cycles_per_sample == 512 || apu.cycles_per_sample == 256 || apu.cycles_per_sample == 128 ||
                apu.cycles_per_sample == 64);
    ASSERT_LT(apu.ring_write, gba::kApuRingFrames);
    ASSERT_LT(apu.ring_read, gba::kApuRingFrames);
    // Random register writes, FIFO words and steps of nearly three ticks at most make the loaded
    // unit use its channel, FIFO and ring state, so an index left out of range would be used here.
    for (int i = 0; i < 50; ++i) {
      apu.write8(gba::kSound1cntL + rng() % 0x50, static_cast<uint8_t>(rng()));
      apu.write32(gba::kFifoA + 4 * (rng() % 2), rng());
      apu.on_timer_overflow(rng() % 2);
      apu.step(rng() % 3000);
    }
    StereoFrame out[64];
    apu.drain_stereo(out, 64);
  }
}

}  // namespace
