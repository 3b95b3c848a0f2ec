// The runner's wiring of the cartridge's GPIO devices, once at start-up after
// the image is in the bus: the clock, then the gyro, then the solar sensor are
// configured and attached to the port in that order, enabled or not.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace gba {

class GbaBus;

// `solar_requested`: the run options' solar flag, or else QUILLON_SOLAR (see
// solar_requested_by_environment). `level` is installed as the solar
// sensor's level source when the sensor comes out enabled; an empty one
// reads as level 0.
void configure_cartridge_devices(GbaBus& bus, const uint8_t* rom, size_t size, bool solar_requested,
                                 std::function<int()> level);

// QUILLON_SOLAR set to a value whose first character is neither NUL nor '0'.
bool solar_requested_by_environment();

// The light level of the player's brightness step 0..8 (steps outside are
// clamped): 0, 8, 16, 24, 31, 63, 95, 127, 159.
int solar_level_of_step(int step);

}  // namespace gba
