// Function-hook registry: native mod code that takes over a guest routine at
// its entry. The game layer registers a hook under a name with the routine's
// guest address, its instruction set and a callback, then switches hooks on
// and off by name. Guest execution asks `gba_mod_function_entry` at the entry
// of hooked routines; an enabled hook that handles the call replaces the
// routine and leaves R[15] where execution continues.
//
// One process-wide registry of at most 128 entries; entries are never removed.
// Registration must not run concurrently with another registration or with the
// name-based operations; enabling and disabling may run on any thread while the
// guest thread calls `gba_mod_function_entry`.
#pragma once
#include <atomic>
#include <cstdint>

#include "runtime/gba_cpu_state.h"

// (entry PC with bit 0 clear, 1 = Thumb / 0 = ARM, the guest CPU record).
// Nonzero: handled, the callback did the routine's work and set R[15].
// Zero: declined, the routine runs as usual.
using FunctionHookFn = int (*)(uint32_t pc, int thumb, GbaCpuState* cpu);

struct FunctionHook {
  const char* name;  // kept as given, never copied: must live as long as the program
  uint32_t pc;       // bit 0 clear for Thumb, bits 0-1 clear for ARM
  uint32_t thumb;    // 1 = Thumb entry, 0 = ARM entry
  std::atomic<int32_t> enabled;
  FunctionHookFn fn;
};

constexpr int kFunctionHookCapacity = 128;

// 1 registered or already present (same name text, PC, mode and callback);
// 0 refused (bad arguments, or the registry is full).
int register_function_hook(const char* name, uint32_t pc, uint32_t thumb, FunctionHookFn fn);
// A test's look at registrations: the gate sees every call first, with its
// arguments as given, and a zero answer refuses the registration. Null
// (the start state) lets every call through.
using FunctionHookGate = int (*)(const char* name, uint32_t pc, uint32_t thumb, FunctionHookFn fn);
void set_function_hook_gate_for_tests(FunctionHookGate gate);
// Acts on every entry with this name; 1 when at least one entry carries it.
int set_function_hook_enabled(const char* name, int on);
void disable_all_function_hooks();
int function_hook_enabled(const char* name);
// Hook calls that returned nonzero since program start.
uint64_t function_hooks_handled();

// The number of additions to the entry-PC filter (generated_abi.h), each
// counted after its bit is set: the interpreter's batch keeps the filter's
// answer per PC with the count it was read at, and reads the filter again
// only once the count has moved.
extern std::atomic<uint32_t> g_function_hook_filter_used;

extern "C" {
// 1: a hook handled the routine (the caller returns at once); 0: run it.
int gba_mod_function_entry(uint32_t pc, int thumb, GbaCpuState* cpu);
}
