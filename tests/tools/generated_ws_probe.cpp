// The widescreen probe and sidecar around the metatile drawer of
// tests/roms/ws_drawer.s, run as native code generated at build time (its
// entry calls the function-entry observer). The test plays the game: it
// keeps the three tile-map pointers, the map layout, the main callback and
// the position in IWRAM, and calls the drawer for the metatiles a field
// view shows. Every entry the drawer writes names its own world tile, so the
// cache and the reports can be checked against what the test computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "runtime/file_io.h"
#include "runtime/fn_entry_filter.h"
#include "runtime/generated_abi.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "tools/ws_probe.h"

extern "C" {
// The build-time native code of the drawer; SetUp installs this table so that runtime_dispatch can
// find the drawer by its guest address.
extern const DispatchEntry g_ws_drawer_dispatch_table[];
extern const uint32_t g_ws_drawer_dispatch_table_count;
}

namespace {

using env_test::ScopedEnv;

// Three consecutive words, one per buffer. Buffer i receives the entries of BG layer i + 1, which
// is why the checks below pair kBuffers[1] with code(2, ...).
constexpr uint32_t kPointers = 0x03000100;
constexpr uint32_t kBuffers[3] = {0x02000000, 0x02000800, 0x02001000};
// Holds the map layout's address; a zero here means that no map is loaded, and the last step of
// the apply test relies on that.
constexpr uint32_t kMapHeader = 0x03000110;
// The main callback is the word at offset 4, not at the start.
constexpr uint32_t kMain = 0x03000120;
// Bit 0 is the Thumb bit. The probe's arming message shows the address without it, while its
// report shows the callback word as stored.
constexpr uint32_t kOverworld = 0x08000301;
// Two halfwords, x and then y, in metatiles.
constexpr uint32_t kCoordinates = 0x03000130;
constexpr uint32_t kCamera = 0x03000140;
// BG scrolls that put world tile (6, 3), the camera below, at the view's
// top-left corner: ring column = (tile x + 20) & 31, ring row = (tile y + 18) & 31.
constexpr uint16_t kScrollX = 208, kScrollY = 168;

// What the drawer writes for world tile (x, y) in BG layer `layer`.
uint16_t code(int layer, int x, int y) { return static_cast<uint16_t>(layer << 12 | (y & 63) << 6 | (x & 63)); }

// Every variable the tests set. They are cleared before each test, so that the caller's
// environment cannot arm a tool, and after it, because some are set with plain setenv.
const char* const kVariables[] = {
    "QUILLON_WS_PROBE_DRAWMETATILE", "QUILLON_WS_PROBE_FIELDCAMERA", "QUILLON_WS_PROBE_MAIN",
    "QUILLON_WS_PROBE_FIELD_CALLBACK", "QUILLON_WS_SIDECAR", "QUILLON_WS_SC_DRAWMETATILE",
    "QUILLON_WS_SC_TILEMAP_PTRS", "QUILLON_WS_SC_MAPHEADER", "QUILLON_WS_SC_MAIN", "QUILLON_WS_SC_FIELD_CALLBACK",
    "QUILLON_WS_SC_ACTIVE", "QUILLON_WS_SC_LOGDM", "QUILLON_WS_SC_CURCOORDS", "QUILLON_WS_SC_CENTERX",
    "QUILLON_WS_SC_CENTERY", "QUILLON_WS_SC_C2X", "QUILLON_WS_SC_C2Y",
};

// Each test starts with both tools disarmed, the drawer's ROM on a fresh console, a loaded map,
// the overworld callback in place and the camera at world tile (6, 3). From there a test arms a
// tool, draws through game_draw or its own variant, and compares the tool's grid, cache, counters
// or report with values it works out itself.
class WsTools : public ::testing::Test {
 protected:
  // The variables and both tools are reset first, since the hooks and tool state are global and
  // would otherwise carry over from the test before.
  void SetUp() override {
    for (const char* name : kVariables) ::unsetenv(name);
    test_support::reset_runtime_state();
    ws_probe_reset_for_test();
    ws_sidecar_reset_for_test();
    g_runtime_fn_entry_hook = nullptr;
    g_ppu_margin_pixel_entry = nullptr;
    g_ppu_pillarbox = 0;
    console_ = std::make_unique<test_support::RuntimeConsole>();
    rom_ = read_file_bytes(test_support::rom_path("ws_drawer"), nullptr);
    ASSERT_FALSE(rom_.empty());
    // The bus gets a bare pointer into rom_, so rom_ must stay alive and must not be resized while
    // the console is in use.
    console_->bus->rom = rom_.data();
    console_->bus->rom_size = rom_.size();
    console_->bus->mapper.configure(rom_.data(), rom_.size());
    runtime_dispatch_set_tables(g_ws_drawer_dispatch_table, g_ws_drawer_dispatch_table_count, nullptr, 0);
    // The Thumb bit is cleared because the tools print the even address; calls to the drawer put
    // it back with `| 1`.
    drawer_ = test_support::read_symbols(test_support::rom_path("ws_drawer", ".sym"))["drawer"] & ~1u;
    ASSERT_NE(drawer_, 0u);
    for (int i = 0; i < 3; ++i) put32(kPointers + 4 * i, kBuffers[i]);
    put32(kMapHeader, 0x08001234);
    put32(kMain + 4, kOverworld);
    put16(kCoordinates, 10);  // camera x = 2 x 10 - 14 = 6
    put16(kCoordinates + 2, 6);  // camera y = 2 x 6 - 9 = 3
    gba::Io& io = console_->io();
    // Mode 0 with BG0 to BG3 switched on; the reports print this value back.
    io.set_reg16(gba::kDispcnt, 0x0F00);
    io.set_reg16(gba::kBg1hofs, kScrollX);
    io.set_reg16(gba::kBg1vofs, kScrollY);
  }
  // The tools and the dispatch tables are cleared while the console still exists, and the console
  // goes before the ROM bytes it points to.
  void TearDown() override {
    ws_probe_reset_for_test();
    ws_sidecar_reset_for_test();
    g_ppu_pillarbox = 0;
    runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
    console_.reset();
    for (const char* name : kVariables) ::unsetenv(name);
  }

  // Host pointer for a guest address. EWRAM and IWRAM addresses wrap at 256 KB and 32 KB, so
  // 0x03000100 is iwram + 0x100. Whatever else is passed is taken as VRAM, so callers must keep to
  // regions 2, 3 and 6.
  uint8_t* at(uint32_t a) {
    if ((a >> 24) == 2) return console_->bus->ewram + (a & 0x3FFFF);
    if ((a >> 24) == 3) return console_->bus->iwram + (a & 0x7FFF);
    return console_->bus->vram + (a - 0x06000000);
  }
  // The value is copied in the host's byte order, so these helpers match the guest only on a
  // little-endian host; memcpy also makes odd addresses acceptable.
  void put32(uint32_t a, uint32_t v) { std::memcpy(at(a), &v, 4); }
  void put16(uint32_t a, uint16_t v) { std::memcpy(at(a), &v, 2); }
  uint32_t get32(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, at(a), 4);
    return v;
  }
  // Matches the way the tools print addresses, so one string serves both as a variable's value and
  // as expected output.
  std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
  }

  // The game drawing metatile (mx, my) where its scroll keeps it.
  void game_draw(int mx, int my) {
    // Index of the metatile's top-left cell in the 32 x 32 ring. Metatile (2, 0) gives row 18 and
    // column 24, so 18 x 32 + 24 = 600. The masks wrap metatiles that run past column or row 31.
    const uint32_t offset = static_cast<uint32_t>(((2 * my + 18) & 31) * 32 + ((2 * mx + 20) & 31));
    // The drawer's arguments: the same layout address that kMapHeader holds, the cell index, and
    // the metatile's x and y. R14 carries the same return address that is pushed and cancelled
    // around the dispatch.
    g_cpu.R[0] = 0x08001234;
    g_cpu.R[1] = offset;
    g_cpu.R[2] = static_cast<uint32_t>(mx);
    g_cpu.R[3] = static_cast<uint32_t>(my);
    g_cpu.R[14] = 0x08000001;
    // The T bit of CPSR: the drawer is Thumb code and is entered in that state.
    g_cpu.cpsr |= 0x20;
    runtime_call_push_return(0x08000001);
    runtime_dispatch(drawer_ | 1);
    runtime_call_cancel_return(0x08000001);
  }
  // The field view of the camera: metatiles 3..17 x 1..7.
  void game_draws_view() {
    // 15 x 7 = 105 metatiles, or 420 tiles. Columns 3 to 17 are world tiles 6 to 35, the 30 tile
    // columns of the 240-pixel view.
    for (int my = 1; my <= 7; ++my)
      for (int mx = 3; mx <= 17; ++mx) game_draw(mx, my);
  }
  // Arming reads the environment, so the variables are set first. With `active` false the sidecar
  // stays passive: it can cache what the game drew but issues no drawer calls. The ASSERT ends
  // only this helper, so a test goes on after a failed arming, already marked as failed.
  void arm_sidecar(bool active) {
    ::setenv("QUILLON_WS_SIDECAR", "1", 1);
    ::setenv("QUILLON_WS_SC_DRAWMETATILE", hex(drawer_ | 1).c_str(), 1);
    ::setenv("QUILLON_WS_SC_TILEMAP_PTRS", "0x03000100", 1);
    ::setenv("QUILLON_WS_SC_MAPHEADER", "0x03000110", 1);
    ::setenv("QUILLON_WS_SC_MAIN", "0x03000120", 1);
    ::setenv("QUILLON_WS_SC_FIELD_CALLBACK", hex(kOverworld).c_str(), 1);
    ::setenv("QUILLON_WS_SC_CURCOORDS", "0x03000130", 1);
    if (active) ::setenv("QUILLON_WS_SC_ACTIVE", "1", 1);
    testing::internal::CaptureStderr();
    ws_sidecar_arm();
    armed_text_ = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ws_sidecar_armed()) << armed_text_;
  }
  // Gives an empty string when the file cannot be opened, so a lost report shows up as a failed
  // comparison.
  std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The process id keeps test processes that share a working directory from writing to the same
  // report.
  std::string temp(const char* name) { return std::string(name) + "_" + std::to_string(getpid()) + ".txt"; }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  // The bus points into this buffer.
  std::vector<uint8_t> rom_;
  // The drawer's entry address with bit 0 clear.
  uint32_t drawer_ = 0;
  // What arming wrote to stderr, kept for tests that check the message.
  std::string armed_text_;
};

TEST_F(WsTools, NothingArmsWithoutItsVariables) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
  };
  // In order: no variables, probe addresses without a drawer, an empty drawer address, a sidecar
  // switched off with 0 although its addresses are present, and the same addresses without the
  // switch.
  const Case cases[] = {
      {{}},
      {{{"QUILLON_WS_PROBE_FIELDCAMERA", "0x03000140"}, {"QUILLON_WS_PROBE_MAIN", "0x03000120"}}},
      {{{"QUILLON_WS_PROBE_DRAWMETATILE", ""}}},
      {{{"QUILLON_WS_SIDECAR", "0"}, {"QUILLON_WS_SC_DRAWMETATILE", "0x08000101"},
        {"QUILLON_WS_SC_TILEMAP_PTRS", "0x03000100"}}},
      {{{"QUILLON_WS_SC_DRAWMETATILE", "0x08000101"}, {"QUILLON_WS_SC_TILEMAP_PTRS", "0x03000100"}}},
  };
  for (const Case& c : cases) {
    // The guards are kept in a vector so that the variables last through both arm calls and the
    // checks, then go away before the next case.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    testing::internal::CaptureStderr();
    ws_probe_arm();
    ws_sidecar_arm();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(ws_probe_armed());
    EXPECT_FALSE(ws_sidecar_armed());
    EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
    EXPECT_EQ(g_ppu_margin_pixel_entry, nullptr);
    // An unarmed tool must refuse to report and must not leave an empty file behind.
    EXPECT_FALSE(ws_probe_write_report(temp("never").c_str(), 16));
    EXPECT_FALSE(ws_sidecar_write_report(temp("never").c_str(), 16));
    EXPECT_FALSE(std::ifstream(temp("never")).good());
  }
}

TEST_F(WsTools, SidecarRefusesMissingAddressesAndPointersOutsideIwram) {
  const std::string need = "[ws-sidecar] NOT armed: need QUILLON_WS_SC_DRAWMETATILE and _TILEMAP_PTRS\n";
  const std::string iwram =
      "[ws-sidecar] NOT armed: QUILLON_WS_SC_TILEMAP_PTRS must name three words inside IWRAM "
      "(0x03000000..0x03007FF4)\n";
  struct Case {
    const char* drawer;
    const char* pointers;
    std::string said;
  };
  // Three words take 12 bytes, so 0x03008000 - 12 = 0x03007FF4 is the last start that fits; from
  // 0x03007FF8 the third word would end at 0x03008004. An address of 0 counts as missing.
  // 0x02FFFFFC is refused for its first word, although the next two lie in IWRAM.
  const Case cases[] = {
      {nullptr, "0x03000100", need},   {"0x08000101", nullptr, need},      {"0x08000101", "0", need},
      {"0x08000101", "0x02000100", iwram}, {"0x08000101", "0x03007FF8", iwram}, {"0x08000101", "0x06000000", iwram},
      {"0x08000101", "0x02FFFFFC", iwram},
  };
  ScopedEnv on("QUILLON_WS_SIDECAR", "1");
  for (const Case& c : cases) {
    ScopedEnv drawer("QUILLON_WS_SC_DRAWMETATILE", c.drawer);
    ScopedEnv pointers("QUILLON_WS_SC_TILEMAP_PTRS", c.pointers);
    testing::internal::CaptureStderr();
    // A refusal must leave nothing behind: the same process tries again for each case and finally
    // succeeds below.
    ws_sidecar_arm();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    EXPECT_FALSE(ws_sidecar_armed());
    EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
  }
  // The last three words of IWRAM are inside; octal and decimal are numbers too.
  ScopedEnv drawer("QUILLON_WS_SC_DRAWMETATILE", "134217985");  // 0x08000101
  ScopedEnv pointers("QUILLON_WS_SC_TILEMAP_PTRS", "0300077764");  // 0x03007FF4
  testing::internal::CaptureStderr();
  ws_sidecar_arm();
  // The odd address given above is reported as the even one.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ws-sidecar] armed: MetatileDrawer=0x08000100 tilemap_ptrs=0x03007FF4 cache=64x32\n");
  EXPECT_TRUE(ws_sidecar_armed());
  // The margin provider is installed by arming alone; QUILLON_WS_SC_ACTIVE is not set here.
  EXPECT_EQ(g_ppu_margin_pixel_entry, ws_sidecar_margin_entry);
}

TEST_F(WsTools, ProbeRecordsTheGamesDrawsAndReportsTheSpan) {
  ScopedEnv drawer("QUILLON_WS_PROBE_DRAWMETATILE", hex(drawer_ | 1).c_str());
  ScopedEnv camera("QUILLON_WS_PROBE_FIELDCAMERA", "0x03000140");
  ScopedEnv main("QUILLON_WS_PROBE_MAIN", "0x03000120");
  ScopedEnv overworld("QUILLON_WS_PROBE_FIELD_CALLBACK", hex(kOverworld).c_str());
  // Twelve distinct halfwords, so that a skipped or swapped one would show in the report's
  // field_camera line.
  for (int i = 0; i < 12; ++i) put16(kCamera + 2 * i, static_cast<uint16_t>(0x100 + i));
  testing::internal::CaptureStderr();
  ws_probe_arm();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ws-probe] armed: MetatileDrawer=" + hex(drawer_) +
                                                        " fieldcamera=0x03000140 gmain=0x03000120 cb2_overworld=" +
                                                        hex(kOverworld & ~1u) + "\n");
  ASSERT_TRUE(ws_probe_armed());
  EXPECT_EQ(g_runtime_fn_entry_hook, ws_probe_on_entry);

  // The scroll of this test: BG1 at ring column 0, row 0, drawn with the
  // game's own ring placement for metatile columns 0..15 (the whole ring) in
  // rows 0..10; then one metatile far off that lands on ring columns 8, 9.
  gba::Io& io = console_->io();
  // BG0 gets a scroll past one ring turn: 300 / 8 = 37, and 37 & 31 = 5 is the tilerow the report
  // must show.
  io.set_reg16(gba::kBg0hofs, 13);
  io.set_reg16(gba::kBg0vofs, 300);
  io.set_reg16(gba::kBg1hofs, 0);
  io.set_reg16(gba::kBg1vofs, 0);
  // Like game_draw but without the +20 and +18 ring shifts, which belong to the fixture's scroll;
  // with BG1 at 0, world tile 0 sits in ring cell 0.
  const auto draw_at = [&](int mx, int my) {
    g_cpu.R[1] = static_cast<uint32_t>(((2 * my) & 31) * 32 + ((2 * mx) & 31));
    g_cpu.R[2] = static_cast<uint32_t>(mx);
    g_cpu.R[3] = static_cast<uint32_t>(my);
    g_cpu.R[14] = 0x08000001;
    g_cpu.cpsr |= 0x20;
    runtime_call_push_return(0x08000001);
    runtime_dispatch(drawer_ | 1);
    runtime_call_cancel_return(0x08000001);
  };
  for (int my = 0; my <= 10; ++my)
    for (int mx = 0; mx <= 15; ++mx) draw_at(mx, my);
  // 2 x 20 = 40 and 40 & 31 = 8, so this draw takes over cells that metatile 4 owned in ring rows
  // 0 and 1. It is also the last of 11 x 16 + 1 = 177 draws.
  draw_at(20, 0);
  EXPECT_EQ(ws_probe_draws(), 177u);
  const WsOwnerGrid& grid = ws_probe_grid();
  // Metatile (3, 2): all four of its cells name it.
  for (int slot : {4 * 32 + 6, 4 * 32 + 7, 5 * 32 + 6, 5 * 32 + 7}) {
    EXPECT_TRUE(grid.slots[slot].valid);
    EXPECT_EQ(grid.slots[slot].world_x, 3);
    EXPECT_EQ(grid.slots[slot].world_y, 2);
  }
  // Metatile rows 0 to 10 fill ring rows 0 to 21, so row 22 is the first without an owner.
  EXPECT_FALSE(grid.slots[22 * 32].valid);
  // The drawer really drew: the game's buffers hold its entries.
  EXPECT_EQ(get32(kBuffers[1] + 2 * (4 * 32 + 6)), code(2, 6, 4) | uint32_t{code(2, 7, 4)} << 16);

  const std::string path = temp("ws_probe_report");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ws_probe_write_report(path.c_str(), 16));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ws-probe] wrote " + path + " (draws=177 alias=2)\n");
  const std::string report = read(path);
  std::remove(path.c_str());

  std::string expected = "# widescreen tilemap-provenance report\n";
  expected += "MetatileDrawer=" + hex(drawer_) + "  draws_recorded=177  extra_px=16\n";
  expected += "DISPCNT=0x0F00  mode=0\n";
  expected += "BG0 HOFS=13 VOFS=300 (tilecol=1 tilerow=5)\n";
  expected += "BG1 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)\n";
  expected += "BG2 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)\n";
  expected += "BG3 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)\n";
  expected += "main.callback=" + hex(kOverworld) + "  overworld=YES\n";
  expected += "field_camera @0x03000140: 0100 0101 0102 0103 0104 0105 0106 0107 0108 0109 010A 010B\n";
  expected += "\n# owner-grid coherence (valid slots only)\n";
  // 22 rows of the whole ring width; ring columns 8 and 9 mix x 4 and 20.
  expected += "valid_slots=704/1024  incoherent_cols=2  incoherent_rows=0\n";
  expected += "\n# expanded-span alias map: BG1, base_col=0 base_row=0 ref_world_x=0 extra_tiles=2\n";
  expected += "# o  tmap_col  owner(wx,wy)  expected_wx  status\n";
  char line[128];
  // 16 extra pixels are two tiles on each side of the 30 in the view, hence 34 lines.
  for (int o = -2; o <= 31; ++o) {
    // Left of the view the ring wraps: o = -2 reads column 30, whose owner is metatile 15.
    const int column = o & 31;
    const int owner_x = column == 8 || column == 9 ? 20 : column / 2;
    // Tiles -2 and -1 both belong to metatile -1, but -1 / 2 is 0 in C++, so the negative side is
    // written out.
    const int expected_x = o >= 0 ? o / 2 : -1;
    // Columns 30 and 31 were already used by o = -2 and -1, so from o = 30 on the status is alias
    // even though the owner matches. Wrong are -2, -1, 8 and 9, which leaves 28 green.
    const char* status = o >= 30                ? "YELLOW(alias)"
                         : owner_x == expected_x ? "green(ok)"
                                                 : "RED(wrong-owner)";
    std::snprintf(line, sizeof line, "%4d  %7u   (%d,%d)  %d  %s%s\n", o, column, owner_x, 0, expected_x, status,
                  o < 0 || o > 29 ? "  <margin>" : "");
    expected += line;
  }
  expected += "\nSUMMARY: span=34 tiles  green=28  alias=2  wrong=4  untracked=0\n";
  expected += "  central(30 tiles): correct=28 incorrect=2   margins(4 tiles): seam(alias|wrong|untracked)=4\n";
  expected +=
      "  central correct + margin seam confirms: the central 240px view is\n"
      "  faithful, but every margin tile is alias/wrong/untracked \xE2\x80\x94 the 256px\n"
      "  ring cannot supply a 272-px span. Step C extended-tilemap injection is\n"
      "  required (camera panning alone cannot fix it: text BGs wrap mod 256).\n";
  EXPECT_EQ(report, expected);

  // Arming again changes nothing.
  testing::internal::CaptureStderr();
  // A second arming while armed must neither print nor reset the count of recorded draws.
  ws_probe_arm();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ws_probe_draws(), 177u);
}

TEST_F(WsTools, SidecarAfterTheProbeTakesOverTheObserver) {
  // Here the address is given without the Thumb bit; both forms must select the same entry.
  ScopedEnv drawer("QUILLON_WS_PROBE_DRAWMETATILE", hex(drawer_).c_str());
  testing::internal::CaptureStderr();
  ws_probe_arm();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ws_probe_armed());
  // Either observer wants the drawer's entries only; a PC next to it is
  // not worth a call.
  const uint32_t other = drawer_ + 0x40;
  // The filter is checked before and after the sidecar takes over, because the new observer must
  // leave it passing the drawer's entry and rejecting others.
  EXPECT_TRUE(runtime_fn_entry_filter_passes(drawer_));
  EXPECT_FALSE(runtime_fn_entry_filter_passes(other));
  game_draw(4, 2);
  EXPECT_EQ(ws_probe_draws(), 1u);

  ::setenv("QUILLON_WS_SC_LOGDM", "1", 1);
  arm_sidecar(false);
  EXPECT_EQ(armed_text_,
            "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n"
            "[ws-sidecar] armed: MetatileDrawer=" + hex(drawer_) + " tilemap_ptrs=0x03000100 cache=64x32\n");
  EXPECT_EQ(g_runtime_fn_entry_hook, ws_sidecar_on_entry);
  EXPECT_TRUE(runtime_fn_entry_filter_passes(drawer_));
  EXPECT_FALSE(runtime_fn_entry_filter_passes(other));
  testing::internal::CaptureStderr();
  game_draw(4, 2);
  // Metatile (4, 2) at ring column 28, row 22: offset 22 x 32 + 28 = 732.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ws-dm] off=732 col=28 row=22 mtx=4 mty=2 wtileTL=(8,4)\n");
  EXPECT_EQ(ws_probe_draws(), 1u) << "the probe's observer no longer runs";
  EXPECT_EQ(ws_sidecar_counters().draws, 1u);
  const WsOwnerGrid& grid = ws_sidecar_grid();
  // Ring cell, world x and world y of the metatile's four tiles. The lower pair is one ring row
  // further on: 732 + 32 = 764.
  const int tiles[4][3] = {{732, 8, 4}, {733, 9, 4}, {764, 8, 5}, {765, 9, 5}};
  for (const auto& t : tiles) {
    EXPECT_TRUE(grid.slots[t[0]].valid);
    EXPECT_EQ(grid.slots[t[0]].world_x, t[1]);
    EXPECT_EQ(grid.slots[t[0]].world_y, t[2]);
  }

  // Passive: sync copies what the game drew into the cache, with no key.
  ws_sidecar_sync();
  const WsTileCache& cache = ws_sidecar_cache();
  for (const auto& t : tiles) {
    // The cache is addressed by world tile, not by ring cell, so the copy has to go through the
    // owner grid to find each entry's place.
    const WsTileCell& cell = cache.at(t[1], t[2]);
    EXPECT_TRUE(cell.valid);
    // A key of -1 marks a cell copied from the game's buffers, as opposed to one drawn by apply.
    EXPECT_EQ(cell.key, -1);
    for (int layer = 0; layer < 3; ++layer) EXPECT_EQ(cell.entry[layer], code(layer + 1, t[1], t[2]));
  }
  EXPECT_EQ(ws_sidecar_counters().syncs, 1u);
  EXPECT_EQ(ws_sidecar_counters().cache_filled, 4);
  EXPECT_FALSE(ws_sidecar_active());
}

TEST_F(WsTools, ApplyDrawsTheMarginsAndPutsTheMachineBack) {
  ::setenv("QUILLON_WS_SC_LOGDM", "1", 1);
  arm_sidecar(true);
  EXPECT_TRUE(ws_sidecar_active());
  // A metatile the game drew and sync cached (no key): apply draws it again.
  game_draw(2, 0);
  ws_sidecar_sync();

  // A machine state to be kept: registers, ARM state, stack, time, VRAM.
  std::memset(&g_cpu, 0x5A, sizeof g_cpu);
  for (int i = 0; i < 16; ++i) g_cpu.R[i] = 0x11110000u + i;
  g_cpu.cpsr = 0x6000001F;  // ARM state: the drawer's calls switch to Thumb
  runtime_call_push_return(0x08000777);
  const uint32_t depth = runtime_call_depth();
  // Taken after the push and right before apply, so that it is the exact state apply must give
  // back.
  const GbaCpuState before = g_cpu;
  // 0x1800 bytes, the size of three 32 x 32 maps of 16-bit entries, get a varied pattern; a
  // leftover write there would break the comparison of all VRAM.
  for (uint32_t i = 0; i < 0x1800; ++i) console_->bus->vram[0xC000 + i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> vram_before(console_->bus->vram, console_->bus->vram + sizeof console_->bus->vram);
  g_runtime_frozen_cycles = 1234;
  const uint64_t clock = g_runtime_clock;
  const uint64_t frozen_before = g_runtime_frozen_cycles;

  testing::internal::CaptureStderr();
  ws_sidecar_apply();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "its own drawer calls are not logged";

  EXPECT_EQ(std::memcmp(&g_cpu, &before, sizeof g_cpu), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get32(kPointers + 4 * i), kBuffers[i]);
  EXPECT_TRUE(std::equal(vram_before.begin(), vram_before.end(), console_->bus->vram));
  // Guest time must run again afterwards, and neither the clock nor the count of frozen cycles may
  // show the sidecar's own drawer calls.
  EXPECT_EQ(g_runtime_cycles_frozen, 0);
  EXPECT_EQ(g_runtime_frozen_cycles, frozen_before);
  EXPECT_EQ(g_runtime_clock, clock);
  EXPECT_EQ(runtime_call_depth(), depth);
  // Takes back the entry this test pushed; the depth check above has to come first.
  runtime_call_cancel_return(0x08000777);
  EXPECT_EQ(g_ppu_pillarbox, 0);

  // Camera (6, 3): metatile rows 0..12, columns -1..2 and 18..22, every one
  // drawn (the sync-only metatile (2, 0) too), none recorded as the game's.
  WsSidecarCounters counters = ws_sidecar_counters();
  // 13 rows by 9 columns, 117 calls. They are counted apart from `draws`, which stays at the
  // single metatile drawn by the game.
  EXPECT_EQ(counters.active_calls, 13u * 9u);
  EXPECT_EQ(counters.draws, 1u);
  const WsTileCache& cache = ws_sidecar_cache();
  for (int j = 0; j <= 12; ++j) {
    for (int k : {-1, 0, 1, 2, 18, 19, 20, 21, 22}) {
      // Bit 0 of d selects the left or right tile and bit 1 the upper or lower: k = -1, j = 0 and
      // d = 3 give tile (-1, 1).
      for (int d = 0; d < 4; ++d) {
        const int x = 2 * k + (d & 1), y = 2 * j + (d >> 1);
        const WsTileCell& cell = cache.at(x, y);
        ASSERT_TRUE(cell.valid) << x << "," << y;
        // Several world tiles share a cell of the 64 x 32 cache, so the key has to tell which one
        // the cell holds.
        EXPECT_EQ(cell.key, WsTileCache::key_of(x, y));
        for (int layer = 0; layer < 3; ++layer) EXPECT_EQ(cell.entry[layer], code(layer + 1, x, y)) << x << "," << y;
      }
    }
  }
  EXPECT_FALSE(cache.at(6, 3).valid) << "the view's own columns are the game's";
  const WsOwnerGrid& grid = ws_sidecar_grid();
  // The four tiles of the one metatile the game drew; apply's own calls must not claim ring cells.
  EXPECT_EQ(std::count_if(std::begin(grid.slots), std::end(grid.slots), [](const WsOwnerSlot& s) { return s.valid; }),
            4);

  // Keyed metatiles are not drawn again.
  ws_sidecar_apply();
  EXPECT_EQ(ws_sidecar_counters().active_calls, 13u * 9u);

  // The provider: BG scroll (208, 168) puts world tile (6, 3) at the view's
  // corner, so guest column -8 is tile 5 and column 240 tile 36.
  ASSERT_EQ(g_ppu_margin_pixel_entry, ws_sidecar_margin_entry);
  gba::Io& io = console_->io();
  // Each background's scroll pair lies 4 bytes after the previous one. BG0 is left out, as the
  // provider serves BG1 to BG3.
  for (int n = 1; n <= 3; ++n) {
    io.set_reg16(gba::kBg0hofs + 4 * n, kScrollX);
    io.set_reg16(gba::kBg0vofs + 4 * n, kScrollY);
  }
  struct Query {
    uint32_t layer;
    int32_t x, y;
    int32_t answer;
    uint16_t entry;
  };
  // Pixels are turned into tiles by rounding down: x = -9 is two tiles left of tile 6, so tile 4,
  // and y = 8 is one below tile 3. At x = 504, 6 + 63 = 69 lands in the cell of tile 5, as 69 & 63
  // = 5, and the key rejects it.
  const Query queries[] = {
      {1, -8, 0, 1, code(1, 5, 3)},     {2, -1, 7, 1, code(2, 5, 3)},    {3, -9, 8, 1, code(3, 4, 4)},
      {1, 240, 0, 1, code(1, 36, 3)},   {2, 247, 100, 1, code(2, 36, 15)}, {0, -8, 0, 0, 0},
      {4, -8, 0, 0, 0},                 {1, 504, 0, 0, 0},  // tile 69: cell of tile 5, another key
      {1, 120, 50, 0, 0},                                   // the view's own tiles are not cached
  };
  const uint64_t calls = ws_sidecar_counters().provider_calls;
  for (const Query& q : queries) {
    // A value no query expects, so that an answer of 1 without a stored entry is noticed.
    uint16_t entry = 0xBEEF;
    EXPECT_EQ(ws_sidecar_margin_entry(q.layer, q.x, q.y, &entry), q.answer) << q.layer << " " << q.x << " " << q.y;
    if (q.answer == 1) {
      EXPECT_EQ(entry, q.entry) << q.x << " " << q.y;
    }
  }
  EXPECT_EQ(ws_sidecar_counters().provider_calls, calls + std::size(queries));
  // Only the first five queries are answered, while provider_calls also counts the refused ones.
  EXPECT_EQ(ws_sidecar_counters().provider_hits, 5u);

  // Outside the overworld: only the pillarbox; the provider keeps the
  // camera it had.
  put32(kMain + 4, 0x08000401);
  // The position moves along with the callback: had apply read the new camera, the query below
  // would no longer resolve to tile (5, 3).
  put16(kCoordinates, 40);
  ws_sidecar_apply();
  EXPECT_EQ(g_ppu_pillarbox, 1);
  EXPECT_EQ(ws_sidecar_counters().active_calls, 13u * 9u);
  uint16_t entry = 0;
  EXPECT_EQ(ws_sidecar_margin_entry(1, -8, 0, &entry), 1);
  EXPECT_EQ(entry, code(1, 5, 3));
  put32(kMain + 4, kOverworld);
  put16(kCoordinates, 10);
  ws_sidecar_apply();
  EXPECT_EQ(g_ppu_pillarbox, 0);
  // No map layout: no camera, the provider has nothing.
  put32(kMapHeader, 0);
  ws_sidecar_apply();
  EXPECT_EQ(ws_sidecar_margin_entry(1, -8, 0, &entry), 0);
}

TEST_F(WsTools, SidecarReportForSixteenMarginPixels) {
  arm_sidecar(true);
  gba::Io& io = console_->io();
  // Fields chosen to differ in the report: 0x4C05 is priority 1, character base 1, screen base 12
  // (12 x 0x800 = 0x6000) and size 1; 0xC381 is priority 1, screen base 3 and size 3.
  io.set_reg16(gba::kBg1cnt, 0x4C05);
  io.set_reg16(gba::kBg2cnt, 0xC381);
  // The game's draws and sync fill the view, and apply then fills the margins, so the report can
  // resolve the full span from the cache.
  game_draws_view();
  ws_sidecar_sync();
  ws_sidecar_apply();
  const std::string path = temp("ws_sidecar_report");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ws_sidecar_write_report(path.c_str(), 16));
  // 117 metatiles of margins and the view's 105, four tiles each.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ws-sidecar] wrote " + path + " (cache_filled=888 resolved=34/34)\n");
  const std::string report = read(path);
  std::remove(path.c_str());

  std::string expected = "# widescreen sidecar verify report\n";
  expected += "draws=105 syncs=1 active_calls=117 cache_filled=888/2048 extra_px=16\n";
  expected += "provider_calls=0 provider_hits=0 pillarbox=0\n";
  expected += "DISPCNT=0x0F00 mode=0\n";
  expected += "BG0CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n";
  expected += "BG1CNT=0x4C05 prio=1 charBase=1(0x04000) scrBase=12(0x06000) size=1(512x256)\n";
  expected += "BG2CNT=0xC381 prio=1 charBase=0(0x00000) scrBase=3(0x01800) size=3(512x512)\n";
  expected += "BG3CNT=0x0000 prio=0 charBase=0(0x00000) scrBase=0(0x00000) size=0(256x256)\n";
  expected += "BG1 hofs=208 vofs=168  world_origin(scan)=(6,3)\n";
  // The centre is 15 tiles right and 10 down from the corner. Scroll 208 is ring column 26, and
  // (26 + 15) & 31 = 9; scroll 168 is row 21, and (21 + 10) & 31 = 31. The world tile there is (6
  // + 15, 3 + 10) = (21, 13).
  expected += "owner_slots=420/1024  center_slot(rc=9,rr=31) owned=YES ref_world=(21,13)\n";
  expected += "world_origin(center-sample)=(6,3)  == scan\n";
  expected += "# expanded-span resolution at screen_y=80 (o = output tile col; central 0..29, margins outside)\n";
  expected += "# o  world_tile(x,y)  cached  entry\n";
  char line[128];
  // World tiles 4 to 37 in row 13: 4, 5, 36 and 37 come from apply, the rest from the game.
  for (int o = -2; o <= 31; ++o) {
    std::snprintf(line, sizeof line, "%4d  (%d,%d)  %s  0x%04X%s\n", o, 6 + o, 13, "YES", code(1, 6 + o, 13),
                  o < 0 || o > 29 ? "  <margin>" : "");
    expected += line;
  }
  expected += "\nSUMMARY: span=34  resolved_from_cache=34  world_tiles_consecutive(no-alias)=YES\n";
  expected += "  resolved==span AND consecutive == sidecar supplies the TRUE extended world (Step B seam eliminated).\n";
  EXPECT_EQ(report, expected);
}

// With no draw recorded there is no owner to derive the world origin from, so the report is still
// written but stops before its summary.
TEST_F(WsTools, SidecarReportBeforeAnyFieldDraw) {
  arm_sidecar(false);
  const std::string path = temp("ws_sidecar_empty");
  ASSERT_TRUE(ws_sidecar_write_report(path.c_str(), 0));
  const std::string report = read(path);
  std::remove(path.c_str());
  EXPECT_NE(report.find("\ncentral slot not owned yet (no field draw seen)\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("SUMMARY"), std::string::npos);
  // An empty path, a folder that does not exist and a missing bus each make the report fail; the
  // file removed above must not reappear.
  EXPECT_FALSE(ws_sidecar_write_report("", 0));
  EXPECT_FALSE(ws_sidecar_write_report("no_such_folder_ws/report.txt", 0));
  set_current_bus(nullptr);
  EXPECT_FALSE(ws_sidecar_write_report(path.c_str(), 0));
  EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(WsTools, GuestWordReadsOnlyTheThreeMemories) {
  const gba::GbaBus& bus = *console_->bus;
  put32(0x02000010, 0xA1B2C3D4);
  put32(0x0203FFFC, 0x11223344);
  put32(0x03007FFC, 0x55667788);
  put32(0x06017FFC, 0x99AABBCC);
  // Palette memory is given a value so that the 0 expected at 0x05000000 means the region is
  // refused, not merely blank.
  console_->bus->palette[0] = 0x42;
  struct Case {
    uint32_t address;
    uint32_t word;
  };
  // A word is read as two halfwords, each of which counts only if it lies wholly inside its
  // memory. At 0x03007FFD the low half is 0x6677, while the high half would start at the last byte
  // of IWRAM and gives 0, so the 0x55 there is not returned. 0x06018000 is the first address past
  // the 96 KB of VRAM.
  const Case cases[] = {
      {0x02000010, 0xA1B2C3D4}, {0x0203FFFC, 0x11223344}, {0x0203FFFE, 0x00001122},  // the high half runs out
      {0x03007FFC, 0x55667788}, {0x03007FFD, 0x00006677}, {0x06017FFC, 0x99AABBCC},
      {0x06018000, 0},          {0x05000000, 0},          {0x08000000, 0},
      {0x01FFFFFE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ws_guest_word(bus, c.address), c.word) << std::hex << c.address;
}

}  // namespace
