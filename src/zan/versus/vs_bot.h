// The vs-bot: in the computer's game it presses the buttons that walk the
// link menus and the deploy screens around a versus battle (rules, unit
// dispatch, placement, leader, start), with random choices from a seeded
// MT19937, or plays a key script up to its last frame first.
#pragma once
#include <cstdint>

namespace zan {

void vs_bot_install();
void vs_bot_frame(uint32_t frame);
// The keypad filter: the bot's buttons while it drives them.
uint16_t vs_bot_key_filter(uint16_t keys);

// An index in 0..n-1 from the generator (multiply and reject).
uint32_t vs_bot_pick(uint32_t n);
// Back to the state before installation, the key filter taken out.
void vs_bot_reset_for_tests();

}  // namespace zan
