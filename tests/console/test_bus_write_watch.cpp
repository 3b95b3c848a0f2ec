// The write trace reads its variable once per process, so this file sets it
// before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "console/bus.h"

namespace {

const bool kWatchSet = [] { return setenv("QUILLON_BUS_WRITE_WATCH", "3000000,3000100", 1) == 0; }();

TEST(GbaBusWriteWatch, HalfwordAndWordStoresInRangePrintOneLineEach) {
  ASSERT_TRUE(kWatchSet);
  auto bus = std::make_unique<gba::GbaBus>();
  testing::internal::CaptureStderr();
  bus->write16(0x03000010, 0xBEEF);
  bus->write8(0x03000010, 0x12);        // byte stores are not traced
  bus->write32(0x03000100, 1);          // the range is half-open
  bus->write32(0x02FFFFFC, 1);
  bus->write32(0x030000FC, 0x12345678);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[bwatch] addr=03000010 val=0000BEEF w=16 via=cpu from=00000000\n"
            "[bwatch] addr=030000FC val=12345678 w=32 via=cpu from=00000000\n");
  // The line comes before the store, and the store still happens.
  EXPECT_EQ(bus->read16(0x03000010), 0xBE12u);
  EXPECT_EQ(bus->read32(0x030000FC), 0x12345678u);
  EXPECT_TRUE(gba::bus_write_watch_enabled());
}

TEST(GbaBusWriteWatch, DmaLabelsAppear) {
  auto bus = std::make_unique<gba::GbaBus>();
  g_bus_write_via = "dma-imm";
  g_bus_write_from = 0x08001234;
  testing::internal::CaptureStderr();
  bus->write32(0x03000020, 7);
  const std::string err = testing::internal::GetCapturedStderr();
  g_bus_write_via = nullptr;
  g_bus_write_from = 0;
  EXPECT_EQ(err, "[bwatch] addr=03000020 val=00000007 w=32 via=dma-imm from=08001234\n");
}

}  // namespace
