// Two queries on the built-in models asked outside the model pass: the part
// that stands for a map's far backdrop with its share, and the plane of the
// current model's first over face (kModelFaceOver).
#pragma once
#include <cstdint>

namespace zan {

// The model part of the map's far backdrop, or -1 for none. On a part the
// share is written ("ZAN_FAR_SHARE" when 0 or more, else 0.35); on -1 it is
// left as the caller preset it. "ZAN_NO_FAR" (any value) turns it off.
int32_t far_share(int map, float* share);

// The plane n . p = offset of the first over face of the current map's
// model (n = (Q - P) x (R - P), not normalised; zero for a face on a line).
// False, with nothing written, when there is no model or no over face.
bool model_shadow_plane(float normal[3], float* offset);

// The two queries as the scene passes ask them, once a frame: filled with
// the real ones; tests answer them with ScopedCalls
// (runtime/scoped_calls.h).
struct ModelQueries {
  int32_t (*far_share)(int map, float* share);
  bool (*shadow_plane)(float normal[3], float* offset);
};
ModelQueries& model_queries();

}  // namespace zan
