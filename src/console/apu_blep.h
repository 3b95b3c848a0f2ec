// Band-limited steps for the tone channels. A level change is not written
// into the output as a hard edge: it is entered as a windowed-sinc step at
// its exact position inside the output sample, spread over the next 32
// output samples, so square, wave and noise edges do not alias. The centre
// of a step lies about 16 samples after the sample it was entered in.
#pragma once
#include <cstdint>

namespace gba {

constexpr uint32_t kBlepRows = 257;  // step positions 0/256 .. 256/256 of a sample
constexpr uint32_t kBlepTaps = 32;

// Row r: the unit step for a change r/256 of the way through a sample,
// normalised so that every row sums to 1.
struct BlepTable {
  float rows[kBlepRows][kBlepTaps];
};

// `kBlepTable`, built on first use (thread-safe) and kept for the process.
const BlepTable& blep_table();

// One tone channel's accumulator of pending step increments.
struct BlepChannel {
  float ring[64];   // increments by output sample number & 63
  double integral;  // the running output value
  int32_t level;    // the level last entered
  int32_t index;    // number of the current output sample
  int32_t settle;   // outputs left until `integral` snaps to `level`

  void clear();
  // A change to `new_level` at the start of the current sample, at the start
  // of the next one, or `cycles` into the current sample of `cycles_per_sample`.
  void enter_at_start(int32_t new_level) {
    if (new_level != level) enter(new_level, 0, 0);
  }
  void enter_at_next(int32_t new_level) {
    if (new_level != level) enter(new_level, 0, 1);
  }
  void enter_at(int32_t new_level, int64_t cycles, uint32_t cycles_per_sample) {
    if (new_level != level) place(new_level, cycles, cycles_per_sample);
  }
  // The value of the current output sample; moves on to the next.
  float output() {
    float& slot = ring[static_cast<uint32_t>(index) & 63];
    integral += slot;
    slot = 0.0f;
    ++index;
    // Once every step has passed, the running sum is set to the level itself,
    // so that rounding never leaves a settled channel a hair off.
    if (settle == 0 || --settle == 0) integral = level;
    return static_cast<float>(integral);
  }
  // At level 0 with every step passed: nothing pending in the ring.
  bool idle() const { return level == 0 && settle == 0; }
  // output() of an idle accumulator.
  float skip() {
    ++index;
    return 0.0f;
  }

 private:
  void enter(int32_t new_level, uint32_t row, uint32_t offset);
  void place(int32_t new_level, int64_t cycles, uint32_t cycles_per_sample);
};

}  // namespace gba
