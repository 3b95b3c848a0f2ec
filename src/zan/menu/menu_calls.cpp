#include "zan/menu/menu_calls.h"

#include "desktop/cheevos_badges.h"
#include "desktop/display_settings.h"
#include "host/shader_settings.h"
#include "zan/menu/art.h"
#include "zan/menu/menu_text.h"
#include "zan/menu/state_cells.h"
#include "zan/versus/states.h"

namespace zan {

MenuCalls& menu_calls() {
  static MenuCalls calls{.load_art = load_art,
                         .draw_text = draw_text,
                         .game_text_from_ascii = game_text_from_ascii,
                         .game_text_width = game_text_width,
                         .value_text = value_text,
                         .display_fullscreen = display_fullscreen,
                         .states_list = states_list,
                         .draw_state_cell = draw_state_cell,
                         .cheevos_badge_pixels = cheevos_badge_pixels,
                         .shader_screen_status = shader_screen_status,
                         .shader_screen_message = shader_screen_message,
                         .shader_preset_setting = shader_preset_setting};
  return calls;
}

}  // namespace zan
