// BIOS modes: the slots each mode fills, the direct-boot state, the no-BIOS
// emulation of the interrupt vector and its return with their cycles and
// latch values, the no-BIOS stop message, and the digest check that decides
// whether the linked recompiled BIOS may run.
#include <gtest/gtest.h>

#include <cstring>

#include "console/bios_image.h"
#include "runtime/bios.h"
#include "support/runtime_console.h"

namespace {

class BiosModes : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    console = std::make_unique<test_support::RuntimeConsole>();
  }
  void TearDown() override {
    set_bios_mode(BIOS_MODE_LLE);
    console.reset();
    test_support::reset_runtime_state();
  }
  std::unique_ptr<test_support::RuntimeConsole> console;
};

TEST_F(BiosModes, EachModeFillsItsSlots) {
  struct Case {
    BiosMode mode;
    const char* name;
    RuntimeSwiHook swi;
    RuntimeBiosVectorHook vector;
  };
  const Case cases[] = {
      {BIOS_MODE_NO_BIOS, "HLE, no BIOS (experimental)", bios_hle_swi_strict, bios_hle_irq_vector},
      {BIOS_MODE_LLE, "LLE (recompiled BIOS)", nullptr, nullptr},  // from mode 2: both emptied again
      {BIOS_MODE_HLE, "HLE (with LLE fallback)", bios_hle_swi, nullptr},
      {7, "unknown", nullptr, nullptr},
      {-1, "unknown", nullptr, nullptr},
  };
  for (const Case& k : cases) {
    set_bios_mode(k.mode);
    EXPECT_EQ(bios_mode(), k.mode);
    EXPECT_STREQ(bios_mode_name(k.mode), k.name);
    EXPECT_EQ(g_runtime_swi_hook, k.swi) << k.mode;
    EXPECT_EQ(g_runtime_bios_vector_hook, k.vector) << k.mode;
  }
}

TEST_F(BiosModes, DirectBootState) {
  for (BiosMode mode : {BiosMode{BIOS_MODE_LLE}, BiosMode{BIOS_MODE_HLE}, BiosMode{BIOS_MODE_NO_BIOS}, BiosMode{7}}) {
    set_bios_mode(mode);
    // The runner's power-on state first, with a few fields the boot must keep.
    g_cpu = GbaCpuState{};
    for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x100 + i;
    g_cpu.cpsr = 0xF00000D3;
    g_cpu.spsr_bank[3] = 0x1234;
    g_cpu.r13_bank[1] = 0x5555;
    g_cpu.r14_bank[1] = 0x6666;
    g_cpu.r14_bank[2] = 0x7777;
    g_cpu.r14_bank[3] = 0x8888;
    g_cpu.fiq_r8_r12[0] = 0x9999;
    bus_write_u32(0x03007FFC, 0xDEADBEEF);
    console->bus->bios_latch = 0xABCD;
    // The console is built with every affine register 0.
    for (uint32_t offset = 0x20; offset < 0x40; offset += 2) console->bus->io.set_reg16(offset, 0);

    bios_reset_direct_boot(0x08000000);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(g_cpu.R[i], 0u) << i;
    EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
    EXPECT_EQ(g_cpu.R[14], 0u);
    EXPECT_EQ(g_cpu.R[15], 0x08000000u);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
    EXPECT_EQ(g_cpu.r13_bank[0], 0x03007F00u);
    EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u);
    EXPECT_EQ(g_cpu.r13_bank[3], 0x03007FE0u);
    EXPECT_EQ(g_cpu.r14_bank[2], 0u);
    EXPECT_EQ(g_cpu.r14_bank[3], 0u);
    EXPECT_EQ(g_cpu.spsr_bank[3], 0x1234u);
    EXPECT_EQ(g_cpu.r13_bank[1], 0x5555u);
    EXPECT_EQ(g_cpu.r14_bank[1], 0x6666u);
    EXPECT_EQ(g_cpu.fiq_r8_r12[0], 0x9999u);
    EXPECT_EQ(bus_read_u32(0x03007FFC), 0u);
    EXPECT_EQ(console->bus->bios_latch, mode == BIOS_MODE_NO_BIOS ? 0xE129F000u : 0xABCDu) << mode;
    // BG2 and BG3 are left with the identity transform: PA = PD = 1.0,
    // no shear, reference point 0.
    const gba::Io& io = console->bus->io;
    for (uint32_t base : {0x20u, 0x30u}) {
      EXPECT_EQ(io.reg16(base + 0), 0x0100) << std::hex << base;
      EXPECT_EQ(io.reg16(base + 2), 0) << std::hex << base;
      EXPECT_EQ(io.reg16(base + 4), 0) << std::hex << base;
      EXPECT_EQ(io.reg16(base + 6), 0x0100) << std::hex << base;
      EXPECT_EQ(io.reg32(base + 8), 0u) << std::hex << base;
      EXPECT_EQ(io.reg32(base + 12), 0u) << std::hex << base;
    }
  }
}

// The fake game handler: records what it saw and returns with BX LR.
struct HandlerSeen {
  int calls = 0;
  uint64_t clock = 0;
  uint32_t cpsr = 0, lr = 0, r0 = 0, sp = 0;
};
HandlerSeen g_seen;
void fake_handler() {
  ++g_seen.calls;
  g_seen.clock = g_runtime_clock;
  g_seen.cpsr = g_cpu.cpsr;
  g_seen.lr = g_cpu.R[14];
  g_seen.r0 = g_cpu.R[0];
  g_seen.sp = g_cpu.R[13];
  g_cpu.R[0] = 0xAAAA;  // clobbers what the stub saved
  g_cpu.R[12] = 0xCCCC;
  runtime_dispatch_with_exchange(g_cpu.R[14]);
}

TEST_F(BiosModes, NoBiosInterruptEntryAndReturn) {
  set_bios_mode(BIOS_MODE_NO_BIOS);
  test_support::FakeTable table;
  table.add(0x03000100, false, fake_handler);
  runtime_dispatch_set_tables(table.entries.data(), static_cast<uint32_t>(table.entries.size()), nullptr, 0);
  // Handler pointer in IWRAM with bit 0 set: still entered in ARM state.
  bus_write_u32(0x03007FFC, 0x03000101);
  g_cpu.cpsr = 0x6000003F;  // system mode, Thumb, Z and C
  g_cpu.r13_bank[2] = 0x03007FA0;
  for (int i = 0; i < 15; ++i) g_cpu.R[i] = 0x10 * (i + 1);
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[15] = 0x08000204;
  g_seen = {};
  const uint64_t start = g_runtime_clock;

  runtime_irq(0x08000204);

  ASSERT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.clock - start, 17u);  // 3 + 7 + 1 + 1 + 5 with one-cycle IWRAM
  EXPECT_EQ(g_seen.cpsr & 0x3F, 0x12u);  // IRQ mode, ARM state
  EXPECT_EQ(g_seen.lr, 0x138u);
  EXPECT_EQ(g_seen.r0, 0x04000000u);
  EXPECT_EQ(g_seen.sp, 0x03007FA0u - 24);
  // The frame the stub pushed: R0-R3, R12, LR = return address + 4.
  const uint32_t want[6] = {0x10, 0x20, 0x30, 0x40, 0xD0, 0x08000208};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(bus_read_u32(0x03007FA0 - 24 + 4 * i), want[i]) << i;

  EXPECT_EQ(g_runtime_clock - g_seen.clock, 11u);  // 8 + 3
  EXPECT_EQ(g_cpu.cpsr, 0x6000003Fu);
  EXPECT_EQ(g_cpu.R[15], 0x08000204u);
  EXPECT_EQ(g_cpu.R[0], 0x10u);
  EXPECT_EQ(g_cpu.R[12], 0xD0u);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u);
  EXPECT_EQ(console->bus->bios_latch, 0xE55EC002u);
}

TEST_F(BiosModes, NoBiosReturnInSystemModeSetsFlagsAndJumps) {
  set_bios_mode(BIOS_MODE_NO_BIOS);
  // A frame as the entry leaves it, with LR = 0x08000307 (low bits set).
  g_cpu.cpsr = 0x1F;
  g_cpu.R[13] = 0x03007000;
  const uint32_t frame[6] = {1, 2, 3, 4, 12, 0x08000307};
  for (uint32_t i = 0; i < 6; ++i) bus_write_u32(0x03007000 + 4 * i, frame[i]);
  static int landed;
  landed = 0;
  test_support::FakeTable table;
  table.add(0x08000300, false, [] { ++landed; });
  runtime_dispatch_set_tables(table.entries.data(), static_cast<uint32_t>(table.entries.size()), nullptr, 0);
  const uint64_t start = g_runtime_clock;

  runtime_dispatch(0x138);

  EXPECT_EQ(landed, 1);
  EXPECT_EQ(g_runtime_clock - start, 11u);
  EXPECT_EQ(g_cpu.R[15], 0x08000300u);
  EXPECT_EQ(g_cpu.R[13], 0x03007018u);
  EXPECT_EQ(g_cpu.R[3], 4u);
  EXPECT_EQ(g_cpu.R[12], 12u);
  EXPECT_EQ(g_cpu.R[14], 0x08000307u);
  // 0x08000307 - 4: positive, non-zero, no borrow, no overflow; mode kept.
  EXPECT_EQ(g_cpu.cpsr, 0x2000001Fu);
}

TEST_F(BiosModes, StrictSwiServesAndSetsTheLatch) {
  set_bios_mode(BIOS_MODE_NO_BIOS);
  g_cpu.R[0] = 9;
  g_cpu.R[1] = 2;
  console->bus->bios_latch = 0;
  EXPECT_EQ(bios_hle_swi_strict(6, 0), 1);
  EXPECT_EQ(g_cpu.R[0], 4u);
  EXPECT_EQ(console->bus->bios_latch, 0xE3A02004u);

  // Mode 1 leaves the latch alone.
  set_bios_mode(BIOS_MODE_HLE);
  console->bus->bios_latch = 0x55;
  g_cpu.cpsr = 0x3F;
  g_cpu.R[15] = 0x08000102;
  g_cpu.R[0] = 9;
  g_cpu.R[1] = 2;
  runtime_swi(0x06);
  EXPECT_EQ(g_cpu.R[0], 4u);
  EXPECT_EQ(console->bus->bios_latch, 0x55u);
  EXPECT_EQ(g_cpu.cpsr, 0x3Fu);
  EXPECT_EQ(g_cpu.R[15], 0x08000102u);
}

using BiosModesDeathTest = BiosModes;

TEST_F(BiosModesDeathTest, NoBiosStopsOnWhatItCannotServe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  set_bios_mode(BIOS_MODE_NO_BIOS);
  g_cpu.R[15] = 0x08001234;
  // Was: SWI 3 (Stop), which the no-BIOS mode now serves; 0x1A is not served.
  EXPECT_DEATH(bios_hle_swi_strict(0x1A, 0x1A),
               "^\\[quillon:bios\\] no-BIOS mode cannot continue: SWI 0x1A has no built-in replacement \\(caller PC "
               "0x08001234\\)\\. Run with a BIOS dump\\.\n");
  EXPECT_DEATH(bios_hle_swi_strict(0x2A, 0), "SWI 0x2A has no built-in replacement");
  // A Huffman width without a replacement stops as well.
  bus_write_u32(0x02000000, 0x00000423);
  g_cpu.R[0] = 0x02000000;
  EXPECT_DEATH(bios_hle_swi_strict(19, 0), "SWI 0x13 has no built-in replacement");
  EXPECT_DEATH(runtime_dispatch(0x08), "cannot continue: BIOS address 0x08 has no built-in replacement");
  EXPECT_DEATH(runtime_dispatch(0x00), "BIOS address 0x00 has");
  EXPECT_DEATH(bios_hle_irq_vector(0x1234), "BIOS address 0x1234 has");
  g_cpu.cpsr = 0x3F;
  g_cpu.R[15] = 0x08000042;
  // Was: SWI 1 (RegisterRamReset), now served.
  EXPECT_DEATH(runtime_swi(0x1B), "SWI 0x1B has no built-in replacement \\(caller PC 0x08000042\\)");
}

TEST_F(BiosModes, RecompiledBiosOnlyWithItsOwnImage) {
  // This test program links no generated BIOS: nothing matches, and the
  // selection leaves every BIOS PC to miss.
  BiosImage image;
  image.loaded = true;
  image.sha1 = "0123456789abcdef0123456789abcdef01234567";
  EXPECT_STREQ(g_bios_dispatch_table_sha1, "");
  EXPECT_FALSE(bios_code_matches(&image));
  EXPECT_FALSE(bios_code_matches(nullptr));
  EXPECT_FALSE(bios_code_select(&image));
  EXPECT_EQ(runtime_has_static_entry(0x08, 0), 0);
}

}  // namespace
