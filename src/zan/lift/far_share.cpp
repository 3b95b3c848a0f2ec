// The far backdrop share and the model shadow plane.
#include "zan/lift/far_share.h"

#include <cstdlib>

#include "runtime/env.h"
#include "zan/lift/models.h"
#include "zan/scene/scene_getters.h"

namespace zan {

// Both variables are read on the first call and kept for the life of the process. Text that isn't
// a number reads as 0 and so gives a share of 0, while a negative number falls back to 0.35.
int32_t far_share(int map, float* share) {
  static const bool off = env_switch("ZAN_NO_FAR", EnvSwitch::OnWhenSet);
  static const float wanted = [] {
    const char* text = env_text("ZAN_FAR_SHARE");
    return text ? static_cast<float>(std::atof(text)) : -1.0f;
  }();
  // Only map 93's model has a far backdrop: its part 32.
  if (off || map != 93) return -1;
  if (share) *share = wanted >= 0.0f ? wanted : 0.35f;
  return 32;
}

// The first over face wins and later ones are ignored. For P (0, 64, 0), Q (1, 64, 0) and R (0,
// 64, 1) the normal is (0, -1, 0) and the offset -64.
bool model_shadow_plane(float normal[3], float* offset) {
  const ModelRecord* model = model_for_map(scene_map_id());
  if (!model || model->face_count <= 0) return false;
  for (int32_t f = 0; f < model->face_count; ++f) {
    const ModelFace& face = model->faces[f];
    if (!(face.flags & kModelFaceOver)) continue;
    const ModelVertex& p = model->vertices[face.v[0]];
    const ModelVertex& q = model->vertices[face.v[1]];
    const ModelVertex& r = model->vertices[face.v[2]];
    const float a[3] = {q.x - p.x, q.y - p.y, q.z - p.z};
    const float b[3] = {r.x - p.x, r.y - p.y, r.z - p.z};
    normal[0] = a[1] * b[2] - a[2] * b[1];
    normal[1] = a[2] * b[0] - a[0] * b[2];
    normal[2] = a[0] * b[1] - a[1] * b[0];
    *offset = normal[0] * p.x + normal[1] * p.y + normal[2] * p.z;
    return true;
  }
  return false;
}

// One shared table, handed out by reference so that its entries can be swapped.
ModelQueries& model_queries() {
  static ModelQueries queries{.far_share = far_share, .shadow_plane = model_shadow_plane};
  return queries;
}

}  // namespace zan
