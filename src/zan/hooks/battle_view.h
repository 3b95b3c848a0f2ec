// Whether a frame shows the battle view, from its display registers. The
// game keeps no flag for it: the frame driver decides it once a frame with
// `ws_battle_test`, and `ws_world_bg2` / `ws_sea_bg2` tell whether BG2 is
// scenery (the sea backdrop, or one map's layout) rather than a UI layer.
// They read the current map number from EWRAM, OAM and (through
// ws_map_entry) g_ws_vram; they keep no state besides their switches.
#pragma once
#include <cstdint>

namespace zan {

// `bgcnt` holds BG0CNT..BG3CNT; `previous` is the last frame's answer.
bool ws_battle_test(uint16_t dispcnt, const uint16_t bgcnt[4], uint16_t winout, bool previous);
// False when the previous answer was not the battle view.
bool ws_world_bg2(uint16_t dispcnt, const uint16_t bgcnt[4], bool previous);
bool ws_sea_bg2(uint16_t dispcnt, const uint16_t bgcnt[4]);

// The current map number (EWRAM u16), or -1 without EWRAM long enough.
int ws_current_map();

// Reads the switches again at their next use; for tests.
void battle_view_reset_for_tests();

}  // namespace zan
