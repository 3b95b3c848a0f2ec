// What the HP tracker, the unit sheet state and the sheet probe read of the
// running game, as one table of functions. The table starts out holding the
// game-state readers, the frame driver's view flags, the action hooks'
// queries and the sheet decoder; tests put their own functions in to drive
// a frame from a scripted state.
#pragma once
#include <cstdint>

#include "zan/data/unit_records.h"
#include "zan/data/unit_sheet.h"

namespace zan {

struct SheetInputs {
  uint8_t* (*ewram)(uint32_t* size);  // the live console's EWRAM (null: none)
  uint64_t (*state_epoch)();
  bool (*excursion)();
  bool (*battle_view)();
  bool (*status_view)();
  bool (*unit_box)();
  bool (*strike_camera)();
  uint32_t (*acting_unit_record)();
  uint32_t (*acting_unit_entry)();
  uint32_t (*acting_target_record)();
  uint32_t (*action_record)();
  uint32_t (*action_target_unit)();
  int (*action_target_numbers)(TargetNumber* out, int max);
  uint32_t (*battle_entry_for_unit)(uint32_t unit);
  bool (*map_cursor_shown)();
  bool (*acting_unit_in_action)();
  bool (*ai_acting)();
  bool (*battle_prep)();
  bool (*in_battle)();
  bool (*action_pending)();
  uint32_t (*status_unit_recent)();
  uint32_t (*cursor_unit_record)();
  bool (*cursor_aux_flag)();
  bool (*cursor_tile)(int* x, int* y);
  bool (*command_state_5_shown)();
  bool (*command_state_11_shown)();
  uint32_t (*move_navi_text)(uint32_t* table, uint32_t* id);
  uint32_t (*navi_text)(uint32_t* table, uint32_t* id, int* kind);
  uint32_t (*input_press_count)();
  void (*count_input_press)();
  int (*action_chance)(uint32_t unit);
  const uint8_t* (*rom)(uint32_t* size);
  // Decodes the unit record into a sheet the caller made blank; its `valid`.
  bool (*decode)(uint32_t record, UnitSheet* sheet);
  // Nanoseconds of the monotonic clock.
  int64_t (*monotonic_ns)();
};

// The table every unit sheet step reads.
extern SheetInputs g_sheet_inputs;
// The game's own readers, as the table starts.
SheetInputs sheet_inputs_live();

}  // namespace zan
