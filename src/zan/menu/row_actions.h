// What a menu row does when it is chosen or stepped left or right.
#pragma once

namespace zan {

struct Art;
struct Row;

// Acts on the row: `dir` > 0 for choose or right, < 0 for left (only the
// sign counts). With `g_menu_mutex` held; dialogs it opens call back later
// without it.
void step_value(const Art& art, const Row& row, int dir);

// The stepper rule: value `cur` of `n` one step on in the direction of
// `dir`, wrapping at both ends; 0 when there are no values.
unsigned cycle_value(unsigned cur, unsigned n, int dir);

}  // namespace zan
