// The host's solar-sensor override: the hot keys choose a light level in
// place of the game's own provider.
#pragma once
#include <cstdint>

// An index 0..8 into the sensor's light levels (gba::solar_level_of_step),
// -1 for none (the game's provider).
extern int32_t g_solar_override;
// The options' solar level, or null; asked while there is no override.
extern int (*g_solar_provider)();
// The console's solar sensor reads its level here.
int solar_level_source();
