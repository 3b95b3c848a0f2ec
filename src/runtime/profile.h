// Where guest time goes: the region profile (cycles by code region, by
// halfword of code and by IRQ nesting, fed from the instruction-trace hook),
// the sampling profiler thread, the cycle probe and the scanline-render timer.
#pragma once
#include <cstdint>

extern "C" {
void region_profile_start(int on);
void region_profile_save(const char* path);
}

// True while the region profile is collecting; the instruction-trace hook then
// charges the cycles since the previous instruction and records nothing else.
bool region_profile_on();
void region_profile_account();

// Sampling profiler: started by publishing a console when QUILLON_SAMPLE is
// set; at most once per process; reports at exit (and live when asked).
void sample_profiler_maybe_start();
// The report, as printed by the worker ("live") and at exit ("exit").
void sample_profiler_report(const char* name);

// Cycle probe: who is charging cycles ("gen", "bridge", "finterp").
extern "C" const char* g_cycprobe_source;
// Upper end of the probe window (QUILLON_CYC_HI, read at program start); 0 = off.
extern int64_t g_cycprobe_window_hi;
// Prints a "[cycprobe]" line when the clock before the move lies in the
// window QUILLON_CYC_LO..QUILLON_CYC_HI.
void cycprobe_note(const char* event, uint32_t added, uint64_t before, uint64_t after);
// What the clock's movers call: one test when the probe is off.
inline void cycprobe(const char* event, uint32_t added, uint64_t before, uint64_t after) {
  if (__builtin_expect(g_cycprobe_window_hi != 0, 0)) cycprobe_note(event, added, before, after);
}

// Scanline render timing (QUILLON_PHASE_PROF, read at program start).
bool phase_prof_on();
void phase_prof_add(uint64_t nanoseconds);
