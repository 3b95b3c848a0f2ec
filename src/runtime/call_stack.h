// The call-return stack: the guest return addresses that native calls under
// way expect. A guest return that finds its target here returns natively;
// any other return becomes a dispatch.
#pragma once
#include <cstdint>

namespace gba {
class GbaBus;
}

constexpr uint32_t kCallStackCapacity = 65536;

extern "C" {
extern uint32_t g_runtime_call_stack[kCallStackCapacity];
extern uint32_t g_runtime_call_depth;
extern uint32_t g_runtime_call_floor;  // entries below are invisible to returns and cancels; written only
                                       // through runtime_call_floor_set
extern uint32_t g_runtime_call_base;   // depth at the runner's current top-level dispatch
extern uint32_t g_runtime_call_high_water;
extern gba::GbaBus* g_runtime_bus;  // the console attached to the CPU

void runtime_call_push_return(uint32_t return_pc);
// 1: pc was expected, the stack is popped through it, return natively.
// 0: not expected, dispatch pc.
int runtime_call_should_return(uint32_t pc);
void runtime_call_cancel_return(uint32_t return_pc);

// The inline paths' limits again, after the trace ring's stop switches
// were read.
void runtime_call_fast_refresh(void);

uint32_t runtime_call_depth(void);
void runtime_call_truncate(uint32_t depth);  // never raises the depth
uint32_t runtime_call_high_water(void);
const uint32_t* runtime_call_stack_data(void);
void runtime_call_stack_restore(const uint32_t* values, uint32_t count);
// The floor and the inline return test's copy of it (call_stack_fast.h).
void runtime_call_floor_set(uint32_t floor);
void runtime_call_clear_floor(void);

void runtime_attach_bus(gba::GbaBus* console);
void runtime_detach_bus(void);
}
