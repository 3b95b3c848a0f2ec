// "warp.lighting": every light and surface effect of the perspective frame,
// in a fixed order. Around them it keeps the copies the passes share (the
// unlit picture, the light mask, the picture before the stage for the white
// fade) and, during the fall scene, measures how the stage changed the
// colours near the fall card's source so the card can be lit to match.
#include <algorithm>
#include <cstring>

#include "zan/scene/scene_pixels.h"
#include "zan/scene/stage_timer.h"
#include "zan/warp/light.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

struct MeasureBox {
  int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  bool empty() const { return x0 > x1 || y0 > y1; }
};

void lap(StageTimer* timer, const char* name) {
  if (timer) stage_timer_lap(*timer, name);
}

// The fall card's source points: columns, rows, depths, then the foot row.
inline int32_t fall_x(const ScenePixels& s, int k) { return s.fall_card_geometry[k]; }
inline int32_t fall_y(const ScenePixels& s, int k) { return s.fall_card_geometry[3 + k]; }

void measure_fall_scene(const WarpFrame& f, const MeasureBox& box) {
  const ScenePixels& s = *f.scene;
  FallTint& tint = g_fall_tint;
  const int32_t cx = (fall_x(s, 0) + fall_x(s, 1)) / 2, cy = (fall_y(s, 0) + fall_y(s, 1)) / 2;
  const int32_t bw = box.x1 - box.x0 + 1, bh = box.y1 - box.y0 + 1;
  // While the card is drawn it keeps the measure taken before it appeared.
  const bool card_off = s.fall_card_flag == 0;
  if (card_off) {
    tint.on = true;
    tint.x0 = box.x0 - fall_x(s, 0);
    tint.y0 = box.y0 - fall_y(s, 0);
    tint.width = bw;
    tint.height = bh;
    tint.ref_scroll[0] = tint.ref_scroll[1] = -1;
    tint.layers = 0;
    tint.picture.assign(static_cast<size_t>(bw) * bh * 3, 0);
  }
  double before[3] = {0, 0, 0}, after[3] = {0, 0, 0};
  for (int32_t y = box.y0; y <= box.y1; ++y)
    for (int32_t x = box.x0; x <= box.x1; ++x) {
      const size_t p = static_cast<size_t>(y) * f.width + x;
      if (!f.place_surface || f.place_surface[p] == 0 || (f.sprite && f.sprite[p])) continue;
      const uint8_t* b = &g_measure_before[(static_cast<size_t>(y - box.y0) * bw + (x - box.x0)) * 3];
      const uint8_t* a = f.rgb + p * 3;
      if (card_off && !(f.lift && f.lift[p])) {
        const int sum_b = b[0] + b[1] + b[2], sum_a = a[0] + a[1] + a[2];
        uint8_t* out = &tint.picture[(static_cast<size_t>(y - box.y0) * bw + (x - box.x0)) * 3];
        for (int k = 0; k < 3; ++k) {
          // A dark channel says little on its own: take the whole pixel's ratio.
          const float factor = b[k] < 24 ? (sum_b == 0 ? 1.0f : static_cast<float>(sum_a) / sum_b)
                                         : static_cast<float>(a[k]) / b[k];
          out[k] = static_cast<uint8_t>(std::min(std::max(factor * 128.0f + 0.5f, 1.0f), 255.0f));
        }
      }
      if (f.place_surface[p] == 1 && std::abs(x - cx) <= 48 && std::abs(y - cy) <= 48)
        for (int k = 0; k < 3; ++k) {
          before[k] += b[k];
          after[k] += a[k];
        }
    }
  for (int k = 0; k < 3; ++k)
    if (before[k] > 1000.0)
      tint.factors[k] = static_cast<float>(std::min(std::max(after[k] / before[k], 0.2), 1.5));
}

}  // namespace

LightingStageCalls& lighting_stage_calls() {
  static LightingStageCalls calls{.restore_flagged_colours = restore_flagged_colours,
                                  .unlit_picture_copy = unlit_picture_copy,
                                  .apply_lighting = apply_lighting,
                                  .circle_light = circle_light,
                                  .under_white_all = under_white_all,
                                  .field_all = field_all};
  return calls;
}

void warp_lighting(WarpFrame& f, StageTimer* timer) {
  const LightingStageCalls& pass = lighting_stage_calls();
  ScenePixels& s = *f.scene;
  uint8_t* rgb = f.rgb;
  const int32_t width = f.width, height = f.height;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // 1-2. Factors back to 1; the fall scene's measure box before the stage.
  FallTint& tint = g_fall_tint;
  tint.factors[0] = tint.factors[1] = tint.factors[2] = 1.0f;
  MeasureBox box;
  if (s.fall_card_on) {
    box.x0 = std::max(fall_x(s, 0) - 300, 0);
    box.x1 = std::min(fall_x(s, 0) + 140, width - 1);
    box.y0 = std::max(fall_y(s, 0) - 80, 0);
    box.y1 = std::min(fall_y(s, 0) + 140, height - 1);
    if (!box.empty()) {
      const size_t row_bytes = static_cast<size_t>(box.x1 - box.x0 + 1) * 3;
      g_measure_before.resize(row_bytes * static_cast<size_t>(box.y1 - box.y0 + 1));
      for (int32_t y = box.y0; y <= box.y1; ++y)
        std::memcpy(&g_measure_before[static_cast<size_t>(y - box.y0) * row_bytes],
                    rgb + (static_cast<size_t>(y) * width + box.x0) * 3, row_bytes);
    }
  } else {
    tint.on = false;
    box = MeasureBox{};
  }
  // 3. The picture before the stage, for the white fade.
  if (s.under_white > 0.0f) g_under_white_ref.assign(rgb, rgb + n * 3);
  // 4. Flagged colours back (with the foam's grey noted).
  const bool foam = s.foam_list && s.foam_count > 0;
  if (foam) pass.restore_flagged_colours(s, rgb, n);
  // 5. The unlit copy.
  const uint8_t* unlit = pass.unlit_picture_copy(s, rgb, n);
  // 6. The light mask: pixels lit as ground, and lifted pixels.
  const uint8_t* mask = f.lift;
  if (s.unlit_mask) {
    g_light_mask.assign(s.unlit_mask, s.unlit_mask + n);
    if (f.lift)
      for (size_t i = 0; i < n; ++i) g_light_mask[i] |= f.lift[i] != 0 ? 1 : 0;
    mask = g_light_mask.data();
  }
  // 7-9. Light, foam glow, circle.
  pass.apply_lighting(s, f.codes, mask, rgb, n, true);
  if (foam && g_foam_grey.size() == static_cast<size_t>(s.foam_count)) sea_foam_glow(s, rgb, n);
  pass.circle_light(s, rgb, width, height);
  // 10. Water, falls and ice.
  lap(timer, "warp.water");
  g_effect_generation.fetch_add(1, std::memory_order_acq_rel);
  water_effect(s, rgb, width, height, &f.cam, unlit);
  falls_effect(s, rgb, width, height, false);
  ice_effect(s, rgb, width, height, &f.cam);
  // 11. The wet floor.
  lap(timer, "warp.wet");
  wet_effect(s, rgb, width, height, &f.cam, unlit);
  // 12-13. White fade and field layer.
  if (s.under_white > 0.0f && g_under_white_ref.size() == n * 3)
    pass.under_white_all(s, rgb, g_under_white_ref, n, s.under_white);
  if (s.field_bg > 1) pass.field_all(s, rgb, n, false);
  // 14. The fall scene's measure.
  if (!box.empty()) measure_fall_scene(f, box);
}

}  // namespace zan
