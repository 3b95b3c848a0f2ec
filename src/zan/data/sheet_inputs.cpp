// The unit sheet's readers of the running game.
#include "zan/data/sheet_inputs.h"

#include <chrono>

#include "runtime/excursion.h"
#include "runtime/guest_state.h"
#include "runtime/memory.h"
#include "zan/actions/actions.h"
#include "zan/data/game_state.h"
#include "zan/data/item_rules.h"
#include "zan/hooks/battle_view.h"
#include "zan/warp/warp.h"

namespace zan {

namespace {
// Builds the table of function pointers through which the sheet code reads the running game. Most
// entries point straight at an existing reader. The small adapters here exist where a signature
// differs: a global counter, an int result, a query with four out pointers and a chrono time point
// each become the plain call the table expects. The table is writable, so a replaced entry takes
// effect at the next call through it.
uint64_t live_epoch() { return g_guest_state_epoch; }
bool live_excursion() { return excursion_active() != 0; }
bool live_unit_box() { return ws_unit_box(nullptr, nullptr, nullptr, nullptr); }
// A steady clock cannot be set back, so the difference of two readings can serve as an elapsed
// time.
int64_t live_clock() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

SheetInputs sheet_inputs_live() {
  SheetInputs in{};
  in.ewram = bus_ewram;
  in.state_epoch = live_epoch;
  in.excursion = live_excursion;
  in.battle_view = ws_battle_view;
  in.status_view = ws_status_view;
  in.unit_box = live_unit_box;
  in.strike_camera = strike_camera_on;
  in.acting_unit_record = acting_unit_record;
  in.acting_unit_entry = acting_unit_entry;
  in.acting_target_record = acting_target_record;
  in.action_record = action_record;
  in.action_target_unit = action_target_unit;
  in.action_target_numbers = action_target_numbers;
  in.battle_entry_for_unit = battle_entry_for_unit;
  in.map_cursor_shown = map_cursor_shown;
  in.acting_unit_in_action = acting_unit_in_action;
  in.ai_acting = ai_acting;
  in.battle_prep = battle_prep;
  in.in_battle = in_battle;
  in.action_pending = action_pending;
  in.status_unit_recent = status_unit_recent;
  in.cursor_unit_record = cursor_unit_record;
  in.cursor_aux_flag = cursor_aux_flag;
  in.cursor_tile = cursor_tile;
  in.command_state_5_shown = command_state_5_shown;
  in.command_state_11_shown = command_state_11_shown;
  in.move_navi_text = move_navi_text;
  in.navi_text = navi_text;
  in.input_press_count = input_press_count;
  in.count_input_press = count_input_press;
  in.action_chance = action_chance;
  in.rom = rom_image;
  in.decode = decode_unit_record;
  in.monotonic_ns = live_clock;
  return in;
}

// Filled during static initialization; initializers in other source files cannot rely on it being
// ready.
SheetInputs g_sheet_inputs = sheet_inputs_live();

}  // namespace zan
