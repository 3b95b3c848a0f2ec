// A guest program draws a known picture through the console bus (interpreted
// from the cartridge); the graphics unit then renders every line from the
// bus's I/O registers, VRAM, OAM and palette, and the composed frame must
// show what the program was written to draw.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/file_io.h"
#include "support/guest_run.h"
#include "support/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::rgb;
using ppu_test::Rgb;

bool run_to_park(gba::GbaBus& bus) {
  armv4t::CpuState s = test_support::power_on_state();
  bus.cpu_in_bios = 0;
  for (uint64_t step = 0; step < 2'000'000; ++step) {
    const uint32_t pc = s.r[15];
    bus.cpu_pc = pc;
    bus.cpu_thumb = s.thumb;
    const armv4t::DecodedInsn d = s.thumb ? armv4t::decode_thumb(bus.read16(pc), pc)
                                          : armv4t::decode_arm(bus.read32(pc), pc);
    if (d.op == armv4t::Op::B && d.cond == 14 && d.target == pc) return true;
    const armv4t::StepStatus st = armv4t::interpret_step(s, bus, d, nullptr);
    if (st != armv4t::StepStatus::Continue && st != armv4t::StepStatus::Branched) {
      ADD_FAILURE() << "stopped with status " << int(st) << " at 0x" << std::hex << pc;
      return false;
    }
  }
  return false;
}

TEST(PpuPrograms, GuestDrawnPicture) {
  std::string error;
  auto rom = read_file_bytes(test_support::rom_path("ppu_picture"), &error);
  ASSERT_TRUE(error.empty()) << error;
  auto bus = std::make_unique<gba::GbaBus>();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  ASSERT_TRUE(run_to_park(*bus));

  auto ppu = std::make_unique<gba::Ppu>();
  ppu->reset();
  const uint8_t* regs = bus->io.regs;
  const uint16_t dispcnt = static_cast<uint16_t>(regs[0] | (regs[1] << 8));
  ASSERT_EQ(dispcnt, 0x1140);
  for (uint32_t l = 0; l < 160; ++l) gba::render_scanline(*ppu, l, dispcnt, regs, bus->vram, bus->oam, bus->palette);
  ppu->compose_frame();

  const uint16_t backdrop = 0x4104, red = 0x001F, green = 0x03E0;
  // Semi-transparent green over red, 8/8: red (8 x 31 + 8) >> 4 = 16, green
  // at six bits (8 x 62 + 8) >> 4 = 31 -> 15.
  const uint16_t blended = bgr(16, 15, 0);
  int wrong = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) {
      uint16_t want = x < 80 ? red : backdrop;
      if (x >= 100 && x < 116 && y >= 50 && y < 66) want = green;
      if (x >= 20 && x < 28 && y >= 100 && y < 108) want = blended;
      const uint8_t* p = ppu->out_rgb + (y * 240 + x) * 3;
      if (Rgb{p[0], p[1], p[2]} != rgb(want) && ++wrong < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
