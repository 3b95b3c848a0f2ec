// The sound driver's dump on a real console: the file named by
// ZAN_MP2K_DUMP is truncated on first use and gets one 4324-byte record a
// call (the SoundInfo pointer, the SoundInfo bytes in work RAM, the tone
// channels' records it points to, the sound registers), with the parts
// whose pointer leads elsewhere left zero; the menu-sound hook appends one.
// The file is opened once a process, so this is one case.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "runtime/memory.h"
#include "support/temp_folder.h"
#include "zan/menu/game_bridge.h"

namespace {

constexpr size_t kRecord = 4324;
constexpr uint32_t kInfo = 0x02001000u;      // SoundInfo in work RAM
constexpr uint32_t kChannels = 0x03001200u;  // the tone channels' records in IWRAM

uint8_t info_byte(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }
uint8_t channel_byte(uint32_t i) { return static_cast<uint8_t>(0xA0 ^ i * 13); }

uint32_t word_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(Mp2kDump, RecordsTheDriverStateAndLeavesPartsBehindBadPointersZero) {
  TempFolder folder;
  const std::string path = folder.write_text("mp2k.bin", "old bytes that the first use truncates");
  ASSERT_EQ(setenv("ZAN_MP2K_DUMP", path.c_str(), 1), 0);

  auto bus = std::make_unique<gba::GbaBus>();
  set_current_bus(bus.get());
  const auto put = [](uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (uint32_t i = 0; i < 4016; ++i) bus->ewram[kInfo - 0x02000000u + i] = info_byte(i);
  // Bytes behind the pointers that are not to be followed are not zero.
  for (uint32_t i = 0; i < 4016; ++i) bus->iwram[0x1000 + i] = 0x5A;
  for (uint32_t i = 0; i < 256; ++i) bus->vram[i] = 0x5A;
  for (uint32_t i = 0; i < 256; ++i) bus->iwram[kChannels - 0x03000000u + i] = channel_byte(i);
  uint8_t* pointer = &bus->iwram[0x7FF0];
  uint8_t* channels_pointer = &bus->ewram[kInfo - 0x02000000u + 0x1C];
  bus_write_u16(gba::kIoBase + gba::kSoundcntX, 0x0080);  // sound on
  bus_write_u16(gba::kIoBase + gba::kSoundcntL, 0x1177);  // both sides at full volume, channel 1 on both
  bus_write_u16(gba::kIoBase + gba::kSound1cntL, 0x0035);  // channel 1's sweep

  put(pointer, kInfo);
  put(channels_pointer, kChannels);
  zan::mp2k_dump_frame();  // 1: everything
  put(channels_pointer, 0x06000000u);
  zan::mp2k_dump_frame();  // 2: channels in video memory
  put(pointer, 0x03001000u);
  zan::mp2k_dump_frame();  // 3: SoundInfo outside work RAM
  put(pointer, kInfo);
  put(channels_pointer, kChannels);
  GbaCpuState cpu{};
  cpu.R[14] = 0x08001235u;
  EXPECT_EQ(zan::menu_sound_hook(0x080020B8u, 1, &cpu), 0);  // 4: nothing queued, the routine runs
  set_current_bus(nullptr);

  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> dump(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(dump.size(), 4 * kRecord);
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE("record " + std::to_string(r + 1));
    const std::vector<uint8_t> rec(dump.begin() + r * kRecord, dump.begin() + (r + 1) * kRecord);
    const bool info_read = r != 2, channels_read = r == 0 || r == 3;
    EXPECT_EQ(word_at(rec, 0), info_read ? kInfo : 0x03001000u);
    int wrong_info = 0, wrong_channels = 0;
    for (uint32_t i = 0; i < 4016; ++i) {
      uint8_t want = info_read ? info_byte(i) : 0;
      if (info_read && i >= 0x1C && i < 0x20)
        want = static_cast<uint8_t>((channels_read ? kChannels : 0x06000000u) >> (8 * (i - 0x1C)));
      wrong_info += rec[4 + i] != want;
    }
    for (uint32_t i = 0; i < 256; ++i) wrong_channels += rec[4020 + i] != (channels_read ? channel_byte(i) : 0);
    EXPECT_EQ(wrong_info, 0);
    EXPECT_EQ(wrong_channels, 0);
    // The sound registers 0x04000060..0x0400008F.
    EXPECT_EQ(rec[4276 + 0x00], 0x35);
    EXPECT_EQ(rec[4276 + 0x20], 0x77);
    EXPECT_EQ(rec[4276 + 0x21], 0x11);
    EXPECT_EQ(rec[4276 + 0x24], 0x80);
  }
}

}  // namespace
