// The sound unit: the sound register state, the two direct-sound FIFOs with
// their timer pacing, and the 1024-cycle mixing tick clock. It produces no
// samples yet; the tone channels and the mixer come with the sound work.
#pragma once
#include <cstdint>
#include <vector>

struct ByteReader;

namespace gba {

// One direct-sound FIFO: a ring of eight queued words and the word playing.
struct SoundFifo {
  uint32_t words[8] = {};
  uint8_t write_index = 0;
  uint8_t read_index = 0;
  uint8_t count = 0;
  uint32_t current = 0;   // shifted right by 8 after each byte taken
  uint8_t bytes_left = 0;  // bytes of `current` not yet taken
  int8_t sample = 0;       // the byte taken last; holds until the next overflow

  void push(uint32_t value);
  void reset();
  void take();
};

constexpr uint32_t kApuTickCycles = 1024;
constexpr uint32_t kApuIdleEvent = 0x100000;

class Apu {
 public:
  Apu();
  ~Apu();

  uint32_t cycles_to_event() const;
  void step(uint32_t cycles);

  // Writes at I/O offsets 0x060-0x0AF, before the I/O block stores them.
  void write8(uint32_t offset, uint8_t value);
  void write16(uint32_t offset, uint16_t value);
  void write32(uint32_t offset, uint32_t value);

  // The "AUD0" save-state payload (65,810 bytes): appended by save_state,
  // read back by load_state by the reader's rules (missing bytes zero).
  void save_state(std::vector<uint8_t>& out) const;
  void load_state(ByteReader& in);

  void on_timer_overflow(uint32_t timer);
  bool fifo_wants_dma(uint32_t fifo) const;

  SoundFifo fifo_a;
  SoundFifo fifo_b;
  // Routing from SOUNDCNT_H: left, right, timer, full volume for A then B.
  uint8_t a_left = 0, a_right = 0, a_timer = 0, a_full = 0;
  uint8_t b_left = 0, b_right = 0, b_timer = 0, b_full = 0;
  uint8_t master_enable = 0;  // SOUNDCNT_X bit 7
  uint16_t soundbias = 0x0200;
  uint32_t tick_cycles = 0;  // cycles gathered in the current mixing tick
  uint64_t ticks = 0;        // mixing ticks run
  uint8_t frozen = 0;        // while set no time passes and no FIFO is serviced
  // The sound registers as written, offsets 0x060-0x0AF.
  uint8_t sound_regs[0x50] = {};
};

}  // namespace gba

// Output controls of the sound unit, set by the game layer's settings.
// Music and effects volume in percent, each clamped to 0..100.
void apu_set_mix_volumes(int music, int effects);
// The soft (low-pass) filter of the tone channels; the low byte is stored.
void apu_set_soft(uint32_t on);
// The music renderer: 0 the hardware mix, 1 mono, 2 stereo, 3 stereo with
// the HD instruments (clamped to 0..3), taken at the unit's next tick.
void apu_request_shadow_mode(int mode);
