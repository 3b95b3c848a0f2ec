// The direct-sound FIFOs: words pushed by DMA, one byte taken on each
// overflow of the FIFO's timer and placed on the output positions of the
// current tick from the one the overflow falls in, where it holds until the
// next overflow.
#include "console/apu.h"

namespace gba {

void SoundFifo::push(uint32_t value) {
  words[write_index] = value;
  write_index = (write_index + 1) & 7;
  if (count == 8) {
    read_index = (read_index + 1) & 7;  // full: the oldest word makes room
  } else {
    ++count;
  }
}

void SoundFifo::reset() {
  // A word already started keeps playing its remaining bytes.
  write_index = 0;
  read_index = 0;
  count = 0;
}

void Apu::take_sample(SoundFifo& f, uint32_t which) {
  if (f.bytes_left == 0 && f.count > 0) {
    f.current = f.words[f.read_index];
    f.read_index = (f.read_index + 1) & 7;
    --f.count;
    f.bytes_left = 4;
  }
  // An empty FIFO repeats what is left of the last word: 0 once played out.
  const int8_t sample = static_cast<int8_t>(f.current & 0xFF);

  const uint32_t n = samples_per_tick();
  const uint32_t d = tick_cycles >= kApuTickCycles ? 1 : kApuTickCycles - tick_cycles;
  const uint32_t left_in_tick = (d + cycles_per_sample - 1) / cycles_per_sample;
  const uint32_t e = left_in_tick < n ? left_in_tick : n;
  const uint32_t p = n - e;
  for (uint32_t i = p; i < n; ++i) f.tick_samples[i] = sample;
  if (shadow_armed) shadow.log_fifo_sample(which, sample, frames_total + p);

  FifoHistoryEntry& h = history[history_index];
  h.frame = frames_total;
  h.fifo = static_cast<uint8_t>(which);
  h.cycles_to_tick = static_cast<int32_t>(d);
  h.position = static_cast<int32_t>(p);
  h.samples_per_tick = static_cast<int32_t>(n);
  h.count = f.count;
  h.bytes_left = f.bytes_left;
  h.sample = sample;
  history_index = (history_index + 1) & (kApuFifoHistory - 1);
  if (history_count < kApuFifoHistory) ++history_count;

  if (f.bytes_left > 0) {
    f.current >>= 8;
    --f.bytes_left;
  }
}

void Apu::on_timer_overflow(uint32_t timer) {
  if (timer > 1) return;
  if (a_timer == timer) take_sample(fifo_a, 0);
  if (b_timer == timer) take_sample(fifo_b, 1);
}

bool Apu::fifo_wants_dma(uint32_t fifo) const { return (fifo == 0 ? fifo_a.count : fifo_b.count) < 4; }

FifoSnapshot Apu::fifo_snapshot(uint32_t fifo) const {
  const SoundFifo& f = fifo == 0 ? fifo_a : fifo_b;
  FifoSnapshot s{};
  s.write_index = f.write_index;
  s.read_index = f.read_index;
  s.count = f.count;
  s.current = f.current;
  s.bytes_left = f.bytes_left;
  for (int i = 0; i < 16; ++i) s.tick_samples[i] = f.tick_samples[i];
  return s;
}

FifoHistoryEntry Apu::fifo_history_entry(uint32_t n) const {
  if (n >= history_count) return FifoHistoryEntry{};
  return history[(history_index + n - history_count) & (kApuFifoHistory - 1)];
}

}  // namespace gba
