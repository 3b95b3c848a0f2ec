#include "zan/layers/focus_hook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/present_pipeline.h"
#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/layers/sun_model.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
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

int g_dump_calls = 0;

// The blur of one point against the eased focus (fd, fy).
struct Blur {
  float fd, fy, height, near, near_scale, far_scale;
  float distance(float d, float y) const { return std::fabs(y - fy) * height + std::fabs(d - fd); }
  uint8_t operator()(float d, float y) const {
    float v = distance(d, y) - near;
    if (v <= 0.0f) return 0;
    v *= d < fd ? near_scale : far_scale;
    return static_cast<uint8_t>(std::min(v, 255.0f));
  }
};

template <class T>
const T* present(const std::vector<T>& layer, int w, int h, size_t per_pixel = 1) {
  return layer_present(layer, w, h, per_pixel) ? layer.data() : nullptr;
}

int focus_hook_slot(const uint8_t* codes, int32_t width, int32_t height, uint8_t* mask) {
  return focus_hook(codes, width, height, mask) ? 1 : 0;
}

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
    const int units = std::clamp(v.unit_count, 0, kSceneUnits);
    for (int i = 0; i < units; ++i) std::fprintf(f, "unit %d %d %d\n", v.units[i].x, v.units[i].height, v.units[i].z);
    const std::vector<uint8_t>& ewram = c.blocks[0];
    const size_t table = rel::kFocusMapCellsEwram;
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

bool focus_hook(const uint8_t* codes, int w, int h, uint8_t* mask) {
  bool saved = false;
  capture_reads_begin(&saved);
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
    const UnitPlace& u = v.units[v.moved_unit];
    td = static_cast<float>(u.x + u.z);
    ty = static_cast<float>(u.height);
  } else {
    const int32_t cx = v.box_x + v.box_width / 2, cy = v.box_y + v.box_height / 2;
    int best = -1;
    int64_t best_distance = 2305;
    if (!sw.centre_pixel) {
      for (int i = 0; i < units; ++i) {
        const UnitPlace& u = v.units[i];
        if (!u.valid) continue;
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
  g_focus_point.depth += (td - g_focus_point.depth) * 0.25f;
  g_focus_point.height += (ty - g_focus_point.height) * 0.25f;

  const uint8_t* covered = present(g_layer_covered, w, h);
  const uint8_t* sprite = present(g_layer_sprite, w, h);
  const uint8_t* cursor = present(g_layer_cursor_box, w, h);
  const uint8_t* part = g_unit_parts_marked ? present(g_layer_unit_part, w, h) : nullptr;
  const uint8_t* lift = g_blocks_present ? present(g_layer_lift, w, h) : nullptr;
  const int32_t* ground_xz = lift ? present(g_layer_ground_xz, w, h) : nullptr;
  const int32_t* ground_y = lift ? present(g_layer_ground_y, w, h) : nullptr;
  if (!ground_xz || !ground_y) lift = nullptr;

  Blur blur{g_focus_point.depth, g_focus_point.height, sw.height, sw.near, 0.0f, 0.0f};
  const auto point = [&](size_t p, float* d, float* y) {
    if (lift && lift[p]) {
      *d = static_cast<float>(ground_xz[p]);
      *y = static_cast<float>(ground_y[p]);
    } else {
      *d = static_cast<float>(xz[p]);
      *y = static_cast<float>(ys[p]);
    }
  };

  // The farthest focus distance on each side of the focus, over the view box.
  float near_max = 0.0f, far_max = 0.0f;
  const int32_t r0 = std::max(v.box_y, 0), r1 = std::min(v.box_y + v.box_height, h);
  const int32_t c0 = std::max(v.box_x, 0), c1 = std::min(v.box_x + v.box_width, w);
  if (covered) {
    for (int32_t r = r0; r < r1; ++r) {
      for (int32_t c = c0; c < c1; ++c) {
        const size_t p = static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c);
        if (!covered[p] || (sprite && sprite[p]) || (part && part[p])) continue;
        float d, y;
        point(p, &d, &y);
        const float f = blur.distance(d, y);
        if (static_cast<float>(xz[p]) < blur.fd)
          near_max = std::max(near_max, f);
        else
          far_max = std::max(far_max, f);
      }
    }
  }
  blur.near_scale = 255.0f / std::max(32.0f, near_max - blur.near);
  blur.far_scale = 255.0f / std::max(32.0f, far_max - blur.near);

  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t p = 0; p < n; ++p) {
    if ((sprite && sprite[p] && !(cursor && cursor[p])) || (part && part[p])) {
      mask[p] = 0;
      continue;
    }
    float d, y;
    point(p, &d, &y);
    mask[p] = blur(d, y);
  }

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
      const int32_t ax = (b.slot % columns) * 32, ay = (b.slot / columns) * 32;
      if (b.per_pixel_depth) {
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
      const uint8_t value = blur(static_cast<float>(b.xz), static_cast<float>(b.height));
      for (int32_t r = 0; r < b.h && b.w > 0; ++r) {
        for (int32_t c = 0; c < b.w; ++c) {
          if (uint8_t* out = atlas_at(ax + c, ay + r)) *out = value;
        }
      }
      if (b.kind != kSceneBlockKindFlame || sw.flame_blur_behind) continue;
      const int32_t cx = static_cast<int32_t>(b.flame_centre);
      const int32_t top = static_cast<int32_t>(b.flame_top), bottom = static_cast<int32_t>(b.flame_bottom);
      const int32_t fr0 = std::max(0, top - 32), fr1 = std::min(h - 1, bottom + 16);
      const int32_t fc0 = std::max(0, cx - 32), fc1 = std::min(w - 1, cx + 32);
      for (int32_t r = fr0; r <= fr1; ++r) {
        for (int32_t c = fc0; c <= fc1; ++c) {
          const size_t p = static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c);
          const bool empty = !surface || surface[p] == 0;
          const bool limited = r >= top - 2 && r <= bottom + 2 ? (std::abs(c - cx) <= 10 || empty) : empty;
          if (limited) mask[p] = std::min(mask[p], value);
        }
      }
    }
  }

  if (sw.dump) {
    ++g_dump_calls;
    if (g_dump_calls == sw.dump_at) dump_layers(sw.dump, copy, mask, w, h);
  }
  return true;
}

}  // namespace zan
