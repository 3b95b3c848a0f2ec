// The cartridge's rotation sensor on the GPIO pins: pin 0 takes a sample,
// pin 1 is the serial clock, pin 2 the data output (most significant bit
// first, one bit per falling clock edge), pin 3 the rumble motor. On only for
// the game codes "RZWJ", "RZWE" and "RZWP"; the host feeds the value each
// frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "console/gpio.h"

namespace gba {

class GbaGyro final : public GpioDevice {
 public:
  static constexpr int32_t kMinValue = -1792;
  static constexpr int32_t kMaxValue = 2303;

  // `enabled` in the device's terms; the name is taken by the interface.
  bool is_enabled = false;
  bool prev_clock = false;
  bool sample_valid = false;  // until the first sample the data pin is not driven
  uint8_t out_bit = 0;
  uint8_t motor = 0;  // kept, no effect
  bool sweep = false;  // test mode: samples follow a triangle wave
  int32_t value = 0;
  uint16_t shift = 0;
  uint32_t sweep_count = 0;

  // Decides `is_enabled` from the header's game code; reads QUILLON_GYRO_TEST.
  void configure(const uint8_t* rom, size_t size);
  // Clamped to -1792..2303.
  void set_value(int32_t v);

  bool enabled() const override { return is_enabled; }
  void write_pins(uint8_t pins) override;
  int read_pin(int pin) override { return pin == 2 && sample_valid ? out_bit : -1; }

 private:
  int32_t next_sweep_value();
};

}  // namespace gba
