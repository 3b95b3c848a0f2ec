/*
 * Sends a rotation value to the game bit by bit. Configuring resets the state and picks a fixed or
 * a sweeping value; a pin write can then latch a sample or, on a falling clock, move the next bit
 * to the data pin.
 */
#include "console/gyro.h"

#include <cstdlib>
#include <cstring>

#include "runtime/env.h"

namespace gba {

namespace {

int32_t clamp_value(long long v) {
  if (v < GbaGyro::kMinValue) return GbaGyro::kMinValue;
  if (v > GbaGyro::kMaxValue) return GbaGyro::kMaxValue;
  return static_cast<int32_t>(v);
}

}  // namespace

void GbaGyro::configure(const uint8_t* rom, size_t size) {
  prev_clock = false;
  sample_valid = false;
  out_bit = 0;
  motor = 0;
  sweep = false;
  value = 0;
  shift = 0;
  sweep_count = 0;
  is_enabled = false;
  if (rom == nullptr || size <= 0xAF) return;
  const uint8_t* code = rom + 0xAC;
  is_enabled = std::memcmp(code, "RZWJ", 4) == 0 || std::memcmp(code, "RZWE", 4) == 0 ||
               std::memcmp(code, "RZWP", 4) == 0;
  if (!is_enabled) return;
  const char* test = env_text("QUILLON_GYRO_TEST");
  if (test == nullptr || *test == '\0') return;
  if (std::strcmp(test, "sweep") == 0) {
    sweep = true;
    return;
  }
  value = clamp_value(std::strtoll(test, nullptr, 0));
}

void GbaGyro::set_value(int32_t v) { value = clamp_value(v); }

int32_t GbaGyro::next_sweep_value() {
  const uint32_t t = sweep_count % 240;
  sweep_count += 1;
  const int32_t triangle = static_cast<int32_t>(t < 120 ? t : 239 - t);
  // t = 0 gives -1280, t = 119 and t = 120 both give 119 * 2560 / 119 - 1280 = 1280, and t = 239
  // is back at -1280.
  return triangle * 2560 / 119 - 1280;  // non-negative quotient: floor
}

void GbaGyro::write_pins(uint8_t pins) {
  const bool clock = (pins & 2) != 0;
  // While pin 0 is high, each write samples anew and clock edges shift nothing.
  if (pins & 1) {
    const int32_t v = sweep ? next_sweep_value() : value;
    // Moves -1792..2303 to 0..4095, so the first four of the 16 bits sent are 0; a value of 0 goes
    // out as 0x0700.
    const auto s = static_cast<uint16_t>(v + 1792);
    out_bit = static_cast<uint8_t>(s >> 15);
    shift = static_cast<uint16_t>(s << 1);
    sample_valid = true;
  } else if (prev_clock && !clock) {
    out_bit = static_cast<uint8_t>(shift >> 15);
    shift = static_cast<uint16_t>(shift << 1);
    sample_valid = true;
  }
  prev_clock = clock;
  motor = (pins >> 3) & 1;
}

}  // namespace gba
