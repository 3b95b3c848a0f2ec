// The no-BIOS mode's system calls at the register level: a wait keeps the
// way back where the SWI exception keeps it and gives the caller back its
// own mode, state and flags; an interrupt that is not awaited halts the CPU
// again; SoftReset replaces every bank. The guest programs swi_waits and
// swi_resets show the calls against the console's behaviour end to end.
#include <gtest/gtest.h>

#include "runtime/bios.h"
#include "support/runtime_console.h"

namespace {

class BiosSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    console = std::make_unique<test_support::RuntimeConsole>();
    set_bios_mode(BIOS_MODE_NO_BIOS);
  }
  void TearDown() override {
    set_bios_mode(BIOS_MODE_LLE);
    console.reset();
    test_support::reset_runtime_state();
  }
  std::unique_ptr<test_support::RuntimeConsole> console;
};

int g_landed = 0;

TEST_F(BiosSystem, AWaitReturnsToTheCallersModeStateAndFlags) {
  test_support::FakeTable table;
  table.add(0x08000102, true, [] { ++g_landed; });
  runtime_dispatch_set_tables(table.entries.data(), static_cast<uint32_t>(table.entries.size()), nullptr, 0);
  g_landed = 0;
  const uint32_t caller = 0xA0000030;  // user mode, Thumb, N and C
  g_cpu.cpsr = caller;
  g_cpu.R[14] = 0x0800FFF1;  // the caller's LR is not the way back
  g_cpu.R[15] = 0x08000102;  // the continuation of a Thumb SWI at 0x08000100

  runtime_swi(0x05);  // VBlankIntrWait; IE is 0, so nothing can end the halt

  EXPECT_EQ(g_cpu.R[0], 1u);
  EXPECT_EQ(g_cpu.R[1], 1u);
  EXPECT_EQ(console->bus->io.ime(), 1u);  // forced on
  EXPECT_LE(g_cpu.R[15], 0x3FFFu);        // waiting inside the BIOS
  EXPECT_EQ(g_cpu.cpsr, ARM_MODE_SYSTEM);  // ARM state, the caller's IRQ mask
  EXPECT_EQ(g_cpu.r14_bank[3], 0x08000102u);
  EXPECT_EQ(g_cpu.spsr_bank[3], caller);
  EXPECT_EQ(g_cpu.R[14], 0x0800FFF1u);
  const uint32_t waiting_at = g_cpu.R[15];

  // The halt begins at the wait's first check. A flag that is not awaited
  // (HBlank) halts it again; then VBlank ends it.
  runtime_dispatch(waiting_at);
  EXPECT_EQ(console->bus->io.halted, 1);
  console->bus->io.halted = 0;
  bus_write_u16(0x03007FF8, 0x0002);
  runtime_dispatch(waiting_at);
  EXPECT_EQ(console->bus->io.halted, 1);
  EXPECT_EQ(g_cpu.R[15], waiting_at);
  EXPECT_EQ(g_landed, 0);
  console->bus->io.halted = 0;
  bus_write_u16(0x03007FF8, 0x0003);
  runtime_dispatch(waiting_at);

  EXPECT_EQ(g_landed, 1);
  EXPECT_EQ(g_cpu.R[15], 0x08000102u);
  EXPECT_EQ(g_cpu.cpsr, caller);
  EXPECT_EQ(g_cpu.R[14], 0x0800FFF1u);
  EXPECT_EQ(bus_read_u16(0x03007FF8), 0x0002u);  // only the awaited flag taken
  EXPECT_EQ(console->bus->bios_latch, 0xE3A02004u);
}

TEST_F(BiosSystem, AWaitFromAnIrqModeCallerSwapsTheBanksBothWays) {
  test_support::FakeTable table;
  table.add(0x08000204, false, [] { ++g_landed; });
  runtime_dispatch_set_tables(table.entries.data(), static_cast<uint32_t>(table.entries.size()), nullptr, 0);
  g_landed = 0;
  g_cpu.cpsr = 0x000000D2;  // IRQ mode, IRQs masked
  g_cpu.R[13] = 0x03007F90;
  g_cpu.R[14] = 0x12345678;
  g_cpu.r13_bank[0] = 0x03007E80;
  g_cpu.R[15] = 0x08000204;
  g_cpu.R[0] = 0;
  g_cpu.R[1] = 8;
  bus_write_u16(0x03007FF8, 8);  // already flagged: IntrWait with R0 = 0 returns at once

  runtime_swi(0x040000);
  EXPECT_EQ(g_cpu.cpsr, ARM_MODE_SYSTEM | CPSR_I_BIT);
  EXPECT_EQ(g_cpu.R[13], 0x03007E80u);
  runtime_dispatch(g_cpu.R[15]);

  EXPECT_EQ(g_landed, 1);
  EXPECT_EQ(g_cpu.cpsr, 0x000000D2u);
  EXPECT_EQ(g_cpu.R[15], 0x08000204u);
  EXPECT_EQ(g_cpu.R[13], 0x03007F90u);
  EXPECT_EQ(g_cpu.R[14], 0x12345678u);
  EXPECT_EQ(bus_read_u16(0x03007FF8), 0u);
  EXPECT_EQ(console->bus->io.halted, 0);
}

TEST_F(BiosSystem, SoftResetReplacesEveryBankAndClearsOnlyTheTopOfIwram) {
  for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x100 + i;
  g_cpu.cpsr = 0xF0000010;
  for (int b = 0; b < 6; ++b) g_cpu.spsr_bank[b] = 0x55;
  g_cpu.r14_bank[2] = g_cpu.r14_bank[3] = 0x66;
  bus_write_u32(0x03007DFC, 0xA5A5A5A5);
  bus_write_u32(0x03007E00, 0xA5A5A5A5);
  bus_write_u32(0x03007FF8, 0x01A5A5A5);  // byte 0x03007FFA is 0xA5: start in EWRAM

  EXPECT_EQ(bios_hle_system_swi(0), 1);

  for (int i = 0; i < 13; ++i) EXPECT_EQ(g_cpu.R[i], 0u) << i;
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.R[14], 0u);
  EXPECT_EQ(g_cpu.R[15], 0x02000000u);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u);
  EXPECT_EQ(g_cpu.r13_bank[3], 0x03007FE0u);
  EXPECT_EQ(g_cpu.r14_bank[2], 0u);
  EXPECT_EQ(g_cpu.r14_bank[3], 0u);
  EXPECT_EQ(g_cpu.spsr_bank[2], 0u);
  EXPECT_EQ(g_cpu.spsr_bank[3], 0u);
  EXPECT_EQ(bus_read_u32(0x03007DFC), 0xA5A5A5A5u);
  EXPECT_EQ(bus_read_u32(0x03007E00), 0u);
  EXPECT_EQ(bus_read_u32(0x03007FF8), 0u);
  // The flag is cleared with the rest: the next reset starts the cartridge.
  EXPECT_EQ(bios_hle_system_swi(0), 1);
  EXPECT_EQ(g_cpu.R[15], 0x08000000u);
}

}  // namespace
