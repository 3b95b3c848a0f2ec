// Runs a guest program under the reference interpreter on a FlatBus until
// it parks in a branch to itself, and reports the cycles it took.
#ifndef ASHGROVE_TESTS_SUPPORT_GUEST_RUN_H
#define ASHGROVE_TESTS_SUPPORT_GUEST_RUN_H

#include <cstdint>
#include <map>
#include <string>

#include "armv4t/cpu.h"
#include "armv4t/interpreter.h"
#include "support/flat_bus.h"

namespace test_support {

struct GuestRun {
  bool halted = false;        // reached a branch to itself
  uint64_t cycles = 0;        // every step before the final self-branch
  uint64_t steps = 0;
  uint64_t swis = 0;
  armv4t::StepStatus stopped_on = armv4t::StepStatus::Continue;  // status that ended the run early
  uint32_t stop_pc = 0;
};

// Power-on register state with the PC at the cartridge code (0x080000C0):
// Supervisor mode, IRQ and FIQ masked, the BIOS's stack pointers banked.
armv4t::CpuState power_on_state();

// Steps until a B to its own address (not executed), max_steps, or a status
// other than Continue, Branched, ExceptionReturn and SoftwareInterrupt. A
// software interrupt is delivered like the hardware does: SWI entry with
// the next instruction as return address, vector 0x08, 3 cycles charged.
GuestRun run_guest(armv4t::CpuState& s, FlatBus& bus, uint64_t max_steps = 10'000'000);

// Symbols of an `nm -n` listing (<program>.sym): name -> address.
std::map<std::string, uint32_t> read_symbols(const std::string& path);

// Path of a built guest program: ASHGROVE_ROM_DIR/<name><suffix>.
std::string rom_path(const std::string& name, const std::string& suffix = ".gba");

}  // namespace test_support

#endif
