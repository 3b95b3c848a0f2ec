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

// The classification the frame driver recorded, for sound, capture, probes
// and the unit pages.
// The frame shows the battle view (the wider view applies).
bool ws_battle_view();
// The status screen's layout, as of the last full frame.
bool ws_status_view();
// During a look-ahead excursion the flags computed for the excursion's
// frame, else the live ones.
bool ws_status_view_now();
bool ws_battle_view_now();
// In the battle view with the unit box found: its screen position and size
// (80 x 56) through the pointers that are not null.
bool ws_unit_box(int* x, int* y, int* w, int* h);
// The BG layer (2 or 3) that was one uniform tile over the screen at the
// last layout analysis, or -1; for 2 or 3 its colour goes to `rgb`.
int ws_side_panel_state(uint8_t* rgb);

// The frame driver's records: a full frame's status layout (the battle flag
// is g_ws_battle), and an excursion's copies, which start from the live
// answers when an excursion begins.
void ws_record_status_view(bool status);
void ws_begin_excursion_view();
void ws_record_excursion_view(bool battle, bool status);
// The excursion's battle answer, the `previous` of its next test.
bool ws_excursion_battle_view();

// Reads the switches again at their next use; for tests.
void battle_view_reset_for_tests();
// Forgets the recorded status and excursion answers; for tests.
void ws_view_reset_for_tests();

}  // namespace zan
