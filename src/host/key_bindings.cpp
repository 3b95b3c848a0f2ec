// The key-binding files the launcher writes, read once into the window after
// it opens: the console's buttons from "keybinds.ini", the hot keys and the
// assist settings from "config.ini".
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "host/host_input.h"
#include "host/host_window.h"
#include "host/ini_file.h"

namespace {

// Button keys of [player1] in KEYINPUT bit order.
constexpr const char* kButtonKeys[10] = {"a", "b", "select", "start", "right", "left", "up", "down", "r", "l"};

struct ShortName {
  const char* name;
  int32_t scancode;
};
// Names the launcher writes that SDL does not know.
constexpr ShortName kShortNames[] = {
    {"tab", 43},   {"esc", 41},    {"escape", 41}, {"lalt", 226},   {"ralt", 230},       {"enter", 40},
    {"return", 40}, {"space", 44}, {"lctrl", 224}, {"rctrl", 228},  {"lshift", 225},     {"rshift", 229},
    {"backslash", 49}, {"backspace", 42},
};

}  // namespace

// Returns 0, SDL's unknown scancode, for a null, empty or unrecognised name. SDL's own table is
// asked first, so kShortNames only settles names SDL rejects; its entries are lower case, hence
// the lowered copy: "LShift" becomes "lshift" and gives 225.
int32_t binding_scancode(const char* name) {
  if (!name || !*name) return 0;
  const SDL_Scancode scancode = SDL_GetScancodeFromName(name);
  if (scancode != SDL_SCANCODE_UNKNOWN) return static_cast<int32_t>(scancode);
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const ShortName& s : kShortNames)
    if (lower == s.name) return s.scancode;
  return 0;
}

// Needs an open handle. The defaults go in before either file is read, so a missing file or key
// leaves them standing, and the ini callbacks then overwrite one field per line; of two lines with
// the same key the later wins.
void host_window_load_bindings(HostWindowHandle& handle, const char* folder, uint8_t assist_default,
                               int32_t fast_forward_default) {
  if (!handle.open || !handle.window || !folder) return;
  HostWindow& w = *handle.window;
  w.assist_on = assist_default;
  w.ff_multiplier = std::clamp(fast_forward_default, 2, 10);
  const std::string base(folder);

  ini_read_section(base + "/keybinds.ini", "player1", [&](const char* key, const char* value) {
    // A value that names no key stores 0 here, so the button loses its built-in scancode instead
    // of keeping it.
    for (int i = 0; i < 10; ++i)
      if (SDL_strcasecmp(key, kButtonKeys[i]) == 0) w.keymap[i] = binding_scancode(value);
  });

  const std::string config = base + "/config.ini";
  ini_read_section(config, "KeyMap", [&](const char* key, const char* value) {
    for (int i = 0; i < kHotKeyCount; ++i) {
      if (SDL_strcasecmp(key, kHotKeyDefaults[i].name) != 0) continue;
      // parse_key_binding packs both parts in one number: the keycode in the low 32 bits, the
      // modifiers from bit 32 up, of which 16 bits are kept.
      const uint64_t binding = parse_key_binding(value);
      w.hot_keys[i].keycode = static_cast<int32_t>(binding & 0xFFFFFFFFu);
      w.hot_keys[i].modifiers = static_cast<uint16_t>(binding >> 32);
    }
  });

  ini_read_section(config, "Launcher", [&](const char* key, const char* value) {
    // Text that does not start with a number reads as 0, which turns assist_tools off and gives
    // the multiplier its lower bound of 2; a multiplier of 15 becomes 10. The key and pad codes
    // are stored without a range check.
    const int v = std::atoi(value);
    if (SDL_strcasecmp(key, "assist_tools") == 0) w.assist_on = v != 0;
    else if (SDL_strcasecmp(key, "assist_fast_forward_multiplier") == 0) w.ff_multiplier = std::clamp(v, 2, 10);
    else if (SDL_strcasecmp(key, "assist_rewind_key") == 0) w.assist_rewind_key = v;
    else if (SDL_strcasecmp(key, "assist_fast_key") == 0) w.assist_fast_key = v;
    else if (SDL_strcasecmp(key, "assist_rewind_pad") == 0) w.assist_rewind_pad = v;
    else if (SDL_strcasecmp(key, "assist_fast_pad") == 0) w.assist_fast_pad = v;
  });
}
