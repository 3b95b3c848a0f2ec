/*
 * Drives the interpreter one instruction at a time: fetch, decode, check for the parking branch,
 * execute, add up cycles. The CPU state is the caller's and is changed in place, so it can be
 * inspected after the run.
 */
#include "support/guest_run.h"

#include <fstream>
#include <sstream>

#include "armv4t/decoder.h"

namespace test_support {

armv4t::CpuState power_on_state() {
  armv4t::CpuState s;
  armv4t::set_cpsr(s, 0xD3);
  s.r[13] = 0x03007FE0;
  s.r13_bank[0] = 0x03007F00;
  s.r13_bank[2] = 0x03007FA0;
  s.r13_bank[3] = 0x03007FE0;
  s.r[15] = 0x080000C0;
  return s;
}

GuestRun run_guest(armv4t::CpuState& s, FlatBus& bus, uint64_t max_steps) {
  GuestRun run;
  while (run.steps < max_steps) {
    const uint32_t pc = s.r[15];
    armv4t::DecodedInsn d;
    if (s.thumb) {
      // Fetches use peek32, so the bus counters show only what the interpreter does. The word is
      // read aligned, and bit 1 of the PC picks its upper halfword.
      const uint32_t w = bus.peek32(pc & ~3u);
      d = armv4t::decode_thumb(static_cast<uint16_t>((pc & 2u) ? w >> 16 : w), pc);
    } else {
      d = armv4t::decode_arm(bus.peek32(pc), pc);
    }
    // Condition 14 is "always"; a conditional branch to itself could still fall through, so it is
    // executed normally.
    if (d.op == armv4t::Op::B && d.cond == 14 && d.target == pc) {
      run.halted = true;
      return run;
    }
    int cycles = 1;
    const armv4t::StepStatus st = armv4t::interpret_step(s, bus, d, &cycles);
    ++run.steps;
    run.cycles += static_cast<uint64_t>(cycles);
    if (st == armv4t::StepStatus::SoftwareInterrupt) {
      ++run.swis;
      armv4t::enter_swi(s, pc + (d.thumb ? 2u : 4u));
      continue;
    }
    if (st != armv4t::StepStatus::Continue && st != armv4t::StepStatus::Branched &&
        st != armv4t::StepStatus::ExceptionReturn) {
      run.stopped_on = st;
      run.stop_pc = pc;
      return run;
    }
  }
  // Reached at the step limit: halted is false and stopped_on still Continue.
  run.stop_pc = s.r[15];
  return run;
}

std::map<std::string, uint32_t> read_symbols(const std::string& path) {
  std::map<std::string, uint32_t> symbols;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // Lines with fewer than three fields, such as undefined symbols without an address, are
    // skipped.
    if (!(fields >> address >> kind >> name)) continue;
    symbols[name] = static_cast<uint32_t>(std::stoul(address, nullptr, 16));
  }
  return symbols;
}

std::string rom_path(const std::string& name, const std::string& suffix) {
  return std::string(ASHGROVE_ROM_DIR) + "/" + name + suffix;
}

}  // namespace test_support
