// Start values of the shared scene header's globals.
#include <cstdlib>

#include "runtime/env.h"
#include "zan/scene.h"

namespace zan::scene_detail {

SceneView start_scene_view() {
  SceneView view{};
  for (UnitPlace& place : view.units) {
    place.fade = 1.0f;
    place.unit_class = -1;
    place.sprite_byte = -1;
    place.valid = 1;
  }
  view.moved_unit = -1;
  return view;
}

std::array<UnitBody, kUnitBodies> start_blobs() {
  std::array<UnitBody, kUnitBodies> blobs{};
  for (UnitBody& body : blobs) body.link = -1;
  return blobs;
}

// Read before main, so straight from the environment (an empty value is 0).
float read_sun_turn() {
  const char* text = env_text("ZAN_PERSP_SUN_TURN");
  return text ? static_cast<float>(std::atof(text)) : 0.0f;
}

bool read_onmap_only() {
  return env_switch("ZAN_PERSP_ONMAP_ONLY", EnvSwitch::OnUnlessLeadingZero);
}

}  // namespace zan::scene_detail
