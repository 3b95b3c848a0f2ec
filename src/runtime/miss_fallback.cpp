// Placeholders for self-heal, which is built elsewhere: until it is linked,
// nothing is ever installed, so every miss goes to the interpreter bridge.
#include "runtime/miss_fallback.h"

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

__attribute__((weak)) bool self_heal_lookup(uint32_t pc, uint8_t thumb, uint64_t* calls) {
  (void)pc;
  (void)thumb;
  if (calls) *calls = 0;
  return false;
}

__attribute__((weak)) void self_heal_counts(uint64_t* installed, uint64_t* native_calls, uint64_t* inflight,
                                            uint64_t* failed) {
  if (installed) *installed = 0;
  if (native_calls) *native_calls = 0;
  if (inflight) *inflight = 0;
  if (failed) *failed = 0;
}

__attribute__((weak)) bool self_heal_recompile_enabled(void) { return false; }

}  // extern "C"
