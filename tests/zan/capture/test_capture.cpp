// The frame capture on fake side buffers and a synthetic console: what each
// member takes from which source, the serial rule, the BG2 removal, the
// layer-code memo, the hash line and the steady-state allocation.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "console/io_registers.h"
#include "runtime/env.h"
#include "scene_fixture.h"
#include "zan/hooks/ws_state.h"
#include "zan/scene/scene_getters.h"

// Counting allocator: every operator new of the program counts while armed.
// The pairs below are malloc and free on both sides, which the compiler
// cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {

// Gate for the count in `operator new` below. It stays off except around the one capture that
// SecondCaptureOfTheSameSizesAllocatesNothing measures, so allocations by gtest and the fixtures
// don't reach g_news.
std::atomic<bool> g_count_news{false};
std::atomic<size_t> g_news{0};

}  // namespace

// The library's default `new[]` forwards here, so array allocations are counted as well. A size of
// 0 asks malloc for 1 byte, because malloc(0) may return null and that would be taken for
// exhaustion and throw. Relaxed ordering is enough, since the test reads the count on the thread
// that did the capture.
void* operator new(size_t size) {
  if (g_count_news.load(std::memory_order_relaxed)) g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// With `operator new` resting on malloc, both the plain and the sized delete must go to free.
// Replacing only one would leave some deletes with the library's own version.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using scene_test::SceneFixture;
using scene_test::set16;

// Independent FNV-1a, 32 bits.
uint32_t fnv(const uint8_t* bytes, size_t size) {
  // With size 0 the loop never runs and the start value comes back: 2166136261 is 0x811C9DC5, the
  // value the HashLine child expects for each block that was not offered.
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

// Unlike `fnv`, this mixes each value in as one whole 32-bit step, not byte by byte. Adding 65536
// in unsigned arithmetic keeps small negatives well defined: -1 goes in as 65535 and 5 as 65541.
// The order of the values matters to the result.
uint32_t fnv_scalars(std::initializer_list<int32_t> values) {
  uint32_t h = 2166136261u;
  for (int32_t v : values) h = (h ^ (static_cast<uint32_t>(v) + 65536u)) * 16777619u;
  return h;
}

class CaptureTest : public SceneFixture {
 protected:
  // Every block offered: video copies, composed registers, a 275 x 176
  // frame (margins 10, 20, 4, 6 and overscan 2, 3, 1, 5) with its under
  // picture, codes and line colours.
  void offer_everything() {
    // Each buffer gets its own pattern, so a block filled from the wrong source or at a shifted
    // offset fails its comparison. The multipliers 7 and 13 are odd, so 256 consecutive bytes take
    // 256 different values.
    for (size_t i = 0; i < 0x40000; ++i) bus_->ewram[i] = static_cast<uint8_t>(i * 7 + 3);
    for (size_t i = 0; i < 0x8000; ++i) bus_->iwram[i] = static_cast<uint8_t>(i * 13 + 1);
    for (size_t i = 0; i < 0x400; ++i) fake_.oam[i] = static_cast<uint8_t>(i ^ 0x5A);
    for (size_t i = 0; i < 0x8000; ++i) fake_.obj_tiles[i] = static_cast<uint8_t>(i >> 3);
    for (size_t i = 0; i < 0x400; ++i) fake_.palette[i] = static_cast<uint8_t>(255 - i);
    for (size_t i = 0; i < fake_.under.size(); ++i) fake_.under[i] = static_cast<uint8_t>(i * 5);
    // The high digit stays 5 and the low digit runs from 0 to 5, giving 0x50 to 0x55, so the codes
    // include 0x52, which changes when BG2 is removed.
    for (size_t i = 0; i < fake_.codes.size(); ++i) fake_.codes[i] = static_cast<uint8_t>(0x50 | (i % 6));
    for (size_t i = 0; i < fake_.line_colours.size(); ++i) fake_.line_colours[i] = static_cast<uint8_t>(i + 9);
    source_.copies_valid = true;
    source_.composed = true;
    source_.sprite_layers_on = true;
    source_.scene_layers_on = true;
    // The first two entries of each array widen the frame and the last two heighten it: 240 + 10 +
    // 20 + 2 + 3 = 275 and 160 + 4 + 6 + 1 + 5 = 176. kWidth and kHeight must be changed together
    // with these numbers.
    const uint32_t margins[4] = {10, 20, 4, 6}, overscan[4] = {2, 3, 1, 5};
    std::memcpy(source_.margins, margins, sizeof margins);
    std::memcpy(source_.overscan, overscan, sizeof overscan);
  }
  static constexpr int kWidth = 275, kHeight = 176;
};

// A good capture is taken first, then capture_frame runs with the bus, the graphics unit or both
// unpublished. Only `valid` may change; the serial and the memory copy must survive.
TEST_F(CaptureTest, NoConsoleLeavesTheRecordButValid) {
  offer_everything();
  capture();
  ASSERT_EQ(zan::g_frame_capture.valid, 1);
  const uint32_t serial = zan::g_frame_capture.serial;
  const std::vector<uint8_t> ewram = zan::g_frame_capture.blocks[0];
  // Moving the counter on by 10 makes a wrongly refreshed serial visible, since it would no longer
  // equal the saved one.
  zan::g_frame_serial_counter += 10;
  for (auto [bus, ppu] : {std::pair{false, true}, std::pair{true, false}, std::pair{false, false}}) {
    set_current_bus(bus ? bus_.get() : nullptr);
    set_current_ppu(ppu ? ppu_.get() : nullptr);
    bus_->ewram[0] ^= 0xFF;
    zan::capture_frame();
    EXPECT_EQ(zan::g_frame_capture.valid, 0);
    EXPECT_EQ(zan::g_frame_capture.serial, serial);
    EXPECT_EQ(zan::g_frame_capture.blocks[0], ewram);
  }
}

TEST_F(CaptureTest, MembersFromTheirSources) {
  offer_everything();
  fake_.obj_drawn[5] = 1;
  fake_.obj_x[5] = -7;
  fake_.obj_y[5] = 300;
  fake_.obj_x[6] = 11;  // not drawn: stored as 0
  source_.dispcnt = 0x0640;
  source_.bldcnt = 0x3F44;
  source_.bldalpha = 0x0A09;
  source_.bldy = 0x0003;
  source_.bg0hofs = 0x123;
  source_.bg0vofs = 0x045;
  source_.scene_layers = 12;
  // This goes to the register copy, while `source_.dispcnt` above is a separate input. bg1_on, the
  // BG1 to BG3 scrolls and the window control are expected from the copy; display_regs and the BG0
  // scroll come from the source's own fields.
  set16(fake_.regs, gba::kDispcnt, 0x0200);  // BG1 on in the register copy
  set16(fake_.regs, gba::kBg1hofs, 0x3FF);
  set16(fake_.regs, gba::kBg1vofs, 0x205);
  set16(fake_.regs, gba::kBg2vofs, 0x2FF);
  set16(fake_.regs, gba::kBg3vofs, 0x1234);
  set16(fake_.regs, gba::kWinin, 0x1234);
  set16(fake_.regs, gba::kWinout, 0x0567);
  static const uint8_t rom[16] = {1, 2, 3};
  source_.rom = rom;
  source_.rom_size = sizeof rom;
  set_map(42);
  bus_->ewram[zan::rel::kGameMarkEwram] = 1;
  g_present_view_box = {3, 4, 240, 160};
  zan::set_view_scroll(0x3FF, 0x200);
  // The second call replaces the first one's scroll, and each call moves the frame counter on by
  // one. That is why the serial expected below is 2 although the test never sets the counter.
  zan::set_view_scroll(0x1FE, 0x1F);
  zan::g_persp_sun_tilt = 3.5f;
  zan::g_persp_sun_turn = -20.0f;
  capture();

  const zan::FrameCapture& c = zan::g_frame_capture;
  ASSERT_EQ(c.valid, 1);
  EXPECT_EQ(c.blocks[0], std::vector<uint8_t>(bus_->ewram, bus_->ewram + 0x40000));
  EXPECT_EQ(c.blocks[1], std::vector<uint8_t>(bus_->iwram, bus_->iwram + 0x8000));
  EXPECT_EQ(c.blocks[2], fake_.oam);
  EXPECT_EQ(c.blocks[3], fake_.obj_tiles);
  EXPECT_EQ(c.blocks[4], fake_.palette);
  EXPECT_EQ(c.video_valid, 1);
  EXPECT_EQ(c.obj_drawn[5], 1);
  EXPECT_EQ(c.obj_x[5], -7);
  EXPECT_EQ(c.obj_y[5], 300);
  EXPECT_EQ(c.obj_x[6], 0);
  // Four 16-bit registers packed from the low end up: DISPCNT 0x0640, BLDCNT 0x3F44, BLDALPHA
  // 0x0A09 and BLDY 0x0003.
  EXPECT_EQ(c.display_regs, 0x00030A093F440640ull);
  EXPECT_EQ(c.regs_valid, 1);
  EXPECT_EQ(c.composed, 1);
  EXPECT_EQ(c.window_ctl, 0x05671234);
  EXPECT_EQ(c.bg0_scroll[0], 0x123);
  EXPECT_EQ(c.bg0_scroll[1], 0x045);
  // Scrolls keep 9 bits: 0x3FF becomes 0x1FF, 0x205 becomes 0x005, 0x2FF becomes 0x0FF and 0x1234
  // becomes 0x034.
  EXPECT_EQ(c.bg1_scroll[0], 0x1FF);
  EXPECT_EQ(c.bg1_scroll[1], 0x005);
  EXPECT_EQ(c.bg1_on, 1);
  EXPECT_EQ(c.bg2_yscroll, 0x0FF);
  EXPECT_EQ(c.bg3_yscroll, 0x034);
  EXPECT_EQ(c.frame_size[0], kWidth);
  EXPECT_EQ(c.frame_size[1], kHeight);
  // 275 x 176 is 48400 pixels. The fake buffers are sized for the widest frame, so these
  // comparisons also check that the capture takes only the frame's own part: 145200 bytes of under
  // picture, 48400 codes and 528 bytes of line colours.
  const size_t pixels = static_cast<size_t>(kWidth) * kHeight;
  EXPECT_EQ(c.under_valid, 1);
  EXPECT_EQ(c.under, std::vector<uint8_t>(fake_.under.begin(), fake_.under.begin() + pixels * 3));
  EXPECT_EQ(c.codes, std::vector<uint8_t>(fake_.codes.begin(), fake_.codes.begin() + pixels));
  EXPECT_EQ(c.line_colours, std::vector<uint8_t>(fake_.line_colours.begin(), fake_.line_colours.begin() + kHeight * 3));
  EXPECT_EQ((std::vector<int32_t>(c.view_box, c.view_box + 4)), (std::vector<int32_t>{3, 4, 240, 160}));
  EXPECT_EQ(c.view_scroll[0], 0x1FE);
  EXPECT_EQ(c.view_scroll[1], 0x01F);
  EXPECT_EQ(c.view_scroll_set, 1);
  EXPECT_EQ(c.serial, 2u);  // at VBlank: the counter itself
  EXPECT_EQ(c.layer_mask, 12);
  EXPECT_EQ(c.drop_bg2, 0);
  // BLDCNT 0x3F44 has BG2 as a first target and alpha blending as its mode, so the weight is the
  // low five bits of BLDALPHA 0x0A09, which is 9. BlendAndRegisterGates covers the cases that give
  // 16.
  EXPECT_EQ(c.bg2_alpha, 9);
  EXPECT_TRUE(c.bg2_mask.empty());
  EXPECT_EQ(c.map_id, 42);
  EXPECT_EQ(c.game_mark, 1);
  EXPECT_EQ(c.sun_offsets[0], 3.5f);
  EXPECT_EQ(c.sun_offsets[1], -20.0f);
  EXPECT_EQ(c.rom, rom);
  EXPECT_EQ(c.rom_size, sizeof rom);
  EXPECT_EQ(c.panel_layer, -1);
  EXPECT_EQ(c.circle_window_new, 0);
  EXPECT_EQ(c.map_cells_ok, 0);  // the map source serves nothing
  // Capture-time scene state keeps its none values.
  EXPECT_EQ(c.window_light.on, 0);
  EXPECT_EQ(c.window_light.eva, 16);
  EXPECT_EQ(c.circle_on, 0);
  EXPECT_EQ(c.glow_eva, 16);
  EXPECT_EQ(c.sunset_amount, -1.0f);
  EXPECT_EQ(c.storm_grade, -1);
  EXPECT_EQ(c.style3_grade, -1);
  EXPECT_EQ(zan::g_live_sunset.load(), -1.0f);
}

// The table checks when BG2's blend weight counts: it needs BG2 as a first target (bit 2) and
// alpha mode (bits 6 and 7 equal to 1), otherwise the weight is the full 16. In the second row the
// field is 0x19, or 25, and is held at 16.
TEST_F(CaptureTest, BlendAndRegisterGates) {
  struct Case {
    uint16_t bldcnt, bldalpha;
    int32_t alpha;
  } cases[] = {
      {0x0044, 0x0A09, 9},   // BG2 first target, alpha blending
      {0x0044, 0x0A19, 16},  // EVA bit 4 set
      {0x0040, 0x0A09, 16},  // BG2 not a first target
      {0x0084, 0x0A09, 16},  // brightness, not alpha
  };
  for (const Case& k : cases) {
    source_.bldcnt = k.bldcnt;
    source_.bldalpha = k.bldalpha;
    capture();
    EXPECT_EQ(zan::g_frame_capture.bg2_alpha, k.alpha) << std::hex << k.bldcnt << " " << k.bldalpha;
  }
  // Without a composed frame the window control is -1 and the scrolls keep
  // what an earlier frame left; nothing offered leaves under and codes.
  offer_everything();
  // 77 is captured from a composed frame and 99 is then offered without one, so finding 77
  // afterwards proves the old scroll was kept.
  source_.bg0hofs = 77;
  capture();
  source_.composed = false;
  source_.sprite_layers_on = false;
  source_.scene_layers_on = false;
  source_.bg0hofs = 99;
  // Flipping the source byte tells kept codes from freshly copied ones. The codes stay from the
  // earlier frame while the line colours are emptied, so the two must not be treated alike.
  fake_.codes[0] ^= 0xFF;
  capture();
  const zan::FrameCapture& c = zan::g_frame_capture;
  EXPECT_EQ(c.regs_valid, 0);
  EXPECT_EQ(c.composed, 0);
  EXPECT_EQ(c.window_ctl, -1);
  EXPECT_EQ(c.bg0_scroll[0], 77);
  EXPECT_EQ(c.under_valid, 0);
  EXPECT_NE(c.codes[0], fake_.codes[0]);
  EXPECT_TRUE(c.line_colours.empty());
}

// Map 117's dock rides on BG1: the capture keeps BG1's scroll against BG0's,
// both as latched for a composed frame, the battle view and whether BG1 is
// shown.
TEST_F(CaptureTest, DockScrollIsBg1AgainstBg0InTheBattleView) {
  // The capture is rewritten in place, so this one reference shows the result of each capture
  // below.
  const zan::FrameCapture& c = zan::g_frame_capture;
  source_.composed = true;
  // 0x305 is kept as 0x105, and BG1's 0x41F below as 0x01F. The capture stores both layers'
  // scrolls separately; with these numbers BG1 stands 8 ahead of BG0 across and 1 behind it down.
  source_.bg0hofs = 0x305;  // 9 bits kept
  source_.bg0vofs = 0x020;
  set16(fake_.regs, gba::kDispcnt, 0x0300);  // BG0 and BG1 on
  set16(fake_.regs, gba::kBg1hofs, 0x10D);
  set16(fake_.regs, gba::kBg1vofs, 0x41F);
  zan::g_ws_battle = true;
  capture();
  EXPECT_EQ(c.battle_view, 1);
  EXPECT_EQ(c.dock_scroll_pair, 1);
  EXPECT_EQ(c.dock_base_scroll[0], 0x105);
  EXPECT_EQ(c.dock_base_scroll[1], 0x020);
  EXPECT_EQ(c.dock_scroll[0], 0x10D);
  EXPECT_EQ(c.dock_scroll[1], 0x01F);
  EXPECT_EQ(c.dock_follow, 1);

  set16(fake_.regs, gba::kDispcnt, 0x0100);  // BG1 hidden: not followed
  capture();
  EXPECT_EQ(c.dock_follow, 0);
  zan::g_ws_battle = false;
  source_.composed = false;  // no latched scrolls this frame
  capture();
  EXPECT_EQ(c.battle_view, 0);
  EXPECT_EQ(c.dock_scroll_pair, 0);
}

TEST_F(CaptureTest, SerialLagsBeforeTheEndOfTheFrame) {
  struct Case {
    uint32_t counter;
    uint16_t vcount;
    uint32_t serial;
  } cases[] = {{0, 100, 0}, {5, 100, 4}, {5, 0, 4}, {5, 159, 4}, {5, 160, 5}, {5, 227, 5}, {1, 10, 0}};
  for (const Case& k : cases) {
    zan::g_frame_serial_counter = k.counter;
    source_.vcount = k.vcount;
    capture();
    EXPECT_EQ(zan::g_frame_capture.serial, k.serial) << k.counter << " at line " << k.vcount;
  }
  // The variable is set but empty, so its presence alone must turn the switch on. The name passed
  // here must match the CaptureChild test exactly: run_child reports 99 when the filter ran no
  // test.
  const scene_test::ChildRun run =
      scene_test::run_child("CaptureChild.SerialAtPresent", {{"ZAN_SERIAL_AT_PRESENT", ""}});
  EXPECT_EQ(run.status, 0) << run.output;
}

// The three video blocks and the per-object arrays behave differently when no copies are offered:
// the blocks keep the last good bytes, while the drawn flags and positions are cleared to 0.
TEST_F(CaptureTest, VideoCopiesNotOfferedKeepTheLastOnes) {
  offer_everything();
  fake_.obj_drawn[3] = 1;
  fake_.obj_x[3] = 40;
  fake_.obj_y[3] = 50;
  capture();
  const std::vector<uint8_t> oam = fake_.oam, tiles = fake_.obj_tiles, palette = fake_.palette;
  // Assigning the same size reuses each vector's storage, so the pointers that `source_` took in
  // SetUp stay valid. A larger size could move the data and leave them dangling.
  fake_.oam.assign(0x400, 0xEE);
  fake_.obj_tiles.assign(0x8000, 0xEE);
  fake_.palette.assign(0x400, 0xEE);
  source_.copies_valid = false;
  capture();
  const zan::FrameCapture& c = zan::g_frame_capture;
  EXPECT_EQ(c.video_valid, 0);
  EXPECT_EQ(c.blocks[2], oam);
  EXPECT_EQ(c.blocks[3], tiles);
  EXPECT_EQ(c.blocks[4], palette);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(c.obj_drawn[i], 0);
    EXPECT_EQ(c.obj_x[i], 0);
    EXPECT_EQ(c.obj_y[i], 0);
  }
}

// BG2 is dropped only when the layer mask is exactly 8 and DISPCNT has BG2 on (bit 10). 0x1F00 has
// that bit and 0x0B00 has not; masks 12 and 0 keep BG2. Each hex digit 2 of a code then becomes 0,
// so 0x25 turns into 0x05 and 0x52 into 0x50, while 0xFF stays whole.
TEST_F(CaptureTest, Bg2LeavesTheCodesOnlyWhenTheFrameHookTakesBg3Alone) {
  const std::vector<uint8_t> in = {0x25, 0x52, 0x22, 0xFF, 0x13, 0x02, 0x20, 0x45};
  const std::vector<uint8_t> removed = {0x05, 0x50, 0x00, 0xFF, 0x13, 0x00, 0x00, 0x45};
  struct Case {
    uint32_t mask;
    uint16_t dispcnt;
    bool dropped;
  } cases[] = {{8, 0x0400, true}, {8, 0x1F00, true}, {12, 0x0400, false}, {8, 0x0B00, false}, {0, 0x0400, false}};
  for (const Case& k : cases) {
    std::copy(in.begin(), in.end(), fake_.codes.begin());
    source_.sprite_layers_on = true;
    source_.scene_layers = k.mask;
    source_.dispcnt = k.dispcnt;
    capture();
    const zan::FrameCapture& c = zan::g_frame_capture;
    EXPECT_EQ(c.drop_bg2, k.dropped ? 1 : 0) << k.mask << " " << k.dispcnt;
    EXPECT_EQ(std::vector<uint8_t>(c.codes.begin(), c.codes.begin() + in.size()), k.dropped ? removed : in)
        << k.mask << " " << k.dispcnt;
    EXPECT_TRUE(c.bg2_mask.empty());
  }
}

// In this data a low digit of 2 gives mask 1 and a high digit of 2 gives mask 2. Code 0x04 gives 2
// over the blue (10, 20, 100) but 0 over the grey (100, 100, 100). The strong blue under 0xFF and
// 0x13 changes nothing: both give 0.
TEST_F(CaptureTest, Bg2MaskOnTheSeaMap) {
  const std::vector<uint8_t> in = {0x02, 0x25, 0x04, 0x04, 0xFF, 0x13, 0x42};
  std::copy(in.begin(), in.end(), fake_.codes.begin());
  const uint8_t under[7][3] = {{0, 0, 0}, {0, 0, 0}, {10, 20, 100}, {100, 100, 100}, {0, 0, 255}, {0, 0, 255},
                               {0, 0, 0}};
  std::memcpy(fake_.under.data(), under, sizeof under);
  source_.sprite_layers_on = true;
  source_.scene_layers = 8;
  source_.dispcnt = 0x0400;
  set_map(117);
  capture();
  const zan::FrameCapture& c = zan::g_frame_capture;
  ASSERT_EQ(c.bg2_mask.size(), 240u * 160u);
  EXPECT_EQ(std::vector<uint8_t>(c.bg2_mask.begin(), c.bg2_mask.begin() + 7),
            (std::vector<uint8_t>{1, 2, 2, 0, 0, 0, 1}));
  // The mask reads the codes before BG2 leaves them.
  EXPECT_EQ(c.codes[0], 0x00);
  EXPECT_EQ(c.codes[6], 0x40);

  // Only the map number differs from the capture before, so the mask must be emptied rather than
  // left over from map 117.
  set_map(116);
  capture();
  EXPECT_TRUE(zan::g_frame_capture.bg2_mask.empty());
  // A thread that reads the capture finds none complete while it is written.
  set_map(117);
  bool saved = false;
  zan::capture_reads_begin(&saved);
  capture();
  zan::capture_reads_end(&saved);
  EXPECT_TRUE(zan::g_frame_capture.bg2_mask.empty());
}

// While BG2 is kept, the caller's own pointer comes back. With BG2 dropped, null and sizes of zero
// or less are also handed back as they came; otherwise the result is a filtered copy remembered by
// serial and size.
TEST_F(CaptureTest, LayerCodesMemo) {
  uint8_t a[8] = {0x22, 0x25, 0x52, 0xFF, 0x13, 0x02, 0x20, 0x00};
  zan::FrameCapture& c = zan::g_frame_capture;
  EXPECT_EQ(zan::capture_layer_codes(a, 4, 2), a);  // BG2 kept
  c.drop_bg2 = 1;
  c.serial = 7;
  EXPECT_EQ(zan::capture_layer_codes(nullptr, 4, 2), nullptr);
  EXPECT_EQ(zan::capture_layer_codes(a, 0, 2), a);
  EXPECT_EQ(zan::capture_layer_codes(a, 4, -1), a);

  const uint8_t* first = zan::capture_layer_codes(a, 4, 2);
  ASSERT_NE(first, a);
  EXPECT_EQ(std::vector<uint8_t>(first, first + 8), (std::vector<uint8_t>{0x00, 0x05, 0x50, 0xFF, 0x13, 0x00, 0x00, 0x00}));
  a[4] = 0x12;  // a hit does no work: the memo still shows the old byte
  EXPECT_EQ(zan::capture_layer_codes(a, 4, 2), first);
  EXPECT_EQ(first[4], 0x13);
  // A new serial makes the memo miss, so the byte changed to 0x12 above is read now and comes out
  // as 0x10.
  c.serial = 8;
  const uint8_t* next = zan::capture_layer_codes(a, 4, 2);
  EXPECT_EQ(next[4], 0x10);
  a[0] = 0x32;
  // The serial is still 8, so it is the changed height that forces the work to be done again: 0x32
  // becomes 0x30.
  const uint8_t* smaller = zan::capture_layer_codes(a, 4, 1);
  EXPECT_EQ(smaller[0], 0x30);
  c.layer_mask = 8;
  EXPECT_EQ(zan::capture_layer_mask(), 8);
}

// The hash line as an independent FNV-1a gives it, and none unless the
// switch is on.
TEST_F(CaptureTest, HashLine) {
  // The switch counts as on when its text is neither empty nor begins with 0, so "yes" is on and
  // "0x1" is off. Each of the five values runs with and without offered buffers, ten child
  // processes in all, because the switch is read once per process.
  for (const char* value : {"1", "yes", "", "0", "0x1"}) {
    const bool on = value[0] != '\0' && value[0] != '0';
    for (const char* offered : {"0", "1"}) {
      const scene_test::ChildRun run = scene_test::run_child(
          "CaptureChild.HashLine", {{"ZAN_PERSP_HASH", value}, {"HASH_OFFERED", offered}, {"HASH_ON", on ? "1" : "0"}});
      EXPECT_EQ(run.status, 0) << value << " " << offered << "\n" << run.output;
    }
  }
}

// The first capture gives the vectors their sizes and the second must reuse them. Mask 8, BG2 on
// and map 117 bring in the BG2 removal and the sea mask, so their buffers are measured too.
TEST_F(CaptureTest, SecondCaptureOfTheSameSizesAllocatesNothing) {
  offer_everything();
  source_.scene_layers = 8;
  source_.dispcnt = 0x0400;
  set_map(117);
  capture();
  g_news = 0;
  g_count_news = true;
  capture();
  // Counting stops before the checks, since gtest may allocate for its own messages.
  g_count_news = false;
  EXPECT_EQ(g_news.load(), 0u);
  EXPECT_EQ(zan::g_frame_capture.valid, 1);
  // Shows that the mask was really built; without it the zero count could come from a capture that
  // skipped that work.
  EXPECT_FALSE(zan::g_frame_capture.bg2_mask.empty());
}

// Each thread has its own flag that sends its scene reads either to the frame capture or to the
// live console. New threads start unflagged, which the second thread below confirms.
TEST_F(CaptureTest, FlaggedThreadReadsTheCopyOthersTheConsole) {
  // Before the first capture a flagged thread finds no map and no memory.
  std::thread([] {
    bool saved = false;
    zan::capture_reads_begin(&saved);
    EXPECT_EQ(zan::scene_map_id(), -1);
    EXPECT_EQ(zan::scene_ewram(), nullptr);
    EXPECT_EQ(zan::scene_iwram(), nullptr);
    zan::capture_reads_end(&saved);
  }).join();

  set_map(42);
  capture();
  // The live map and sun tilt change after the capture, so the two sources can be told apart: the
  // copy holds 42 and 0, the console 43 and 7.
  set_map(43);
  zan::g_persp_sun_tilt = 7.0f;
  int flagged_map = 0, other_map = 0;
  bool other_flag = true;
  const uint8_t* flagged_ewram = nullptr;
  std::thread flagged([&] {
    bool outer = false, inner = false;
    zan::capture_reads_begin(&outer);
    // The inner pair must put back the flag it found, which is on. Were it simply cleared, the
    // reads after it would give the live map 43 instead of 42.
    zan::capture_reads_begin(&inner);  // pairs nest
    zan::capture_reads_end(&inner);
    flagged_map = zan::scene_map_id();
    flagged_ewram = zan::scene_ewram();
    EXPECT_EQ(zan::scene_persp_sun_tilt(), 0.0f);
    zan::capture_reads_end(&outer);
    EXPECT_FALSE(zan::g_use_capture);
    EXPECT_FALSE(outer);
  });
  std::thread other([&] {
    other_flag = zan::g_use_capture;
    other_map = zan::scene_map_id();
  });
  // Each thread writes its own locals by reference, so both must be joined before the values are
  // compared.
  flagged.join();
  other.join();
  EXPECT_EQ(flagged_map, 42);
  // The addresses are compared, not the bytes: a flagged reader gets the capture's own block, so a
  // pointer it keeps would see the next capture's contents.
  EXPECT_EQ(flagged_ewram, zan::g_frame_capture.blocks[0].data());
  EXPECT_FALSE(other_flag);
  EXPECT_EQ(other_map, 43);
  EXPECT_EQ(zan::scene_ewram(), bus_->ewram);
  EXPECT_EQ(zan::scene_iwram(), bus_->iwram);
  EXPECT_EQ(zan::scene_persp_sun_tilt(), 7.0f);
  EXPECT_EQ(zan::scene_frame_serial(), zan::g_frame_capture.serial);
}

TEST_F(CaptureTest, ThePublishedConsoleFeedsTheCapture) {
  // capture_frame reads the running console through the adapter.
  for (size_t i = 0; i < 0x40000; ++i) bus_->ewram[i] = static_cast<uint8_t>(i * 3);
  ppu_->vcount = 200;
  ppu_->out_valid = 1;
  ppu_->out_bg0hofs = 0x101;
  ppu_->out_copies_valid = 1;
  ppu_->out_oam[9] = 0x77;
  ppu_->margin_left = 8;
  ppu_->out_overscan[2] = 4;
  zan::set_view_scroll(1, 2);
  zan::capture_frame();
  const zan::FrameCapture& c = zan::g_frame_capture;
  ASSERT_EQ(c.valid, 1);
  EXPECT_EQ(c.blocks[0], std::vector<uint8_t>(bus_->ewram, bus_->ewram + 0x40000));
  EXPECT_EQ(c.blocks[2][9], 0x77);
  EXPECT_EQ(c.bg0_scroll[0], 0x101);
  EXPECT_EQ(c.frame_size[0], 248);
  EXPECT_EQ(c.frame_size[1], 164);
  EXPECT_EQ(c.serial, 1u);
}

// Runs of their own, started by the cases above.
class CaptureChild : public CaptureTest {
 protected:
  // In an ordinary run the skip comes before the base SetUp, so no console is built. gtest still
  // calls TearDown, which copes because it only clears the published pointers and resets the scene
  // state.
  void SetUp() override {
    if (!scene_test::in_child()) GTEST_SKIP() << "runs in a child started by its parent case";
    CaptureTest::SetUp();
  }
};

TEST_F(CaptureChild, SerialAtPresent) {
  zan::g_frame_serial_counter = 5;
  source_.vcount = 100;
  capture();
  EXPECT_EQ(zan::g_frame_capture.serial, 5u);
}

TEST_F(CaptureChild, HashLine) {
  // Both variables are indexed without a null test, so this case relies on its parent,
  // CaptureTest.HashLine, having set them.
  const bool offered = env_text("HASH_OFFERED")[0] == '1';
  const bool on = env_text("HASH_ON")[0] == '1';
  for (size_t i = 0; i < 0x40000; ++i) bus_->ewram[i] = static_cast<uint8_t>(i % 251);
  bus_->iwram[17] = 9;
  // This overwrites the EWRAM and IWRAM patterns just written, so the expected hashes are computed
  // from the buffers as they stand at the end and not from either pattern.
  if (offered) offer_everything();
  g_present_view_box = {2, 1, 240, 160};
  zan::set_view_scroll(5, 6);
  // Without offered buffers the frame is not composed, so this scroll is not taken and 0 is
  // expected for it, while the view scroll of 5 and 6 counts either way.
  source_.bg0hofs = 5;
  source_.bg0vofs = 6;
  ::testing::internal::CaptureStderr();
  capture();
  const std::string line = ::testing::internal::GetCapturedStderr();
  if (!on) {
    EXPECT_EQ(line, "");
    return;
  }
  const int w = offered ? kWidth : 240, h = offered ? kHeight : 160;
  const size_t pixels = static_cast<size_t>(w) * h;
  char text[320];
  // The scalars go in as view scroll, BG0 scroll, view box and frame size, and another order would
  // give another hash. The serial is 1 from the single view scroll call, and a block that was
  // never offered hashes as empty.
  std::snprintf(text, sizeof text,
                "zan-capture serial=1 ew=%08x iw=%08x oam=%08x tiles=%08x under=%08x codes=%08x scalars=%08x "
                "strike=0.000 look=0.000,0.000\n",
                fnv(bus_->ewram, 0x40000), fnv(bus_->iwram, 0x8000), offered ? fnv(fake_.oam.data(), 0x400) : 0x811C9DC5u,
                offered ? fnv(fake_.obj_tiles.data(), 0x8000) : 0x811C9DC5u,
                offered ? fnv(fake_.under.data(), pixels * 3) : 0x811C9DC5u,
                offered ? fnv(fake_.codes.data(), pixels) : 0x811C9DC5u,
                fnv_scalars({5, 6, offered ? 5 : 0, offered ? 6 : 0, 2, 1, 240, 160, w, h}));
  EXPECT_EQ(line, text);
}

}  // namespace
