// Both watches read their variables once per process, at the first access of
// their kind, so this file sets them before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "console/bus.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory.h"

namespace {

const bool kWatchesSet = [] {
  return setenv("QUILLON_READ_WATCH", "3000000,3000100,2", 1) == 0 &&
         setenv("QUILLON_WRITE_WATCH", "3000040,3000048", 1) == 0;
}();

class MemoryWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kWatchesSet);
    g_cpu = GbaCpuState{};
    g_cpu.R[14] = 0x08000111;
    g_cpu.R[15] = 0x08000200;
    bus = std::make_unique<gba::GbaBus>();
    set_current_bus(bus.get());
  }
  void TearDown() override { set_current_bus(nullptr); }
  std::unique_ptr<gba::GbaBus> bus;
};

TEST_F(MemoryWatch, ReadWatchStopsAtItsCap) {
  bus->iwram[0x10] = 0xAB;
  testing::internal::CaptureStderr();
  bus_read_u32(0x02000010);  // outside the range
  bus_read_u8(0x03000010);
  bus_read_u16(0x030000FE);
  bus_read_u32(0x03000010);  // past the cap: nothing more, ever
  bus_read_u8(0x03000011);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[rwatch] pc=08000200 addr=03000010 val=000000AB w=8 lr=08000111\n"
            "[rwatch] pc=08000200 addr=030000FE val=00000000 w=16 lr=08000111\n"
            "[rwatch] hit cap 2, no longer recording\n");
}

TEST_F(MemoryWatch, WriteWatchPrintsEveryWriteInRange) {
  testing::internal::CaptureStderr();
  g_cpu.R[15] = 0x08000300;
  bus_write_u8(0x03000040, 0x1FF);  // printed masked to the width
  bus_write_u32(0x03000044, 0xCAFEBABE);
  bus_write_u16(0x03000048, 1);  // the range is half-open
  bus_write_u16(0x0300003E, 1);
  for (int i = 0; i < 3; ++i) bus_write_u16(0x03000046, 2);  // no cap
  const std::string line = "[wwatch] pc=08000300 addr=03000046 val=00000002 w=16 lr=08000111\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[wwatch] pc=08000300 addr=03000040 val=000000FF w=8 lr=08000111\n"
            "[wwatch] pc=08000300 addr=03000044 val=CAFEBABE w=32 lr=08000111\n" +
                line + line + line);
  EXPECT_EQ(bus->iwram[0x40], 0xFF);
}

}  // namespace
