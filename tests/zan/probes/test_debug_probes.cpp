// The developer probes on synthetic guest memory: the terrain-accessor
// probe over a synthetic cartridge image, the BMP writer, the dumps folder,
// and the OBJ, tile-strip, picture and coverage probes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/io_registers.h"
#include "runtime/cpu_state.h"
#include "runtime/fn_entry_filter.h"
#include "runtime/generated_abi.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "zan/hooks/ws_state.h"
#include "zan/probes/debug_probes.h"

namespace {

namespace fs = std::filesystem;

// A listed entry: calls at this address reach the log, so the cases below use it wherever the
// address itself does not matter.
constexpr uint32_t kAccessor = 0x0804BFC8;
// Records are 32 bytes, numbered 0 to 88. In guest addresses the table starts at 0x0861CA5C, which
// is this offset plus the cartridge base 0x08000000.
constexpr uint32_t kRecords = 0x61CA5C;  // image offset of the terrain records

// A file that cannot be opened gives an empty vector rather than an error, so the cases check the
// size before they index into the bytes.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The search resumes one character after each hit, so overlapping occurrences would count
// separately. The markers counted here do not overlap themselves.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Fixture that calls the probes directly, without running guest code: a case fills the console's
// memory and registers, calls a hook or the frame function, and compares what was written to
// stderr. The probes keep process-wide state, so it is reset on both sides of each case.
class Probes : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    zan::debug_probes_reset_for_test();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    // The battle view is on by default because several probes act only there. Cases about the
    // outside of it clear the flag themselves.
    zan::g_ws_battle = true;
    zan::g_ws_panel_found = false;
  }
  void TearDown() override {
    zan::debug_probes_reset_for_test();
    zan::g_ws_battle = false;
    zan::g_ws_panel_found = false;
    console_.reset();
  }
  // An image that holds every terrain record; record 7's values are
  // 1, -2, 3, -4, 5, -6.
  void make_image() {
    // Sized to end exactly after record 88, so id 89 is the first one that has no bytes in the
    // image.
    image_.assign(kRecords + 89 * 32, 0);
    const int8_t values[6] = {1, -2, 3, -4, 5, -6};
    // The six values are signed bytes at offset 22 of a record. For record 7 that is 7 * 32 + 22 =
    // 246 bytes into the table.
    std::memcpy(&image_[kRecords + 7 * 32 + 22], values, 6);
  }
  // The two switches are set only inside this function, so they have to be read during
  // installation; the later calls and frames run without them. The returned text is what the
  // installation printed.
  std::string install(const char* verbose, const char* mods = nullptr) {
    env_test::ScopedEnv probe("ZAN_TERRAIN_PROBE", verbose);
    env_test::ScopedEnv values("ZAN_TERRAIN_MODS", mods);
    make_image();
    testing::internal::CaptureStderr();
    zan::terrain_probe_install(image_.data(), static_cast<uint32_t>(image_.size()));
    return testing::internal::GetCapturedStderr();
  }
  // Imitates a function entry at `pc`. The other registers are zeroed first, so a log line depends
  // on the arguments alone and can be compared whole. The return address has bit 0 set, as a Thumb
  // caller leaves it.
  std::string call(uint32_t pc, uint32_t r0, uint32_t r1 = 0) {
    for (uint32_t& r : g_cpu.R) r = 0;
    g_cpu.R[0] = r0;
    g_cpu.R[1] = r1;
    g_cpu.R[14] = 0x08001001;
    testing::internal::CaptureStderr();
    zan::terrain_probe_on_call(pc);
    return testing::internal::GetCapturedStderr();
  }
  // The frame number matters only to probes that count or print frames; the others are run with
  // the default.
  std::string frame(uint64_t n = 1) {
    testing::internal::CaptureStderr();
    zan::debug_probes_frame(n);
    return testing::internal::GetCapturedStderr();
  }
  uint8_t* vram() { return console_->bus->vram; }
  // Writes a 15-bit colour low byte first, with red in the lowest five bits. Indexes 0 to 255 are
  // the background palette and 256 upwards the object palette.
  void colour(uint32_t index, uint16_t value) {
    console_->bus->palette[2 * index] = static_cast<uint8_t>(value);
    console_->bus->palette[2 * index + 1] = static_cast<uint8_t>(value >> 8);
  }
  // Each object takes 8 bytes of OAM, of which attributes 0 to 2 are its own; the fourth halfword
  // belongs to the affine parameters.
  void oam16(int object, int attribute, uint16_t value) {
    console_->bus->oam[8 * object + 2 * attribute] = static_cast<uint8_t>(value);
    console_->bus->oam[8 * object + 2 * attribute + 1] = static_cast<uint8_t>(value >> 8);
  }

  std::vector<uint8_t> image_;
  std::unique_ptr<test_support::RuntimeConsole> console_;
  TempFolder folder_;
};

TEST_F(Probes, InstallingTakesTheImageOnceAndHooksFunctionEntries) {
  EXPECT_EQ(install(nullptr), "terrain_shadow: watching 68 accessor functions\n");
  EXPECT_EQ(g_runtime_fn_entry_hook, zan::terrain_probe_on_call);
  EXPECT_EQ(g_runtime_mem_read_hook, nullptr);  // no scripted input asked
  EXPECT_EQ(install("1"), "");                  // already taken
  // The reset forgets the taken image, so the next installation prints its line again, this time
  // with the verbose switch seen.
  zan::debug_probes_reset_for_test();
  EXPECT_EQ(install("1"), "terrain_shadow: watching 68 accessor functions (verbose probe on)\n");
}

// Does nothing: only its address is of interest, as a hook that was in place before the trace.
void unlisted_observer(uint32_t) {}

TEST_F(Probes, TheRoutineTraceAsksForItsRoutineAloneUntilTheCallLogRecords) {
  constexpr uint32_t kRoutine = 0x08001234, kOther = 0x08005678;
  zan::rw_fn_reset_for_test();
  // With no earlier observer to chain to, the trace may narrow the entry filter to its own
  // routine.
  g_runtime_fn_entry_hook = nullptr;
  zan::rw_fn_install();
  EXPECT_EQ(g_runtime_fn_entry_hook, zan::rw_fn_trace);
  EXPECT_FALSE(runtime_fn_entry_filter_passes(kRoutine));  // nothing watched yet
  // The watch comes after the installation here, so the filter has to be updated by the watch
  // itself. The second half uses the opposite order.
  zan::rw_fn_watch(kRoutine, folder_.path() + "/sets.txt");
  EXPECT_TRUE(runtime_fn_entry_filter_passes(kRoutine));
  EXPECT_FALSE(runtime_fn_entry_filter_passes(kOther));
  // The call log needs entries of other routines too, so recording opens the filter, and ending it
  // must narrow the filter again.
  zan::rw_fn_set_recording(true);
  EXPECT_TRUE(runtime_fn_entry_filter_passes(kOther));
  zan::rw_fn_set_recording(false);
  EXPECT_FALSE(runtime_fn_entry_filter_passes(kOther));

  // Chained onto an observer that never listed its PCs, every entry goes on
  // being observed.
  zan::rw_fn_reset_for_test();
  g_runtime_fn_entry_hook = unlisted_observer;
  zan::rw_fn_watch(kRoutine, folder_.path() + "/sets.txt");
  zan::rw_fn_install();
  EXPECT_EQ(g_runtime_fn_entry_hook, zan::rw_fn_trace);
  EXPECT_TRUE(runtime_fn_entry_filter_passes(kOther));
  zan::rw_fn_reset_for_test();
  // The reset puts back the hook that the installation had chained onto, not null.
  EXPECT_EQ(g_runtime_fn_entry_hook, unlisted_observer);
  // Cleared by hand so that the observer is not left behind for later cases.
  g_runtime_fn_entry_hook = nullptr;
}

TEST_F(Probes, TerrainCallsLogIdsAndDistinctRegistersOnce) {
  install("1");
  // The id in r0 is a valid record, so two lines come out: the record with its six values, then
  // the registers of the call.
  const std::string first = call(kAccessor, 7, 0x11);
  EXPECT_EQ(first,
            "[zan-terrain] id=7 pc=0x0804BFC8 mods=1,-2,3,-4,5,-6 r4=00000000 r5=00000000 r6=00000000 r7=00000000 "
            "lr=08001001\n"
            "[zan-terrain] call pc=0x0804BFC8 r0=00000007 r1=00000011 r2=00000000 r3=00000000 lr=08001001\n");
  EXPECT_EQ(zan::terrain_last_id(), 7u);
  // The same registers again: the id line only.
  EXPECT_EQ(count_of(call(kAccessor, 7, 0x11), "call pc="), 0u);
  // Id 89 is past the records: no id line, and the last id stays.
  const std::string past = call(kAccessor, 89);
  EXPECT_EQ(past.find("id="), std::string::npos) << past;
  // 0x59 is 89. The call is still logged, although it names no record.
  EXPECT_EQ(count_of(past, "call pc=0x0804BFC8 r0=00000059"), 1u);
  // With no id line to print and the registers already seen, a repeated call is silent.
  EXPECT_EQ(call(kAccessor, 89), "");
  EXPECT_EQ(zan::terrain_last_id(), 7u);
  // Outside the battle view the id is not taken.
  zan::g_ws_battle = false;
  // Id 3 would be valid, so only the cleared battle flag keeps the last id at 7.
  call(kAccessor, 3);
  EXPECT_EQ(zan::terrain_last_id(), 7u);
}

TEST_F(Probes, TheSlotTableFindsSharedSlotsAndSkipsOthers) {
  // Id 200 lies past the records, so no id line can appear and an empty result means that the
  // address was not recognised.
  install("1");
  // 0x080A5BE0 and 0x0813CBE0 share a slot; 0x08045BE0 falls in it unlisted.
  EXPECT_NE(call(0x080A5BE0, 200), "");
  EXPECT_NE(call(0x0813CBE0, 200), "");
  EXPECT_EQ(call(0x08045BE0, 200), "");
  EXPECT_EQ(call(0x0804BFCA, 200), "");  // beside a listed entry
}

TEST_F(Probes, TheTerrainLogStopsAfter600CountedLines) {
  install("1");
  size_t lines = 0;
  // Each id is new, so no call is dropped as a repeat, and each is past the records, so only call
  // lines appear. Of the 700 calls the last 100 go unlogged.
  for (uint32_t i = 0; i < 700; ++i) lines += count_of(call(kAccessor, 1000 + i), "call pc=");
  EXPECT_EQ(lines, 600u);
}

TEST_F(Probes, ARegisterHoldingTheGivenRecordIsAMatch) {
  // The second argument is the list of six values to look for; record 7 is the one that holds
  // them.
  install("1", "1,-2,3,-4,5,-6");
  // r1 points at record 7's values.
  EXPECT_EQ(call(kAccessor, 200, 0x0861CA72 + 32 * 7),
            "[zan-terrain] MATCH pc=0x0804BFC8 r1=0x0861CB52 -> record 7  (r0=000000C8 r1=0861CB52 r2=00000000 "
            "r3=00000000 lr=08001001)\n");
  // The record's number in r0 (its id line comes first).
  const std::string by_number = call(kAccessor, 7);
  // A record number in a register counts as a match as well as an address. Here r0 is 7 and the
  // other argument registers are 0, which is record 0 with different values.
  EXPECT_EQ(count_of(by_number, "MATCH pc=0x0804BFC8 r0=0x00000007 -> record 7"), 1u) << by_number;
  // Another record does not match: an ordinary call line.
  EXPECT_EQ(count_of(call(kAccessor, 200, 0x0861CA5C + 32 * 8), "call pc="), 1u);
  int values[6];
  EXPECT_TRUE(zan::terrain_record_mods(7, values));
  EXPECT_EQ(values[5], -6);
  // 89 is the first number past the table, so the lookup refuses it.
  EXPECT_FALSE(zan::terrain_record_mods(89, values));
}

TEST(Bmp24, HeaderAndPaddedBottomUpRows) {
  TempFolder folder;
  const std::string path = folder.file("p.bmp");
  // Pixels are 0xAARRGGBB. The file drops the alpha and stores blue, green, red, so 0xFFA0B0C0
  // becomes C0 B0 A0.
  const uint32_t pixels[6] = {0xFF102030, 0xFF405060, 0xFF708090,   // top row
                              0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};  // bottom row
  ASSERT_TRUE(zan::write_bmp24(path.c_str(), pixels, 3, 2));
  const std::vector<uint8_t> bytes = read_bytes(path);
  // Three pixels take 9 bytes, padded to 12 because BMP rows are multiples of four. Two rows make
  // 24 bytes of image, and with the 54-byte header the file has 78.
  const std::vector<uint8_t> header = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  //
                                       40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,
                                       24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(bytes.size(), 78u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 54), header);
  const std::vector<uint8_t> rows = {0xC0, 0xB0, 0xA0, 0xF0, 0xE0, 0xD0, 0x03, 0x02, 0x01, 0, 0, 0,
                                     0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.end()), rows);
  // The folder in this path does not exist: the writer returns false and does not create it.
  EXPECT_FALSE(zan::write_bmp24(folder.file("missing/p.bmp").c_str(), pixels, 3, 2));
}

TEST_F(Probes, TheTileStripGoesToThePrivateDumpsFolderAndNeverThroughALink) {
  env_test::ScopedEnv data("XDG_DATA_HOME", folder_.path().c_str());
  env_test::ScopedEnv strip("ZAN_TILE_STRIP", "1,2,0");
  // BG3's character block 0: tile 1 all colour 1 (red), tile 2 empty.
  console_->io().set_reg16(gba::kBg3cnt, 0x0000);
  // A 16-colour tile is 32 bytes with two pixels in each, so tile 1 starts at byte 32 and 0x11
  // sets both pixels to colour 1.
  std::memset(vram() + 32, 0x11, 32);
  colour(1, 0x001F);

  const std::string dumps = folder_.file("ashgrove-recomp/dumps");
  fs::create_directories(dumps);
  const std::string target = folder_.write_text("target.txt", "keep");
  fs::create_symlink(target, dumps + "/tilestrip.bmp");
  EXPECT_EQ(frame(), "tile_strip: 001..002 bank 0 bg 3 -> " + dumps + "/tilestrip.bmp\n");
  // The target's unchanged text and the link still being in place show that the write neither
  // followed the link nor replaced it.
  EXPECT_EQ(folder_.read_text("target.txt"), "keep");
  EXPECT_TRUE(fs::is_symlink(dumps + "/tilestrip.bmp"));
  EXPECT_EQ(frame(2), "");  // once per process

  fs::remove(dumps + "/tilestrip.bmp");
  // The folder was made by the test with default permissions. Removing it, now empty, makes the
  // probe create its own, whose mode is checked below.
  fs::remove(dumps);
  zan::debug_probes_reset_for_test();
  frame();
  struct stat st {};
  ASSERT_EQ(::stat(dumps.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::vector<uint8_t> bmp = read_bytes(dumps + "/tilestrip.bmp");
  // Two tiles side by side are 16 pixels, or 48 bytes a row, which needs no padding.
  ASSERT_EQ(bmp.size(), 54u + 8 * 48);
  // Bottom row: eight red pixels of tile 1, then the strip's background.
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 54, bmp.begin() + 57), (std::vector<uint8_t>{0, 0, 0xFF}));
  // Byte 24 is pixel 8, the first of tile 2. Its colour 0 is transparent, so the background grey
  // shows.
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + 54 + 24, bmp.begin() + 57 + 24),
            (std::vector<uint8_t>{0x10, 0x10, 0x10}));
}

TEST_F(Probes, TheObjProbeListsObjectsThatMeetItsLines) {
  env_test::ScopedEnv probe("ZAN_OBJ_PROBE", "0,159");
  // Zeroed OAM would be 128 visible objects at the top left, so each is hidden first by bit 9 of
  // attribute 0.
  for (int i = 0; i < 128; ++i) oam16(i, 0, 0x0200);  // hidden
  oam16(0, 0, 200);                                    // y 200 = -56, square
  oam16(0, 1, 0x8000 | 20);                            // 32 x 32: rows -56..-25
  oam16(1, 0, 150);                                    // y 150, square
  oam16(1, 1, 0x4000 | 10);                            // 16 x 16
  oam16(1, 2, 0x3000 | 0x0800 | 5);                    // bank 3, priority 2, tile 5
  // Its y of 40 lies within the lines, so only the invalid shape keeps it off the list.
  oam16(2, 0, 0xC000 | 40);                            // the fourth shape: not valid
  // Bank 3 of the object palette starts at 256 + 48. The list begins at colour 1, as colour 0 is
  // transparent, so white comes first and 14 blacks follow.
  colour(256 + 3 * 16 + 1, 0x7FFF);
  std::string expected = "[obj]   1 x=  10 y= 150 16x16 tile=005 pri=2 mode=0 bank= 3 pal=FFFFFF ";
  for (int c = 2; c < 16; ++c) expected += "000000 ";
  EXPECT_EQ(frame(), expected + "\n");
  EXPECT_EQ(frame(2), "");  // once
}

TEST_F(Probes, TheUnitNameGoesBesideTheFontAtlas) {
  struct Case {
    const char* name;
    const char* unit_name;
  };
  // The suffix goes before the extension if there is one, and at the end of the name otherwise.
  const Case cases[] = {{"font.bmp", "font_name.bmp"}, {"fontdump", "fontdump_name"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for both names, so the probe state is reset here to let the second one dump
    // again.
    zan::debug_probes_reset_for_test();
    const std::string path = folder_.file(c.name);
    env_test::ScopedEnv dump("ZAN_FONT_ATLAS_DUMP", path.c_str());
    zan::g_ws_panel_found = true;
    zan::g_ws_unit_box_x = 8;
    zan::g_ws_unit_box_y = 16;
    EXPECT_EQ(frame(), "font_atlas: dumped 80x16 to " + path + "\nunit_name: dumped 64x16\n");
    // 80 pixels of 3 bytes give rows of 240 bytes, and the 64 pixels of the unit name give 192;
    // neither needs padding.
    EXPECT_EQ(read_bytes(path).size(), 54u + 16 * 240);
    EXPECT_EQ(read_bytes(folder_.file(c.unit_name)).size(), 54u + 16 * 192);
  }
}

TEST_F(Probes, CoverageCountsPixelsNoLayerCovers) {
  // 256 columns leave (256 - 240) / 2 = 8 on each side. A margin is then 8 * 160 = 1280 pixels and
  // the centre 240 * 160 = 38400.
  env_test::ScopedEnv width("ZAN_COVERAGE", "256");
  // BG0: screen block 8, every cell tile 1, which is colour 1 in its left
  // half only.
  console_->io().set_reg16(gba::kBg0cnt, 0x0800);
  for (int i = 0; i < 0x800; i += 2) vram()[0x4000 + i] = 1;
  // A tile row is four bytes; the first two hold its left four pixels. The right four stay colour
  // 0 and count as bare.
  for (int row = 0; row < 8; ++row) vram()[32 + 4 * row] = 0x11, vram()[33 + 4 * row] = 0x11;
  console_->io().set_reg16(gba::kDispcnt, 0x0000);  // no layer shown: all of it is bare
  EXPECT_EQ(frame(),
            "[cov] width=256 margin=8  no-BG px: left=1280/1280 (100.0%)  centre=38400/38400 (100.0%)  "
            "right=1280/1280 (100.0%)\n");
  zan::debug_probes_reset_for_test();
  console_->io().set_reg16(gba::kDispcnt, 0x0100);  // BG0 on: half of every tile is bare
  EXPECT_EQ(frame(),
            "[cov] width=256 margin=8  no-BG px: left=640/1280 (50.0%)  centre=19200/38400 (50.0%)  "
            "right=640/1280 (50.0%)\n");
}

TEST_F(Probes, TheTerrainInputSwitchWalksRightAndLeft) {
  env_test::ScopedEnv input("ZAN_TERRAIN_INPUT", "1");
  // The input switch must be set before this call, because the installation decides whether the
  // read hook goes in.
  install(nullptr);
  EXPECT_EQ(g_runtime_mem_read_hook, zan::drive_keyinput_read);
  zan::g_ws_battle = false;  // the walk does not wait for the battle view
  for (uint64_t f = 0; f < 40; ++f) {
    SCOPED_TRACE(f);
    frame(f);
    uint32_t keys = 0;
    // A return of 1 means that the hook supplied the value in `keys`; 0 leaves the read alone, as
    // for the byte read and the other register below.
    ASSERT_EQ(zan::drive_keyinput_read(0, gba::kIoBase + gba::kKeyinput, 2, 0x3FF, &keys), 1);
    const uint64_t phase = f % 32;
    // KEYINPUT bits are 0 while pressed: Right is bit 4, giving 0x3EF, and Left is bit 5, giving
    // 0x3DF. Forty frames also cover the start of a second 32-frame round.
    EXPECT_EQ(keys, phase <= 3 ? 0x3EFu : (phase >= 16 && phase <= 19) ? 0x3DFu : 0x3FFu);
    EXPECT_EQ(zan::drive_keyinput_read(0, gba::kIoBase + gba::kKeyinput, 1, 0x3FF, &keys), 0);
    EXPECT_EQ(zan::drive_keyinput_read(0, gba::kIoBase + gba::kKeycnt, 2, 0x3FF, &keys), 0);
  }
}

TEST_F(Probes, TheBgDumpDrawsTheLayerWithItsScrollAndListsItsState) {
  env_test::ScopedEnv data("XDG_DATA_HOME", folder_.path().c_str());
  env_test::ScopedEnv dump("ZAN_BG_DUMP", "0");
  console_->io().set_reg16(gba::kBg0cnt, 0x0800);  // character block 0, screen block at 0x4000
  console_->io().set_reg16(gba::kBg0hofs, 4);       // BG0HOFS
  // The cell is 0x2401: tile number in the low ten bits, horizontal flip in bit 10 and palette
  // bank in bits 12 to 15.
  vram()[0x4000] = 0x01, vram()[0x4001] = 0x24;  // cell (0, 0): tile 1, flipped across, bank 2
  vram()[32] = 0x03;                             // tile 1's pixel (0, 0): colour 3
  colour(2 * 16 + 3, 0x7C00);                    // blue
  const std::string err = frame(1);
  const std::string dumps = folder_.file("ashgrove-recomp/dumps");
  EXPECT_NE(err.find("[map] bg0 row 0: 001/2 000/0 "), std::string::npos) << err;
  EXPECT_NE(err.find("[tile] bg0 001: 03 00 "), std::string::npos) << err;
  EXPECT_NE(err.find("[pal] bg bank 2: 000000 000000 000000 0000FF "), std::string::npos) << err;
  EXPECT_EQ(count_of(err, "[pal] bank"), 16u);
  EXPECT_EQ(count_of(err, "[objpal] bank"), 16u);
  EXPECT_EQ(count_of(err, "[oam] "), 128u);  // an empty OAM: 128 displayed 8 x 8 objects
  const std::string last = "bg_dump: BG0 frame=1 scrbase=4000 -> " + dumps + "/bg0.bmp\n";
  // Checked first because the subtraction below is unsigned and would wrap if the output were
  // shorter than the expected line.
  ASSERT_GE(err.size(), last.size());
  EXPECT_EQ(err.substr(err.size() - last.size()), last);

  // The flipped pixel lands at tile x 7, layer x 7, screen x 3 of the top
  // line (the file's last row).
  const std::vector<uint8_t> bmp = read_bytes(dumps + "/bg0.bmp");
  ASSERT_EQ(bmp.size(), 54u + 160 * 720);
  // Rows are stored bottom-up, so the top screen line is row 159 of the file. Screen x 3 is 9
  // bytes into it.
  const size_t top = 54 + 159 * 720;
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + top + 9, bmp.begin() + top + 12), (std::vector<uint8_t>{0xFF, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bmp.begin() + top + 12, bmp.begin() + top + 15),
            (std::vector<uint8_t>{0xFF, 0, 0xFF}));  // the background
  const struct {
    const char* name;
    uintmax_t size;
  } raws[] = {{"chr.bin", 0x4000}, {"map.bin", 0x1000}, {"iwram.bin", 0x8000}, {"vram.bin", 0x18000},
              {"ewram.bin", 0x40000}};
  for (const auto& r : raws) EXPECT_EQ(fs::file_size(dumps + "/" + r.name), r.size) << r.name;
  EXPECT_EQ(frame(2), "");  // once
}

TEST_F(Probes, MapSnapsAtTheirFramesOfTheBattleView) {
  env_test::ScopedEnv data("XDG_DATA_HOME", folder_.path().c_str());
  env_test::ScopedEnv snap("ZAN_MAP_SNAP", "0,2");
  console_->io().set_reg16(gba::kBg0cnt, 0x0800);
  vram()[0x4000] = 0xAB;
  vram()[0x4FFF] = 0xCD;
  zan::g_ws_battle = false;
  // A frame outside the battle view does not start the count, so frame 10 becomes relative frame 0
  // and frame 12 relative frame 2.
  EXPECT_EQ(frame(9), "");
  zan::g_ws_battle = true;
  const std::string dumps = folder_.file("ashgrove-recomp/dumps");
  EXPECT_EQ(frame(10), "map_snap: rel=0 scrbase=4000 bg0cnt=0800 -> " + dumps + "/snap_0.bin\n");
  EXPECT_EQ(frame(11), "");
  EXPECT_EQ(frame(12), "map_snap: rel=2 scrbase=4000 bg0cnt=0800 -> " + dumps + "/snap_2.bin\n");
  const std::vector<uint8_t> bytes = read_bytes(dumps + "/snap_2.bin");
  // The snapshot is two screen blocks long; the bytes marked above are its first and last.
  ASSERT_EQ(bytes.size(), 0x1000u);
  EXPECT_EQ(bytes.front(), 0xAB);
  EXPECT_EQ(bytes.back(), 0xCD);
}

TEST_F(Probes, TheMarginTraceCountsFilledColumnsBesideTheScreen) {
  env_test::ScopedEnv trace("ZAN_MARGIN_TRACE", "1");
  console_->io().set_reg16(gba::kBg0cnt, 0x4800);  // BG0: 64 x 32 cells, blocks at 0x4000 and 0x4800
  console_->io().set_reg16(gba::kBg1cnt, 0x1000);  // BG1: an empty block at 0x8000
  // Fills one cell of the 64-column map. Columns from 32 on are in the second screen block, 0x800
  // further, so column 34 of row 5 is at 0x4800 + (5 * 32 + 2) * 2.
  auto cell = [&](int column, int row) {
    const uint32_t at = 0x4000 + (column >= 32 ? 0x800 : 0) + (row * 32 + column % 32) * 2;
    vram()[at] = 1;
  };
  // With no scroll the screen shows columns 0 to 29, so 30 is the first one beside it.
  for (int c = 30; c <= 34; ++c) cell(c, 5);  // five columns right of the screen
  // One filled cell is enough for a column to count, in row 0 as well as in row 19, the last
  // visible one.
  cell(63, 19), cell(62, 0);                  // two left of it (the map wraps)
  cell(60, 3);                                // past a gap: not counted
  EXPECT_EQ(frame(7), "margin_trace f=7 bg0:hofs=0,L=2,R=5,srcL=0,srcR=0 bg1:hofs=0,L=0,R=0,srcL=0,srcR=0\n");
}

}  // namespace
