// A guest program whose layers continue past the console's screen
// (ppu_wide.s: a 512-wide text BG whose tiles name their map column, an
// affine BG2 in mode 1, OBJs at x 230, x 500 and y 150), seen in a 480 x 200
// view three ways: frames drawn by the line driver from the program's
// memories, the debug server's screenshot, and the release program's
// headless frame dumps. Each must show what the program was written to draw.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "console/bus.h"
#include "console/ppu.h"
#include "console/sha1.h"
#include "runtime/file_io.h"
#include "support/guest_run.h"
#include "support/ppu_hook_reset.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "tools/debug_server.h"

namespace {

namespace fs = std::filesystem;

int32_t mod(int32_t v, int32_t m) { return ((v % m) + m) % m; }
uint16_t bg_palette(uint32_t i) { return i == 0 ? 0x4104 : static_cast<uint16_t>((i * 0x21F) & 0x7FFF); }

// The colour ppu_wide.s shows at guest column gx of console line `line`.
uint16_t drawn(int32_t gx, int32_t line) {
  struct Obj {
    int32_t x, y, w, h;
    uint16_t colour;
  };
  const Obj objs[] = {{230, 20, 16, 16, 0x7C00}, {500 - 512, 60, 16, 16, 0x03E0}, {100, 150, 16, 32, 0x7C1F}};
  for (const Obj& o : objs)
    if (gx >= o.x && gx < o.x + o.w && line >= o.y && line < o.y + o.h) return o.colour;
  const int32_t mx = mod(100 + gx, 512), my = mod(240 + line, 256);
  if ((my >> 3) % 2 == 0) return bg_palette(static_cast<uint32_t>(mx >> 3) + 1);
  const int32_t tx = mod(5 + gx, 128), ty = mod(line, 128);
  return bg_palette(64 + 1 + (((tx >> 3) + (ty >> 3)) & 7));
}

// The 480 x 200 view: margins 120 left and right, 20 above and below.
std::vector<uint8_t> expected_view() {
  const auto expand = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
  std::vector<uint8_t> rgb;
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 480; ++x) {
      const uint16_t c = drawn(x - 120, y - 20);
      rgb.push_back(expand(c & 31));
      rgb.push_back(expand((c >> 5) & 31));
      rgb.push_back(expand((c >> 10) & 31));
    }
  return rgb;
}

::testing::AssertionResult same_picture(const uint8_t* got, const std::vector<uint8_t>& want) {
  for (size_t i = 0; i < want.size(); i += 3) {
    if (got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2]) {
      const size_t px = i / 3;
      return ::testing::AssertionFailure() << "first difference at view (" << px % 480 << "," << px / 480 << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Interprets the program until it reaches its parking loop.
bool run_to_park(gba::GbaBus& bus) {
  armv4t::CpuState s = test_support::power_on_state();
  bus.cpu_in_bios = 0;
  for (uint64_t step = 0; step < 2'000'000; ++step) {
    const uint32_t pc = s.r[15];
    bus.cpu_pc = pc;
    bus.cpu_thumb = s.thumb;
    const armv4t::DecodedInsn d =
        s.thumb ? armv4t::decode_thumb(bus.read16(pc), pc) : armv4t::decode_arm(bus.read32(pc), pc);
    if (d.op == armv4t::Op::B && d.cond == 14 && d.target == pc) return true;
    const armv4t::StepStatus st = armv4t::interpret_step(s, bus, d, nullptr);
    if (st != armv4t::StepStatus::Continue && st != armv4t::StepStatus::Branched) return false;
  }
  return false;
}

class PpuWideProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    rom_ = read_file_bytes(test_support::rom_path("ppu_wide"), &error);
    ASSERT_TRUE(error.empty()) << error;
    bus_->rom = rom_.data();
    bus_->rom_size = rom_.size();
    bus_->mapper.configure(rom_.data(), rom_.size());
    ASSERT_TRUE(run_to_park(*bus_));
    ppu_->reset();
    ppu_->set_margins(120, 120, 20, 20);
  }

  ppu_test::HookReset reset_;
  std::vector<uint8_t> rom_;
  std::unique_ptr<gba::GbaBus> bus_ = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::Ppu> ppu_ = std::make_unique<gba::Ppu>();
};

TEST_F(PpuWideProgram, LineDriverFrameShowsTheMargins) {
  const uint8_t* regs = bus_->io.regs;
  const uint16_t dispcnt = static_cast<uint16_t>(regs[0] | (regs[1] << 8));
  ASSERT_EQ(dispcnt, 0x1541);
  for (uint32_t l = 0; l < 160; ++l) gba::render_scanline(*ppu_, l, dispcnt, regs, bus_->vram, bus_->oam, bus_->palette);
  ppu_->compose_frame();
  ASSERT_EQ(ppu_->view_width(), 480u);
  ASSERT_EQ(ppu_->view_height(), 200u);
  EXPECT_TRUE(same_picture(ppu_->out_rgb, expected_view()));
}

TEST_F(PpuWideProgram, DebugServerScreenshotShowsTheSame) {
  DebugServerHooks hooks;
  GbaCpuState cpu{};
  hooks.cpu = &cpu;
  hooks.bus = bus_.get();
  hooks.ppu = ppu_.get();
  std::string reply;
  debug_handle_line(hooks, R"({"cmd":"screenshot"})", reply);
  uint64_t w = 0, h = 0;
  ASSERT_TRUE(json_get_number(reply, "\"w\"", w)) << reply.substr(0, 80);
  ASSERT_TRUE(json_get_number(reply, "\"h\"", h));
  EXPECT_EQ(w, 480u);
  EXPECT_EQ(h, 200u);
  std::string hex;
  ASSERT_TRUE(json_get_string(reply, "\"data\"", hex));
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) rgb.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  ASSERT_EQ(rgb.size(), 480u * 200u * 3u);
  EXPECT_TRUE(same_picture(rgb.data(), expected_view()));
}

TEST_F(PpuWideProgram, HeadlessReleaseRunDumpsTheGameLayersView) {
  TempFolder folder;
  const std::string rom = test_support::rom_path("ppu_wide");
  const std::vector<uint8_t> bytes = read_bytes(rom);
  const std::string dumps = folder.file("dumps");
  fs::create_directory(dumps);
  const std::string program = folder.file("AshgroveRecomp");
  fs::create_symlink(ASHGROVE_PROGRAM, program);
  const test_support::ProgramRun r = test_support::run_program(
      {program, "--rom", rom, "--rom-sha1", sha1_hex(sha1(bytes.data(), bytes.size())), "--no-bios", "--no-window",
       "--view-width", "480", "--frames", "4", "--dump-png", folder.file("final.png")},
      {"QUILLON_WS_WIP=1", "QUILLON_VIEW_EXTRA_Y=20", "QUILLON_FRAMEDUMP_DIR=" + dumps, "QUILLON_FRAMEDUMP_START=1"},
      folder.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("effective=480x200"), std::string::npos) << r.err;
  // The release program's game layer owns the view: outside the battle view
  // its settings ask for 240 x 160 from the start, so the frames dumped show
  // the console's screen, the middle of the wide view.
  EXPECT_NE(r.err.find("[quillon:runtime] view size 240 -> 240x160 (margins 0/0 0/0)\n"), std::string::npos)
      << r.err;
  const std::vector<uint8_t> wide = expected_view();
  std::vector<uint8_t> screen;
  for (size_t y = 20; y < 180; ++y)
    screen.insert(screen.end(), wide.begin() + static_cast<long>((y * 480 + 120) * 3),
                  wide.begin() + static_cast<long>((y * 480 + 360) * 3));
  const std::string raw = folder.write("expected.rgb", screen);
  for (const std::string& png : {dumps + "/f_000001.png", dumps + "/f_000003.png", folder.file("final.png")}) {
    const test_support::ProgramRun check = test_support::run_program(
        {"/usr/bin/python3", std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/png_check.py", png, raw, "240", "160"},
        {}, folder.path());
    EXPECT_EQ(check.exit_code, 0) << png << ": " << check.err << check.out;
  }
}

}  // namespace
