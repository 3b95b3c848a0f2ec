// The model pass driver, the terrain steps around the model (sky cells,
// sea plane and foam, the model's sun shadow) and the model AO steps.
#include "zan/lift/model_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/lift/model_light_grid.h"
#include "zan/lift/model_pass_stages.h"
#include "zan/lift/model_shadow_map.h"
#include "zan/lift/props_and_walls.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/sea_foam.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_build.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"

namespace zan {

namespace model_pass_detail {

// Being set is enough: a value of "0" counts as set here, unlike in env_on.
bool env_set(const char* name) { return env_text(name) != nullptr; }
bool env_on(const char* name) {
  const char* text = env_text(name);
  return text != nullptr && text[0] != '0';
}

// The layer is the low four bits of the pixel's entry. g_pixel_layers goes before the scene's
// codes, and with neither the answer is layer 0.
int top_layer(const SceneBuild& scene, size_t i) {
  if (g_pixel_layers) return g_pixel_layers[i] & 15;
  return scene.codes ? scene.codes[i] & 15 : 0;
}

// The code layer is sized and zeroed at the first write of a frame. model_pass clears it
// beforehand, so a frame that writes no code leaves it empty.
void set_model_code(ModelFrame& f, size_t i, uint8_t code) {
  if (!f.code_written) {
    layer_reset(g_layer_model_code, f.w, f.h, uint8_t{0});
    f.code_written = true;
  }
  g_layer_model_code[i] = code;
}

// Stores one model sample in the terrain layers, so later steps treat the pixel like any other
// surface. Layers that may be missing are checked by size or by the frame's switches; the others
// must already have the frame's size. With r 10, c 6 and height 8 the world point is x 34, z 22,
// and g_layer_xz holds their sum, 56.
void write_sample(const ModelFrame& f, size_t i, int32_t col, int32_t row, const ModelSample& s) {
  const float r = static_cast<float>(row - f.orow), c = static_cast<float>(col - f.ocol), h = s.height;
  g_layer_y[i] = round_away(h);
  g_layer_xz[i] = round_away(4.0f * r + 2.0f * h);
  g_layer_covered[i] = 1;
  // A top becomes surface 1 and a side surface 2; 0 is kept for pixels without a surface.
  g_layer_surface[i] = static_cast<uint8_t>(2 - s.top);
  if (g_layer_face.size() == f.n) g_layer_face[i] = s.orientation;
  if (g_layer_cell.size() == f.n) g_layer_cell[i] = -1;
  if (f.wxwz_on) {
    g_layer_wx[i] = static_cast<int16_t>(round_away(c + 2.0f * r + h));
    g_layer_wz[i] = static_cast<int16_t>(round_away(2.0f * r - c + h));
  }
  // Only the missing light is scaled by the shadow strength: light 0.5 at strength 0.4 leaves 0.8,
  // stored as 204.
  if (f.shade_on)
    g_layer_ao[i] = static_cast<uint8_t>(round_away((1.0f - (1.0f - s.light) * f.scene->shadow_strength) * 255.0f));
  // Stored as part + 1 because 0 means no model here. Parts from 254 up all share 255, so they
  // cannot be told apart afterwards.
  g_layer_model[i] = static_cast<uint8_t>(std::min(s.part + 1, 255));
  for (int k = 0; k < 3; ++k) g_layer_model_normal[3 * i + static_cast<size_t>(k)] = s.normal[k];
}

namespace {

// The world point of a frame pixel at height h.
struct World {
  float x, z;
};
// A pixel alone fixes only a line through the world, and the height picks the point on it. Solved
// the other way, the column is (x - z) / 2 and the row (x + z - 2h) / 4, which shadow_list uses to
// find where shadows land.
World world_of(const ModelFrame& f, int32_t col, int32_t row, float h) {
  const float r = static_cast<float>(row - f.orow), c = static_cast<float>(col - f.ocol);
  return {2.0f * r + c + h, 2.0f * r - c + h};
}

// Collects the pixels that the model's sun shadow reaches, with the share of sun taken from each.
// The list outlives the frame and is made anew only when its key changes or it is empty;
// shade_stage applies it each frame.
void shadow_list(ModelFrame& f) {
  SceneBuild& scene = *f.scene;
  uint32_t key = (scene.terrain_keys[0] * 16777619u) ^ (g_model_grid.key + 0x9E3779B9u);
  if (f.use_b)
    key ^= static_cast<uint32_t>(std::lround(f.ox) * 7919 + std::lround(f.oz) * 104729 + 81);
  if (key == g_model_shadow_list_key && !g_model_shadow_list.empty()) return;
  g_model_shadow_list.clear();
  g_model_shadow_list_key = key;
  int32_t x0 = f.left, x1 = f.right, y0 = f.top, y1 = f.bottom;
  const float* s = f.sun;
  // With the sun this low the shadow would run off almost without end and the division would blow
  // up, so the search stays within the model's own rectangle.
  if (s[1] > 0.05f) {
    auto grow = [&](int32_t col, int32_t row) {
      x0 = std::min(x0, col - 2), x1 = std::max(x1, col + 2);
      y0 = std::min(y0, row - 2), y1 = std::max(y1, row + 2);
    };
    for (int32_t i = 0; i < f.model->vertex_count; ++i) {
      const ModelVertex& v = f.model->vertices[i];
      if (!(v.y > -48.0f)) continue;
      // Follows the sun's ray from the vertex down to height -48, the lowest ground allowed for.
      // With sun (0.6, 0.8, 0) and a vertex at x 100, y 32, z 0, t is 100 and the shadow lands at
      // x 40, which is column 20 and row 34 from the world origin.
      const float t = (48.0f + v.y) / s[1];
      const float X = v.x - s[0] * t, Z = v.z - s[2] * t;
      grow(f.ocol + static_cast<int32_t>((X - Z) / 2.0f), f.orow + static_cast<int32_t>((X + Z) / 4.0f + 24.0f));
      // High vertices are also projected to height 128. Raised ground catches the shadow earlier
      // and is drawn further up the frame, so the low landing point alone would not bound it.
      if (v.y > 128.0f) {
        const float t2 = (v.y - 128.0f) / s[1];
        const float X2 = v.x - s[0] * t2, Z2 = v.z - s[2] * t2;
        grow(f.ocol + static_cast<int32_t>((X2 - Z2) / 2.0f), f.orow + static_cast<int32_t>((X2 + Z2) / 4.0f - 64.0f));
      }
    }
  }
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, f.w - 1), y1 = std::min(y1, f.h - 1);
  const bool faces = g_layer_face.size() == f.n;
  for (int32_t row = y0; row <= y1; ++row) {
    for (int32_t col = x0; col <= x1; ++col) {
      const size_t i = static_cast<size_t>(row) * f.w + col;
      if (g_layer_surface[i] == 0) continue;
      const float h = static_cast<float>(g_layer_y[i]);
      const World p = world_of(f, col, row, h);
      const int face = faces ? g_layer_face[i] : 0;
      // Face 1 looks along x and face 2 along z; any other value, or no face layer, counts as
      // level ground.
      const float nx = face == 1 ? 1.0f : 0.0f, nz = face == 2 ? 1.0f : 0.0f, ny = face == 1 || face == 2 ? 0.0f : 1.0f;
      float share = model_shadow_sample(g_model_shadow_map_a, p.x, h, p.z, nx, ny, nz);
      // The second map is sampled with the point moved back by its offset. Taking the larger share
      // keeps overlapping shadows from darkening twice.
      if (f.use_b)
        share = std::max(share, model_shadow_sample(g_model_shadow_map_b, p.x - f.ox, h, p.z - f.oz, nx, ny, nz));
      if (share > 0.0f) g_model_shadow_list.push_back({static_cast<int32_t>(i), share});
    }
  }
  // An entry with index -1 marks a list that was built and found nothing. Left empty, it would be
  // built again every frame.
  if (g_model_shadow_list.empty()) g_model_shadow_list.push_back({-1, 0.0f});
}

}  // namespace

// The order matters. Sky pixels lose their surface first, the sea plane then gives its own pixels
// one, and the shadow list comes last because it reads the surfaces and heights that both have
// left.
void scene_layers(ModelFrame& f) {
  SceneBuild& scene = *f.scene;
  // Sky cells.
  static const bool sky_on_cells = env_on("ZAN_SKY_ON_CELLS");
  if (!sky_on_cells && (f.map == 117 || f.map == 59 || f.map == 60 || f.map == 61)) {
    for (size_t i = 0; i < f.n; ++i) {
      const int layer = g_pixel_layers ? g_pixel_layers[i] & 15 : base_layer(scene, i);
      if (layer == 5) {
        g_layer_surface[i] = 0;
        g_layer_covered[i] = 0;
      }
    }
  }
  // Sea plane.
  static const bool no_sea = env_set("ZAN_NO_SEA_PLANE");
  f.sea_on = false;
  const FrameCapture* cap = scene.capture;
  if (!no_sea && f.map == 117 && cap && cap->bg2_mask.size() == f.n) {
    f.sea_on = true;
    const bool ao = g_layer_ao.size() == f.n, face = g_layer_face.size() == f.n;
    for (int32_t row = 0; row < f.h; ++row) {
      // The 64 is twice the sea's height of 32, the same 4r + 2h that write_sample stores: ten
      // rows below the origin gives 104.
      const int32_t xz = static_cast<int32_t>(static_cast<float>(row - f.orow) * 4.0f + 64.0f);
      for (int32_t col = 0; col < f.w; ++col) {
        const size_t i = static_cast<size_t>(row) * f.w + col;
        if (cap->bg2_mask[i] == 0) continue;
        g_layer_y[i] = 32;
        g_layer_xz[i] = xz;
        g_layer_covered[i] = 1;
        g_layer_surface[i] = 1;
        if (ao) g_layer_ao[i] = 255;
        if (face) g_layer_face[i] = 0;
      }
    }
  }
  // Sea foam.
  static const bool no_foam = env_set("ZAN_NO_SEA_FOAM");
  if (f.sea_on && !no_foam && feature_flag(29u))
    sea_foam(f.model, 32.0f, f.w, f.h, f.ocol, f.orow, static_cast<int>(f.n), scene.codes);
  // The model's sun shadow.
  if (f.model_shade) shadow_list(f);
}

// Must run after the model's samples are written, since g_layer_model decides whether a shadow
// falls on the pixel itself or on what lies behind the model. The layer in front is never darkened
// where the model covers it.
void shade_stage(ModelFrame& f) {
  if (!f.model_shade) return;
  SceneBuild& scene = *f.scene;
  const bool behind = g_layer_back_ao.size() == f.n && g_layer_back.size() == f.n;
  for (const ModelShadowEntry& e : g_model_shadow_list) {
    // Passes over the -1 entry that stands for an empty list.
    if (e.index < 0 || static_cast<size_t>(e.index) >= f.n) continue;
    const size_t i = static_cast<size_t>(e.index);
    if (g_layer_surface[i] == 0) continue;
    const int layer = base_layer(scene, i);
    if (layer != 0 && layer != 1) continue;
    const uint8_t L = static_cast<uint8_t>(std::lround((1.0f - scene.shadow_strength * e.share) * 255.0f));
    if (g_layer_model[i] == 0) {
      // Takes the darker of the two values instead of multiplying, so ground that is already
      // shaded does not darken twice. Strength 0.5 and share 0.5 give 191.
      g_layer_ao[i] = std::min(g_layer_ao[i], L);
    } else if (g_model_grid.any_cover && behind && g_layer_back[i] != 0 && L < g_layer_back_ao[i] &&
               !mast_on_deck(f.map, g_layer_model[i] - 1)) {
      g_layer_back_ao[i] = L;
    }
  }
}

namespace {

// Multiplying after each exclusive-or makes the order of the values count, so a swapped width and
// height should not give the same key.
uint32_t fold(uint32_t k, int32_t v) { return (k ^ (static_cast<uint32_t>(v) + 0x10000u)) * 16777619u; }

// Gives -1 both outside cells -32..63 and while the sampler is not ready, so callers must handle
// it before using the height.
int32_t cell_height(const SceneBuild& scene, int cx, int cz) {
  if (cx < -32 || cx > 63 || cz < -32 || cz > 63) return -1;
  const auto& sampler = scene.height_sampler[0];
  if (!sampler.cache || !sampler.sample) return -1;
  return sampler.at(cx, cz);
}

// Points outside the grid count as empty, so callers may probe freely past the model. Cells marked
// 1 and 2 both count as occupied.
bool occupied(const ModelLightGrid& g, float x, float y, float z) {
  const int gx = static_cast<int>(std::floor(x / 4.0f)) - g.origin_x;
  const int gy = static_cast<int>(std::floor(y / 4.0f)) - g.origin_y;
  const int gz = static_cast<int>(std::floor(z / 4.0f)) - g.origin_z;
  if (gx < 0 || gy < 0 || gz < 0 || gx >= g.size_x || gy >= g.size_y || gz >= g.size_z) return false;
  return g.occupancy[(static_cast<size_t>(gz) * g.size_y + gy) * g.size_x + gx] != 0;
}

// Works out a darkening factor per pixel, 255 meaning none, and multiplies it into g_layer_ao. The
// factors are kept between frames under a key, but the multiplication runs on every call.
void model_ao(SceneBuild& scene, const ModelRecord* model, size_t n, int32_t ocol, int32_t orow) {
  static const bool off = env_set("ZAN_NO_MODEL_AO");
  const ModelLightGrid* grid = g_model_light_grid;
  if (off || !grid || !(scene.ao_strength > 0.0f)) return;
  const int map = scene.map_id;
  const float R = scene.terrain_ao_radius;
  const bool m16 = map == 59 || map == 60 || map == 61;
  // When the model's own grid is in use, world points are worked out from the stored height;
  // otherwise they are read from g_layer_wx and g_layer_wz, which must then have the frame's size.
  const bool own_xz = model && g_model_grid.model == model && (g_model_grid.any_cover || m16);
  const int32_t W = scene.width, H = scene.height;
  if (g_layer_ao.size() != n || g_layer_y.size() != n) return;
  if (!own_xz && (g_layer_wx.size() != n || g_layer_wz.size() != n)) return;
  if (!map_setting(static_cast<int>(MapSettingKey::model_ao), static_cast<unsigned>(map))) return;
  uint32_t key = 0x811C9DC5u;
  // Strength and radius enter as whole numbers, in steps of 1/1000 and 1/16. Any new input to the
  // factors below must be added here, or old factors would stay in use.
  for (int32_t v : {W, H, scene.screen_x, scene.screen_y, scene.origin_x, scene.origin_y, map,
                    static_cast<int32_t>(1000.0f * scene.ao_strength), static_cast<int32_t>(16.0f * R),
                    static_cast<int32_t>(g_model_over_any)}) {
    key = fold(key, v);
  }
  if (key != g_model_ao_key || g_model_ao.size() != n) {
    g_model_ao_key = key;
    g_model_ao.assign(n, 255);
    const bool model_layer = g_layer_model.size() == n;
    static constexpr float kDirs[8][2] = {{1, 0},           {-1, 0},          {0, 1},           {0, -1},
                                          {0.7071f, 0.7071f}, {0.7071f, -0.7071f}, {-0.7071f, 0.7071f},
                                          {-0.7071f, -0.7071f}};
    for (int32_t row = 0; row < H; ++row) {
      for (int32_t col = 0; col < W; ++col) {
        const size_t i = static_cast<size_t>(row) * W + col;
        const float h = static_cast<float>(g_layer_y[i]);
        float x, z;
        if (own_xz) {
          const float r = static_cast<float>(row - orow), c = static_cast<float>(col - ocol);
          x = 2.0f * r + c + h, z = 2.0f * r - c + h;
        } else {
          x = g_layer_wx[i], z = g_layer_wz[i];
        }
        const uint8_t surface = g_layer_surface.size() == n ? g_layer_surface[i] : 0;
        if (surface == 2 && model_layer && g_layer_model[i] != 0) {
          // The sides of the model darken towards their foot. The foot is at 16 on the three fixed
          // maps and at the ground cell's height elsewhere, where a missing height counts as 0.
          const float base =
              m16 ? 16.0f
                  : 16.0f * static_cast<float>(std::max(0, cell_height(scene, static_cast<int>(std::floor(x / 32.0f)),
                                                                      static_cast<int>(std::floor(z / 32.0f)))));
          // The dimming is strongest at the foot and gone at distance R. With strength 0.5, R 32
          // and d 8 the factor is 0.775, stored as 198.
          const float d = h - base;
          if (d >= 0.0f && d < R)
            g_model_ao[i] =
                static_cast<uint8_t>(std::lround((1.0f - 0.6f * scene.ao_strength * (1.0f - d / R)) * 255.0f));
        } else if (surface == 1 && R > 4.0f) {
          float m = 1.0f;
          for (const auto& dir : kDirs) {
            // Walks outwards one grid cell at a time, starting a cell away. With a radius of 4 or
            // less there would be no step to take, hence the test above.
            for (float t = 4.0f; t < R; t += 4.0f) {
              const float px = x + dir[0] * t, pz = z + dir[1] * t;
              // Probing 2 units above the surface keeps the ground the pixel stands on from
              // counting as its own obstacle in most places.
              if (!occupied(*grid, px, 2.0f + h, pz)) continue;
              const bool up8 = occupied(*grid, px, 10.0f + h, pz);
              // Estimates how tall the obstacle is from probes 8 units apart, up to 32. One of
              // height 16 at distance 16 with R 32 gives 1 - 0.5 x 0.5 = 0.75; alone, at strength
              // 0.5, it is stored as 223.
              float o = up8 ? 16.0f : 8.0f;
              if (occupied(*grid, px, 18.0f + h, pz)) o = up8 ? 24.0f : 16.0f;
              if (occupied(*grid, px, 26.0f + h, pz)) o += 8.0f;
              m *= 1.0f - (1.0f - t / R) * std::min(o / 32.0f, 1.0f);
              // Only the nearest obstacle in each direction counts; those behind it are hidden.
              break;
            }
          }
          g_model_ao[i] = static_cast<uint8_t>(std::lround(255.0f * (1.0f - std::min(1.0f - m, 0.6f) * scene.ao_strength)));
        }
      }
    }
  }
  static const bool sea_ao = env_set("ZAN_SEA_MODEL_AO");
  const FrameCapture* cap = scene.capture;
  const bool skip_sea = map == 117 && !sea_ao && cap && cap->bg2_mask.size() == n && g_layer_surface.size() == n;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = g_model_ao[i];
    if (a == 255) continue;
    // Leaves the open sea plane undarkened, recognised by its mask, its height of 32 and surface
    // 1. Model pixels at other heights over the sea still darken.
    if (skip_sea && cap->bg2_mask[i] != 0 && g_layer_y[i] == 32 && g_layer_surface[i] == 1) continue;
    // Adding 127 rounds to the nearest value: 198 on 204 gives 158.
    g_layer_ao[i] = static_cast<uint8_t>((a * g_layer_ao[i] + 127) / 255);
  }
}

// The over answer of the last call, kept so that ao_steps can notice a change.
bool g_over_answer = false;

}  // namespace

// Runs with or without a model, since the light grid can darken ground by itself. Each step
// multiplies into g_layer_ao, so the over pixels are set back to 255 only after the darkening is
// done.
void ao_steps(SceneBuild& scene, const ModelRecord* model) {
  const size_t n = static_cast<size_t>(std::max(scene.width, 0)) * static_cast<size_t>(std::max(scene.height, 0));
  const int32_t ocol = scene.screen_x + scene.origin_x, orow = scene.screen_y + scene.origin_y;
  // Model AO.
  model_ao(scene, model, n, ocol, orow);
  // Under-depth AO.
  if (scene.ao_strength > 0.0f) {
    // A depth of 0 means the map has no row in the table, and the step is skipped.
    float D = 0.0f;
    for (const ModelUnderDepth& row : kModelUnderDepth)
      if (row.map == scene.map_id) D = row.depth;
    const std::vector<uint8_t>& under = model_under_depth;
    const size_t size = g_layer_ao.size();
    if (D > 0.0f && size == n && under.size() == size && g_layer_model.size() == size) {
      const float R = scene.terrain_ao_radius;
      for (size_t i = 0; i < n; ++i) {
        const uint8_t u = under[i];
        if (u == 0 || g_layer_model[i] == 0) continue;
        float k;
        if (g_layer_surface[i] == 1) {
          // Tops darken fully once u reaches D and fade over R below that, while sides grow evenly
          // to 0.6. With D 32, R 32 and u 24 a top gets 0.75 and a side 0.45.
          k = std::max(0.0f, 1.0f - std::max(D - static_cast<float>(u), 0.0f) / R);
        } else {
          k = 0.6f * std::min(static_cast<float>(u) / D, 1.0f);
        }
        g_layer_ao[i] = static_cast<uint8_t>(std::lroundf(static_cast<float>(g_layer_ao[i]) * (1.0f - k * scene.ao_strength)));
      }
    }
  }
  // Over pixels stay unshaded.
  if (g_model_over_flag && g_model_over_any && g_model_over_mask.size() == g_layer_ao.size()) {
    for (size_t i = 0; i < g_model_over_mask.size(); ++i)
      if (g_model_over_mask[i]) g_layer_ao[i] = 255;
  }
  // A change of the over answer asks the lamps to light anew.
  if (g_model_over_any != g_over_answer) {
    // Asked for on a change only, as lighting the lamps anew each frame would be wasted work. It
    // must be set before model_pass calls the lamp step.
    scene.lamp_rebuild = 1;
    g_over_answer = g_model_over_any;
  }
}

}  // namespace model_pass_detail

namespace zan_focus_detail {

// Clears the model's outputs, runs the stages in order when there is a model and the terrain
// layers fit, then always applies the AO steps. The clearing comes before any test, so a map
// without a model never shows the last one's pixels.
void SceneBuild::model_pass() {
  using namespace model_pass_detail;
  // The model's per-frame outputs start empty on every map.
  g_layer_model.clear();
  g_layer_model_normal.clear();
  g_layer_model_code.clear();
  g_model_behind_colours.clear();
  g_sea_foam_pixels.clear();
  g_model_rope_pixels.clear();
  g_model_over_mask.clear();
  g_model_over_any = false;
  g_model_over_flag = false;
  model_under_depth.clear();

  ModelFrame f;
  f.scene = this;
  f.map = map_id;
  f.model = model_for_map(map_id);
  f.w = width;
  f.h = height;
  f.n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  // The frame column and row where the world origin falls at height 0; either may lie outside the
  // frame.
  f.ocol = screen_x + origin_x;
  f.orow = screen_y + origin_y;
  // The stages index these four layers without further checks, so a single one of the wrong size
  // skips the whole model.
  const bool terrain = f.n > 0 && g_layer_xz.size() == f.n && g_layer_y.size() == f.n &&
                       g_layer_covered.size() == f.n && g_layer_surface.size() == f.n;
  if (f.model && terrain) {
    stage_timer_lap(timer, "scene.model");
    // Switches and the sun.
    f.shade_on = g_layer_ao.size() == f.n && (ao_strength > 0.0f || shadow_strength > 0.0f);
    f.wxwz_on = g_layer_wx.size() == f.n && g_layer_wz.size() == f.n;
    const float sx = sun_dx, sy = sun_slope, sz = sun_dz;
    const float len = std::sqrt(sx * sx + sy * sy + sz * sz);
    // A sun without direction leaves f.sun as it was, avoiding a division by zero.
    if (len > 0.0f) {
      f.sun[0] = sx / len, f.sun[1] = sy / len, f.sun[2] = sz / len;
    }
    f.model_shade = f.shade_on && shadow_strength > 0.0f;
    f.rgb = g_fill_frame_rgb;
    static const std::vector<int> no_limit = {59, 60, 61, 73, 75, 76, 77, 81, 82, 83, 91, 101, 117};
    // The list is matched against the model record's map, which need not be the map being drawn,
    // so map 61 is also tested by the scene's own number.
    const bool open = std::find(no_limit.begin(), no_limit.end(), f.model->map_id) != no_limit.end() || map_id == 61;
    f.slack = open ? 1e9f : 24.0f;

    build_grid(f);
    const ModelGrid& g = g_model_grid;
    // Clips the model's rectangle to the frame, with right and bottom inclusive. With ocol 100,
    // col0 -120, width 200 and a frame 256 wide it covers columns 0 to 179. A model wholly outside
    // leaves right below left or bottom below top.
    f.left = std::max(0, f.ocol + g.col0);
    f.right = std::min(f.ocol + g.col0 + g.width, f.w) - 1;
    f.top = std::max(0, f.orow + g.row0);
    f.bottom = std::min(f.orow + g.row0 + g.height, f.h) - 1;
    layer_reset(g_layer_model, width, height, uint8_t{0});
    layer_reset(g_layer_model_normal, width, height, int8_t{0}, 3);
    // Needs the rectangle set above, where the shadow search starts, and comes before the tile
    // stage.
    scene_layers(f);
    stage_timer_lap(timer, "model.tiles");
    tiles_stage(f);
    stage_timer_lap(timer, "model.place");
    place_stage(f);
    stage_timer_lap(timer, "model.joins");
    joins_stage(f);
    stage_timer_lap(timer, "model.shade");
    shade_stage(f);
  }
  ao_steps(*this, f.model && terrain ? f.model : nullptr);
  stage_timer_lap(timer, "model.light");
  // Comes after ao_steps, which may have just asked for the lamps to be lit anew.
  if (g_model_light_grid) scene_build_steps().lamp_and_window_light(*this);
}

}  // namespace zan_focus_detail

}  // namespace zan
