/*
 * Keeps the player's sun offsets and hands the sun's state between threads. The stick functions
 * change the offsets directly, while store and reset requests wait in atomic flags until
 * `sun_apply_requests` takes them. That function then publishes the resulting shadow direction and
 * elevation for `sun_published`, or withdraws them when there is no map or the sun setting is not
 * above zero. The pending view scroll and its frame counter are separate plain variables.
 */
#include "zan/scene/sun_offsets.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "zan/layers/sun_model.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/tile_edit.h"

namespace zan {

float g_persp_sun_tilt = 0.0f;
uint32_t g_frame_serial_counter = 0;

namespace {

// Posted on the emulation thread, taken by the camera update of the
// present's render job.
std::atomic<uint8_t> g_store_request{0};
std::atomic<uint8_t> g_reset_request{0};
// Written flag first, then the values; a reader may pair a new flag with
// the previous publish's values.
std::atomic<uint8_t> g_published{0};
std::atomic<float> g_published_elevation{0.0f};
std::atomic<float> g_published_x{0.0f};
std::atomic<float> g_published_z{0.0f};

int32_t g_view_scroll_x = 0;
int32_t g_view_scroll_y = 0;
uint8_t g_view_scroll_set = 0;

void clear_offsets() {
  g_persp_sun_tilt = 0.0f;
  g_persp_sun_turn = 0.0f;
}

}  // namespace

void sun_stick_tilt(float step) {
  const SunModelCalls& sun = sun_model_calls();
  float dx = 0.0f, dz = 0.0f;
  sun.direction(&dx, &dz);
  // The sign follows the sun's side of the dx = dz diagonal, so the same step raises the tilt on
  // one side and lowers it on the other.
  const float sign = dx - dz >= 0.0f ? 1.0f : -1.0f;
  const float e = sun.elevation();
  // With an elevation of 60 the tilt stays in -55..115, so a tilt of 110 moved up by 10 stops at
  // 115.
  g_persp_sun_tilt = std::max(std::min(g_persp_sun_tilt - sign * step, 175.0f - e), 5.0f - e);
}

// The remainder picks the nearest full turn: 170 + 20 gives -170, not 190.
void sun_stick_turn(float degrees) { g_persp_sun_turn = std::remainder(g_persp_sun_turn + degrees, 360.0f); }

void sun_stick_reset() { clear_offsets(); }

// Requests posted before the next update merge into one. An answer of 1 means one was still
// waiting.
uint8_t sun_request_store() { return g_store_request.exchange(1); }

uint8_t sun_request_reset() { return g_reset_request.exchange(1); }

void sun_apply_requests() {
  const int map = scene_map_id();
  if (map >= 0 && settings_sun_degrees() > 0.0f) {
    const SunModelCalls& model = sun_model_calls();
    float x = 0.0f, z = 0.0f;
    model.shadow_direction(&x, &z);
    if (g_store_request.exchange(0)) {
      // Must be read before the offsets are cleared, so that the stored sun includes them.
      const TileEditSun sun{std::min(model.shadow_elevation() + model.drop(), 89.0f), x, z};
      tile_edit_set_sun(map, &sun);
      clear_offsets();
      // Clearing the offsets can change the model's direction, so it is read again before
      // publishing.
      model.shadow_direction(&x, &z);
    }
    // Runs after the store, so with both requests pending the sun just stored is removed. The
    // exchange comes first, which uses up the request even when the clear answers false.
    if (g_reset_request.exchange(0) && tile_edit_clear_sun(map)) {
      clear_offsets();
      model.shadow_direction(&x, &z);
    }
    g_published.exchange(1);
    g_published_elevation.exchange(model.shadow_elevation());
    g_published_x.exchange(x);
    g_published_z.exchange(z);
    return;
  }
  g_store_request.exchange(0);
  // Without a map there is no stored sun to remove: the request is dropped.
  if (g_reset_request.exchange(0) && map >= 0 && tile_edit_clear_sun(map)) clear_offsets();
  g_published.exchange(0);
}

bool sun_published(float* elevation, float* direction_x, float* direction_z) {
  if (!g_published.load()) return false;
  *elevation = g_published_elevation.load();
  *direction_x = g_published_x.load();
  *direction_z = g_published_z.load();
  return true;
}

void sun_print() {
  const SunModelCalls& sun = sun_model_calls();
  float x = 0.0f, z = 0.0f;
  sun.shadow_direction(&x, &z);
  const double shadow = sun.shadow_elevation();
  std::fprintf(stderr,
               "sun: %.1f degrees along the arc from the Shadows pick's horizon, %.1f above the ground: "
               "ZAN_PERSP_SHADOW_ELEV=%.1f ZAN_PERSP_SHADOW_DIR=%.3f,%.3f\n",
               static_cast<double>(sun.elevation_clamped()), shadow, shadow, static_cast<double>(x),
               static_cast<double>(z));
  std::fflush(stderr);
}

void set_view_scroll(int x, int y) {
  ++g_frame_serial_counter;
  g_view_scroll_set = 1;
  // Wraps to 0..511: -1 becomes 511 and 512 becomes 0.
  g_view_scroll_x = x & 0x1FF;
  g_view_scroll_y = y & 0x1FF;
}

void pending_view_scroll(int32_t* x, int32_t* y, uint8_t* set) {
  *x = g_view_scroll_x;
  *y = g_view_scroll_y;
  *set = g_view_scroll_set;
}

void sun_offsets_reset_for_tests() {
  clear_offsets();
  g_store_request = 0;
  g_reset_request = 0;
  g_published = 0;
  g_published_elevation = 0.0f;
  g_published_x = 0.0f;
  g_published_z = 0.0f;
  g_view_scroll_x = g_view_scroll_y = 0;
  g_view_scroll_set = 0;
}

}  // namespace zan
