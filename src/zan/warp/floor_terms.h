// Floor bump terms: how much each floor pixel brightens or darkens because
// its surface leans toward or away from its light (`bump_shade`), and the
// glint of slime floors (`bump_glint`). The surface comes from the picture
// itself: a fine tilt from its brightness gradient and, on lamp-lit stone,
// rounded caps between the dark mortar lines that also cast short shadows
// away from the lamp.
//
// Lamp mode takes each pixel's light from its glow source and works only in
// the glow's rows; sun mode takes one direction for every pixel and only the
// fine tilt. A memo skips a still picture under unchanged lamps, and while
// the camera pans the previous terms slide by the pan and only changed
// 16 x 16 tiles are recomputed. Runs on the renderer's thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zan {

struct ScenePixels;

// The two per-pixel terms the lighting pass reads; 0 where not computed.
inline std::vector<float> g_bump_shade;
inline std::vector<float> g_bump_glint;
// Relief height of the mortar caps, 0..cap.
inline std::vector<float> g_floor_relief;

// Fills `bump_shade` and `bump_glint` for the picture as it enters the
// lighting. With neither mode it returns at once and leaves both as they
// are; lamp mode needs the glow layer, the glow source and the lamps'
// screen positions.
void wet_floor_terms(const ScenePixels& scene, const uint8_t* rgb, size_t n, bool lamp_mode, bool sun_mode,
                     const float light[3], std::vector<float>& bump_shade, std::vector<float>& bump_glint);

namespace floor_terms_detail {
// Calls that computed (in full or by a slide), calls that slid, since start.
uint64_t computations();
uint64_t slides();
// Forget the memo and the slide memory (the next call computes in full).
void reset();
}  // namespace floor_terms_detail

}  // namespace zan
