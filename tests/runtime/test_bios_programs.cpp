// Guest programs on the real console bus under the reference interpreter.
// bios_services calls every high-level service through SWI from ARM and
// from Thumb; each SWI goes through the runtime's SWI entry, which hands it
// to the hook of the BIOS mode (high-level, or no-BIOS). The stand-in BIOS
// (our own 16 KiB fixture with the vector and stub layout of the console's
// BIOS) takes SWIs and interrupts through its own code instead.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <iterator>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "console/bios_image.h"
#include "console/io_registers.h"
#include "runtime/bios.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void to_runtime(const armv4t::CpuState& s) {
  for (int i = 0; i < 16; ++i) g_cpu.R[i] = s.r[i];
  g_cpu.cpsr = armv4t::cpsr_value(s);
  for (int i = 0; i < 6; ++i) {
    g_cpu.r13_bank[i] = s.r13_bank[i];
    g_cpu.r14_bank[i] = s.r14_bank[i];
    g_cpu.spsr_bank[i] = s.spsr_bank[i];
  }
  for (int i = 0; i < 5; ++i) {
    g_cpu.usr_r8_r12[i] = s.usr_r8_r12[i];
    g_cpu.fiq_r8_r12[i] = s.fiq_r8_r12[i];
  }
}

void from_runtime(armv4t::CpuState& s) {
  for (int i = 0; i < 16; ++i) s.r[i] = g_cpu.R[i];
  armv4t::set_cpsr(s, g_cpu.cpsr);
  for (int i = 0; i < 6; ++i) {
    s.r13_bank[i] = g_cpu.r13_bank[i];
    s.r14_bank[i] = g_cpu.r14_bank[i];
    s.spsr_bank[i] = g_cpu.spsr_bank[i];
  }
  for (int i = 0; i < 5; ++i) {
    s.usr_r8_r12[i] = g_cpu.usr_r8_r12[i];
    s.fiq_r8_r12[i] = g_cpu.fiq_r8_r12[i];
  }
}

class BiosPrograms : public ::testing::Test {
 public:
  void SetUp() override {
    test_support::reset_runtime_state();
    console = std::make_unique<test_support::RuntimeConsole>();
  }
  void TearDown() override {
    set_bios_mode(BIOS_MODE_LLE);
    console.reset();
    test_support::reset_runtime_state();
  }

  bool load(const std::string& program) {
    rom = read_file(test_support::rom_path(program));
    if (rom.empty()) return false;
    console->bus->rom = rom.data();
    console->bus->rom_size = rom.size();
    console->bus->mapper.configure(rom.data(), rom.size());
    return true;
  }

  armv4t::DecodedInsn fetch(const armv4t::CpuState& s) {
    const uint32_t pc = s.r[15];
    gba::GbaBus& bus = *console->bus;
    bus.cpu_pc = pc;
    bus.cpu_in_bios = pc <= 0x3FFF;
    if (s.thumb) return armv4t::decode_thumb(bus.read16(pc & ~1u), pc);
    return armv4t::decode_arm(bus.read32(pc & ~3u), pc);
  }

  // Interprets until the program parks; SWIs go through the runtime's SWI
  // entry (the hook of the current mode), with R15 at the next instruction.
  int run_with_runtime_swis(armv4t::CpuState& s, uint64_t max_steps = 2'000'000) {
    int swis = 0;
    for (uint64_t step = 0; step < max_steps; ++step) {
      const armv4t::DecodedInsn d = fetch(s);
      if (d.op == armv4t::Op::B && d.cond == 14 && d.target == s.r[15]) return swis;
      int cycles = 1;
      const armv4t::StepStatus st = armv4t::interpret_step(s, *console->bus, d, &cycles);
      if (st == armv4t::StepStatus::SoftwareInterrupt) {
        ++swis;
        to_runtime(s);
        g_cpu.R[15] = s.r[15] + (d.thumb ? 2u : 4u);
        runtime_swi(d.imm24);
        from_runtime(s);
        continue;
      }
      EXPECT_TRUE(st == armv4t::StepStatus::Continue || st == armv4t::StepStatus::Branched ||
                  st == armv4t::StepStatus::ExceptionReturn)
          << "status " << static_cast<int>(st) << " at 0x" << std::hex << s.r[15];
      if (testing::Test::HasFailure()) return -1;
    }
    ADD_FAILURE() << "did not park";
    return -1;
  }

  uint32_t r32(uint32_t a) { return bus_read_u32(a); }
  uint32_t r16(uint32_t a) { return bus_read_u16(a); }
  uint32_t r8(uint32_t a) { return bus_read_u8(a); }

  std::unique_ptr<test_support::RuntimeConsole> console;
  std::vector<uint8_t> rom;
};

constexpr int kCalls = 21;

// What each call of bios_services must leave: the registers after the call
// and the output memory, for the run whose output area starts at `out`.
void check_services_run(BiosPrograms& t, uint32_t out, uint32_t results, const std::map<std::string, uint32_t>& sym,
                        const char* which) {
  SCOPED_TRACE(which);
  auto regs = [&](int call) {
    std::array<uint32_t, 4> r;
    for (int i = 0; i < 4; ++i) r[i] = t.r32(results + 16 * call + 4 * i);
    return r;
  };
  using R = std::array<uint32_t, 4>;
  EXPECT_EQ(regs(0), (R{14, 2, 0x22, 14}));
  EXPECT_EQ(regs(1), (R{static_cast<uint32_t>(-14), static_cast<uint32_t>(-2), 0x22, 14}));
  EXPECT_EQ(regs(2), (R{1000, 0x11, 0x22, 0x33}));
  EXPECT_EQ(regs(3), (R{0x2000, 0xFFFFC000, 0x22, 0x8000}));
  EXPECT_EQ(regs(4), (R{0x2000, 0xFFFFC000, 0x22, 0x170}));
  // CpuSet: 4 halfwords copied; CpuFastSet: the first word filled 8 times.
  EXPECT_EQ(t.r32(out + 0x100), 0x44332211u);
  EXPECT_EQ(t.r32(out + 0x104), 0x88776655u);
  EXPECT_EQ(t.r32(out + 0x108), 0u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(t.r32(out + 0x120 + 4 * i), 0x44332211u) << i;
  EXPECT_EQ(regs(5)[1], out + 0x100);
  EXPECT_EQ(regs(7), (R{0xBAAE187F, 1, 0x22, 0x4000}));
  // BgAffineSet and ObjAffineSet of a quarter turn.
  EXPECT_EQ(t.r16(out + 0x140), 0u);
  EXPECT_EQ(t.r16(out + 0x142), 0xFE00u);
  EXPECT_EQ(t.r16(out + 0x144), 0x200u);
  EXPECT_EQ(t.r16(out + 0x146), 0u);
  EXPECT_EQ(t.r32(out + 0x148), 140u << 8);
  EXPECT_EQ(t.r32(out + 0x14C), 30u << 8);
  EXPECT_EQ(t.r16(out + 0x160), 0u);
  EXPECT_EQ(t.r16(out + 0x162), 0xFF00u);
  EXPECT_EQ(t.r16(out + 0x164), 0x100u);
  EXPECT_EQ(t.r16(out + 0x166), 0u);
  // BitUnPack.
  EXPECT_EQ(t.r32(out + 0x170), 0x11111212u);
  EXPECT_EQ(regs(10)[0], sym.at("unpack_source") + 1);
  EXPECT_EQ(regs(10)[1], out + 0x174);
  // LZ77, byte and paired.
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(t.r8(out + 0x180 + i), 0x41u) << i;
  EXPECT_EQ(regs(11), (R{sym.at("lz_source") + 8, out + 0x186, 0, 0}));
  EXPECT_EQ(t.r16(out + 0x190), 0x0041u);
  EXPECT_EQ(t.r32(out + 0x192), 0u);
  // Huffman.
  EXPECT_EQ(t.r32(out + 0x1A0), 0xA3A33A3Au);
  EXPECT_EQ(regs(13)[0], sym.at("huff_source") + 12);
  EXPECT_EQ(regs(13)[1], out + 0x1A4);
  // Run-length, byte and paired.
  EXPECT_EQ(t.r32(out + 0x1B0), 0x7A7A7A7Au);
  EXPECT_EQ(t.r32(out + 0x1B4), 0x7Au);
  EXPECT_EQ(regs(14)[1], out + 0x1B8);
  EXPECT_EQ(t.r32(out + 0x1C0), 0x7A7A7A7Au);
  EXPECT_EQ(t.r32(out + 0x1C4), 0u);  // the fifth byte stays held
  EXPECT_EQ(regs(15)[1], out + 0x1C8);
  // Difference unfilters.
  EXPECT_EQ(t.r32(out + 0x1D0), 0x01030201u);
  EXPECT_EQ(t.r32(out + 0x1D8), 0x01030201u);
  EXPECT_EQ(regs(17)[1], out + 0x1DC);
  EXPECT_EQ(t.r16(out + 0x1E0), 1u);
  EXPECT_EQ(t.r16(out + 0x1E2), 0x11u);
  EXPECT_EQ(t.r16(out + 0x1E4), 0x10u);
  // MIDI key 168: one octave below the base frequency.
  EXPECT_EQ(regs(20)[0], 0x00800000u);
}

TEST_F(BiosPrograms, EveryServiceFromArmAndThumbInBothHighLevelModes) {
  const auto sym = test_support::read_symbols(test_support::rom_path("bios_services", ".sym"));
  for (BiosMode mode : {BiosMode{BIOS_MODE_HLE}, BiosMode{BIOS_MODE_NO_BIOS}}) {
    SCOPED_TRACE(bios_mode_name(mode));
    console.reset();  // its destructor unpublishes the bus
    console = std::make_unique<test_support::RuntimeConsole>();
    ASSERT_TRUE(load("bios_services"));
    set_bios_mode(mode);
    bios_reset_direct_boot(0x08000000);
    armv4t::CpuState s;
    from_runtime(s);
    const int swis = run_with_runtime_swis(s);
    ASSERT_EQ(swis, 2 * kCalls);
    ASSERT_EQ(r32(0x02007FFC), 0x600Du);
    check_services_run(*this, 0x02000000, 0x02008000, sym, "ARM");
    check_services_run(*this, 0x02001000, 0x02009000, sym, "Thumb");
    EXPECT_EQ(console->io().reg16(gba::kSoundbias) & 0x3FF, 0x200);
    // Every SWI returned in the caller's mode: the program ends in system
    // mode, ARM state, as it started.
    EXPECT_EQ(armv4t::cpsr_value(s) & 0x3F, 0x1Fu);
    if (mode == BIOS_MODE_NO_BIOS) {
      EXPECT_EQ(console->bus->bios_latch, 0xE3A02004u);
    }
  }
}

// --- the stand-in BIOS ---------------------------------------------------------

// Runs with the hardware's own exception entries (SWI vector 0x08, IRQ vector
// 0x18) so every SWI and interrupt goes through the stand-in BIOS's code.
// Each entry remembers the state it must come back to; the first arrival at
// the return address must show CPSR (and, for an interrupt, every register)
// exactly as it was.
struct BiosRun {
  int swis = 0, irqs = 0, returns_checked = 0;
  bool reached_cartridge = false;
  armv4t::CpuState at_cartridge;
};

BiosRun run_on_standin_bios(BiosPrograms& t, armv4t::CpuState& s, uint32_t interrupt_at, int interrupt_after) {
  BiosRun run;
  struct Expected {
    uint32_t pc, cpsr;
    bool all_registers;
    uint32_t r[15];
  };
  std::vector<Expected> expected;
  int hits = 0;
  gba::Io& io = t.console->io();
  for (uint64_t step = 0; step < 2'000'000; ++step) {
    const uint32_t pc = s.r[15];
    if (!expected.empty() && pc == expected.back().pc) {
      const Expected& e = expected.back();
      EXPECT_EQ(armv4t::cpsr_value(s), e.cpsr) << std::hex << "return to 0x" << pc;
      if (e.all_registers) {
        for (int i = 0; i < 15; ++i) EXPECT_EQ(s.r[i], e.r[i]) << "r" << i;
      }
      ++run.returns_checked;
      expected.pop_back();
    }
    if (pc == 0x08000000 && !run.reached_cartridge) {
      run.reached_cartridge = true;
      run.at_cartridge = s;
    }
    if (pc == interrupt_at && ++hits == interrupt_after) io.set_reg16(gba::kIf, 1);
    const bool irq =
        (io.reg16(gba::kIme) & 1) && (io.reg16(gba::kIe) & io.reg16(gba::kIf)) && !(s.flags & armv4t::kFlagI);
    if (irq) {
      Expected e{pc, armv4t::cpsr_value(s), true, {}};
      for (int i = 0; i < 15; ++i) e.r[i] = s.r[i];
      expected.push_back(e);
      ++run.irqs;
      armv4t::enter_irq(s, pc);
      continue;
    }
    const armv4t::DecodedInsn d = t.fetch(s);
    if (d.op == armv4t::Op::B && d.cond == 14 && d.target == pc) break;
    int cycles = 1;
    const armv4t::StepStatus st = armv4t::interpret_step(s, *t.console->bus, d, &cycles);
    if (st == armv4t::StepStatus::SoftwareInterrupt) {
      const uint32_t next = pc + (d.thumb ? 2u : 4u);
      expected.push_back(Expected{next, armv4t::cpsr_value(s), false, {}});
      ++run.swis;
      armv4t::enter_swi(s, next);
      continue;
    }
    if (st != armv4t::StepStatus::Continue && st != armv4t::StepStatus::Branched &&
        st != armv4t::StepStatus::ExceptionReturn) {
      ADD_FAILURE() << "status " << static_cast<int>(st) << " at 0x" << std::hex << pc;
      break;
    }
  }
  EXPECT_TRUE(expected.empty()) << expected.size() << " entries never returned";
  return run;
}

TEST_F(BiosPrograms, StandInBiosBootsAndRoundTripsSwisAndInterrupts) {
  BiosImage image;
  std::string error;
  ASSERT_TRUE(load_bios_image(image, test_support::rom_path("standin_bios"), "", &error)) << error;
  ASSERT_TRUE(load("bios_standin_calls"));
  console->bus->bios = &image;
  const auto bios_sym = test_support::read_symbols(test_support::rom_path("standin_bios", ".sym"));
  set_bios_mode(BIOS_MODE_LLE);

  // Power-on: supervisor mode at the reset vector.
  armv4t::CpuState s = test_support::power_on_state();
  s.r[15] = 0;
  const BiosRun run = run_on_standin_bios(*this, s, bios_sym.at("swi_count_down"), 10);

  ASSERT_TRUE(run.reached_cartridge);
  EXPECT_EQ(armv4t::cpsr_value(run.at_cartridge), 0x1Fu);
  EXPECT_EQ(run.at_cartridge.r[13], 0x03007F00u);
  EXPECT_EQ(run.at_cartridge.r13_bank[2], 0x03007FA0u);
  EXPECT_EQ(run.at_cartridge.r13_bank[3], 0x03007FE0u);

  EXPECT_EQ(r32(0x03000100), 0x600Du);
  EXPECT_EQ(run.swis, 6);
  EXPECT_EQ(run.irqs, 1);
  EXPECT_EQ(run.returns_checked, 7);
  EXPECT_EQ(r32(0x03000200), 1u);  // the handler ran once, entered in ARM state
  const uint32_t want[7] = {12, 0xF000001F, 42, 0, 13, 100, 0xFFFFFFFF};
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(r32(0x03000000 + 4 * i), want[i]) << i;
}

}  // namespace
