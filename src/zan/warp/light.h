// The light model of the perspective picture and the lighting pass that
// drives it once a frame.
//
// `apply_lighting` reads the scene record (glow layers and lamp tables,
// window lights, darkness, fires, spells, range and cursor cells), the
// frame's layer codes and the caller's scene mask, and changes the picture
// in place. Besides the picture it writes only its own buffers: the leaned
// glow, the prelight copy, the glint wave, and, per thread, the fire and
// spell weights. The floor bump terms come from floor_terms.h.
//
// `light_pixel` runs the passes a frame's `LightPasses` word enables over a
// run of pixels; the colour operations below it are shared with the per-card
// light and the flat grid.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zan {

struct ScenePixels;

// Which passes of `light_pixel` run (bits of `LightPasses`).
enum LightPass : uint32_t {
  kLightPalette = 1u << 0,
  kLightAo = 1u << 1,
  kLightDark = 1u << 2,
  kLightFireLogs = 1u << 3,
  kLightGlow = 1u << 4,
  kLightFireGround = 1u << 5,
  kLightLampBump = 1u << 6,
  kLightSunBump = 1u << 7,
  kLightWindow = 1u << 8,
  kLightWindow2 = 1u << 9,
  kLightEvening = 1u << 10,
  kLightSunsetGrade = 1u << 11,
};
using LightPasses = uint32_t;

// The per-frame values the lighting pass prepares for `light_pixel`. Every
// pointer but `rgb` and `leaned_glow` is read only; absent layers are null.
struct LightFrame {
  LightPasses passes = 0;
  const ScenePixels* scene = nullptr;
  const uint8_t* codes = nullptr;       // low nibble top layer, high nibble the one below
  const uint8_t* scene_mask = nullptr;  // non-zero: lit as map ground whatever the code
  bool warp = true;                     // false: the flat grid
  bool ignore_pixel_layers = false;     // ZAN_HUD_MAP_FRAME
  uint32_t takeover = 0;                // background layers the renderer draws itself
  uint8_t* rgb = nullptr;
  uint8_t* leaned_glow = nullptr;
  const float* fire_weights = nullptr;
  const float* spell_weights = nullptr;
  const uint8_t* prelight = nullptr;  // the picture before the per-pixel light
  const float* bump_shade = nullptr;
  const float* bump_glint = nullptr;
  int32_t ambient256 = 256;
  int32_t backdrop256 = 0;
  const uint8_t* bump_range = nullptr;
  float lamp255 = 0.0f;
  float bump_strength = 0.0f, slime = 0.0f;
  int32_t glint_phase = 0;
  float sun_bump = 0.0f;
  int32_t ground_rows[2] = {0, -1};  // fire ground box: first and last row
  int32_t ground_cols[2] = {0, -1};  // first and last column
};

// Runs the enabled passes over pixels [begin, end). Writes only those pixels
// of the picture and of the leaned glow.
void light_pixel(const LightFrame& frame, size_t begin, size_t end);
// Gives every lane of the row pool room for the classes of `pixels` pixels
// (a chunk of the lighting's rows), so that no lane's first run allocates.
void light_pixel_lanes(size_t pixels);

// The shared colour operations; `pixel` is one RGB triple.
void evening_tint(uint8_t* pixel, float level);
void light_colour_mix(uint8_t* pixel, float amount, const float colour[3]);
float ambient_level_at(const ScenePixels& scene, size_t p);
void lamp_palette_recolour(const int32_t* palette, float from, uint8_t* pixel, float t);
uint8_t leaned_glow_at(const ScenePixels& scene, size_t p);
// `p` < 0 leaves out the pixel's second glow.
void glow_colour_mix(uint8_t* pixel, const ScenePixels& scene, int amount, int source, float fire_true, int64_t p);
void window_light_tint(uint8_t* pixel, int pool, int rays, float strength, float ray_gain, const float colour[3],
                       bool unit, bool unit_cool);

// Glow tint and grade by glow kind (kinds above 6 take row 6); kind 5 is
// computed from ZAN_GREEN_SAT instead of read from these rows.
extern const float kGlowKindTints[7][3];
extern const float kGlowKindGrades[7][3];

// Lights the frame's picture once: the floor terms, fire and spell weights,
// the per-pixel light on the row pool, then flares, warm fire light, spell
// light and the range and cursor tints. `mask` may be null.
void apply_lighting(const ScenePixels& scene, const uint8_t* codes, const uint8_t* mask, uint8_t* rgb, size_t n,
                    bool warp);
// The lighting pass's calls for the published sun and the floor terms, once
// a frame, filled with the real ones; tests watch them with ScopedCalls
// (runtime/scoped_calls.h).
struct LightingPassCalls {
  bool (*sun_published)(float* elevation, float* direction_x, float* direction_z);
  void (*wet_floor_terms)(const ScenePixels& scene, const uint8_t* rgb, size_t n, bool lamp_mode, bool sun_mode,
                          const float* light, std::vector<float>& shade, std::vector<float>& glint);
};
LightingPassCalls& lighting_pass_calls();

// Buffers of the lighting pass, kept for the process.
inline std::vector<uint8_t> g_leaned_glow;
inline std::vector<uint8_t> g_prelight_rgb;
inline float g_glint_wave[256] = {};

namespace lighting_detail {
// Times this thread rebuilt its fire weights, and `light_pixel` calls made
// by apply_lighting (both count from the start of the process).
uint64_t fire_weight_builds();
uint64_t light_pixel_calls();
// The kind-1 glow factor (read from ZAN_PERSP_GLOW_BLUE at program start).
float glow_blue();
void set_glow_blue(float value);
}  // namespace lighting_detail

}  // namespace zan
