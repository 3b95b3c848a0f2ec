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

}  // namespace zan
