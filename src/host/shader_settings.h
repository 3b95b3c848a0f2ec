// The shader presets the player chose, applied from the settings store.
#pragma once

// Applies the saved presets and parameter texts of both screens (read from
// the settings store) and registers the look-up image loader.
void shader_settings_apply();
