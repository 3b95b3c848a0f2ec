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

// The presence byte of a battle entry the caller has validated.
bool battle_entry_present(const uint8_t* ewram, uint32_t entry);

bool cursor_aux_flag();
bool in_battle();
bool ai_acting();
uint32_t acting_unit_record();
bool cursor_tile(int* x, int* y);
uint32_t cursor_unit_record();
bool command_state_11_shown();
bool command_state_5_shown();
bool command_state_11_on_actor();
int action_targets(uint32_t* out, int max);
uint32_t acting_target_record();

// The battle entry standing at world position (x, z) (1/32 cell, compared
// as signed halfwords) among the 26 entries from `first`, passing over
// `skip` and, when `need_in_use`, entries not in use; 0 when none. The
// scene pixels code owns it.
uint32_t find_unit_record(const uint8_t* ewram, uint32_t first, int x, int z, uint32_t skip, bool need_in_use);

// The OBJ y-remap rule the card lifting pass publishes each frame: bits
// 0-10 tile range end (exclusive), 11-21 its start, 22-31 the map id; 0 for
// none. The card lifting pass owns it.
extern std::atomic<uint32_t> g_card_objy_rule;

}  // namespace zan
