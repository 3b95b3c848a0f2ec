// The menu fixture's stand-ins in the menu's calls for the whole test
// program: the art record, the text calls, the value texts, the display
// mode, the numbered states and their cells, the badges and the shader
// screens. A test that wants a real routine back puts it in after this
// (menu_test::with_real).
#pragma once
#include "menu_fixture.h"
#include "runtime/scoped_calls.h"
#include "zan/menu/game_bridge.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_state.h"

namespace menu_test {

inline const ScopedCalls<zan::ArtPaintCalls> g_art_paint_doubles{zan::art_paint_calls(), [] {
  zan::ArtPaintCalls calls = zan::art_paint_calls();
  calls.load_art = stand_in::load_art;
  // text_from_ascii sits outside stand_in because the fixture also builds its option texts with
  // it; ascii_of turns the same codes back into the recorded strings.
  calls.game_text_from_ascii = text_from_ascii;
  calls.game_text_width = stand_in::game_text_width;
  return calls;
}()};
inline const ScopedCalls<zan::DialogPainterCalls> g_dialog_painter_doubles{zan::dialog_painter_calls(), [] {
  zan::DialogPainterCalls calls = zan::dialog_painter_calls();
  // Returns the same width game_text_width gives, so measured and drawn text agree: "A b" is 5 + 4
  // + 5 = 14 pixels.
  calls.draw_text = stand_in::draw_text;
  calls.game_text_from_ascii = text_from_ascii;
  calls.game_text_width = stand_in::game_text_width;
  return calls;
}()};
inline const ScopedCalls<zan::MenuHarnessCalls> g_menu_harness_doubles{zan::menu_harness_calls(), [] {
  zan::MenuHarnessCalls calls = zan::menu_harness_calls();
  // With world().art_ok false this answers a default-constructed record instead of the fixture's,
  // which is how a test makes the art unavailable.
  calls.load_art = stand_in::load_art;
  return calls;
}()};
inline const ScopedCalls<zan::MenuInputCalls> g_menu_input_doubles{zan::menu_input_calls(), [] {
  zan::MenuInputCalls calls = zan::menu_input_calls();
  calls.load_art = stand_in::load_art;
  // The same list the render and state cell tables get, so input and painting agree on which
  // states exist.
  calls.states_list = stand_in::states_list;
  return calls;
}()};
inline const ScopedCalls<zan::MenuPagesCalls> g_menu_pages_doubles{zan::menu_pages_calls(), [] {
  zan::MenuPagesCalls calls = zan::menu_pages_calls();
  calls.display_fullscreen = stand_in::display_fullscreen;
  return calls;
}()};
// Must be built before g_real_values_and_cells in drive_setup.h, which copies this table and puts
// two real routines back; in the other order these assignments would replace them again.
inline const ScopedCalls<zan::MenuRenderCalls> g_menu_render_doubles{zan::menu_render_calls(), [] {
  zan::MenuRenderCalls calls = zan::menu_render_calls();
  calls.load_art = stand_in::load_art;
  calls.draw_text = stand_in::draw_text;
  calls.game_text_from_ascii = text_from_ascii;
  calls.game_text_width = stand_in::game_text_width;
  calls.shader_screen_status = stand_in::shader_screen_status;
  // Gives empty text while world().value is unset, as it is after reset_menu.
  calls.value_text = stand_in::value_text;
  calls.display_fullscreen = stand_in::display_fullscreen;
  calls.states_list = stand_in::states_list;
  // Paints nothing and only notes the state's number in world().cells, in call order.
  calls.draw_state_cell = stand_in::draw_state_cell;
  // An unknown badge name gives an empty vector; a known one gives size * size pixels of its first
  // colour, so size 16 gives 256 equal pixels.
  calls.cheevos_badge_pixels = stand_in::cheevos_badge_pixels;
  calls.shader_screen_message = stand_in::shader_screen_message;
  calls.shader_preset_setting = stand_in::shader_preset_setting;
  return calls;
}()};
inline const ScopedCalls<zan::MenuWrapCalls> g_menu_wrap_doubles{zan::menu_wrap_calls(), [] {
  zan::MenuWrapCalls calls = zan::menu_wrap_calls();
  calls.game_text_from_ascii = text_from_ascii;
  // Counts only up to the first line break, and a name plate as 16 pixels.
  calls.game_text_width = stand_in::game_text_width;
  return calls;
}()};
inline const ScopedCalls<zan::NoticeCardsCalls> g_notice_cards_doubles{zan::notice_cards_calls(), [] {
  zan::NoticeCardsCalls calls = zan::notice_cards_calls();
  calls.load_art = stand_in::load_art;
  calls.draw_text = stand_in::draw_text;
  calls.game_text_from_ascii = text_from_ascii;
  calls.game_text_width = stand_in::game_text_width;
  return calls;
}()};
inline const ScopedCalls<zan::RowActionCalls> g_row_action_doubles{zan::row_action_calls(), [] {
  zan::RowActionCalls calls = zan::row_action_calls();
  calls.display_fullscreen = stand_in::display_fullscreen;
  return calls;
}()};
inline const ScopedCalls<zan::ShaderPagesCalls> g_shader_pages_doubles{zan::shader_pages_calls(), [] {
  zan::ShaderPagesCalls calls = zan::shader_pages_calls();
  // Ignores its argument, so every screen reports the one world().shader_status.
  calls.shader_screen_status = stand_in::shader_screen_status;
  // Returns a reference to world().shader_preset, so a reference kept by the caller sees later
  // changes to it.
  calls.shader_preset_setting = stand_in::shader_preset_setting;
  return calls;
}()};
inline const ScopedCalls<zan::StateCellCalls> g_state_cell_doubles{zan::state_cell_calls(), [] {
  zan::StateCellCalls calls = zan::state_cell_calls();
  calls.load_art = stand_in::load_art;
  // Lets text drawn by the real state cells, where a test restores them, still land in
  // world().texts.
  calls.draw_text = stand_in::draw_text;
  calls.game_text_from_ascii = text_from_ascii;
  calls.game_text_width = stand_in::game_text_width;
  calls.states_list = stand_in::states_list;
  return calls;
}()};
// Serves the real value_text once with_real has put it back in the render table.
inline const ScopedCalls<zan::ValueTextCalls> g_value_text_doubles{zan::value_text_calls(), [] {
  zan::ValueTextCalls calls = zan::value_text_calls();
  calls.game_text_from_ascii = text_from_ascii;
  calls.shader_screen_status = stand_in::shader_screen_status;
  calls.display_fullscreen = stand_in::display_fullscreen;
  return calls;
}()};
inline const ScopedCalls<zan::MenuStateCalls> g_menu_state_doubles{zan::menu_state_calls(), [] {
  zan::MenuStateCalls calls = zan::menu_state_calls();
  calls.load_art = stand_in::load_art;
  calls.game_text_from_ascii = text_from_ascii;
  calls.shader_screen_status = stand_in::shader_screen_status;
  return calls;
}()};
inline const ScopedCalls<zan::GameBridgeCalls> g_game_bridge_doubles{zan::game_bridge_calls(), [] {
  zan::GameBridgeCalls calls = zan::game_bridge_calls();
  calls.load_art = stand_in::load_art;
  return calls;
}()};

}  // namespace menu_test
