// The watch switches are read once per process, so these tests have their
// own program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/io.h"
#include "console/io_registers.h"
#include "support/io_test_bus.h"

namespace {

using gba::Io;

// Both switches are set before anything reads them.
const bool kSwitchesSet = [] {
  setenv("QUILLON_DMA_WATCH_ADDR", "0x02000010", 1);
  setenv("QUILLON_BUS_WRITE_WATCH", "2000010,2000014", 1);
  return true;
}();

TEST(DmaWatch, PrintsOneLinePerHit) {
  ASSERT_TRUE(kSwitchesSet);
  Io io;
  io_test::TestBus bus(&io);
  io.bus = &bus;
  for (uint32_t i = 0; i < 8; ++i) bus.put_word(0x08000000 + 4 * i, 0xCAFE0000u + i);
  // Immediate: destination 0x02000008, so the third word lands on the watch.
  io.write32(gba::kDma3sad, 0x08000000);
  io.write32(gba::kDma3dad, 0x02000008);
  io.write16(gba::kDma3cntL, 4);
  ::testing::internal::CaptureStderr();
  io.write16(gba::kDma3cntH, 0x8400);
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "[dma-watch] ch=3 dad=0x02000008 (hit 0x02000010) src=0x08000008 val=0xCAFE0002 "
            "size=4 word=2/4 cnt_h=0x8400\n");
  // Timed: a VBlank copy of halfwords onto the watch address.
  io.write32(gba::kDma2sad, 0x08000000);
  io.write32(gba::kDma2dad, 0x0200000E);
  io.write16(gba::kDma2cntL, 2);
  io.write16(gba::kDma2cntH, 0x9000);
  ::testing::internal::CaptureStderr();
  io.dma_trigger(1);
  text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "[dma-watch:timed] mode=1 ch=2 dad=0x02000010 src=0x08000002 val=0x0000CAFE size=2 "
            "word=1/2 cnt_h=0x9000\n");
}

// The bus's write trace names the DMA kind and the unit's source address.
TEST(DmaWatch, BusWriteTraceSeesTheDmaLabels) {
  std::vector<uint8_t> rom(0x400);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i);
  auto bus = std::make_unique<gba::GbaBus>();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  gba::Io& io = bus->io;
  io.bus = bus.get();
  io.write32(gba::kDma3sad, 0x08000100);
  io.write32(gba::kDma3dad, 0x02000008);
  io.write16(gba::kDma3cntL, 4);
  ::testing::internal::CaptureStderr();
  io.write16(gba::kDma3cntH, 0x8400);
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "[bwatch] addr=02000010 val=0B0A0908 w=32 via=dma-imm from=08000108\n"
            "[dma-watch] ch=3 dad=0x02000008 (hit 0x02000010) src=0x08000108 val=0x0B0A0908 "
            "size=4 word=2/4 cnt_h=0x8400\n");
  EXPECT_EQ(g_bus_write_via, nullptr);

  // Timed: halfwords, labelled as such; a CPU store after it is the CPU's.
  io.write32(gba::kDma1sad, 0x08000200);
  io.write32(gba::kDma1dad, 0x02000010);
  io.write16(gba::kDma1cntL, 1);
  io.write16(gba::kDma1cntH, 0x9000);
  ::testing::internal::CaptureStderr();
  io.dma_trigger(1);
  bus->write16(0x02000012, 0x1234);
  text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "[bwatch] addr=02000010 val=00000100 w=16 via=dma-timed from=08000200\n"
            "[dma-watch:timed] mode=1 ch=1 dad=0x02000010 src=0x08000200 val=0x00000100 size=2 "
            "word=0/1 cnt_h=0x9000\n"
            "[bwatch] addr=02000012 val=00001234 w=16 via=cpu from=08000200\n");
}

}  // namespace
