// A watch given a single number is off. The variables are read once per
// process, so this file sets them before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "console/bus.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory.h"

namespace {

const bool kWatchesSet = [] {
  return setenv("QUILLON_READ_WATCH", "3000000", 1) == 0 && setenv("QUILLON_WRITE_WATCH", "3000000", 1) == 0 &&
         setenv("QUILLON_BUS_WRITE_WATCH", "3000000", 1) == 0;
}();

TEST(MemoryWatchOneNumber, WatchesNothing) {
  ASSERT_TRUE(kWatchesSet);
  g_cpu = GbaCpuState{};
  auto bus = std::make_unique<gba::GbaBus>();
  set_current_bus(bus.get());
  testing::internal::CaptureStderr();
  for (uint32_t a : {0x00000000u, 0x03000000u, 0x03000010u, 0x03FFFFFCu}) {
    bus_write_u32(a, 1);
    bus_write_u16(a, 1);
    bus_read_u32(a);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(gba::bus_write_watch_enabled());
  set_current_bus(nullptr);
}

}  // namespace
