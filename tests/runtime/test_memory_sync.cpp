// When the guest touches an I/O register, the access routines first bring the
// hardware up to date and, after a write, let the clock charge any DMA the
// write started. This file replaces the clock's two calls with recorders
// (strong definitions win over the stand-ins) to check when they happen and
// that they bracket the access.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "runtime/clock_link.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory.h"

namespace {
std::vector<std::string> g_calls;
}

extern "C" void runtime_catch_up(void) {
  // What the hardware would have done with the pending cycles: it changed a
  // register the read is about to see.
  if (gba::GbaBus* bus = current_bus()) bus->io.regs[gba::kBg0hofs] = 0x77;
  g_calls.push_back("catch_up reg8=" + std::to_string(current_bus() ? current_bus()->io.regs[gba::kBg0cnt] : -1));
  runtime_pending_set(0);
}

extern "C" int64_t runtime_resync(void) {
  g_calls.push_back("resync reg8=" + std::to_string(current_bus() ? current_bus()->io.regs[gba::kBg0cnt] : -1));
  return 1;
}

namespace {

int g_ppu_marker = 0;

struct Conditions {
  bool frozen, console, ppu;
  uint64_t pending;
};

class MemorySync : public ::testing::Test {
 protected:
  void SetUp() override { g_cpu = GbaCpuState{}; }
  void apply(const Conditions& s) {
    g_calls.clear();
    bus = std::make_unique<gba::GbaBus>();
    set_current_bus(s.console ? bus.get() : nullptr);
    set_current_ppu(s.ppu ? reinterpret_cast<gba::Ppu*>(&g_ppu_marker) : nullptr);
    g_runtime_cycles_frozen = s.frozen;
    runtime_pending_set(s.pending);
  }
  void TearDown() override {
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
    g_runtime_cycles_frozen = 0;
    runtime_pending_set(0);
  }
  std::unique_ptr<gba::GbaBus> bus;
};

TEST_F(MemorySync, IoReadCatchesUpOnlyWithEverythingInPlace) {
  struct Case {
    Conditions setup;
    bool catches_up;
  };
  const Case cases[] = {
      {{false, true, true, 500}, true},  {{false, true, true, 0}, false}, {{true, true, true, 500}, false},
      {{false, true, false, 500}, false}, {{false, false, true, 500}, false},
  };
  for (const Case& c : cases) {
    apply(c.setup);
    const uint32_t value = bus_read_u8(gba::kIoBase + gba::kBg0hofs);
    EXPECT_EQ(g_calls.size(), c.catches_up ? 1u : 0u);
    if (c.catches_up) {
      EXPECT_EQ(value, 0x77u);  // the read saw the caught-up register
    }
    // Plain memory never catches up.
    g_calls.clear();
    runtime_pending_set(500);
    bus_read_u32(0x02000000);
    bus_read_u32(0x06000000);
    bus_write_u32(0x02000000, 1);
    EXPECT_TRUE(g_calls.empty());
  }
}

TEST_F(MemorySync, IoWriteCatchesUpBeforeAndResyncsAfter) {
  struct Case {
    Conditions setup;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{false, true, true, 500}, {"catch_up reg8=0", "resync reg8=52"}},
      {{false, true, true, 0}, {"resync reg8=52"}},
      {{false, true, false, 500}, {"resync reg8=52"}},
      {{false, false, true, 500}, {"resync reg8=-1"}},
      {{true, true, true, 500}, {}},
  };
  for (const Case& c : cases) {
    apply(c.setup);
    const uint64_t syncs = g_runtime_hw_syncs;
    bus_write_u16(gba::kIoBase + gba::kBg0cnt, 0x1234);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(g_runtime_hw_syncs, syncs + 1);
    if (c.setup.console) {
      EXPECT_EQ(bus->io.regs[8], 0x34);
    }
  }
}

}  // namespace
