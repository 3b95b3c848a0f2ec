// The stand-in BIOS (tests/roms/standin_bios.s) as generated code, linked as
// the BIOS dispatch table with the digest of its image: the digest check,
// the start-up sequence from the reset vector, SWIs from ARM and Thumb
// through the dispatcher at 0x140 and the exit at 0x170, and interrupts
// through the stub at 0x128 and the exit at 0x138, also one arriving while
// a BIOS routine runs.
#include <gtest/gtest.h>

#include <cstring>

#include "console/bios_image.h"
#include "console/io_registers.h"
#include "console/sha1.h"
#include "runtime/bios.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"

namespace {

class BiosGenerated : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    std::string error;
    ASSERT_TRUE(load_bios_image(image, test_support::rom_path("standin_bios"), "", &error)) << error;
    console = std::make_unique<test_support::RuntimeConsole>();
    console->bus->bios = &image;
    set_bios_mode(BIOS_MODE_LLE);
  }
  void TearDown() override {
    console.reset();
    test_support::reset_runtime_state();
  }
  void use_game_table() {
    runtime_dispatch_set_tables(game.entries.data(), static_cast<uint32_t>(game.entries.size()), nullptr, 0);
  }

  BiosImage image;
  std::unique_ptr<test_support::RuntimeConsole> console;
  test_support::FakeTable game;
};

TEST_F(BiosGenerated, RunsOnlyWithTheImageItWasGeneratedFrom) {
  EXPECT_EQ(image.sha1, g_bios_dispatch_table_sha1);
  EXPECT_TRUE(bios_code_matches(&image));
  EXPECT_TRUE(bios_code_select(&image));
  EXPECT_EQ(runtime_has_static_entry(0x08, 0), 1);
  EXPECT_EQ(runtime_has_static_entry(0x04, 0), 0);  // no vector there: a dispatch miss

  BiosImage other;
  std::memcpy(other.data, image.data, BiosImage::kSize);
  other.data[0x3FFF] ^= 1;
  other.loaded = true;
  other.sha1 = sha1_hex(sha1(other.data, BiosImage::kSize));
  EXPECT_FALSE(bios_code_matches(&other));
  EXPECT_FALSE(bios_code_matches(nullptr));
  EXPECT_FALSE(bios_code_select(&other));
  // Every BIOS PC now misses and goes to the interpreter bridge.
  EXPECT_EQ(runtime_has_static_entry(0x08, 0), 0);
  EXPECT_EQ(runtime_has_static_entry(0x18, 0), 0);
}

GbaCpuState g_at_cartridge;
int g_cartridge_entries = 0;

TEST_F(BiosGenerated, StartUpSequenceReachesTheCartridgeInSystemMode) {
  game.add(0x08000000, false, [] {
    ++g_cartridge_entries;
    g_at_cartridge = g_cpu;
  });
  use_game_table();
  g_cartridge_entries = 0;
  // The runner's power-on state.
  g_cpu = GbaCpuState{};
  g_cpu.cpsr = 0xD3;
  g_cpu.R[13] = 0x03007FE0;
  g_cpu.r13_bank[0] = 0x03007F00;
  g_cpu.r13_bank[2] = 0x03007FA0;
  g_cpu.r13_bank[3] = 0x03007FE0;
  runtime_dispatch(0);
  ASSERT_EQ(g_cartridge_entries, 1);
  EXPECT_EQ(g_at_cartridge.cpsr, 0x1Fu);
  EXPECT_EQ(g_at_cartridge.R[0], 0u);
  EXPECT_EQ(g_at_cartridge.R[13], 0x03007F00u);
  EXPECT_EQ(g_at_cartridge.R[14], 0x08000000u);
  EXPECT_EQ(g_at_cartridge.r13_bank[2], 0x03007FA0u);
  EXPECT_EQ(g_at_cartridge.r13_bank[3], 0x03007FE0u);
  EXPECT_EQ(g_at_cartridge.spsr_bank[2], 0u);
  EXPECT_EQ(g_at_cartridge.spsr_bank[3], 0u);
}

// A caller's state around one SWI: every register but R0 and R15 comes back
// as it was, CPSR exactly, R15 at the instruction after the SWI.
struct SwiCase {
  const char* what;
  uint32_t cpsr;
  uint32_t address;  // of the SWI instruction, in EWRAM
  uint32_t encoding;
  uint32_t comment;  // as the generated SWI form passes it
  uint32_t r0, r1, result;
};

TEST_F(BiosGenerated, SwiRoundTripsFromArmAndThumb) {
  const SwiCase cases[] = {
      {"ARM add", 0xF000001F, 0x02000200, 0xEF010000, 0x010000, 5, 7, 12},
      {"ARM double (Thumb routine)", 0x4000001F, 0x02000300, 0xEF050000, 0x050000, 21, 0, 42},
      {"Thumb double", 0x2000003F, 0x02000100, 0xDF05, 0x05, 50, 0, 100},
      {"Thumb add from user mode", 0x80000030, 0x02000102, 0xDF01, 0x01, 9, 4, 13},
      {"unlisted number", 0x1F, 0x02000400, 0xEF070000, 0x070000, 3, 0, 0xFFFFFFFF},
      {"count-down loop", 0x1F, 0x02000404, 0xEF020000, 0x020000, 300, 0, 0},
  };
  for (const SwiCase& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.cpsr & CPSR_T_BIT) bus_write_u16(k.address, k.encoding);
    else bus_write_u32(k.address, k.encoding);
    g_cpu = GbaCpuState{};
    g_cpu.r13_bank[3] = 0x03007FE0;
    g_cpu.cpsr = k.cpsr;
    for (int i = 0; i < 15; ++i) g_cpu.R[i] = 0x1000 + i;
    g_cpu.R[0] = k.r0;
    g_cpu.R[1] = k.r1;
    g_cpu.R[13] = 0x03007F00;
    const uint32_t next = k.address + ((k.cpsr & CPSR_T_BIT) ? 2 : 4);
    g_cpu.R[15] = next;
    const GbaCpuState before = g_cpu;

    runtime_swi(k.comment);

    EXPECT_EQ(g_cpu.R[0], k.result);
    EXPECT_EQ(g_cpu.cpsr, before.cpsr);
    EXPECT_EQ(g_cpu.R[15], next);
    for (int i = 1; i < 15; ++i) EXPECT_EQ(g_cpu.R[i], before.R[i]) << "r" << i;
    EXPECT_EQ(g_cpu.r13_bank[3], 0x03007FE0u);  // the supervisor stack is balanced
    EXPECT_EQ(g_cpu.spsr_bank[3], before.cpsr);
  }
}

struct HandlerSeen {
  int calls = 0;
  uint32_t cpsr = 0, spsr = 0, lr = 0;
  uint32_t interrupted = 0;  // from the frame the stub pushed
};
HandlerSeen g_seen;

void game_handler() {
  ++g_seen.calls;
  g_seen.cpsr = g_cpu.cpsr;
  g_seen.spsr = g_cpu.spsr_bank[2];
  g_seen.lr = g_cpu.R[14];
  g_seen.interrupted = bus_read_u32(g_cpu.R[13] + 20) - 4;
  bus_write_u16(gba::kIoBase + gba::kTm0cntH, 0);       // timer 0 off
  bus_write_u16(gba::kIoBase + gba::kIf, 0xFFFF);  // acknowledge
  g_cpu.R[0] = 0xAAAA;           // the stub keeps R0-R3 and R12
  g_cpu.R[3] = 0xBBBB;
  runtime_dispatch_with_exchange(g_cpu.R[14]);
}

TEST_F(BiosGenerated, InterruptRoundTripThroughTheStub) {
  game.add(0x03000100, false, game_handler);
  use_game_table();
  bus_write_u32(0x03007FFC, 0x03000101);  // odd: still entered in ARM state
  g_seen = {};
  g_cpu = GbaCpuState{};
  g_cpu.cpsr = 0x6000003F;  // system mode, Thumb, Z and C
  for (int i = 0; i < 15; ++i) g_cpu.R[i] = 0x2000 + i;
  g_cpu.R[13] = 0x03007F00;
  g_cpu.r13_bank[2] = 0x03007FA0;
  g_cpu.R[15] = 0x08000204;
  const GbaCpuState before = g_cpu;

  runtime_irq(0x08000204);

  ASSERT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.cpsr & 0x3F, 0x12u);
  EXPECT_EQ(g_seen.lr, 0x138u);
  EXPECT_EQ(g_cpu.cpsr, before.cpsr);
  EXPECT_EQ(g_cpu.R[15], before.R[15]);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(g_cpu.R[i], before.R[i]) << "r" << i;
  EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u);
}

TEST_F(BiosGenerated, InterruptDuringABiosRoutineResumesIt) {
  game.add(0x03000100, false, game_handler);
  use_game_table();
  bus_write_u32(0x03007FFC, 0x03000100);
  bus_write_u32(0x02000500, 0xEF020000);  // swi 0x020000: the count-down loop
  g_seen = {};
  g_cpu = GbaCpuState{};
  g_cpu.r13_bank[2] = 0x03007FA0;
  g_cpu.r13_bank[3] = 0x03007FE0;
  g_cpu.cpsr = 0x1F;
  g_cpu.R[0] = 200;
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[15] = 0x02000504;
  // Timer 0 overflows after 256 cycles, well inside the 200-pass loop.
  bus_write_u16(gba::kIoBase + gba::kTm0cntL, 0xFF00);
  bus_write_u16(gba::kIoBase + gba::kTm0cntH, 0xC0);
  bus_write_u16(gba::kIoBase + gba::kIe, 1u << 3);
  bus_write_u16(gba::kIoBase + gba::kIme, 1);

  runtime_swi(0x020000);

  ASSERT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.spsr & 0x3F, 0x1Fu);  // interrupted in system mode, ARM state
  const auto sym = test_support::read_symbols(test_support::rom_path("standin_bios", ".sym"));
  EXPECT_GE(g_seen.interrupted, sym.at("swi_count_down"));
  EXPECT_LT(g_seen.interrupted, sym.at("swi_count_down") + 12);
  EXPECT_EQ(g_cpu.R[0], 0u);              // the routine ran to its end
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_cpu.R[15], 0x02000504u);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
}

TEST_F(BiosGenerated, HighLevelModeFallsBackToTheBiosForUnservedNumbers) {
  set_bios_mode(BIOS_MODE_HLE);
  bus_write_u32(0x02000600, 0xEF010000);  // swi 0x010000: not served, the BIOS adds
  bus_write_u32(0x02000604, 0xEF060000);  // swi 0x060000: served, signed division
  g_cpu = GbaCpuState{};
  g_cpu.r13_bank[3] = 0x03007FE0;
  g_cpu.cpsr = 0x1F;
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[0] = 30;
  g_cpu.R[1] = 4;
  g_cpu.R[15] = 0x02000604;
  runtime_swi(0x010000);
  EXPECT_EQ(g_cpu.R[0], 34u);
  EXPECT_EQ(g_cpu.R[15], 0x02000604u);
  g_cpu.R[15] = 0x02000608;
  runtime_swi(0x060000);
  EXPECT_EQ(g_cpu.R[0], 8u);  // the stand-in's own routine would give 0xFFFFFFFF
  EXPECT_EQ(g_cpu.R[1], 2u);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_cpu.R[15], 0x02000608u);
}

}  // namespace
