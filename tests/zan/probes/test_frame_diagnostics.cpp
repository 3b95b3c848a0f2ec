// The frame driver's development switches on a synthetic console: the
// register probe, the fade, camera and object logs, the memory dump and the
// status line.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "host/host_globals.h"
#include "runtime/run_options.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "zan/hooks/ws_state.h"
#include "zan/probes/frame_diagnostics.h"

namespace {

// The release's game variables the logs read, as EWRAM offsets
// (test_frame_diagnostics_jp.cpp runs these cases in the Japanese program).
#if defined(ASHGROVE_RELEASE_JP)
constexpr uint32_t kMap = 0x2A700, kPaletteBuffer = 0x2E2EC, kDrops = 0x2AACC, kWeatherCount = 0x2AB90,
                   kWeatherOn = 0x2AB94, kWeatherGrade = 0x2AB96, kBackdrop = 0x0010, kObjectsWord = 0x2AC08,
                   kCamera = 0x26BF8, kTarget = 0x26C00;
#else
// In both branches the target lies 8 bytes past the camera, and the other two weather bytes lie 4
// and 6 past the count.
constexpr uint32_t kMap = 0x29D40, kPaletteBuffer = 0x2D90C, kDrops = 0x2A0FC, kWeatherCount = 0x2A1C0,
                   kWeatherOn = 0x2A1C4, kWeatherGrade = 0x2A1C6, kBackdrop = 0x2400, kObjectsWord = 0x2A238,
                   kCamera = 0x26C78, kTarget = 0x26C80;
#endif

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search restarts one character after each hit, so overlapping occurrences count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Two sets of registers are in play. io_ belongs to the fixture and reaches the code under test
// through FrameInfo; the console has its own, which a test sets with console.io(). The logs read
// from both, so a test has to set a register in the one its log line uses.
class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    zan::frame_diagnostics_reset_for_test();
  }
  void TearDown() override { zan::frame_diagnostics_reset_for_test(); }
  // Low byte first, the order in which the GBA stores halfwords: 0x0403 at offset 0 becomes 03 04.
  void set16(uint32_t offset, uint16_t v) {
    io_[offset] = static_cast<uint8_t>(v);
    io_[offset + 1] = static_cast<uint8_t>(v >> 8);
  }
  FrameInfo info(uint64_t n) {
    FrameInfo i{};
    i.frame = n;
    i.width = 240;
    i.height = 160;
    // Points at io_ and does not copy it, so a set16() between two calls is seen by the next one.
    i.io = io_;
    i.io_size = sizeof io_;
    return i;
  }
  std::string probe(uint64_t n) {
    testing::internal::CaptureStderr();
    zan::ws_register_probe(info(n));
    return testing::internal::GetCapturedStderr();
  }
  std::string diagnostics(uint64_t n) {
    testing::internal::CaptureStderr();
    zan::frame_diagnostics(info(n));
    return testing::internal::GetCapturedStderr();
  }
  // The frames of 0..last whose diagnostics wrote a line starting `what`.
  std::vector<uint64_t> frames_logging(const char* what, uint64_t last) {
    std::vector<uint64_t> frames;
    for (uint64_t n = 0; n <= last; ++n)
      if (diagnostics(n).find(what) != std::string::npos) frames.push_back(n);
    return frames;
  }
  uint8_t io_[1024] = {};
};

TEST_F(Diagnostics, TheProbePrintsOnTheFirstFrameThenOnlyWhenItsRegistersChange) {
  set16(gba::kDispcnt, 0x0403);  // mode 3: not the battle view
  set16(gba::kBg2cnt, 0x1234);
  set16(gba::kBg0hofs, 0x0205);  // BG0HOFS, cut to 9 bits
  set16(gba::kWinin, 0x3F3F);
  EXPECT_EQ(probe(5),
            "[zan-ws] f=5 mode=3 dispcnt=0403 bg=0000/0000/1234/0000 scroll=5,0/0,0 ui=0,0/0,0 bldcnt=0000 "
            "bldalpha=0000 bldy=0000 winin=3F3F winout=0000 battle=0\n");
  EXPECT_EQ(probe(6), "");
  set16(gba::kBg1hofs, 7);  // BG1HOFS is not one of the eight
  // BLDCNT is part of the printed line but is not watched: its change alone prints nothing.
  set16(gba::kBldcnt, 0x00FF);
  EXPECT_EQ(probe(7), "");
  for (uint32_t offset : {0x00u, 0x08u, 0x0Au, 0x0Cu, 0x0Eu, 0x10u, 0x48u, 0x4Au}) {
    SCOPED_TRACE(offset);
    // Flipping bit 6 changes the register whatever it held. The bit also lies inside the nine bits
    // kept of BG0HOFS, so the cut cannot hide the change, and it leaves the mode bits of DISPCNT
    // alone.
    set16(offset, static_cast<uint16_t>((io_[offset] | io_[offset + 1] << 8) ^ 0x0040));
    EXPECT_EQ(count_of(probe(8), "[zan-ws] f=8 "), 1u);
    // Silence on the next frame shows that the printed values became the new ones to compare with.
    EXPECT_EQ(probe(9), "");
  }
}

TEST_F(Diagnostics, FadeAndObjectLogPeriods) {
  test_support::RuntimeConsole console;
  struct Case {
    const char* name;
    const char* fade;
    const char* every;
    std::vector<uint64_t> frames;
  };
  // The fade log runs every 10 frames unless ZAN_FADE_LOG_EVERY gives a period, and 0 counts as
  // none given. A period without ZAN_FADE_LOG switches nothing on.
  const Case cases[] = {
      {"fade alone", "1", nullptr, {0, 10, 20}},
      {"every 0", "1", "0", {0, 10, 20}},
      {"every 3", "1", "3", {0, 3, 6, 9, 12, 15, 18, 21}},
      {"every 3 without the fade switch", nullptr, "3", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zan::frame_diagnostics_reset_for_test();
    env_test::ScopedEnv fade("ZAN_FADE_LOG", c.fade);
    env_test::ScopedEnv every("ZAN_FADE_LOG_EVERY", c.every);
    EXPECT_EQ(frames_logging("fade: frame", 23), c.frames);
  }
  // Each of these logs on every frame; even 0 does not switch the object log off.
  for (const char* value : {"0", "text", "1"}) {
    SCOPED_TRACE(value);
    zan::frame_diagnostics_reset_for_test();
    env_test::ScopedEnv objects("ZAN_OBJ_LOG", value);
    EXPECT_EQ(frames_logging("objs: frame", 3), (std::vector<uint64_t>{0, 1, 2, 3}));
  }
  zan::frame_diagnostics_reset_for_test();
  env_test::ScopedEnv objects("ZAN_OBJ_LOG", "2");
  EXPECT_EQ(frames_logging("objs: frame", 5), (std::vector<uint64_t>{0, 2, 4}));
}

TEST_F(Diagnostics, TheFadeLinesSumPaletteRowsAndReadTheGamesBytes) {
  test_support::RuntimeConsole console;
  gba::GbaBus& bus = *console.bus;
  env_test::ScopedEnv fade("ZAN_FADE_LOG", "1");
  bus.ewram[kMap] = 12;                        // map
  bus.ewram[kPaletteBuffer] = 0x1F;                      // game buffer row 0: red 31
  // A palette row is 16 colours of 2 bytes, so row 4 starts at byte 128. The colour 0x00FF has 31
  // in its low five bits and 7 in the next five, which gives the 38 in rows4-8 0/38: game buffer
  // first, palette RAM second.
  bus.palette[2 * 16 * 4] = 0xFF;                 // palette RAM row 4: red 31, green 7
  // Object colours start at 0x200. This is colour 1 there, 0x7C00, whose top five bits give obj
  // 31.
  bus.palette[0x200 + 2] = 0x00, bus.palette[0x203] = 0x7C;  // an OBJ colour: blue 31
  // Drops lie 40 bytes apart, so these are the first two.
  bus.ewram[kDrops] = 1, bus.ewram[kDrops + 40] = 1;       // two drops in use
  bus.ewram[kWeatherCount] = 5, bus.ewram[kWeatherOn] = 1, bus.ewram[kWeatherGrade] = 2;
  bus.ewram[kBackdrop] = 0x34, bus.ewram[kBackdrop + 1] = 0x12;        // backdrop
  console.io().set_reg16(gba::kBldy, 0x00F3);                      // BLDY, five bits
  set16(gba::kBg0cnt, 0x4800);
  set16(gba::kBg0vofs, 0x0301);  // BG0VOFS, nine bits
  // The expected text includes these four globals, so the test fixes them first.
  zan::g_ws_uniform_prev = -1;
  g_ppu_pillarbox = 0;
  zan::g_ws_battle = false;
  zan::g_ws_world_bg2 = false;
  // bldy is 0xF3 & 0x1F = 19 and the first offset pair ends in 0x301 & 0x1FF = 257. The bgcnt and
  // ofs values come from io_, while dispcnt 0080 is the console's, since io_ holds 0 there.
  EXPECT_EQ(diagnostics(0),
            "fade: frame 0 map 12 rows0-3 31/0 rows4-8 0/38 bldcnt 0000 bldy 19 bldalpha 0000 dispcnt 0080 drops 2 "
            "weather 05 01 02 field -1 bg9-15 0 obj 31 pillarbox 0 win0 0000/0000 winin 0000 winout 0000\n"
            "fade: frame 0 backdrop 1234\n"
            "fade: frame 0 bgcnt 4800 0000 0000 0000 ofs 0,257 0,0 0,0 0,0 battle 0 world_bg2 0\n");
}

TEST_F(Diagnostics, TheObjectLogListsRecordsThatPointIntoWorkRam) {
  test_support::RuntimeConsole console;
  gba::GbaBus& bus = *console.bus;
  env_test::ScopedEnv objects("ZAN_OBJ_LOG", "1");
  auto put32 = [&](uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bus.ewram[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](uint32_t at, int16_t v) {
    bus.ewram[at] = static_cast<uint8_t>(v);
    // Made unsigned before the shift, so that -3 is stored as FD FF.
    bus.ewram[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  };
  // The game keeps a pointer to the table here; 0x02010000 is EWRAM offset 0x10000.
  put32(kObjectsWord, 0x02010000);
  // A record's first word points at its data. The log prints that offset, then the byte 0x4E past
  // it after the slash, and the record's own signed halfwords at 0x10, 0x12 and 0x14 after the @.
  put32(0x10000, 0x02012345);  // record 0
  bus.ewram[0x12345 + 0x4E] = 0x7A;
  put16(0x10010, -3), put16(0x10012, 5), put16(0x10014, 7);
  put32(0x10000 + 2 * 208, 0x08001234);  // record 2: not work RAM
  // Index 25 of 26, at 25 * 208 = 5200 bytes into the table. Its other values were left at zero
  // and print so.
  put32(0x10000 + 25 * 208, 0x02000010);  // the last record
  EXPECT_EQ(diagnostics(4), "objs: frame 4 0:12345/7a@-3,5,7 25:10/00@0,0,0\n");
  // A table without room for 26 records lists nothing.
  put32(kObjectsWord, 0x0203F000);
  // From 0x3F000, 26 * 208 = 0x1520 bytes would end at 0x40520, past the 0x40000 bytes of EWRAM.
  // The heading is still written.
  EXPECT_EQ(diagnostics(5), "objs: frame 5\n");
}

TEST_F(Diagnostics, TheMemoryDumpWaitsForAConsoleAndWritesEveryRegionOnce) {
  TempFolder folder;
  const std::string path = folder.file("mem.bin");
  env_test::ScopedEnv dump("ZAN_MEM_DUMP", ("0," + path).c_str());
  // Frame 0 is the one asked for, but the request stays pending and is met on frame 1, the first
  // with a console.
  EXPECT_EQ(diagnostics(0), "");  // no console yet
  {
    test_support::RuntimeConsole console;
    console.bus->ewram[0] = 1;
    console.bus->iwram[0] = 2;
    console.bus->palette[0] = 3;
    console.bus->vram[0] = 4;
    console.bus->oam[0x3FF] = 5;
    EXPECT_EQ(diagnostics(1), "mem_dump: frame 1 -> " + path + "\n");
    EXPECT_EQ(diagnostics(2), "");
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // The regions follow each other as EWRAM 0x40000, IWRAM 0x8000, palette 0x400, VRAM 0x18000 and
  // OAM 0x400, 0x60800 bytes in all. The last OAM byte is thus at 0x60400 + 0x3FF = 0x607FF.
  ASSERT_EQ(bytes.size(), 0x60800u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[0x40000], 2);
  EXPECT_EQ(bytes[0x48000], 3);
  EXPECT_EQ(bytes[0x48400], 4);
  EXPECT_EQ(bytes[0x607FF], 5);
}

TEST_F(Diagnostics, TheCameraLogAndTheStatusLine) {
  test_support::RuntimeConsole console;
  env_test::ScopedEnv camera("ZAN_CAM_LOG", "");
  gba::GbaBus& bus = *console.bus;
  bus.ewram[kCamera] = 0xFE, bus.ewram[kCamera + 1] = 0xFF;  // -2
  bus.ewram[kCamera + 2] = 9;
  bus.ewram[kTarget] = 0x10;
  // High byte of the target's second halfword, 0x8000, which reads as -32768 when signed.
  bus.ewram[kTarget + 3] = 0x80;  // -32768
  console.io().set_reg16(gba::kBg0hofs, 0x0203);
  // The presented count comes from this global and is independent of the frame number in
  // FrameInfo, here 3.
  g_run_frame = 44;
  EXPECT_EQ(diagnostics(3), "cam: frame 3 cam -2,9 target 16,-32768 bg0 3,0 presented 44\n");

  zan::g_ws_layers = 0xB;
  g_ppu_pillarbox = 1;
  zan::g_ws_battle = true;
  zan::g_ws_panel_found = false;
  zan::g_ws_ui_shift_valid = true;
  zan::g_ws_vram = nullptr;
  zan::g_ws_io = io_;
  zan::g_ws_left = 40;
  zan::g_ws_right = 24;
  EXPECT_STREQ(zan::ws_status_line(),
               "layers=B pillarbox=1 battle=1 panel_found=0 ui_shift_valid=1 vram=0 io=1 extra=40/24");
  zan::g_ws_battle = false;
  // io_ dies with the fixture, so the global must not keep pointing at it. TearDown() does not
  // clear these globals itself.
  zan::g_ws_io = nullptr;
  g_ppu_pillarbox = 0;
}

}  // namespace
