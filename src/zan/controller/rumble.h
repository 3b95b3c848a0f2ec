// Controller rumble on game events: built-in patterns played on thunder, the
// final boss's light effects and hits or kills, and the song-start counters.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

struct TargetNumber;

// One step of a pattern: how long and how strong (0..1).
struct RumbleStep {
  uint16_t duration_ms;
  uint16_t zero;
  float level;
};
static_assert(sizeof(RumbleStep) == 8);

// Output that replaces the controller: (durations, levels, count, count).
using RumbleSinkFn = void (*)(const uint32_t* durations, const float* levels, int count, int count_again);

// Plays a pattern (replacing the one playing) after the start delay, scaled
// by the rumble setting; nothing for a null pattern or count below 1.
void rumble_play(const RumbleStep* steps, int count, const char* name);
// Registers the song-start hook (the first call only).
void rumble_install();
// Once a frame: drives the controller from the current pattern.
void rumble_tick();
// Once a frame with the frame's I/O register image (may be null): boss
// light and hits.
void rumble_frame(const uint8_t* io);
// The song-start hook: counts the song in R0 and may play a pattern; 0.
int rumble_song_start(uint32_t pc, int thumb, GbaCpuState* cpu);
// Starts of that song since the process began; 0 for ids above 1023.
uint32_t song_start_count(uint32_t song);
// The strength test after the player changes the setting.
void rumble_test();
void set_rumble_sink(RumbleSinkFn sink);
// True during the final boss fight.
bool boss_fight_on();

// What rumble reads of the current action and the controller it drives: the
// game layer's readers and the host's rumble, unless a test gives its own
// (null puts them back).
struct RumbleLinks {
  uint32_t (*action_record)();
  uint32_t (*action_target_unit)();
  int (*action_target_numbers)(TargetNumber* out, int capacity);
  bool (*host_rumble)(float low, float high, uint32_t duration_ms);
};
void set_rumble_links(const RumbleLinks* links);

// Nanoseconds of a monotonic clock; the steady clock unless a test sets one
// (null restores it).
using RumbleClockFn = uint64_t (*)();
void set_rumble_clock(RumbleClockFn clock);
// Forgets every pattern, counter and per-slot state (tests).
void rumble_reset_for_tests();

}  // namespace zan
