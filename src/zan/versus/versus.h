// What the frame driver asks of versus play, the computer army and the
// numbered save states.
#pragma once
#include <cstdint>

namespace zan {

// Each sets itself up once.
void states_install();
void ai_army_install();
void vs_bot_install();
void vs_install();
// Per-frame steps.
void states_test_frame();
void ai_army_frame(uint32_t frame);
void vs_bot_frame(uint32_t frame);
void vs_frame();

// The numbered save states: a save into slot 1 (the next numbered state)
// and a load of the latest, as requests.
void states_save_new();
void states_load_latest();
// The computer's control of this army: possible only in the versus opponent.
bool ai_army_possible();
void ai_army_toggle();

// The versus session's rules in the save-state hooks: the snapshot's path
// for slot 22099 (null: not the session's), and a written state handed to
// the session first (true: it was the session's snapshot).
const char* vs_snapshot_path(int slot, int saving);
bool vs_session_start(const char* path);

}  // namespace zan
