/*
 * Models the sensor's counter: a reset samples the light level into a threshold, and later rising
 * clock edges raise the count that the pin read compares with it.
 */
#include "console/solar.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"

namespace gba {

void GbaSolarSensor::configure(bool requested) {
  is_enabled = requested && env_text("RECOMP_SOLAR_OFF") == nullptr;
  counter = 0;
  threshold = 0xFF;
  clock_low = false;
  selected = false;
  level_pinned = false;
  pinned_level = 0;
  if (const char* v = env_text("RECOMP_SOLAR_FIXED")) {
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 0);
    if (end != v && n >= 0 && n <= 255) {
      level_pinned = true;
      pinned_level = static_cast<uint8_t>(n);
    }
  }
  if (is_enabled)
    std::printf("solar_sensor=ENABLED%s\n", level_pinned ? " (RECOMP_SOLAR_FIXED pinned)" : "");
}

void GbaSolarSensor::write_pins(uint8_t pins) {
  selected = (pins & 4) == 0;
  if (!selected) return;
  if (pins & 2) {
    clock_low = true;
    counter = 0;
    const unsigned level = level_pinned ? pinned_level : level_source ? static_cast<unsigned>(level_source()) : ~0u;
    // Inversion gives bright light a low threshold: level 200 becomes 55, level 0 becomes 255.
    // With no pinned level and no source, ~0u becomes 0.
    threshold = static_cast<uint8_t>(~level);
  }
  if ((pins & 1) && clock_low) counter = static_cast<uint16_t>((counter + 1) & 0xFFF);
  clock_low = (pins & 1) == 0;
}

}  // namespace gba
