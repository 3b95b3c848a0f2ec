// Cutscene staging for the wide view ("gulls:" lines).
//
// The game stages its story scenes for a 240-pixel screen: actors appear
// and vanish just past its edges and scenery movers start and end there. In
// the wider view those edges show, so chosen script steps are rewritten:
// snippets of the game's own script commands are injected into EWRAM the
// game leaves empty, actors are made further away and walk in or fade out,
// routes grow longer and movers start and end beyond the wide edges. The
// actor fade table (0x0203FE00 + actor, marker 0xA5 at 0x0203FEFF; 0 none,
// 1..255 an opacity of (value - 1) / 254) tells the perspective renderer how
// opaque each actor is. Everything the guest must keep lives in guest
// memory, so save states, rewind and the frame capture carry it; the host
// state is dropped when the guest state epoch moves.
//
// Everything runs on the guest thread: the hooks inside guest execution,
// gulls_frame from the frame driver. gulls_actor_fade reads only the frame
// capture's copy of EWRAM.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

// Installs the staging hooks (the first call only).
void gulls_install();
// The view's right margin (negative values count as 0).
void gulls_set_margin(int right_margin);
// Once a frame outside look-ahead excursions: fades, the early entrance's
// hiding and the street soldier's blending.
void gulls_frame();

// Hook callbacks. gulls_step (the script-step routine) and on_gull_mover
// always let the routine run; the other two may skip it.
int gulls_step(uint32_t pc, int thumb, GbaCpuState* cpu);
int on_gull_mover(uint32_t pc, int thumb, GbaCpuState* cpu);
int on_walker_blob(uint32_t pc, int thumb, GbaCpuState* cpu);
int on_walk_in_occlusion(uint32_t pc, int thumb, GbaCpuState* cpu);

// The first step of gulls_frame.
void gulls_fade_update();

// Opacity 0..1 the perspective scene draws an actor with, from the frame
// capture's EWRAM copy (0x40000 bytes); x is the actor's x in map units.
float gulls_actor_fade(const uint8_t* ewram, int actor, int x);
// False while the settings equal the "Original" preset; cached until the
// map number or the epoch changes.
bool gulls_staging_active();
// 1 inside x -88..312 and y -60..188, fading to 0 over 48 pixels sideways
// and 27 up or down.
float gulls_visibility(int screen_x, int screen_y);
// Screen position of the active task nearest (|dx| + |dy| below 7) to the
// object record's map position; false when none is that close.
bool gulls_object_screen_pos(uint32_t object, int* x, int* y);
// Actor 2 (the first object with that number): moved up to cell (5, 11) or
// back to (9, 11); shown or hidden.
bool gulls_move_actor2(bool up);
void gulls_show_actor2(bool show);
// The ship soldier's rule applies (map 58, unless ZAN_SHIP_SOLDIER_WATER).
bool gulls_ship_soldier_map();

// Points the thread context at 256-byte slot k (0..3): writes the return
// sequence 0x50 0x01 0x02 at `end` (where the snippet's commands stop), the
// context's script base at slot + 248 and the return step at slot + 254.
void gulls_enter_snippet(uint32_t context, int slot, uint32_t end, uint16_t return_step);

// Forgets every host-side memory and rereads the switches.
void gulls_reset_for_tests();

}  // namespace zan
