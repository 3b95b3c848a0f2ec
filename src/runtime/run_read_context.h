// A straight run's later plain reads. The run's first unconditional plain
// read sets the bus's whole CPU context (PC, in-BIOS note, instruction
// set); until the run leaves, nothing can change the note or the
// instruction set (an access that leaves plain memory breaks the run and
// the copy leaves at once), so each later read only names its own PC, which
// an open-bus read or a DMA after the run may still look at.
#pragma once
#include <cstdint>

#include "runtime/memory_fast.h"

namespace runtime_fast {

// With Column >= 0 a read made here also adds its wait cycles to *cycles,
// as run_plain_read does; with NamePc false it leaves the bus's PC as it is.
template <uint32_t Width, int Column = -1, bool NamePc = true>
[[gnu::always_inline]] inline bool run_plain_read_pc(uint32_t broken, uint32_t pc, uint32_t addr, uint32_t* value,
                                                     uint32_t* cycles = nullptr) {
  gba::GbaBus* bus = g_current_bus;
  if (__builtin_expect(broken == 0 && bus != nullptr &&
                           (g_runtime_mem_rare.read | (g_runtime_mem_read_hook != nullptr)) == 0,
                       1)) {
    if (const uint8_t* p = plain_read<Width, Column>(bus, addr, cycles)) {
      if constexpr (NamePc) bus->cpu_pc = pc;
      *value = load<Width>(p);
      return true;
    }
  }
  return false;
}

// A later plain read whose PC the run's next read names before anything can
// look at the bus's (see the emitter's localized copies): the same read
// without the PC.
template <uint32_t Width, int Column = -1>
[[gnu::always_inline]] inline bool run_plain_read_quiet(uint32_t broken, uint32_t addr, uint32_t* value,
                                                        uint32_t* cycles = nullptr) {
  return run_plain_read_pc<Width, Column, false>(broken, 0, addr, value, cycles);
}

}  // namespace runtime_fast
