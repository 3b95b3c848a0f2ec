/*
 * Builds an emulated console inside the test process, steps it, and reads numbers back out of its
 * pictures. The constructor loads the ROM, wires bus and graphics unit together, publishes them
 * through process-wide pointers and sets the CPU's start state; the destructor withdraws those
 * pointers, so two runs must not be alive at once. Stepping goes either up to a frame or through
 * one loop iteration with its pending requests. Both picture readers share one tile decoder and
 * differ only in how they fetch a pixel.
 */
#include "support/booted_run.h"

#include <fstream>
#include <iterator>

#include "console/bus.h"
#include "console/cartridge_devices.h"
#include "console/ppu.h"
#include "console/sha1.h"
#include "runtime/bios.h"
#include "runtime/call_stack.h"
#include "runtime/clock_link.h"
#include "runtime/excursion.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/guest_state.h"
#include "runtime/interrupt.h"
#include "runtime/rewind.h"
#include "runtime/state_slots.h"
#include "runtime/trace.h"
#include "runtime/view_size.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "tools/snapshot.h"

namespace test_support {

BootedRun::BootedRun(const std::string& program) {
  reset_runtime_state();
  options.max_view_width = 480;
  options.rewind_seconds = 20;
  options.rewind_interval = 15;
  run.options = &options;
  run.config.rom_path = rom_path(program);
  std::ifstream in(run.config.rom_path, std::ios::binary);
  run.rom.assign(std::istreambuf_iterator<char>(in), {});
  sha1 = sha1_hex(::sha1(run.rom.data(), run.rom.size()));
  // The global borrows the characters of the sha1 member, so that string must stay unchanged until
  // the destructor clears the pointer.
  g_rom_sha1 = sha1.c_str();

  run.bus = std::make_unique<gba::GbaBus>();
  run.ppu = std::make_unique<gba::Ppu>();
  gba::GbaBus& bus = *run.bus;
  gba::Ppu& ppu = *run.ppu;
  ppu.reset();
  bus.rom = run.rom.data();
  bus.rom_size = run.rom.size();
  bus.io.bus = &bus;
  bus.io.ppu = &ppu;
  bus.mapper.configure(run.rom.data(), run.rom.size());
  gba::configure_cartridge_devices(bus, run.rom.data(), run.rom.size(), false, {});
  bus.rtc.epoch_pinned = true;
  bus.rtc.epoch_seconds = 1000000000;
  set_bios_mode(BIOS_MODE_NO_BIOS);
  bios_code_select(nullptr);
  g_runtime_force_interp_all = 1;

  set_current_bus(&bus);
  set_current_ppu(&ppu);
  runtime_attach_bus(&bus);
  run.console_published = true;
  runtime_arm_reset();
  g_cpu = GbaCpuState{};
  g_cpu.R[13] = 0x03007FE0;
  // 0xD3 is supervisor mode (0x13) with IRQ and FIQ masked (0xC0), in ARM state.
  g_cpu.cpsr = 0xD3;
  g_cpu.r13_bank[0] = 0x03007F00;
  g_cpu.r13_bank[2] = 0x03007FA0;
  g_cpu.r13_bank[3] = 0x03007FE0;
  bios_reset_direct_boot(0x08000000);
  runtime_sched_reset();
  quillon::rewind_setup(run);
  run.picture.assign(240 * 160 * 3, 0);
  // The process-wide request words and records start empty for every run.
  view_size_take_width_request();
  view_size_clear_height_request();
  take_state_save_request();
  take_state_load_request();
  take_state_drain_save_request();
  g_excursion = ExcursionRecord{};
  g_savestate_path_hook = nullptr;
  g_savestate_saved_hook = nullptr;
}

BootedRun::~BootedRun() {
  // The body runs before the members are destroyed, so the global pointers are dropped while the
  // bus and graphics unit still exist.
  runtime_set_frame_callback({});
  runtime_detach_bus();
  set_current_bus(nullptr);
  set_current_ppu(nullptr);
  g_runtime_force_interp_all = 0;
  g_excursion = ExcursionRecord{};
  g_rom_sha1 = nullptr;
}

// Makes no step when the counter is already at or past the frame. Unlike loop_iteration, it does
// not call the view-size and boundary request steps.
void BootedRun::run_to_frame(uint64_t frame) {
  while (run.ppu->frame < frame) quillon::run_step(run);
}

void BootedRun::loop_iteration() {
  quillon::run_step(run);
  quillon::run_view_size_request(run);
  quillon::apply_boundary_requests(run);
  ++run.loop.iterations;
}

std::vector<uint8_t> BootedRun::picture() const {
  const gba::Ppu& ppu = *run.ppu;
  return std::vector<uint8_t>(ppu.out_rgb, ppu.out_rgb + static_cast<size_t>(ppu.view_width()) * ppu.view_height() * 3);
}

std::vector<uint8_t> BootedRun::image() {
  // As every snapshot of the runner: the hardware is brought up to date first.
  runtime_catch_up();
  std::vector<uint8_t> out;
  std::string error;
  snapshot_save(&out, quillon::run_snapshot_context(run), &error);
  return out;
}

// Assembles the word low byte first whatever the host's byte order: bytes 78 56 34 12 give
// 0x12345678. The offset is not checked, so offset + 3 must lie inside the array.
uint32_t BootedRun::iwram_word(uint32_t offset) const {
  const uint8_t* p = run.bus->iwram + offset;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t fnv1a64(const uint8_t* bytes, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Samples one pixel at the centre of each 8 x 8 tile, so tile (2, 6) is read at pixel (20, 52).
// The accessor must accept x up to 236 and y up to 52.
template <typename Pixel>
KeypadPicture read_tiles(Pixel pixel) {
  KeypadPicture k;
  auto tile = [&](int tx, int ty) { return pixel(tx * 8 + 4, ty * 8 + 4); };
  auto number = [&](int ty, Rgb one) {
    int n = 0;
    for (int tx = 0; tx < 16; ++tx) {
      const Rgb p = tile(tx, ty);
      if (p == one) {
        // The leftmost tile is bit 15: with only tiles 13 and 15 lit, the result is 4 + 1 = 5. A
        // tile that is neither lit nor black makes the whole number -1.
        n |= 1 << (15 - tx);
      } else if (!(p == Rgb{0, 0, 0})) {
        return -1;
      }
    }
    return n;
  };
  k.frames = number(2, Rgb{0, 255, 0});
  k.b_held = number(4, Rgb{255, 0, 0});
  k.pressed = 0;
  for (int i = 0; i < 10; ++i) {
    const Rgb p = tile(i, 0);
    if (p == Rgb{255, 255, 255}) {
      k.pressed |= 1 << i;
    } else if (!(p == Rgb{66, 66, 66})) {
      // An unexpected colour discards the bits gathered so far, so a damaged row can't pass for a
      // set of keys.
      k.pressed = -1;
      break;
    }
  }
  for (int tx = 0; tx < 30; ++tx) {
    if (tile(tx, 6) == Rgb{0, 0, 255}) {
      k.column = tx;
      break;
    }
  }
  return k;
}

}  // namespace

KeypadPicture read_keypad_picture(const uint8_t* rgb, uint32_t width) {
  return read_tiles([&](int x, int y) {
    // The width is the row length in pixels, so a wider view must pass its own. At 240, pixel (20,
    // 52) starts at byte (52 * 240 + 20) * 3 = 37500.
    const uint8_t* p = rgb + (static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3;
    return Rgb{p[0], p[1], p[2]};
  });
}

KeypadPicture read_keypad_bmp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return {};
  auto le32 = [&](size_t at) { return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 3]} << 24; };
  const uint32_t offset = le32(10), width = le32(18), height = le32(22);
  // 24 bits a pixel as write_bmp writes it, 32 (B, G, R, A) as SDL saves a
  // read-back of the window.
  const uint32_t bytes = (d[28] | d[29] << 8) / 8u;
  if (bytes != 3 && bytes != 4) return {};
  // BMP rows are padded to a multiple of four bytes: 241 pixels of 3 bytes take 723, stored as
  // 724.
  const size_t stride = (width * bytes + 3) / 4 * 4;
  if (width < 240 || height < 160 || d.size() < offset + stride * height) return {};
  return read_tiles([&](int x, int y) {
    // Rows are stored bottom first, so y = 4 of a 160-line picture is stored row 155.
    const uint8_t* p =
        d.data() + offset + (height - 1 - static_cast<size_t>(y)) * stride + static_cast<size_t>(x) * bytes;
    return Rgb{p[2], p[1], p[0]};
  });
}

}  // namespace test_support
