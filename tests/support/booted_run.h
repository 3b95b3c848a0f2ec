// A run of one of our guest programs (tests/roms) in this process, as the
// runner's start-up leaves it for the loop: console built and published, no
// BIOS image, the CPU at the cartridge entry, every instruction interpreted,
// the cartridge clock pinned so that two saves of one machine agree. Tests
// drive it with run_step and the loop's boundary steps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/bios_image.h"
#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/run_options.h"
#include "runtime/runner.h"

namespace test_support {

struct BootedRun {
  quillon::RunOptions options{};
  quillon::RunState run;
  std::string sha1;

  // Options: rewind 20 seconds every 15 frames, view up to 480.
  explicit BootedRun(const std::string& program);
  ~BootedRun();
  BootedRun(const BootedRun&) = delete;
  BootedRun& operator=(const BootedRun&) = delete;

  // Guest steps until the graphics unit's frame counter reaches `frame`.
  void run_to_frame(uint64_t frame);
  // One iteration of the loop's guest work: a step, then the view, rewind,
  // save-state and excursion steps.
  void loop_iteration();
  // The 240 x 160 (or current view) picture last composed.
  std::vector<uint8_t> picture() const;
  // A save-state image of the machine now.
  std::vector<uint8_t> image();
  uint32_t iwram_word(uint32_t offset) const;
};

// FNV-1a over bytes.
uint64_t fnv1a64(const uint8_t* bytes, size_t size);

// The numbers keypad_frames.s shows in its picture (RGB24, 240 wide): the
// frame count, the frames B was held, the pressed keys (bit i set: key i
// pressed) and the moving tile's column (-1 when none is shown).
struct KeypadPicture {
  int frames = -1;
  int b_held = -1;
  int pressed = -1;
  int column = -1;
};
KeypadPicture read_keypad_picture(const uint8_t* rgb, uint32_t width = 240);
// The same from a 24- or 32-bit BMP file (write_bmp's, or SDL's save of a
// window read back at scale 1); all -1 when unreadable.
KeypadPicture read_keypad_bmp(const std::string& path);

}  // namespace test_support
