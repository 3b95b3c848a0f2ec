// The watch address is read once per process, so this test has its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/io.h"
#include "support/io_test_bus.h"

namespace {

using gba::Io;

TEST(DmaWatch, PrintsOneLinePerHit) {
  setenv("QUILLON_DMA_WATCH_ADDR", "0x02000010", 1);
  Io io;
  io_test::TestBus bus(&io);
  io.bus = &bus;
  for (uint32_t i = 0; i < 8; ++i) bus.put_word(0x08000000 + 4 * i, 0xCAFE0000u + i);
  // Immediate: destination 0x02000008, so the third word lands on the watch.
  io.write32(0x0D4, 0x08000000);
  io.write32(0x0D8, 0x02000008);
  io.write16(0x0DC, 4);
  ::testing::internal::CaptureStderr();
  io.write16(0x0DE, 0x8400);
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "[dma-watch] ch=3 dad=0x02000008 (hit 0x02000010) src=0x08000008 val=0xCAFE0002 "
            "size=4 word=2/4 cnt_h=0x8400\n");
  // Timed: a VBlank copy of halfwords onto the watch address.
  io.write32(0x0C8, 0x08000000);
  io.write32(0x0CC, 0x0200000E);
  io.write16(0x0D0, 2);
  io.write16(0x0D2, 0x9000);
  ::testing::internal::CaptureStderr();
  io.dma_trigger(1);
  text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "[dma-watch:timed] mode=1 ch=2 dad=0x02000010 src=0x08000002 val=0x0000CAFE size=2 "
            "word=1/2 cnt_h=0x9000\n");
}

}  // namespace
