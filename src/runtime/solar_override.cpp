/*
 * Chooses the solar sensor's level: the override's step first, then the provider, otherwise 0.
 */
#include "runtime/solar_override.h"

#include "console/cartridge_devices.h"

int32_t g_solar_override = -1;
int (*g_solar_provider)() = nullptr;

int solar_level_source() {
  if (g_solar_override >= 0) return gba::solar_level_of_step(g_solar_override);
  return g_solar_provider ? g_solar_provider() : 0;
}
