/*
 * Makes a per-pixel blur mask from the built scene: zero within a band round a focus point, then
 * rising toward 255 with distance in depth and height. focus_hook picks a target, eases the shared
 * g_focus_point toward it and makes two passes over the pixels. The first finds the farthest
 * distance on each side of the focus, which fixes the blur scales, so it must finish before the
 * second writes the mask. Both passes run on the row pool and have SSE2 and scalar forms that must
 * give equal results. The same blur then fills the block atlas, and pixels round a flame are held
 * to the flame's own blur.
 */
#include "zan/layers/focus_hook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/present_pipeline.h"
#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/layers/sun_model.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_build.h"

namespace zan {

namespace {

struct Switches {
  bool centre_pixel;
  float near;    // the sharp zone's reach, world units
  float height;  // weight of a height difference
  bool flame_blur_behind;
  const char* dump;
  long dump_at;
};

const Switches& switches() {
  static EnvOnce<Switches> s;
  return s.get([] {
    Switches v{};
    v.centre_pixel = env_switch("ZAN_FOCUS_CENTRE_PIXEL", EnvSwitch::OnWhenSet);
    const char* near = env_text("ZAN_FOCUS_NEAR");
    // The setting is in steps of 32 world units, so the default 1.5 gives a reach of 48. Unset or
    // empty text takes the default, while text that atof cannot read gives 0.
    v.near = 32.0f * (near && near[0] ? static_cast<float>(std::atof(near)) : 1.5f);
    const char* height = env_text("ZAN_FOCUS_HEIGHT");
    v.height = 2.0f * (height && height[0] ? static_cast<float>(std::atof(height)) : 1.0f);
    v.flame_blur_behind = env_switch("ZAN_FLAME_BLUR_BEHIND", EnvSwitch::OnWhenSet);
    v.dump = env_text("ZAN_FOCUS_DUMP");
    const char* at = env_text("ZAN_FOCUS_DUMP_AT");
    v.dump_at = at && at[0] ? std::atol(at) : 200;
    return v;
  });
}

// Counts the calls that reach the end of focus_hook while a dump is asked for. The dump is taken
// when the count equals dump_at, hence once, until reset_for_tests starts it again.
int g_dump_calls = 0;

// The blur of one point against the eased focus (fd, fy).
struct Blur {
  // Distance needs only the first four fields, so the first pass can run while both scales are
  // still 0. Example for the call: focus depth 320 and height 32, height weight 2, near 48,
  // far_scale 1. A point at depth 400, height 40 lies 8 * 2 + 80 = 96 away, and its blur is 96 -
  // 48 = 48.
  float fd, fy, height, near, near_scale, far_scale;
  float distance(float d, float y) const { return std::fabs(y - fy) * height + std::fabs(d - fd); }
  uint8_t operator()(float d, float y) const {
    float v = distance(d, y) - near;
    if (v <= 0.0f) return 0;
    v *= d < fd ? near_scale : far_scale;
    // The scales come from pixels inside the view box, so a pixel outside it can pass 255; it must
    // be capped before the narrowing to a byte.
    return static_cast<uint8_t>(std::min(v, 255.0f));
  }
};

// The layers the two pixel loops read; a null layer reads as zeros.
struct FocusPlanes {
  // These two are never null here: focus_hook returns before it builds the planes when either is
  // missing.
  const int32_t* xz;
  const int32_t* ys;
  // Read without a null test by the near and far pass, which focus_hook skips when this layer is
  // missing. The blur pass does not read it.
  const uint8_t* covered;
  const uint8_t* sprite;
  const uint8_t* cursor;
  const uint8_t* part;
  // When this is not null both ground layers are present too; focus_point tests only lift and
  // relies on that.
  const uint8_t* lift;  // with ground_xz and ground_y
  const int32_t* ground_xz;
  const int32_t* ground_y;
};

// A pixel's focus point: the ground under a lifted pixel, else its own.
[[gnu::always_inline]] inline void focus_point(const FocusPlanes& f, size_t p, float* d, float* y) {
  if (f.lift && f.lift[p]) {
    *d = static_cast<float>(f.ground_xz[p]);
    *y = static_cast<float>(f.ground_y[p]);
  } else {
    *d = static_cast<float>(f.xz[p]);
    *y = static_cast<float>(f.ys[p]);
  }
}

// The farthest focus distances on the near and far side over pixels
// [p, end) of one row (the scalar steps; see near_far_run).
void near_far_scalar(const FocusPlanes& f, const Blur& blur, size_t p, size_t end, float* near_max, float* far_max) {
  for (; p < end; ++p) {
    // Uncovered pixels, sprites and unit parts do not count toward the maxima, so they cannot
    // stretch the scale for the rest of the scene.
    if (!f.covered[p] || (f.sprite && f.sprite[p]) || (f.part && f.part[p])) continue;
    float d, y;
    focus_point(f, p, &d, &y);
    const float v = blur.distance(d, y);
    // The side goes by the pixel's own depth even when the distance was measured at the ground
    // under it. near_far4 must choose the same way, or the two forms would part.
    if (static_cast<float>(f.xz[p]) < blur.fd)
      *near_max = std::max(*near_max, v);
    else
      *far_max = std::max(*far_max, v);
  }
}

// The blur of pixels [p, end) into `mask` (the scalar steps; see blur_run).
void blur_scalar(const FocusPlanes& f, const Blur& blur, size_t p, size_t end, uint8_t* mask) {
  for (; p < end; ++p) {
    // Sprites stay sharp except where the cursor box lies on them; unit parts stay sharp in either
    // case.
    if ((f.sprite && f.sprite[p] && !(f.cursor && f.cursor[p])) || (f.part && f.part[p])) {
      mask[p] = 0;
      continue;
    }
    float d, y;
    focus_point(f, p, &d, &y);
    mask[p] = blur(d, y);
  }
}

#if defined(__SSE2__)
// Four pixels a step. Each lane takes the scalar form's float steps in its
// order (no fused multiply-add on this target), so every lane's value is the
// scalar value; the maxima are exact in any order (each lane's starts at 0,
// as the scalar's does, and a NaN never replaces a lane's value).

// 0xFF in each byte of sixteen pixels whose layer byte is not zero; zeros
// for a null layer.
[[gnu::always_inline]] inline __m128i set_bytes(const uint8_t* layer, size_t p) {
  // The compare marks the bytes that are zero, so the xor with all ones turns it into a mark of
  // the bytes that are not.
  if (!layer) return _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layer + p));
  return _mm_xor_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi32(-1));
}

// Group k (0..3) of sixteen byte marks (0 or 0xFF) as four 32-bit lanes.
template <int k>
[[gnu::always_inline]] inline __m128i group_lanes(__m128i marks) {
  // Each mark is doubled to 16 bits and again to 32, so 0xFF becomes a full lane of ones. k picks
  // the half and then the quarter: k = 2 gives bytes 8 to 11.
  const __m128i words = k < 2 ? _mm_unpacklo_epi8(marks, marks) : _mm_unpackhi_epi8(marks, marks);
  return k % 2 == 0 ? _mm_unpacklo_epi16(words, words) : _mm_unpackhi_epi16(words, words);
}

// The load is unaligned because p can start at any column of the view box.
[[gnu::always_inline]] inline __m128i load4(const int32_t* v, size_t p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + p));
}

// Chooses bit by bit, so each lane of `when` must be all ones or all zeros.
[[gnu::always_inline]] inline __m128i pick(__m128i when, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(when, a), _mm_andnot_si128(when, b));
}

[[gnu::always_inline]] inline __m128 pick(__m128 when, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(when, a), _mm_andnot_ps(when, b));
}

// The focus point's depth of four pixels (lanes of `lifted` take the ground
// under them), and their distance.
[[gnu::always_inline]] inline __m128 distance4(const FocusPlanes& f, const Blur& blur, size_t p, __m128i lifted,
                                               bool any_lifted, __m128* depth) {
  __m128i d = load4(f.xz, p), y = load4(f.ys, p);
  // The ground layers may be null when nothing is lifted. A null lift layer gives zero marks and
  // so any_lifted false, which keeps these loads from being reached.
  if (any_lifted) {
    d = pick(lifted, load4(f.ground_xz, p), d);
    y = pick(lifted, load4(f.ground_y, p), y);
  }
  // Clearing the sign bit gives the absolute value, as std::fabs does in the scalar form.
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  *depth = _mm_cvtepi32_ps(d);
  const __m128 dy = _mm_and_ps(_mm_sub_ps(_mm_cvtepi32_ps(y), _mm_set1_ps(blur.fy)), magnitude);
  const __m128 dd = _mm_and_ps(_mm_sub_ps(*depth, _mm_set1_ps(blur.fd)), magnitude);
  // The weighted height comes first and the depth second, the same sum as Blur::distance, so
  // rounding agrees.
  return _mm_add_ps(_mm_mul_ps(dy, _mm_set1_ps(blur.height)), dd);
}

// Folds the four lanes into a maximum that may already hold a value, so earlier results are not
// lost.
float lane_max(__m128 v, float start) {
  float lanes[4];
  _mm_storeu_ps(lanes, v);
  for (float x : lanes) start = std::max(start, x);
  return start;
}

// Running maxima, one per lane, joined by lane_max only after the last full step of sixteen.
struct NearFar4 {
  __m128 near, far;
};

template <int k>
[[gnu::always_inline]] inline void near_far4(const FocusPlanes& f, const Blur& blur, size_t p, __m128i skip16,
                                             __m128i lifted16, bool any_lifted, NearFar4& m) {
  const __m128i skip = group_lanes<k>(skip16);
  // All four pixels are skipped, so there is nothing to measure and the maxima stay as they are.
  if (_mm_movemask_epi8(skip) == 0xFFFF) return;
  __m128 depth;
  const __m128 v = distance4(f, blur, p + 4 * k, group_lanes<k>(lifted16), any_lifted, &depth);
  const __m128 near = _mm_cmplt_ps(_mm_cvtepi32_ps(load4(f.xz, p + 4 * k)), _mm_set1_ps(blur.fd));
  const __m128 counted = _mm_castsi128_ps(_mm_xor_si128(skip, _mm_set1_epi32(-1)));
  // max(v, m) is v where v > m, else m: the scalar's (m < v ? v : m).
  m.near = pick(_mm_and_ps(counted, near), _mm_max_ps(v, m.near), m.near);
  // andnot takes the counted lanes that are not near, so a depth equal to the focus goes to the
  // far side as in the scalar form.
  m.far = pick(_mm_andnot_ps(near, counted), _mm_max_ps(v, m.far), m.far);
}

template <int k>
[[gnu::always_inline]] inline __m128i blur4(const FocusPlanes& f, const Blur& blur, size_t p, __m128i sharp16,
                                            __m128i lifted16, bool any_lifted) {
  __m128 depth;
  const __m128 v =
      _mm_sub_ps(distance4(f, blur, p + 4 * k, group_lanes<k>(lifted16), any_lifted, &depth), _mm_set1_ps(blur.near));
  const __m128 scale = pick(_mm_cmplt_ps(depth, _mm_set1_ps(blur.fd)), _mm_set1_ps(blur.near_scale),
                            _mm_set1_ps(blur.far_scale));
  // min(255, x) is 255 where 255 < x, else x: the scalar's std::min(x, 255).
  const __m128i t = _mm_cvttps_epi32(_mm_min_ps(_mm_set1_ps(255.0f), _mm_mul_ps(v, scale)));
  // Lanes inside the sharp band must be cleared, not just left to the conversion: a product of -48
  // cut to its low byte would read as 208.
  const __m128i zero = _mm_or_si128(group_lanes<k>(sharp16), _mm_castps_si128(_mm_cmple_ps(v, _mm_setzero_ps())));
  return _mm_andnot_si128(zero, _mm_and_si128(t, _mm_set1_epi32(0xFF)));
}
#endif

// Folds pixels [p, end) of one row into the two maxima the caller passes in. Full groups of
// sixteen go through the lanes, and the scalar form finishes from wherever p then stands, which is
// the whole run when it is shorter than sixteen or SSE2 is absent.
void near_far_run(const FocusPlanes& f, const Blur& blur, size_t p, size_t end, float* near_max, float* far_max) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    NearFar4 m{_mm_setzero_ps(), _mm_setzero_ps()};
    for (; p + 16 <= end; p += 16) {
      // Comparing the covered marks with zero turns them round, so the skip mask holds pixels that
      // are uncovered, sprite or part.
      const __m128i skip = _mm_or_si128(_mm_cmpeq_epi8(set_bytes(f.covered, p), _mm_setzero_si128()),
                                        _mm_or_si128(set_bytes(f.sprite, p), set_bytes(f.part, p)));
      if (_mm_movemask_epi8(skip) == 0xFFFF) continue;
      const __m128i lifted = set_bytes(f.lift, p);
      const bool any_lifted = _mm_movemask_epi8(lifted) != 0;
      near_far4<0>(f, blur, p, skip, lifted, any_lifted, m);
      near_far4<1>(f, blur, p, skip, lifted, any_lifted, m);
      near_far4<2>(f, blur, p, skip, lifted, any_lifted, m);
      near_far4<3>(f, blur, p, skip, lifted, any_lifted, m);
    }
    *near_max = lane_max(m.near, *near_max);
    *far_max = lane_max(m.far, *far_max);
  }
#endif
  near_far_scalar(f, blur, p, end, near_max, far_max);
}

void blur_run(const FocusPlanes& f, const Blur& blur, size_t p, size_t end, uint8_t* mask) {
#if defined(__SSE2__)
  for (; p + 16 <= end; p += 16) {
    // andnot gives sprite pixels without a cursor box, the same rule as blur_scalar.
    const __m128i sharp =
        _mm_or_si128(_mm_andnot_si128(set_bytes(f.cursor, p), set_bytes(f.sprite, p)), set_bytes(f.part, p));
    const __m128i lifted = set_bytes(f.lift, p);
    const bool any_lifted = _mm_movemask_epi8(lifted) != 0;
    // Every lane is already 0 to 255, so the saturating packs here and in the store change no
    // value, and the groups keep their pixel order.
    const __m128i low = _mm_packs_epi32(blur4<0>(f, blur, p, sharp, lifted, any_lifted),
                                        blur4<1>(f, blur, p, sharp, lifted, any_lifted));
    const __m128i high = _mm_packs_epi32(blur4<2>(f, blur, p, sharp, lifted, any_lifted),
                                         blur4<3>(f, blur, p, sharp, lifted, any_lifted));
    // Writes exactly bytes p to p + 15, inside [p, end), so chunks on other threads never have
    // their part of the mask touched.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + p), _mm_packus_epi16(low, high));
  }
#endif
  blur_scalar(f, blur, p, end, mask);
}

// Gives null unless the layer has the size of this frame, so each null test further on also covers
// a layer of another size.
template <class T>
const T* present(const std::vector<T>& layer, int w, int h, size_t per_pixel = 1) {
  return layer_present(layer, w, h, per_pixel) ? layer.data() : nullptr;
}

int focus_hook_slot(const uint8_t* codes, int32_t width, int32_t height, uint8_t* mask) {
  return focus_hook(codes, width, height, mask) ? 1 : 0;
}

// A file that cannot be opened is passed over silently; the dump never affects the frame.
void write_file(const std::string& path, const void* data, size_t size) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

template <class T>
void dump_layer(const char* prefix, const char* suffix, const std::vector<T>& layer, int w, int h, size_t per_pixel = 1) {
  if (layer_present(layer, w, h, per_pixel)) dump_focus_layer(prefix, suffix, layer.data(), layer.size() * sizeof(T));
}

void dump_layers(const char* prefix, const uint8_t* codes, const uint8_t* mask, int w, int h) {
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const std::string p = prefix;
  write_file(p + ".layers", codes, n);
  write_file(p + ".blur", mask, n);
  dump_layer(prefix, ".wx", g_layer_wx, w, h);
  dump_layer(prefix, ".wz", g_layer_wz, w, h);
  dump_layer(prefix, ".y", g_layer_y, w, h);
  dump_layer(prefix, ".face", g_layer_face, w, h);
  dump_layer(prefix, ".model", g_layer_model, w, h);
  dump_layer(prefix, ".lift", g_layer_lift, w, h);
  dump_layer(prefix, ".back", g_layer_back, w, h);
  dump_layer(prefix, ".bxz", g_layer_bxz, w, h);
  dump_layer(prefix, ".by", g_layer_by, w, h);
  dump_layer(prefix, ".xz", g_layer_xz, w, h);
  dump_layer(prefix, ".ao", g_layer_ao, w, h);
  dump_layer(prefix, ".glow", g_layer_glow, w, h);
  dump_layer(prefix, ".rgb", g_layer_rgb, w, h, 3);
  const FrameCapture& c = g_frame_capture;
  if (c.under_valid) dump_layer(prefix, ".under", c.under, w, h, 3);

  if (FILE* f = std::fopen((p + ".info").c_str(), "w")) {
    const SceneView& v = g_scene_view;
    std::fprintf(f, "w %d h %d ox %d oy %d kx %d ky %d vx %d vy %d vw %d vh %d hofs %d vofs %d\n", w, h, v.screen_x,
                 v.screen_y, v.origin_x, v.origin_y, v.box_x, v.box_y, v.box_width, v.box_height, g_pic_scroll_x,
                 g_pic_scroll_y);
    float sx = 0.0f, sz = 0.0f;
    sun_direction(&sx, &sz);
    std::fprintf(f, "sun %.3f %.3f %.3f\n", static_cast<double>(sx), static_cast<double>(shadow_slope()),
                 static_cast<double>(sz));
    // Clamped to the length of the unit array, so the loop stays inside it whatever the count
    // says.
    const int units = std::clamp(v.unit_count, 0, kSceneUnits);
    for (int i = 0; i < units; ++i) std::fprintf(f, "unit %d %d %d\n", v.units[i].x, v.units[i].height, v.units[i].z);
    const std::vector<uint8_t>& ewram = c.blocks[0];
    const size_t table = rel::kFocusMapCellsEwram;
    // Checks room for the whole table of 1024 four-byte cells at once, so the loop needs no test
    // per cell.
    if (ewram.size() > table + 4 * 1024) {
      for (int i = 0; i < 1024; ++i) {
        const uint8_t* cell = &ewram[table + 4 * static_cast<size_t>(i)];
        std::fprintf(f, "cell %d %d %02x %d %02x\n", i % 32, i / 32, cell[0], cell[1], cell[2]);
      }
    }
    std::fclose(f);
  }
  std::fprintf(stderr, "zan_focus: dumped %dx%d to %s.{layers,blur,wx,wz,y,face}\n", w, h, prefix);
  std::fflush(stderr);
}

}  // namespace

void dump_focus_layer(const char* prefix, const char* suffix, const void* data, size_t size) {
  write_file(std::string(prefix) + suffix, data, size);
}

void set_focus_hook(bool on) { g_focus_hook = on ? focus_hook_slot : nullptr; }

namespace focus_hook_detail {
void reset_for_tests() { g_dump_calls = 0; }
}  // namespace focus_hook_detail

// Answers true when the mask is complete. On false, when the scene is not built or has no depth
// layers, the mask has not been touched. The focus point carries over from call to call, so each
// call moves it on by one step.
bool focus_hook(const uint8_t* codes, int w, int h, uint8_t* mask) {
  bool saved = false;
  capture_reads_begin(&saved);
  // The destructor ends the capture reads on every way out, the early returns included.
  struct End {
    bool* saved;
    ~End() { capture_reads_end(saved); }
  } end{&saved};

  const uint8_t* copy = capture_layer_codes(codes, w, h);
  if (!build_scene_cached(copy, w, h)) return false;
  const int32_t* xz = present(g_layer_xz, w, h);
  const int32_t* ys = present(g_layer_y, w, h);
  // A build that sized no depth layers leaves nothing to focus on.
  if (!xz || !ys) return false;
  const Switches& sw = switches();
  const SceneView& v = g_scene_view;

  // The raw target: the cursor, a lone moved unit, the unit nearest the
  // view centre, or the scene pixel there.
  float td = 0.0f, ty = 0.0f;
  const int units = std::clamp(v.unit_count, 0, kSceneUnits);
  if (v.cursor_found) {
    td = static_cast<float>(v.cursor_depth);
    ty = static_cast<float>(v.cursor_height);
  } else if (v.moved_unit >= 0 && v.moved_unit < kSceneUnits && v.moved_count <= 2) {
    // Depth throughout is x + z, so a unit's place is reduced to the same measure as the depth
    // layer.
    const UnitPlace& u = v.units[v.moved_unit];
    td = static_cast<float>(u.x + u.z);
    ty = static_cast<float>(u.height);
  } else {
    const int32_t cx = v.box_x + v.box_width / 2, cy = v.box_y + v.box_height / 2;
    int best = -1;
    // One more than 48 * 48 = 2304: with the strict compare below, a unit counts up to 48 pixels
    // from the view centre, and of two equally near the first is kept.
    int64_t best_distance = 2305;
    if (!sw.centre_pixel) {
      for (int i = 0; i < units; ++i) {
        const UnitPlace& u = v.units[i];
        if (!u.valid) continue;
        // Projects the unit from world to screen. With x 320, z 256 and height 24 the column is 32
        // and the row 144 - 8 - 12 = 124, before the origin and screen offsets are added.
        const int64_t sx = (u.x - u.z) / 2 + v.origin_x + v.screen_x;
        const int64_t sy = (u.x + u.z) / 4 - (u.height - 8) / 2 + v.origin_y + v.screen_y - 12;
        const int64_t d2 = (sx - cx) * (sx - cx) + (sy - cy) * (sy - cy);
        if (d2 < best_distance) {
          best_distance = d2;
          best = i;
        }
      }
    }
    if (best >= 0) {
      td = static_cast<float>(v.units[best].x + v.units[best].z);
      ty = static_cast<float>(v.units[best].height);
    } else if (cx >= 0 && cx < w && cy >= 0 && cy < h) {
      const size_t p = static_cast<size_t>(cy) * static_cast<size_t>(w) + static_cast<size_t>(cx);
      td = static_cast<float>(xz[p]);
      ty = static_cast<float>(ys[p]);
    }
  }

  // Ease toward the target; the first call after a map change takes it.
  if (!g_focus_point.set) g_focus_point = FocusPoint{td, ty, true};
  // Each call closes a quarter of the gap: a target 100 away is approached by 25, then 18.75.
  // Right after the point is first set the gap is zero and nothing moves.
  g_focus_point.depth += (td - g_focus_point.depth) * 0.25f;
  g_focus_point.height += (ty - g_focus_point.height) * 0.25f;

  const uint8_t* covered = present(g_layer_covered, w, h);
  const uint8_t* sprite = present(g_layer_sprite, w, h);
  const uint8_t* cursor = present(g_layer_cursor_box, w, h);
  const uint8_t* part = g_unit_parts_marked ? present(g_layer_unit_part, w, h) : nullptr;
  const uint8_t* lift = g_blocks_present ? present(g_layer_lift, w, h) : nullptr;
  const int32_t* ground_xz = lift ? present(g_layer_ground_xz, w, h) : nullptr;
  const int32_t* ground_y = lift ? present(g_layer_ground_y, w, h) : nullptr;
  // Lift is dropped unless both ground layers are there. That also turns off the atlas and flame
  // step further down.
  if (!ground_xz || !ground_y) lift = nullptr;

  Blur blur{g_focus_point.depth, g_focus_point.height, sw.height, sw.near, 0.0f, 0.0f};
  const FocusPlanes planes{xz, ys, covered, sprite, cursor, part, lift, ground_xz, ground_y};

  // The farthest focus distance on each side of the focus, over the view box.
  // Chunks of rows run on the lanes, each with maxima of its own; the
  // maxima of the chunks' maxima are the same in any order.
  float near_max = 0.0f, far_max = 0.0f;
  const int32_t r0 = std::max(v.box_y, 0), r1 = std::min(v.box_y + v.box_height, h);
  const int32_t c0 = std::max(v.box_x, 0), c1 = std::min(v.box_x + v.box_width, w);
  const int chunk = row_pool_chunk();
  if (covered && c1 > c0 && r1 > r0) {
    // Rounds up, so a short last chunk gets its own pair of maxima: 100 rows in chunks of 16 make
    // 7.
    const size_t chunks = static_cast<size_t>((r1 - r0 + chunk - 1) / chunk);
    static thread_local std::vector<float> chunk_maxima;
    if (chunk_maxima.size() < 2 * chunks) chunk_maxima.resize(2 * chunks);
    // The plain pointer is needed because chunk_maxima is thread_local: named inside the lambda,
    // it would mean the worker thread's own vector, not the one sized here.
    float* maxima = chunk_maxima.data();
    const auto near_far_rows = [&](int k, int first, int end) {
      float near = 0.0f, far = 0.0f;
      for (int32_t r = r0 + first; r < r0 + end; ++r) {
        const size_t row = static_cast<size_t>(r) * static_cast<size_t>(w);
        near_far_run(planes, blur, row + static_cast<size_t>(c0), row + static_cast<size_t>(c1), &near, &far);
      }
      maxima[2 * k] = near;
      maxima[2 * k + 1] = far;
    };
    row_pool_for(r1 - r0, chunk, near_far_rows);
    // The vector only grows, so slots past this call's chunks can hold old values; the loop must
    // stop at `chunks`.
    for (size_t k = 0; k < chunks; ++k) {
      near_max = std::max(near_max, maxima[2 * k]);
      far_max = std::max(far_max, maxima[2 * k + 1]);
    }
  }
  // The floor of 32 keeps the divisor positive when little or nothing lies beyond the sharp band,
  // and stops a shallow scene from jumping to full blur. A near_max of 99 with a reach of 48 gives
  // 255 / 51 = 5 per unit.
  blur.near_scale = 255.0f / std::max(32.0f, near_max - blur.near);
  blur.far_scale = 255.0f / std::max(32.0f, far_max - blur.near);

  // Each pixel's blur is its own: the rows run on the lanes.
  const size_t row_w = static_cast<size_t>(w);
  // Reads blur by reference, so the scales set just above are the ones in use. It covers the whole
  // frame, not just the view box.
  const auto blur_rows = [&](int, int first, int end) {
    blur_run(planes, blur, static_cast<size_t>(first) * row_w, static_cast<size_t>(end) * row_w, mask);
  };
  row_pool_for(h, chunk, blur_rows);

  // The lifted blocks' atlas pixels, and no more blur behind a flame than
  // on the flame itself.
  const int32_t columns = g_block_atlas_columns, stride = g_block_atlas_width;
  std::vector<uint8_t>& atlas = g_block_atlas_blur;
  const uint8_t* surface = present(g_layer_surface, w, h);
  if (lift && columns > 0 && stride > 0) {
    const auto atlas_at = [&](int32_t ax, int32_t ay) -> uint8_t* {
      if (ax < 0 || ax >= stride || ay < 0) return nullptr;
      const size_t i = static_cast<size_t>(ay) * static_cast<size_t>(stride) + static_cast<size_t>(ax);
      return i < atlas.size() ? &atlas[i] : nullptr;
    };
    for (size_t k = 0; k < g_scene_blocks.size(); ++k) {
      const SceneBlock& b = g_scene_blocks[k];
      if (b.slot < 0) continue;
      // Slots fill the atlas row by row in 32-pixel tiles: slot 19 with 8 columns starts at 96,
      // 64.
      const int32_t ax = (b.slot % columns) * 32, ay = (b.slot / columns) * 32;
      if (b.per_pixel_depth) {
        // The lift layer holds a block's index plus one, as 0 means not lifted. Only the pixels
        // that this block owns are copied to its tile.
        const int32_t mark = static_cast<int32_t>(k) + 1;
        for (int32_t r = std::max(b.y, 0); r < std::min(b.y + b.h, h); ++r) {
          for (int32_t c = std::max(b.x, 0); c < std::min(b.x + b.w, w); ++c) {
            const size_t p = static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c);
            if (lift[p] != mark) continue;
            if (uint8_t* out = atlas_at(ax + c - b.x, ay + r - b.y))
              *out = blur(static_cast<float>(xz[p]), static_cast<float>(ys[p]));
          }
        }
        continue;
      }
      // A block without depth per pixel gets one blur for its whole tile; for a flame, this value
      // is also the limit applied to the mask below.
      const uint8_t value = blur(static_cast<float>(b.xz), static_cast<float>(b.height));
      // Each row's columns that atlas_at finds, set at once.
      for (int32_t r = 0; r < b.h && b.w > 0; ++r) {
        if (ay + r < 0) continue;
        const int64_t row = static_cast<int64_t>(ay + r) * stride;
        const int64_t room = static_cast<int64_t>(atlas.size()) - row - ax;  // columns c with an index in the atlas
        const int32_t first = std::max(0, -ax);
        // The run ends at the block's width, the atlas's right edge or the atlas's last byte,
        // whichever comes first. When no room is left, end does not pass first and the row is
        // skipped.
        const int32_t end = static_cast<int32_t>(std::min<int64_t>({b.w, stride - static_cast<int64_t>(ax), room}));
        if (end > first) std::memset(&atlas[static_cast<size_t>(row + ax + first)], value, static_cast<size_t>(end - first));
      }
      if (b.kind != kSceneBlockKindFlame || sw.flame_blur_behind) continue;
      const int32_t cx = static_cast<int32_t>(b.flame_centre);
      const int32_t top = static_cast<int32_t>(b.flame_top), bottom = static_cast<int32_t>(b.flame_bottom);
      // Both ends are inclusive, hence h - 1 and w - 1. The region reaches 32 pixels above the
      // flame and to each side, and 16 below.
      const int32_t fr0 = std::max(0, top - 32), fr1 = std::min(h - 1, bottom + 16);
      const int32_t fc0 = std::max(0, cx - 32), fc1 = std::min(w - 1, cx + 32);
      for (int32_t r = fr0; r <= fr1; ++r) {
        for (int32_t c = fc0; c <= fc1; ++c) {
          const size_t p = static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c);
          const bool empty = !surface || surface[p] == 0;
          // On the flame's rows, give or take 2, everything within 10 columns of its centre is
          // limited; elsewhere in the region only pixels with no surface are, and a missing
          // surface layer counts as none.
          const bool limited = r >= top - 2 && r <= bottom + 2 ? (std::abs(c - cx) <= 10 || empty) : empty;
          // Taking the minimum can only sharpen a pixel, so where flames overlap the result does
          // not depend on their order.
          if (limited) mask[p] = std::min(mask[p], value);
        }
      }
    }
  }

  // Stands last so that the dumped mask includes the flame limits.
  if (sw.dump) {
    ++g_dump_calls;
    if (g_dump_calls == sw.dump_at) dump_layers(sw.dump, copy, mask, w, h);
  }
  return true;
}

}  // namespace zan
