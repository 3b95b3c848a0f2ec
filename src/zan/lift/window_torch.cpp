// The window torch's flicker and map 71's shutters, recognised from the
// frame's own picture of the window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/sun_offsets.h"

namespace zan {

namespace {

// The period of 1 gives this torch a fresh flicker value on every frame serial.
constexpr WindowTorch kBuiltInTorch{67, 0.0f, 0.0f, 0.08f, 1};

// The hash identifies the exact RGB bytes of the shutter's region, and open is the opening that
// picture stands for, with 1 as fully open.
struct ShutterPicture {
  uint32_t hash;
  float open;
};
constexpr ShutterPicture kShutterPictures[4] = {
    {0xE16EC4C6u, 1.0f}, {0x9833CEA3u, 0.6f}, {0xFA696628u, 0.25f}, {0xE74E04DCu, 0.35f}};

}  // namespace

// ZAN_NO_WINDOW_TORCH wins over ZAN_WINDOW_TORCH, which wins over the built-in torch. An override
// applies on every map, the built-in one only on its own. Null means no torch, and callers must
// test for it.
const WindowTorch* window_torch() {
  static const bool none = env_switch("ZAN_NO_WINDOW_TORCH", EnvSwitch::OnWhenSet);
  if (none) return nullptr;
  struct Override {
    bool on = false;
    WindowTorch torch{};
  };
  // Only an override with all four numbers counts; with fewer, on stays false and the built-in
  // torch remains in force.
  static const Override given = [] {
    Override o;
    if (const char* text = env_text("ZAN_WINDOW_TORCH"))
      o.on = std::sscanf(text, "%f,%f,%f,%d", &o.torch.turn_amp, &o.torch.elevation_amp, &o.torch.light_amp,
                         &o.torch.period) == 4;
    return o;
  }();
  const int map = window_calls().scene_map_id();
  if (given.on) {
    // One record per thread, so that readers on other threads see their map.
    thread_local WindowTorch current;
    // The record is rewritten on each call, so a pointer kept from an earlier call on the same
    // thread shows the newer map.
    current = given.torch;
    current.map = map;
    return &current;
  }
  return map == kBuiltInTorch.map ? &kBuiltInTorch : nullptr;
}

// Each output is a sum of two sines whose weights add up to 1, so it stays within -1 and 1. The
// torch's amplitudes are not applied here; only its period is read.
void window_torch_flicker(const WindowTorch* torch, float* o1, float* o2, float* o3) {
  if (g_no_torch_flicker || torch == nullptr) {
    *o1 = *o2 = *o3 = 0.0f;
    return;
  }
  const uint32_t s = g_use_capture ? scene_frame_serial() : g_frame_serial_counter;
  // Raising the period to at least 1 keeps the modulo below from dividing by zero.
  const uint32_t p = static_cast<uint32_t>(std::max(torch->period, 1));
  // The serial is rounded down to a multiple of the period, which holds the flicker still in
  // between: with a period of 4, serials 8 to 11 all use 8.
  const float b = static_cast<float>(s - s % p);
  *o1 = 0.6f * std::sin(0.047f * b) + 0.4f * std::sin(0.131f * b + 1.3f);
  *o2 = 0.6f * std::sin(0.061f * b + 2.1f) + 0.4f * std::sin(0.173f * b + 0.4f);
  *o3 = 0.625f * std::sin(0.9f * b) + 0.375f * std::sin(2.3f * b + 0.6f);
}

// Hashes the shutter's part of the frame, looks the hash up in kShutterPictures, and updates the
// shutter globals that window_beam and others read. Since lightning and shown move by a fraction
// per call, their speed depends on how often this runs. The codes may be null: the hash still
// works, but lightning can then only fade.
void shutter_state(const uint8_t* rgb, const uint8_t* codes, int width, int height, int x1, int y1, int x2, int y2) {
  static const bool log = env_switch("ZAN_SHUTTER_LOG", EnvSwitch::OnWhenSet);
  if (rgb == nullptr || window_calls().scene_map_id() != 71) {
    g_shutter_lightning = 0.0f;
    // Leaving the map resets the state to fully open, so a later visit does not begin with an old
    // opening.
    g_shutter_spread = g_shutter_shown = g_shutter_open = 1.0f;
    return;
  }
  // The shutter's region of the wall z = 32, projected.
  int c0 = 1 << 30, c1 = -(1 << 30), r0 = 1 << 30, r1 = -(1 << 30);
  // The box is taken around all four projected corners. Before the offsets, columns run from 54 to
  // 84 and rows from -10 to 28, which is 31 by 39 pixels.
  for (const float x : {140.0f, 200.0f})
    for (const float y : {60.0f, 106.0f}) {
      const int column = static_cast<int>(std::lround((x - 32.0f) * 0.5f)) + x1 + x2;
      const int row = static_cast<int>(std::lround((x + 32.0f) * 0.25f - 0.5f * y)) + y1 + y2;
      c0 = std::min(c0, column);
      c1 = std::max(c1, column);
      r0 = std::min(r0, row);
      r1 = std::max(r1, row);
    }
  c0 = std::max(c0, 0);
  r0 = std::max(r0, 0);
  c1 = std::min(c1, width - 1);
  r1 = std::min(r1, height - 1);
  // With the region wholly outside the frame, all shutter globals keep their last values.
  if (c1 < c0 || r1 < r0) return;

  const FrameCapture& capture = g_frame_capture;
  // This is 32-bit FNV-1a over the region's bytes, row by row. Changing the region, the byte order
  // or the constants would invalidate every hash in kShutterPictures, and clipping at the frame
  // edge alters the hashed bytes too.
  uint32_t hash = 0x811C9DC5u;
  uint64_t sum = 0;
  int bg1 = 0, bright = 0;
  for (int row = r0; row <= r1; ++row)
    for (int column = c0; column <= c1; ++column) {
      const size_t i = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
      const uint8_t* px = rgb + 3 * i;
      for (int k = 0; k < 3; ++k) hash = (hash ^ px[k]) * 16777619u;
      const int total = px[0] + px[1] + px[2];
      if (log) sum += static_cast<uint64_t>(total);
      if (codes == nullptr) continue;
      int layer;
      if (g_pixel_layers != nullptr) {
        layer = g_pixel_layers[i] & 15;
      } else {
        // Without g_pixel_layers the layer comes from the code's two halves. For code 0x12 the low
        // half is 2: if bit 2 of layer_mask is set the result is 1, otherwise it is 2.
        const uint8_t code = codes[i];
        const int low = code & 15;
        // A background the scene renderer takes over is looked through.
        layer = (code & 0x0C) == 0 && (capture.layer_mask >> low & 1) != 0 ? code >> 4 : low;
      }
      if (layer == 1) {
        ++bg1;
        // The total of three channels reaches 765 at most, so this asks for an average above 150
        // per channel.
        if (total > 450) ++bright;
      }
    }

  if (codes != nullptr && bright > 100) {
    g_shutter_lightning = 1.0f;
  } else {
    // Without a new flash the value halves on each call: from 1 it falls below 0.01 on the seventh
    // and is set to 0.
    g_shutter_lightning *= 0.5f;
    if (g_shutter_lightning < 0.01f) g_shutter_lightning = 0.0f;
  }
  // An unknown picture leaves g_shutter_open at its last value; known itself serves only the log
  // line.
  bool known = false;
  for (const ShutterPicture& picture : kShutterPictures)
    if (picture.hash == hash) {
      g_shutter_open = picture.open;
      known = true;
    }
  // Each call covers 60 percent of the remaining distance: from 1 towards 0.25 it passes 0.55,
  // 0.37 and 0.298. The next line ends the approach, which would otherwise only creep closer.
  g_shutter_shown += (g_shutter_open - g_shutter_shown) * 0.6f;
  if (std::fabs(g_shutter_open - g_shutter_shown) < 0.005f) g_shutter_shown = g_shutter_open;
  // The spread follows the recognised opening at once, not the eased one, in steps of 0.05: open
  // 0.6 gives 0.76 and then 0.75, open 0.25 gives 0.55.
  g_shutter_spread = std::round((0.6f * g_shutter_open + 0.4f) * 20.0f) / 20.0f;
  if (log) {
    const double bytes = static_cast<double>(c1 - c0 + 1) * static_cast<double>(r1 - r0 + 1) * 3.0;
    std::fprintf(stderr,
                 "shutter: serial %u hash %08x %s open %.2f shown %.2f spread %.2f mean %.1f bg1 %d bright %d "
                 "lightning %.2f\n",
                 capture.serial, hash, known ? "known" : "unknown", g_shutter_open, g_shutter_shown, g_shutter_spread,
                 static_cast<double>(sum) / bytes, bg1, bright, g_shutter_lightning);
  }
}

// The straight pieces meet without a jump: 0.2 at 0.25, 0.28 at 0.35, 0.38 at 0.6 and 0.5 at 1,
// above which the result stays 0.5. The inner joints are the openings listed in kShutterPictures.
float shutter_light_curve(float x) {
  if (x <= 0.25f) return 0.8f * x;
  if (x <= 0.35f) return 0.2f + 0.8f * (x - 0.25f);
  if (x <= 0.6f) return 0.28f + 0.4f * (x - 0.35f);
  if (x <= 1.0f) return 0.38f + 0.3f * (x - 0.6f);
  return 0.5f;
}

}  // namespace zan
