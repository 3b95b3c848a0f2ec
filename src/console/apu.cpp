/*
 * Keeps the sound unit's register state and its clock: guest writes are decoded into channel,
 * routing and rate fields, and elapsed CPU cycles are turned into mixing ticks of 1024 cycles.
 * Time comes in through step(), which accumulates cycles in tick_cycles and calls mix_tick() once
 * per full tick. Writes come in as bytes, halfwords or words, and all but FIFO words end in
 * write8(). Most register writes call catch_up() before changing a field, so samples whose time
 * has passed are mixed with the old values. Both paths share tick_cycles, cycles_per_sample and
 * produced, the count of samples already mixed in the tick. configure() is meant to run once,
 * before guest time passes.
 */
#include "console/apu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/io_registers.h"
#include "runtime/env.h"

namespace gba {

Apu::Apu() : ring_frames(kApuRingFrames, StereoFrame{0, 0}), mix_log(kApuMixLogRecords, ApuMixRecord{}) {
  blep_table();  // built here rather than in the middle of the first mix
  reset();
}

Apu::~Apu() = default;

void Apu::reset() {
  ch1 = SquareChannel{};
  sweep = SweepUnit{};
  ch2 = SquareChannel{};
  ch3 = WaveChannel{};
  ch4 = NoiseChannel{};
  master_enable = 0;
  left_volume = right_volume = 7;
  std::memset(enables, 0, sizeof enables);
  psg_ratio = 1;
  fifo_a = SoundFifo{};
  fifo_b = SoundFifo{};
  a_left = a_right = a_timer = a_full = 0;
  b_left = b_right = b_timer = b_full = 0;
  soundbias = 0x0200;
  cycles_per_sample = 512;
  // A full tick is left outstanding, so after a reset step(1) sees 1025 cycles, mixes one tick and
  // carries 1 cycle over.
  tick_cycles = kApuTickCycles;  // the first step runs a tick at once
  std::fill(ring_frames.begin(), ring_frames.end(), StereoFrame{0, 0});
  ring_write = ring_read = frames_total = 0;
  std::memset(left, 0, sizeof left);
  std::memset(right, 0, sizeof right);
  produced = 0;
  for (BlepChannel& b : blep) b.clear();
  std::memset(staging, 0, sizeof staging);
  history_index = history_count = 0;
  wave_repair_pending = 0;
  wave_repair_attempts = 0;
  shadow.reset();
}

namespace {

// QUILLON_AUDIO_SHADOW: unset follows the default; "0" off, "mono", "hd",
// anything else stereo.
ShadowMode shadow_mode_from_environment(bool shadow_default) {
  const char* v = env_text("QUILLON_AUDIO_SHADOW");
  if (v == nullptr) return shadow_default ? ShadowMode::stereo : ShadowMode::off;
  if (std::strcmp(v, "0") == 0) return ShadowMode::off;
  if (std::strcmp(v, "mono") == 0) return ShadowMode::mono;
  if (std::strcmp(v, "hd") == 0) return ShadowMode::hd;
  return ShadowMode::stereo;
}

}  // namespace

void Apu::configure(const Mp2kCandidate* probe, size_t probe_count, const uint8_t* rom, uint64_t rom_size,
                    const uint8_t* ewram, uint64_t ewram_size, const uint8_t* iwram, uint64_t iwram_size,
                    bool shadow_default) {
  memory.rom = rom;
  // A null region gets size 0 whatever the caller passed, so a size never stands without its
  // pointer.
  memory.rom_size = rom ? rom_size : 0;
  memory.ewram = ewram;
  memory.ewram_size = ewram ? ewram_size : 0;
  memory.iwram = iwram;
  memory.iwram_size = iwram ? iwram_size : 0;
  shadow.arm(probe, probe_count);
  shadow_armed = shadow.present ? 1 : 0;
  shadow.set_mode(shadow_mode_from_environment(shadow_default));

  if (const char* v = env_text("QUILLON_AUDIO_MIX")) {
    int music = 0, effects = 0;
    // Both numbers must parse: "80" alone gives a count of 1 and leaves the stored volumes as they
    // are.
    if (std::sscanf(v, "%d,%d", &music, &effects) == 2) store_mix_volumes(music, effects);
  }
  if (const char* v = env_text("QUILLON_AUDIO_PLACE")) {
    float pan = 0, gain = 0;
    if (std::sscanf(v, "%f,%f", &pan, &gain) == 2) store_placement(1, pan, gain);
  }
  // Only the first character counts, so "01" turns it off just as "0" does.
  if (const char* v = env_text("QUILLON_AUDIO_SOFT")) store_soft(v[0] != '0' ? 1 : 0);
  if (shadow.present && shadow.mode != ShadowMode::off) {
    const char* kind = shadow.mode == ShadowMode::mono ? "mono"
                       : shadow.mode == ShadowMode::hd ? "stereo, HD instruments"
                                                       : "stereo";
    std::fprintf(stderr,
                 "[audio] MP2K high-quality shadow ARMED (%s; each tick is verified against the driver, the hardware "
                 "mix plays otherwise)\n",
                 kind);
  }
}

// ---- registers ----

void Apu::trigger(uint32_t channel) {
  switch (channel) {
    case 1: square_trigger(ch1, &sweep); break;
    case 2: square_trigger(ch2, nullptr); break;
    case 3: wave_trigger(ch3); break;
    // Takes every number but 1 to 3; write8() passes only 1 to 4.
    default: noise_trigger(ch4); break;
  }
}

void Apu::write8(uint32_t offset, uint8_t value) {
  if (offset < kSound1cntL || offset > kSoundLast) return;
  // The FIFO routing and volumes apply to the whole current tick; every
  // other register takes effect at the output sample the write falls in.
  switch (offset) {
    case kSoundcntH:
      psg_ratio = value & 3;
      a_full = (value >> 2) & 1;
      b_full = (value >> 3) & 1;
      return;
    case kSoundcntH + 1:
      a_right = value & 1;
      a_left = (value >> 1) & 1;
      a_timer = (value >> 2) & 1;
      // The reset bits act at once and are not stored, so the FIFO is emptied again on each write
      // that has the bit set.
      if (value & 0x08) fifo_a.reset();
      b_right = (value >> 4) & 1;
      b_left = (value >> 5) & 1;
      b_timer = (value >> 6) & 1;
      if (value & 0x80) fifo_b.reset();
      return;
    case kSound1cntL: case kSound1cntH: case kSound1cntH + 1: case kSound1cntX: case kSound1cntX + 1:
    case kSound2cntL: case kSound2cntL + 1: case kSound2cntH: case kSound2cntH + 1:
    case kSound3cntL: case kSound3cntH: case kSound3cntH + 1: case kSound3cntX: case kSound3cntX + 1:
    case kSound4cntL: case kSound4cntL + 1: case kSound4cntH: case kSound4cntH + 1:
    case kSoundcntL: case kSoundcntL + 1: case kSoundcntX: case kSoundbias: case kSoundbias + 1:
      break;
    default:
      if (offset >= kWaveRam && offset <= kWaveRam + 15) break;
      return;  // unused bytes, and FIFO bytes narrower than a word
  }
  // Must come before any field below changes. At 512 cycles per sample, a write at cycle 700 first
  // mixes sample 0 (700 / 512 = 1) with the old value and is heard from sample 1 on.
  catch_up();

  if (offset >= kWaveRam && offset <= kWaveRam + 15) {
    // Wave RAM writes go to the bank not selected for playback.
    ch3.wave_ram[(ch3.bank ? 0u : 16u) + (offset - 0x90)] = value;
    return;
  }
  SquareChannel* square = offset < kSound2cntL ? &ch1 : &ch2;
  switch (offset) {
    case kSound1cntL:
      sweep.sweep_shift = value & 7;
      sweep.sweep_down = (value >> 3) & 1;
      sweep.sweep_period = (value >> 4) & 7;
      break;
    case kSound1cntH: case kSound2cntL:
      // Stored as steps remaining: 0 gives 64 and 63 gives 1, so a write never leaves the length
      // at zero.
      square->length = static_cast<uint8_t>(64 - (value & 0x3F));
      square->duty = (value >> 6) & 3;
      break;
    case kSound1cntH + 1: case kSound2cntL + 1:
      square->env_period = value & 7;
      square->env_up = (value >> 3) & 1;
      square->env_initial = value >> 4;
      break;
    case kSound1cntX: case kSound2cntH:
      square->frequency = static_cast<uint16_t>((square->frequency & 0x700) | value);
      break;
    case kSound1cntX + 1: case kSound2cntH + 1:
      square->frequency = static_cast<uint16_t>((square->frequency & 0xFF) | ((value & 7) << 8));
      square->length_enable = (value >> 6) & 1;
      // Comes last so that the trigger sees the frequency and length enable from this same byte.
      if (value & 0x80) trigger(offset < kSound2cntL ? 1 : 2);
      break;
    case kSound3cntL:
      ch3.two_banks = (value >> 5) & 1;
      ch3.bank = (value >> 6) & 1;
      ch3.dac_on = (value >> 7) & 1;
      // Turning the DAC off stops the channel, but turning it on again does not restart it; that
      // takes a trigger.
      if (!ch3.dac_on) ch3.active = 0;
      break;
    case kSound3cntH:
      // The range is 1 to 256, which is why this length needs 16 bits.
      ch3.length = static_cast<uint16_t>(256 - value);
      break;
    case kSound3cntH + 1:
      ch3.volume_code = (value >> 5) & 3;
      ch3.force_75 = (value >> 7) & 1;
      break;
    case kSound3cntX:
      ch3.frequency = static_cast<uint16_t>((ch3.frequency & 0x700) | value);
      break;
    case kSound3cntX + 1:
      ch3.frequency = static_cast<uint16_t>((ch3.frequency & 0xFF) | ((value & 7) << 8));
      ch3.length_enable = (value >> 6) & 1;
      if (value & 0x80) trigger(3);
      break;
    case kSound4cntL:
      ch4.length = static_cast<uint8_t>(64 - (value & 0x3F));
      break;
    case kSound4cntL + 1:
      ch4.env_period = value & 7;
      ch4.env_up = (value >> 3) & 1;
      ch4.env_initial = value >> 4;
      break;
    case kSound4cntH:
      ch4.ratio = value & 7;
      ch4.width7 = (value >> 3) & 1;
      ch4.shift = value >> 4;
      break;
    case kSound4cntH + 1:
      ch4.length_enable = (value >> 6) & 1;
      if (value & 0x80) trigger(4);
      break;
    case kSoundcntL:
      right_volume = value & 7;
      left_volume = (value >> 4) & 7;
      break;
    case kSoundcntL + 1:
      // The low nibble holds the right enables and the high nibble the left. For 0x12, bit 1 sets
      // enables[3], channel 2 right, and bit 4 sets enables[0], channel 1 left.
      for (uint32_t c = 0; c < 4; ++c) {
        enables[2 * c + 1] = (value >> c) & 1;
        enables[2 * c] = (value >> (c + 4)) & 1;
      }
      break;
    case kSoundcntX:
      master_enable = (value >> 7) & 1;
      // Switching the unit back on does not set these flags again; each channel stays silent until
      // triggered.
      if (!master_enable) ch1.active = ch2.active = ch3.active = ch4.active = 0;
      break;
    case kSoundbias: case kSoundbias + 1:
      soundbias = offset == kSoundbias ? static_cast<uint16_t>((soundbias & 0xFF00) | value)
                                 : static_cast<uint16_t>((soundbias & 0x00FF) | (value << 8));
      // The top two bits give 512, 256, 128 or 64 cycles, so 2 to 16 samples per tick and never a
      // zero divisor. If the rate drops in mid-tick, produced may already exceed the new target,
      // and catch_up() then mixes nothing.
      cycles_per_sample = 512u >> (soundbias >> 14);
      break;
    default:
      break;
  }
}

void Apu::write16(uint32_t offset, uint16_t value) {
  // Low byte first: the trigger bits sit in high bytes, so a halfword that sets frequency and
  // trigger together starts the channel with the complete new frequency.
  write8(offset, static_cast<uint8_t>(value));
  write8(offset + 1, static_cast<uint8_t>(value >> 8));
}

void Apu::write32(uint32_t offset, uint32_t value) {
  // Whole words go straight to the queue without catch_up(); split into bytes they would be
  // dropped by write8().
  if (offset == kFifoA) return fifo_a.push(value);
  if (offset == kFifoB) return fifo_b.push(value);
  for (uint32_t i = 0; i < 4; ++i) write8(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

// ---- clock ----

void Apu::catch_up() {
  const uint32_t n = samples_per_tick();
  const uint32_t ended = tick_cycles / cycles_per_sample;
  // The cap keeps positions below samples_per_tick(), itself at most 16, the size of the per-tick
  // arrays. As produced persists between calls, a repeated call at the same cycle mixes nothing
  // twice.
  const uint32_t target = ended < n ? ended : n;
  for (; produced < target; ++produced) mix_position(produced);
}

void Apu::step(uint32_t cycles) {
  // Cycles passed while frozen are dropped, not saved up for later.
  if (frozen) return;
  // Summed in 64 bits so that a very large step cannot wrap.
  uint64_t total = static_cast<uint64_t>(tick_cycles) + cycles;
  while (total >= kApuTickCycles) {
    total -= kApuTickCycles;
    // Set before mixing, so during mix_tick() it holds the cycles still left over, capped at one
    // tick. From 1000, step(2100) makes 3100: three ticks run with 1024, 1024 and 28 here, and 28
    // remains.
    tick_cycles = static_cast<uint32_t>(total < kApuTickCycles ? total : kApuTickCycles);
    mix_tick();
  }
  tick_cycles = static_cast<uint32_t>(total);
}

}  // namespace gba
