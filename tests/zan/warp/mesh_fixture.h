// A hand-built frame for the mesh stages: a ScenePixelsBuilder scene, its
// record, and the WarpFrame the driver would hand the stages after
// "warp.places", with a flat camera (scale 1 everywhere, no pitch, no zoom)
// unless a test sets its own numbers.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/warp/mesh.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace mesh_test {

struct MeshFrame {
  scene_test::ScenePixelsBuilder b;
  zan::ScenePixels scene{};
  zan::WarpFrame f{};

  MeshFrame(int32_t w, int32_t h) : b(w, h) {}

  // Fills the record from the builder, runs the places, sets the camera.
  zan::WarpFrame& frame(float base = 0.0f) {
    zan::set_scene_pixels_defaults(scene);
    b.record(scene);
    f = zan::WarpFrame{};
    f.scene = &scene;
    f.codes = b.codes.data();
    f.rgb = b.rgb.data();
    f.width = b.w;
    f.height = b.h;
    f.pixel_count = static_cast<uint64_t>(b.w) * b.h;
    f.sprite = scene.sprite;
    f.lift = scene.lift;
    f.view_x = scene.vx, f.view_y = scene.vy, f.view_w = scene.vw, f.view_h = scene.vh;
    zan::warp_places(f);
    flat_camera(base);
    return f;
  }
  // K so large that every scale is 1.
  void flat_camera(float base) {
    f.cam = zan::WarpCam{base, 0.0f, 0.0f, 1e30f, 1.0f, 1.0f, b.w / 2.0f, b.h / 2.0f, b.w / 2.0f};
    f.nolook_mask = nullptr;
    f.nolook_level = f.nolook_K = f.nolook_pitch = f.nolook_zoom = 1.0f;
    f.nolook_cxp = 0.0f;
  }
  // The mesh stages up to the zip, as the driver runs them when it builds.
  void build() {
    zan::warp_corners(f);
    zan::warp_keep(f);
    zan::mesh_runs(f);
  }
  size_t corner(int32_t c, int32_t r) const { return static_cast<size_t>(r) * (b.w + 1) + c; }
  float x(int32_t c, int32_t r) const { return zan::g_mesh_xy[corner(c, r) * 2]; }
  float y(int32_t c, int32_t r) const { return zan::g_mesh_xy[corner(c, r) * 2 + 1]; }
};

}  // namespace mesh_test
