// The cartridge's light sensor on the GPIO pins: pin 0 clocks a 12-bit
// counter, pin 1 resets it, pin 2 selects the chip (low = selected) and pin 3
// goes high once the counter reaches a threshold set by the light level at
// the reset. The brighter the light, the fewer pulses the game counts.
#pragma once
#include <cstdint>
#include <functional>

#include "console/gpio.h"

namespace gba {

class GbaSolarSensor final : public GpioDevice {
 public:
  // `enabled` in the device's terms; the name is taken by the interface.
  bool is_enabled = false;
  // The light level now, 0 (dark) to 255 (bright); installed by the runner.
  std::function<int()> level_source;
  uint16_t counter = 0;  // 12 bits
  uint8_t threshold = 0xFF;
  bool clock_low = false;
  bool selected = false;
  bool level_pinned = false;  // RECOMP_SOLAR_FIXED gave a level
  uint8_t pinned_level = 0;

  // Decides `is_enabled` (requested and RECOMP_SOLAR_OFF not set), reads
  // RECOMP_SOLAR_FIXED and prints "solar_sensor=ENABLED" when on. Leaves
  // `level_source` alone.
  void configure(bool requested);

  bool enabled() const override { return is_enabled; }
  void write_pins(uint8_t pins) override;
  int read_pin(int pin) override {
    if (pin != 3 || !selected) return -1;
    return counter >= threshold ? 1 : 0;
  }
};

}  // namespace gba
