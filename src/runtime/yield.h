// The yield check, the host runner's callback slots and its run requests.
// Generated code calls `runtime_should_yield` before every instruction (the
// inline fast path is in clock_fast.h); true makes every native frame return
// up to the runner, which dispatches R[15] again.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Callback slots: empty until the runner installs them; installing moves the
// new target in and destroys the old one. Install through the setters below,
// which keep the fast path's summary words current.
extern std::function<bool()> g_runtime_vblank_callback;
extern std::function<void()> g_runtime_stall_present;
extern std::function<void()> g_runtime_frame_callback;
extern std::function<void()> g_runtime_host_pump;

void runtime_set_vblank_callback(std::function<bool()> fn);  // also clears stop and unwind requests
std::function<bool()> runtime_exchange_vblank_callback(std::function<bool()> fn);
void runtime_set_stall_present(std::function<void()> fn);
void runtime_set_frame_callback(std::function<void()> fn);
void runtime_set_host_pump(std::function<void()> fn);

extern "C" {
extern uint8_t g_runtime_unwind_request;
extern int g_excursion_request;
extern uint8_t g_runtime_stop_request;
extern uint32_t g_runtime_stop_pc;
extern uint32_t g_runtime_restart_pc;
extern uint8_t g_runtime_no_stale_check;
extern uint64_t g_runtime_present_in_place_unwinds;

bool runtime_should_yield(void);
void runtime_request_unwind(void);
void runtime_clear_unwind_request(void);
// Requests and targets set from outside: set them through these.
void runtime_set_excursion_request(int on);
void runtime_set_stop_request(int on);
void runtime_set_stop_pc(uint32_t pc);
uint32_t runtime_take_restart_pc(void);
void runtime_set_bios_latch(uint32_t value);
}

// The frame markers of the yield check (values of g_vblank_starts).
uint64_t runtime_last_vblank_callback_frame();
uint64_t runtime_last_stall_present_frame();

// Re-read the yield settings (they are read on first use) and reset the
// watchdog and frame markers to their start values; for tests.
void runtime_yield_reset_for_test();
