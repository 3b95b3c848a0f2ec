// What the program's entry tells the runner, and what the runner hands the
// game layer's per-frame hook.
#pragma once
#include <cstdint>

struct FrameInfo {
  uint64_t frame;  // frames completed since start-up
  uint32_t width;  // 240 + left + right
  int32_t left;
  int32_t right;
  uint32_t height;  // 160 + top + bottom
  int32_t top;
  int32_t bottom;
  const uint8_t* io;  // the I/O registers at 0x04000000..
  uint64_t io_size;   // always 1024
};

using FrameHookFn = void (*)(const FrameInfo*);

namespace quillon {

// A plain record; every field its creator does not set is zero.
struct RunOptions {
  const char* title;
  const char* rom_sha1;
  uint32_t rom_crc32;
  uint16_t max_view_width;  // clamped to 240..480
  uint16_t resize_max_view_width;
  uint8_t resize_view_capable;
  uint8_t resizable_window;
  uint8_t show_fps;
  uint8_t assist_gated;
  uint8_t assist_tools;
  uint8_t fast_forward_multiplier;
  uint8_t rewind_seconds;
  uint8_t rewind_interval;
  void (*on_view_margins)(int left, int right);
  FrameHookFn on_frame;
  uint8_t solar_sensor;
  int (*solar_level)();
  float gyro_calibration;
  uint8_t log_gyro;
  // Said after the refusal of a run that has no expected cartridge digest,
  // when the program itself gave none (how to get one); null: nothing.
  const char* no_digest_hint;
};

}  // namespace quillon
