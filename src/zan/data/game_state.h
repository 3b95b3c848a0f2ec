// Game-state readers: where a battle stands, read afresh from guest memory
// on every call through the scene views (the frame capture on a thread that
// reads it, the live console elsewhere). Every reader answers 0 or false
// for memory, pointers or counts it cannot use, and then leaves its
// out-parameters as the caller set them. Declarations shared with the frame
// driver stay in unit_records.h.
#pragma once
#include <atomic>
#include <cstdint>

#include "zan/data/unit_records.h"

namespace zan {

// Entry sizes of the battle unit table (26 entries of 208 bytes).
inline constexpr uint32_t kBattleEntrySize = 208;
inline constexpr uint32_t kBattleEntryCount = 26;

// One number the current action shows over a target.
struct TargetNumber {
  uint32_t entry = 0;  // battle entry, or 0
  bool shown = false;
  bool second_mode = false;
  uint32_t number = 0;
};

// The presence byte of a battle entry the caller has validated.
bool battle_entry_present(const uint8_t* ewram, uint32_t entry);

bool cursor_aux_flag();
bool in_battle();
bool battle_prep();
bool ai_acting();
uint32_t action_record();
uint32_t action_target_unit();
uint32_t acting_unit_record();
bool cursor_tile(int* x, int* y);
uint32_t cursor_unit_record();
bool command_state_11_shown();
bool command_state_5_shown();
bool command_state_11_on_actor();
int action_targets(uint32_t* out, int max);
uint32_t acting_target_record();
int action_target_numbers(TargetNumber* out, int max);

// The battle entry standing on position (x, y) in 1/32 cell, skipping
// `exclude` and, when `need_present`, absent entries. The scene pixels pass
// owns it; a plain definition stands in until that lands.
uint32_t find_unit_record(const uint8_t* ewram, uint32_t table, int16_t x, int16_t y, uint32_t exclude,
                          bool need_present);

// The OBJ y-remap rule the card lifting pass publishes each frame: bits
// 0-10 tile range end (exclusive), 11-21 its start, 22-31 the map id; 0 for
// none.
extern std::atomic<uint32_t> g_card_objy_rule;

}  // namespace zan
