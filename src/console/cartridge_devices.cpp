/*
 * Wires the clock, gyro and solar sensor to the bus's GPIO port and turns the solar settings into
 * a light source.
 */
#include "console/cartridge_devices.h"

#include <utility>

#include "console/bus.h"
#include "runtime/env.h"

namespace gba {

void configure_cartridge_devices(GbaBus& bus, const uint8_t* rom, size_t size, bool solar_requested,
                                 std::function<int()> level) {
  bus.rtc.configure(rom, size);
  bus.gpio.attach(&bus.rtc);
  bus.gyro.configure(rom, size);
  bus.gpio.attach(&bus.gyro);
  bus.solar.configure(solar_requested);
  bus.gpio.attach(&bus.solar);
  // An empty std::function would throw when called, so a constant 0 takes its place.
  if (bus.solar.is_enabled) {
    if (level)
      bus.solar.level_source = std::move(level);
    else
      bus.solar.level_source = [] { return 0; };
  }
}

bool solar_requested_by_environment() {
  // Evaluated on the first call and kept, so later environment changes go unseen.
  static const bool on = env_switch("QUILLON_SOLAR", EnvSwitch::OnUnlessLeadingZero);
  return on;
}

int solar_level_of_step(int step) {
  static constexpr int kLevels[9] = {0, 8, 16, 24, 31, 63, 95, 127, 159};
  if (step < 0) step = 0;
  if (step > 8) step = 8;
  return kLevels[step];
}

}  // namespace gba
