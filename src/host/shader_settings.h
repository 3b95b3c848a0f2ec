// The menu's back end for the presets the player chose: per screen (1 the
// second screen, any other number the main one) it applies the saved preset
// and parameter text of the settings store to the screen's shader slot,
// steps and resets parameters, keeps the saved text in step with the
// chain's values, and gives the menu its rows and labels. It keeps no state:
// the settings store holds the four saved texts, the slots hold the chains.
//
// The saved parameter text is "name=value" items joined by ';', values
// printed with "%g", only for parameters away from their defaults.
#pragma once
#include <string>
#include <vector>

#include "host/shader_slot.h"

// One row of the menu's parameter page.
struct ShaderParamRow {
  std::string name;
  std::string label;
  float value = 0.0f;
  float default_value = 0.0f;
  float minimum = 0.0f;
  float maximum = 0.0f;
  float step = 0.0f;
};

// The screen's saved preset id, in the settings store.
const std::string& shader_preset_setting(int screen);
ShaderStatus shader_screen_status(int screen);
// A copy of the slot's latest error text.
std::string shader_screen_message(int screen);

// The overrides a saved parameter text names, in text order. Items without
// a name or '=' are skipped; values are read by strtof (no number: 0).
std::vector<ShaderParamOverride> shader_params_parse(const std::string& text);

// Hands the screen's saved parameters, then its saved preset, to its slot;
// an id that names no file requests no preset.
void shader_apply(int screen);
// Stores `id` as the screen's choice (emptying the saved parameters first
// when it is another preset) and applies it; the same id is loaded afresh.
void shader_select_preset(const std::string& id, int screen);
// Applies the saved presets and parameter texts of both screens (read from
// the settings store) and registers the look-up image loader.
void shader_settings_apply();

// Moves the named parameter by `direction` steps (0: back to its default),
// snapped to its grid from the minimum, and saves the rebuilt text.
void shader_param_step(const std::string& name, int direction, int screen);
// Every parameter back to its default; the saved text emptied.
void shader_params_reset(int screen);
// The rows of the active chain's parameters; none while it is not active.
std::vector<ShaderParamRow> shader_params_list(int screen);
// The chosen preset's file name without its extension, or "None".
std::string shader_preset_label(int screen);
