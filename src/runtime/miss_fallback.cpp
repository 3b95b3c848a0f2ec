// Placeholders for self-heal and the interpreter bridge, which are built
// elsewhere. Self-heal honestly has nothing installed; without a bridge a
// miss cannot be run at all, so it stops with the reason.
#include "runtime/miss_fallback.h"

#include "runtime/fatal.h"
#include "runtime/gba_cpu_state.h"

extern "C" {

__attribute__((weak)) int self_heal_try_call(uint32_t pc, int thumb) {
  (void)pc;
  (void)thumb;
  return 0;
}

__attribute__((weak)) bool self_heal_request(uint32_t pc, uint8_t thumb) {
  (void)pc;
  (void)thumb;
  return false;
}

__attribute__((weak)) int self_heal_bridge(uint32_t pc, int thumb, uint32_t stop_pc, uint64_t budget) {
  (void)stop_pc;
  (void)budget;
  runtime_fatal(96, "runtime_arm: no interpreter bridge in this build to run 0x%08X (%s)\n", pc,
                thumb ? "thumb" : "arm");
}

__attribute__((weak)) int dispatch_miss(uint32_t target) {
  return self_heal_bridge(target & ~1u, (g_cpu.cpsr & CPSR_T_BIT) != 0, 0, 0);
}

}  // extern "C"
