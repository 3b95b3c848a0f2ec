/*
 * Carries a preset or parameter change from the settings store to a shader slot, and parameter
 * values back from the slot into saved text. A preset change is stored first and then applied,
 * because shader_apply reads its input from the store alone. A parameter change goes the other
 * way: the slot takes the value first, and the text is rebuilt from what the slot then holds.
 */
#include "host/shader_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/shader_draw.h"
#include "host/shader_folder.h"
#include "host/shader_image.h"
#include "zan/settings/list_settings.h"

namespace {

bool is_second(int screen) { return screen == 1; }

ShaderSlot& slot_of(int screen) { return is_second(screen) ? g_shader_second : g_shader_main; }

void store_params(int screen, const std::string& text) {
  if (is_second(screen)) {
    zan::settings_set_bottom_shader_params(text);
  } else {
    zan::settings_set_shader_params(text);
  }
}

void set_param(int screen, const std::string& name, float value) {
  if (is_second(screen)) {
    shader_set_param_second(name, value);
  } else {
    shader_set_param_main(name, value);
  }
}

// The saved text of the chain's current values, in list order.
std::string params_text(const std::vector<ShaderParam>& params) {
  std::string text;
  for (const ShaderParam& param : params) {
    // A parameter within 1e-6 of its default is left out, and one missing from the text starts at
    // its default when the text is applied again.
    if (std::fabs(param.value - param.default_value) < 1e-6f) continue;
    char value[64];
    std::snprintf(value, sizeof value, "%g", static_cast<double>(param.value));
    if (!text.empty()) text += ';';
    text += param.name;
    text += '=';
    text += value;
  }
  return text;
}

}  // namespace

const std::string& shader_preset_setting(int screen) {
  return is_second(screen) ? zan::settings_bottom_shader() : zan::settings_shader();
}

ShaderStatus shader_screen_status(int screen) {
  return is_second(screen) ? shader_status_second() : shader_status_main();
}

std::string shader_screen_message(int screen) {
  return is_second(screen) ? shader_error_second() : shader_error_main();
}

std::vector<ShaderParamOverride> shader_params_parse(const std::string& text) {
  std::vector<ShaderParamOverride> items;
  size_t position = 0;
  while (position < text.size()) {
    size_t end = text.find(';', position);
    // The last item has no ';' after it, so it runs to the end of the text; position then lands
    // past the size and ends the loop. "a=1;;b=2.5" gives a=1 and b=2.5.
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(position, end - position);
    position = end + 1;
    const size_t equals = item.find('=');
    if (item.empty() || equals == std::string::npos || equals == 0) continue;
    const std::string value = item.substr(equals + 1);
    items.push_back({item.substr(0, equals), std::strtof(value.c_str(), nullptr)});
  }
  return items;
}

void shader_apply(int screen) {
  const std::string& params = is_second(screen) ? zan::settings_bottom_shader_params() : zan::settings_shader_params();
  const std::vector<ShaderParamOverride> overrides = shader_params_parse(params);
  const std::string path = shader_user_path(shader_preset_setting(screen));
  // The pointer borrows from the local path, which outlives the request call; the slot copies the
  // text.
  const char* request = path.empty() ? nullptr : path.c_str();
  // The overrides go first so the chain the request builds starts from them.
  if (is_second(screen)) {
    shader_set_overrides_second(overrides);
    shader_request_second(request);
  } else {
    shader_set_overrides_main(overrides);
    shader_request_main(request);
  }
}

void shader_select_preset(const std::string& id, int screen) {
  // The comparison has to come before the new id is stored, or it would always find them equal and
  // keep the old preset's values.
  if (id != shader_preset_setting(screen)) store_params(screen, std::string());
  if (is_second(screen)) {
    zan::settings_set_bottom_shader(id);
  } else {
    zan::settings_set_shader(id);
  }
  shader_apply(screen);
}

void shader_settings_apply() {
  // Set ahead of both requests, since the presenting thread may take one up as soon as it is
  // stored.
  g_shader_image_loader = shader_image_load;
  shader_apply(0);
  shader_apply(1);
}

void shader_param_step(const std::string& name, int direction, int screen) {
  ShaderSlot& slot = slot_of(screen);
  for (const ShaderParam& param : shader_params_copy(slot)) {
    if (param.name != name) continue;
    float v = param.default_value;
    if (direction != 0) {
      v = static_cast<float>(direction) * param.step + param.value;
      // With minimum 0, step 0.25 and value 0.3, one step up gives 0.55, which is 2.2 steps and
      // rounds to 0.5. The slot's set_param does the clamping to the range. A step of zero skips
      // the division.
      if (param.step > 0.0f) v = std::roundf((v - param.minimum) / param.step) * param.step + param.minimum;
    }
    set_param(screen, param.name, v);
  }
  store_params(screen, params_text(shader_params_copy(slot)));
}

void shader_params_reset(int screen) {
  for (const ShaderParam& param : shader_params_copy(slot_of(screen))) set_param(screen, param.name, param.default_value);
  store_params(screen, std::string());
}

std::vector<ShaderParamRow> shader_params_list(int screen) {
  std::vector<ShaderParamRow> rows;
  for (const ShaderParam& param : shader_params_copy(slot_of(screen)))
    rows.push_back({param.name, param.label, param.value, param.default_value, param.minimum, param.maximum,
                    param.step});
  return rows;
}

std::string shader_preset_label(int screen) {
  const std::string& id = shader_preset_setting(screen);
  // Only ids starting with "user:" name a file; "user:crt/scan.lines.x" gives "scan.lines".
  if (id.size() <= 4 || id.compare(0, 5, "user:") != 0) return "None";
  const std::string name = std::filesystem::path(id.substr(5)).filename().string();
  const size_t dot = name.rfind('.');
  // A name whose only dot leads it, such as ".x", stays whole, and ".." would otherwise be cut to
  // ".".
  if (dot == std::string::npos || dot == 0 || name == "..") return name;
  return name.substr(0, dot);
}
