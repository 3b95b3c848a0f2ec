// The scene strip on a synthetic cartridge image (its wave table), guest
// memory and I/O images: fills, offsets, pre-roll, title cell and the dump.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "console/io_registers.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tools/function_hooks.h"
#include "zan/wide/scene_strip.h"

namespace {

// Checks the scene strip code by feeding it hand-built cartridge, memory and register contents and
// comparing the results with hand-worked ones. The fixture builds a fresh console for each test
// and points its bus at a small image holding a wave table and the pointer to it. Tests then set
// registers for the opening or the title, record wave parameters through the raster hook, and ask
// for line offsets, title cells or pictures. Frame numbers tie the steps together: a recorded fill
// is found from the following frame on, and the scene query changes after scene_strip_frame has
// read the registers.
constexpr uint32_t kWaveAddress = 0x08008000;
constexpr uint32_t kTable = 0x02003000;
constexpr uint32_t kParams = 0x02000100;

// The synthetic wave table: 256 distinct values, half of them negative.
int16_t wave(uint32_t index) { return static_cast<int16_t>((static_cast<int>(index * 37 % 256) - 128) * 16); }

// Stores the low 16 bits in little-endian order and drops the rest, which is why put32 can pass
// its whole value for the lower half.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// The members are public because the paint callbacks in TheTitleCell are plain lambdas that reach
// the fixture through a reference, from outside the class.
class SceneStrip : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* name : {"ZAN_STRIP_LOG", "ZAN_STRIP_DUMP", "ZAN_NO_FIRE_PREROLL", "ZAN_NO_SCENE_STRIP"})
      set_env(name, nullptr);
    test_support::reset_runtime_state();
    // The strip keeps its fills and scene outside the fixture, so without this reset one test's
    // state would reach the next.
    zan::scene_strip_reset_for_tests();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    // The image ends at 0x9000, past the table's 512 bytes at 0x8000 to 0x81FF. The pointer to the
    // table sits at 0x7F00, and NoWaveTableNoValue changes both the pointer and the size.
    rom_.assign(0x9000, 0);
    put32(rom_.data() + 0x7F00, kWaveAddress);
    for (uint32_t i = 0; i < 256; ++i) put16(rom_.data() + 0x8000 + 2 * i, static_cast<uint16_t>(wave(i)));
    // The bus gets a raw pointer into rom_, so the vector must not be resized after this. Tests
    // shorten the image through rom_size alone.
    bus().rom = rom_.data();
    bus().rom_size = rom_.size();
  }

  // The guard goes into env_ because a local one would end with this call, before the test could
  // use the setting.
  void set_env(const char* name, const char* value) { env_.push_back(std::make_unique<env_test::ScopedEnv>(name, value)); }
  gba::GbaBus& bus() { return *console_->bus; }
  gba::Ppu& ppu() { return *console_->ppu; }

  // One call of the raster-parameter routine in frame `frame`.
  void fill(uint64_t frame, uint32_t table, int16_t base, int16_t start, int16_t end, uint8_t phase, uint8_t step,
            uint8_t shift, uint16_t scale) {
    // Masking with 0x3FFFF turns the guest address into an offset in the 256 KiB of work RAM, here
    // 0x100. The hook gets the guest address in R0 and reads the block written below.
    uint8_t* p = bus().ewram + (kParams & 0x3FFFF);
    put16(p, static_cast<uint16_t>(base));
    put16(p + 4, static_cast<uint16_t>(start));
    put16(p + 6, static_cast<uint16_t>(end));
    p[8] = phase, p[9] = step, p[10] = shift;
    put16(p + 12, scale);
    // The hook takes no frame argument, so the fill is stamped from the PPU's counter. The counter
    // keeps this value afterwards, and a test that next asks for line offsets must set its own
    // frame first.
    ppu().frame = frame;
    GbaCpuState cpu{};
    cpu.R[0] = kParams;
    cpu.R[1] = table;
    // Bit 0 is set as in a Thumb return address.
    cpu.R[14] = 0x08001235;
    EXPECT_EQ(zan::on_raster_params(0x0800CAEC, 1, &cpu), 0);
  }
  // An HBlank DMA channel feeding a layer's BGxHOFS from `source`.
  static void hblank_dma(uint8_t* io, int channel, uint32_t source, int layer, uint16_t control = 0xA240) {
    // Each DMA channel has 12 bytes of registers: source at 0, destination at 4, control at 10.
    // The default control 0xA240 has the enable bit 15 set, HBlank timing in bits 12 and 13,
    // repeat, and a fixed destination.
    uint8_t* r = io + gba::kDma0sad + 12 * channel;
    put32(r, source);
    put32(r + 4, gba::kIoBase + gba::kBg0hofs + 4u * static_cast<uint32_t>(layer));
    put16(r + 10, control);
  }
  // Sets the display and background control values that the strip recognises as scene 1. DISPCNT
  // 0x0300 turns on BG0 and BG1.
  void live_opening() {
    bus().io.set_reg16(gba::kDispcnt, 0x0300);
    bus().io.set_reg16(gba::kBg0cnt, 0x990B);
    bus().io.set_reg16(gba::kBg1cnt, 0x9B08);
  }
  // Sets the values recognised as scene 2. DISPCNT 0x0700 turns on BG0 to BG2, and 0x1E02 puts
  // BG1's map at screen base 30, which is 30 x 0x800 = 0xF000, where title_map writes.
  void live_title() {
    bus().io.set_reg16(gba::kDispcnt, 0x0700);
    bus().io.set_reg16(gba::kBg0cnt, 0x1D03);
    bus().io.set_reg16(gba::kBg1cnt, 0x1E02);
    bus().io.set_reg16(gba::kBg2cnt, 0x1F01);
  }
  // BG1 of the title: screen base 30, every entry `entry`; tile data at
  // character base 0.
  void title_map(uint16_t entry) {
    for (int i = 0; i < 1024; ++i) put16(bus().vram + 0xF000 + 2 * i, entry);
  }
  // Takes pixel coordinates and finds the 8 x 8 cell in a map 32 entries wide. Pixel (0, 152) is
  // row 19, entry 608, so it lies 1216 bytes into the map.
  void title_entry(int x, int y, uint16_t entry) { put16(bus().vram + 0xF000 + 2 * ((y / 8) * 32 + x / 8), entry); }
  // A 16-colour tile has 32 bytes with two pixels in each. A byte with equal nibbles, such as
  // 0x33, therefore gives a tile of one colour.
  void tile(uint32_t number, uint8_t byte) { std::memset(bus().vram + number * 32, byte, 32); }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::vector<uint8_t> rom_;
  std::vector<std::unique_ptr<env_test::ScopedEnv>> env_;
};

TEST_F(SceneStrip, TheGameFormula) {
  struct Case {
    const char* name;
    int16_t start, end;
    uint8_t shift;
    uint16_t scale;
    int line;
    bool has_value;
    int expected;
  };
  // The right shift must keep the sign. At shift 15 the wave value -1968 becomes -1, not 0, so
  // that case expects 9.
  auto w = [](int line, int shift) { return wave(static_cast<uint32_t>(line * 3 + 7) & 255u) >> shift; };
  const Case cases[] = {
      {"before the start line", 20, 150, 2, 0, 19, true, 10},
      {"at the end line", 20, 150, 2, 0, 150, true, 10},
      {"on the wave", 20, 150, 2, 0, 30, true, 10 + w(30, 2)},
      {"a negative wave value", 20, 150, 2, 0, 21, true, 10 + w(21, 2)},
      {"scaled", 20, 150, 2, 64, 30, true, 10 + (((256 - 64) * w(30, 2)) >> 8)},
      {"an end line past 159 goes on", 20, 200, 2, 0, 170, true, 10 + w(170, 2)},
      {"shift 15", 20, 150, 15, 0, 30, true, 10 + w(30, 15)},
      {"shift 16", 20, 150, 16, 0, 30, false, 0},
  };
  // Guards the negative case: index 70 gives -1568, and a changed synthetic table that made it
  // positive would leave that case testing nothing new.
  ASSERT_LT(wave((21 * 3 + 7) & 255), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zan::RasterFill f;
    f.base = 10;
    f.start_line = c.start;
    f.end_line = c.end;
    f.phase = 7;
    f.step = 3;
    f.shift = c.shift;
    f.scale = c.scale;
    // A value that none of the cases expects, so a call that returns true without writing its
    // result still fails.
    int value = -9999;
    EXPECT_EQ(f.offset_at(c.line, &value), c.has_value);
    if (c.has_value) {
      EXPECT_EQ(value, c.expected);
    }
  }
}

// Without a complete wave table there must be no value. The second image is one byte short of the
// table's 512, and the third ends after two of the pointer's four bytes.
TEST_F(SceneStrip, NoWaveTableNoValue) {
  zan::RasterFill f;
  f.shift = 1;
  int value = 0;
  struct Case {
    const char* name;
    uint32_t address;
    size_t image;
  };
  for (const Case& c : {Case{"address below the cartridge", 0x02008000, 0x9000},
                        Case{"table past the image", kWaveAddress, 0x8000 + 0x1FF},
                        Case{"image without the pointer", kWaveAddress, 0x7F02}}) {
    SCOPED_TRACE(c.name);
    // Each case starts from a reset strip, so nothing found for the previous image can decide the
    // result for this one.
    zan::scene_strip_reset_for_tests();
    put32(rom_.data() + 0x7F00, c.address);
    bus().rom_size = c.image;
    EXPECT_FALSE(f.offset_at(0, &value));
  }
  zan::scene_strip_reset_for_tests();
  put32(rom_.data() + 0x7F00, kWaveAddress);
  // The smallest image that holds the whole table, one byte longer than the failing case above.
  bus().rom_size = 0x8000 + 0x200;
  EXPECT_TRUE(f.offset_at(0, &value));
}

TEST_F(SceneStrip, AFillIsRecordedAndFoundThroughItsDma) {
  fill(41, kTable, -20, 10, 150, 5, 3, 4, 64);
  std::vector<uint8_t> io(1024);
  // The source lies 4 bytes into the table, so the lookup has to accept addresses inside a table
  // and not just its start.
  hblank_dma(io.data(), 0, kTable + 4, 1);
  zan::RasterFill f;
  EXPECT_FALSE(zan::strip_fill_for_layer(io.data(), 1, &f, 41));  // this frame's fill: not yet
  ASSERT_TRUE(zan::strip_fill_for_layer(io.data(), 1, &f, 42));
  EXPECT_EQ(f.table, kTable);
  EXPECT_EQ(f.frame, 41u);
  EXPECT_EQ(f.base, -20);
  EXPECT_EQ(f.start_line, 10);
  EXPECT_EQ(f.end_line, 150);
  EXPECT_EQ(f.phase, 5);
  EXPECT_EQ(f.step, 3);
  EXPECT_EQ(f.shift, 4);
  EXPECT_EQ(f.scale, 64);
  EXPECT_FALSE(zan::strip_fill_for_layer(io.data(), 0, &f, 42));  // the DMA feeds BG1
}

// Several fills share one table, and the DMA must get the newest one recorded strictly before the
// asked frame. For frame 41 that leaves frames 40, 40 and 39, so slot 0 wins the tie. For frame 42
// the fill of frame 41 wins. The range cases show that a table spans 0x284 bytes.
TEST_F(SceneStrip, WhichFillADmaGets) {
  fill(40, kTable, 1, 0, 160, 0, 1, 0, 0);       // slot 0
  fill(40, kTable, 2, 0, 160, 0, 1, 0, 0);       // slot 1, same frame
  fill(39, kTable, 3, 0, 160, 0, 1, 0, 0);       // slot 2, older
  fill(41, kTable, 4, 0, 160, 0, 1, 0, 0);       // slot 3, newer
  fill(45, 0x02005000, 5, 0, 160, 0, 1, 0, 0);   // slot 4, another table
  struct Case {
    const char* name;
    uint32_t source;
    uint16_t control;
    uint64_t frame;
    int base;  // 0: no fill
  };
  const Case cases[] = {
      {"equal frames: the lower slot", kTable, 0xA240, 41, 1},
      {"the newest before the frame", kTable, 0xA240, 42, 4},
      {"the table's last byte", kTable + 0x283, 0xA240, 42, 4},
      {"past the table", kTable + 0x284, 0xA240, 42, 0},
      {"before the table", kTable - 2, 0xA240, 42, 0},
      {"older than every fill", kTable, 0xA240, 39, 0},
      {"not HBlank timing", kTable, 0x8240, 42, 0},
      {"not enabled", kTable, 0x2240, 42, 0},
      {"the other table", 0x02005010, 0xA240, 46, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> io(1024);
    hblank_dma(io.data(), 0, c.source, 0, c.control);
    zan::RasterFill f;
    EXPECT_EQ(zan::strip_fill_for_layer(io.data(), 0, &f, c.frame), c.base != 0);
    if (c.base != 0) {
      EXPECT_EQ(f.base, c.base);
    }
  }
  // A later channel is tried when the first matching one finds nothing.
  std::vector<uint8_t> io(1024);
  // This channel feeds the right layer, but no fill was recorded for its table, so the search has
  // to go on to channel 2.
  hblank_dma(io.data(), 0, 0x02007000, 0);
  hblank_dma(io.data(), 2, kTable, 0);
  zan::RasterFill f;
  ASSERT_TRUE(zan::strip_fill_for_layer(io.data(), 0, &f, 42));
  EXPECT_EQ(f.base, 4);
  // An empty slot (table 0) never matches a DMA from address 0.
  zan::scene_strip_reset_for_tests();
  hblank_dma(io.data(), 0, 0x00000004, 0);
  hblank_dma(io.data(), 2, 0x00000004, 0);
  EXPECT_FALSE(zan::strip_fill_for_layer(io.data(), 0, &f, 42));
}

// The pre-roll supplies a wave for BG1 at the start of the opening, before a recorded fill exists.
// The phase grows by 2 a frame from 196, and the pre-roll covers 33 frames, 100 to 132 when the
// opening starts at 100.
TEST_F(SceneStrip, TheOpeningsPreRoll) {
  zan::RasterFill f;
  EXPECT_FALSE(zan::strip_fire_preroll(1, 100, 300, &f));  // no opening yet
  set_env("ZAN_STRIP_LOG", "1");
  live_opening();
  bus().io.set_reg16(gba::kDispcnt, 0x0100);  // BG1 off: not the opening
  ppu().frame = 90;
  zan::scene_strip_frame();
  EXPECT_EQ(zan::scene_strip_scene(), 0);
  live_opening();
  ppu().frame = 100;
  ::testing::internal::CaptureStdout();
  zan::scene_strip_frame();
  ppu().frame = 101;
  zan::scene_strip_frame();  // still the opening: its start stays
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "strip: opening starts at frame=100\n");
  EXPECT_EQ(zan::scene_strip_scene(), 1);

  ASSERT_TRUE(zan::strip_fire_preroll(1, 100, 300, &f));
  EXPECT_EQ(f.table, 0u);
  EXPECT_EQ(f.frame, 0u);
  // The scroll value is read as a signed 9-bit number: 300 - 512 = -212, while 255 below stays as
  // it is.
  EXPECT_EQ(f.base, -212);  // 9-bit 300
  EXPECT_EQ(f.start_line, 0);
  EXPECT_EQ(f.end_line, 160);
  EXPECT_EQ(f.phase, 196);
  EXPECT_EQ(f.step, 10);
  EXPECT_EQ(f.shift, 5);
  EXPECT_EQ(f.scale, 0);
  ASSERT_TRUE(zan::strip_fire_preroll(1, 101, 255, &f));
  EXPECT_EQ(f.phase, 198);
  EXPECT_EQ(f.base, 255);
  EXPECT_TRUE(zan::strip_fire_preroll(1, 132, 0, &f));
  EXPECT_FALSE(zan::strip_fire_preroll(1, 133, 0, &f));
  EXPECT_FALSE(zan::strip_fire_preroll(1, 99, 0, &f));
  EXPECT_FALSE(zan::strip_fire_preroll(0, 100, 0, &f));
}

TEST_F(SceneStrip, ExtraLineOffsetsInTheOpening) {
  live_opening();
  bus().io.set_reg16(gba::kBg1hofs, 300);  // BG1HOFS
  ppu().frame = 100;
  zan::scene_strip_frame();
  // BG1 from the pre-roll: phase 196 at the first frame, step 10, shift 5.
  auto w = [](int line, int phase) { return wave(static_cast<uint32_t>(line * 10 + phase) & 255u) >> 5; };
  int offset = 0;
  for (int line : {160, 190, 223}) {
    ASSERT_TRUE(zan::scene_strip_line_offset(1, static_cast<unsigned>(line), &offset)) << line;
    // The pre-roll's end line is 160, yet the wave is expected to go on at and below that line.
    EXPECT_EQ(offset, w(line, 196) - w(159, 196)) << line;
  }
  EXPECT_FALSE(zan::scene_strip_line_offset(1, 159, &offset));
  EXPECT_FALSE(zan::scene_strip_line_offset(1, 224, &offset));
  EXPECT_FALSE(zan::scene_strip_line_offset(0, 160, &offset));  // no fill for BG0
  EXPECT_FALSE(zan::scene_strip_line_offset(4, 160, &offset));
  ppu().frame = 101;  // the next frame moves the wave by 2
  ASSERT_TRUE(zan::scene_strip_line_offset(1, 160, &offset));
  EXPECT_EQ(offset, w(160, 198) - w(159, 198));

  // BG0 from its DMA: a wave that goes on past line 159, and one that ends.
  fill(101, kTable, 7, 0, 200, 3, 2, 1, 0);
  hblank_dma(bus().io.regs, 1, kTable, 0);
  ppu().frame = 102;
  auto w0 = [](int line) { return wave(static_cast<uint32_t>(line * 2 + 3) & 255u) >> 1; };
  ASSERT_TRUE(zan::scene_strip_line_offset(0, 170, &offset));
  EXPECT_EQ(offset, w0(170) - w0(159));
  fill(102, kTable, 7, 0, 100, 3, 2, 1, 0);
  ppu().frame = 103;
  for (unsigned line = 160; line < 224; ++line) {
    ASSERT_TRUE(zan::scene_strip_line_offset(0, line, &offset));
    EXPECT_EQ(offset, 0) << line;  // base - V, and V is the base
  }

  // Outside the opening no offsets.
  bus().io.set_reg16(gba::kDispcnt, 0x0100);
  // The scene changes when the registers are read again here, not when DISPCNT is written.
  zan::scene_strip_frame();
  EXPECT_FALSE(zan::scene_strip_line_offset(0, 160, &offset));
}

// The title cell is one that can be repeated below the screen. It holds the most frequent entry
// among the 30 x 20 visible cells, and that entry's tile must be a single colour other than 0.
TEST_F(SceneStrip, TheTitleCell) {
  live_title();
  tile(1, 0x33);
  tile(3, 0x44);
  title_map(0x0001);
  title_entry(0, 152, 0x0003);
  zan::scene_strip_frame();
  EXPECT_EQ(zan::scene_strip_scene(), 2);
  int x = -1, y = -1;
  ASSERT_TRUE(zan::scene_strip_title_cell(1, 160, &x, &y));
  EXPECT_EQ(x, 8);  // the bottom row first, the left-most cell holding the entry
  EXPECT_EQ(y, 152);
  EXPECT_FALSE(zan::scene_strip_title_cell(0, 160, &x, &y));
  EXPECT_FALSE(zan::scene_strip_title_cell(1, 159, &x, &y));

  struct Case {
    const char* name;
    void (*paint)(SceneStrip&);
    bool cell;
  };
  const Case cases[] = {
      {"a tile that is not one byte", [](SceneStrip& s) { s.bus().vram[32 + 31] = 0x34; }, false},
      {"colour 0 in the low nibble", [](SceneStrip& s) { s.tile(1, 0x30); }, false},
      // 300 cells each: the smaller entry (1, not uniform) wins the tie.
      {"a tie goes to the smaller entry",
       [](SceneStrip& s) {
         s.bus().vram[32 + 31] = 0x34;
         // Ten rows of 30 cells make 300, exactly half of the 600 visible ones. The next case
         // paints eleven rows, 330 against 270, so entry 3 with its uniform tile wins.
         for (int y = 0; y < 80; y += 8)
           for (int x = 0; x < 240; x += 8) s.title_entry(x, y, 0x0003);
       },
       false},
      {"the larger entry when it is more frequent",
       [](SceneStrip& s) {
         s.bus().vram[32 + 31] = 0x34;
         for (int y = 0; y < 88; y += 8)
           for (int x = 0; x < 240; x += 8) s.title_entry(x, y, 0x0003);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes what the previous case painted in tile 1 and the map. Tile 3 keeps its 0x44 from the
    // start of the test.
    tile(1, 0x33);
    title_map(0x0001);
    c.paint(*this);
    zan::scene_strip_frame();
    EXPECT_EQ(zan::scene_strip_title_cell(1, 200, &x, &y), c.cell);
  }
  // Differs from the title's 0x1F01 in the priority bits alone, which is enough for the layout not
  // to match.
  bus().io.set_reg16(gba::kBg2cnt, 0x1F00);  // another layout: no scene
  zan::scene_strip_frame();
  EXPECT_EQ(zan::scene_strip_scene(), 0);
  EXPECT_FALSE(zan::scene_strip_title_cell(1, 200, &x, &y));
}

// A file that can't be opened yields an empty vector, which the size assertion in the caller then
// reports.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A picture is written when it differs from the last one, and a log line appears when the scene
// changes. Frame 6 repeats the picture and writes nothing; frame 7 has a new colour, so it gets a
// file but no second log line.
TEST_F(SceneStrip, TheDumpWritesOnlyChangedPictures) {
  TempFolder folder;
  set_env("ZAN_STRIP_DUMP", folder.file("strip_%u.ppm").c_str());
  live_title();
  tile(1, 0x11);
  title_map(0x0001);
  put16(bus().palette + 2, 0x001F);  // colour 1 red
  // Brightness up on BG1 by 8/16.
  bus().io.set_reg16(gba::kBldcnt, 0x0082);
  bus().io.set_reg16(gba::kBldy, 8);
  zan::scene_strip_frame();

  ::testing::internal::CaptureStdout();
  zan::scene_strip_dump(5);
  zan::scene_strip_dump(6);
  put16(bus().palette + 2, 0x0010);  // red 16, brightened to 24
  zan::scene_strip_dump(7);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "scene_strip: frame=5 title\n");
  EXPECT_TRUE(std::filesystem::exists(folder.file("strip_5.ppm")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("strip_6.ppm")));
  EXPECT_TRUE(std::filesystem::exists(folder.file("strip_7.ppm")));

  const std::vector<uint8_t> ppm = read_bytes(folder.file("strip_5.ppm"));
  const std::string header = "P6 248 280 255\n";
  // The pixel data is 248 x 280 x 3 = 208320 bytes. The size must be asserted before the fixed
  // positions below are read.
  ASSERT_EQ(ppm.size(), header.size() + 208320u);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(header.size())), header);
  // Red brightened: green and blue from 0 to (max x 8 + 8) >> 4 (6-bit green:
  // 32, 5-bit blue: 16), widened to 8 bits.
  const size_t at = header.size() + (100 * 248 + 4) * 3;
  EXPECT_EQ(ppm[at], 255);
  EXPECT_EQ(ppm[at + 1], 132);
  EXPECT_EQ(ppm[at + 2], 132);
  EXPECT_EQ(ppm[header.size() + 100 * 248 * 3], 0);  // x = -4: black

  // Leaving the scene says so.
  bus().io.set_reg16(gba::kDispcnt, 0x0100);
  ::testing::internal::CaptureStdout();
  // The dump works out the scene from the registers itself, so it reports the change with no
  // scene_strip_frame call in between.
  zan::scene_strip_dump(8);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "scene_strip: frame=8 off\n");
}

// Once out_valid is set, the registers latched with the composed frame decide the scene. The live
// ones still describe the title throughout, but the result goes to 0 and then to 1 with out_regs.
TEST_F(SceneStrip, TheDumpPrefersTheLatchedRegisters) {
  std::vector<uint32_t> picture(static_cast<size_t>(zan::kStripPictureWidth) * zan::kStripPictureHeight);
  live_title();
  EXPECT_EQ(zan::scene_strip_render(picture.data()), 2);
  std::memset(ppu().out_regs, 0, sizeof ppu().out_regs);
  ppu().out_valid = 1;  // a composed frame of another layout
  EXPECT_EQ(zan::scene_strip_render(picture.data()), 0);
  put16(ppu().out_regs + gba::kDispcnt, 0x0300);
  put16(ppu().out_regs + gba::kBg0cnt, 0x990B);
  put16(ppu().out_regs + gba::kBg1cnt, 0x9B08);
  EXPECT_EQ(zan::scene_strip_render(picture.data()), 1);
}

// The first integer conversion is replaced by the frame number, with its flags, width and length
// modifier respected. Later ones, and conversions such as %s and %n that would need another kind
// of argument, stay as text.
TEST_F(SceneStrip, DumpFileNames) {
  struct Case {
    const char* pattern;
    uint64_t frame;
    const char* name;
  };
  const Case cases[] = {
      {"a_%u.ppm", 7, "a_7.ppm"},
      {"a_%06llu.ppm", 7, "a_000007.ppm"},
      {"a_%5d.ppm", 42, "a_   42.ppm"},
      {"a_%-4u|", 7, "a_7   |"},
      {"%x", 255, "ff"},
      {"100%%_%u", 3, "100%_3"},
      {"%u_%u", 3, "3_%u"},
      {"%n_%u", 3, "%n_3"},
      {"%s%u", 3, "%s3"},
      {"no number", 3, "no number"},
      {"%", 3, "%"},
      {"end%l", 3, "end%l"},
  };
  for (const Case& c : cases) EXPECT_EQ(zan::strip_dump_file_name(c.pattern, c.frame), c.name) << c.pattern;
  EXPECT_EQ(zan::strip_dump_file_name(std::string(513, 'a').c_str(), 1), "");
  // The result may have at most 512 characters: 509 + 4 digits is one too many and gives an empty
  // name, while 508 + 4 just fits.
  EXPECT_EQ(zan::strip_dump_file_name((std::string(509, 'a') + "%u").c_str(), 1234), "");
  EXPECT_EQ(zan::strip_dump_file_name((std::string(508, 'a') + "%u").c_str(), 1234), std::string(508, 'a') + "1234");
}

// A second install must neither print to stderr nor disturb the hook, which still reports itself
// as enabled.
TEST_F(SceneStrip, TheHookIsRegisteredOnce) {
  ::testing::internal::CaptureStderr();
  zan::scene_strip_install();
  zan::scene_strip_install();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(function_hook_enabled("zan.raster-params-seen"), 1);
}

}  // namespace
