// Fixtures for the present pipeline and the warp draw: a HostWindow record
// drawn by SDL's software renderer into a surface (no display needed), and
// stand-ins for the game layer's scene-renderer and focus slots.
#pragma once
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_window.h"

namespace present_test {

// A HostWindow with a software renderer on an ARGB8888 surface.
class SurfaceHost {
 public:
  SurfaceHost(int32_t frame_width, int32_t frame_height, int32_t surface_width, int32_t surface_height);
  ~SurfaceHost();
  SurfaceHost(const SurfaceHost&) = delete;
  SurfaceHost& operator=(const SurfaceHost&) = delete;

  // The frame texture and size of a new frame size.
  void resize_frame(int32_t width, int32_t height);
  // ARGB8888 words of `rect` of the current render target.
  std::vector<uint32_t> read(const SDL_Rect& rect);
  void clear(uint8_t r, uint8_t g, uint8_t b);

  HostWindow window;
  SDL_Surface* surface = nullptr;
};

// Stops the pipeline's worker and frees the warp, blur and frame textures
// and the renderer of a window that was not opened by host_window_open.
void release_window(HostWindow& window);

// The colour of the scene picture of frame n (solid), with n itself in the
// first pixel's red and green so the renderer can read it back.
struct Rgb {
  uint8_t r, g, b;
};
Rgb scene_colour(uint32_t n);
// A scene picture of width x height for frame n and its layer codes.
void make_scene(uint32_t n, int32_t width, int32_t height, std::vector<uint8_t>& rgb, std::vector<uint8_t>& codes);
uint32_t frame_of_scene(const uint8_t* rgb);

// A scene renderer whose mesh covers the left half of the frame for even
// frames and the right half for odd ones, textured with the whole scene.
// Every call first scribbles over the arrays it handed out last time (a
// mesh that covers nothing), waits `scribble_hold_us`, and only then writes
// the new ones: a host that read them after the call returned would draw
// nothing or the wrong half. The arrays live in the renderer's own buffers,
// as the game layer's do.
struct FakeScene {
  std::atomic<int> calls{0};
  std::atomic<int> sleep_ms{0};          // extra time every call takes
  std::atomic<int> scribble_hold_us{0};  // pause between scribbling and writing
  std::atomic<uint32_t> last_frame{0};
  int32_t frame_width = 0, frame_height = 0;  // the frame inside the scene (set by the test)
  int32_t scene_x = 0, scene_y = 0;
  std::vector<float> mesh_xy, mesh_uv;
  std::vector<int32_t> mesh_indices;
};
extern FakeScene g_fake_scene;
bool fake_scene_renderer(const uint8_t* codes, uint8_t* rgb, int32_t width, int32_t height, WarpOutput* out);
// Which half the fake mesh covers for frame n: 0 left, 1 right.
inline int fake_half(uint32_t n) { return static_cast<int>(n & 1u); }

// A focus hook that records what it was shown and writes mask = code.
struct FakeFocus {
  std::atomic<int> calls{0};
  int32_t width = 0, height = 0;
  std::vector<uint8_t> codes;
};
extern FakeFocus g_fake_focus;
int fake_focus_hook(const uint8_t* codes, int32_t width, int32_t height, uint8_t* mask);

// Puts every slot and depth-of-field value the pipeline reads back to its
// start value.
void reset_slots();

}  // namespace present_test

namespace present_test {

// A finished job built by hand for the warp draw: frame and scene pictures
// and a mesh held in the builder's own arrays (set `job.out` fields for the
// layers, then call finish()).
struct JobBuilder {
  quillon::WarpJob job;
  std::vector<float> mesh_xy, mesh_uv;
  std::vector<int32_t> mesh_indices;
  std::vector<uint8_t> frame;

  // Frame fw x fh inside a scene sw x sh at (x, y); the pictures come from
  // colour(x, y) in scene coordinates (the frame shows its part of the scene).
  template <typename F>
  void pictures(int32_t fw, int32_t fh, int32_t sw, int32_t sh, int32_t x, int32_t y, F colour) {
    job.width = fw;
    job.height = fh;
    job.scene_width = sw;
    job.scene_height = sh;
    job.scene_x = x;
    job.scene_y = y;
    job.scene_pixels.resize(static_cast<size_t>(sw) * sh * 3);
    for (int32_t j = 0; j < sh; ++j)
      for (int32_t i = 0; i < sw; ++i) {
        const Rgb c = colour(i, j);
        uint8_t* p = &job.scene_pixels[(static_cast<size_t>(j) * sw + i) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
    frame.resize(static_cast<size_t>(fw) * fh * 3);
    for (int32_t j = 0; j < fh; ++j)
      for (int32_t i = 0; i < fw; ++i)
        std::copy_n(&job.scene_pixels[(static_cast<size_t>(j + y) * sw + i + x) * 3], 3,
                    &frame[(static_cast<size_t>(j) * fw + i) * 3]);
    job.own_scene_codes.assign(static_cast<size_t>(sw) * sh, 3);
    job.scene_codes = job.own_scene_codes.data();
    job.frame_rgb = frame.data();
    job.filled = true;
  }
  // A grid of columns x rows cells over the frame; each vertex at frame
  // point p is drawn at warp(p) and samples the scene at p + (x, y).
  template <typename W>
  void grid(int32_t columns, int32_t rows, W warp) {
    mesh_xy.clear();
    mesh_uv.clear();
    mesh_indices.clear();
    for (int32_t j = 0; j <= rows; ++j)
      for (int32_t i = 0; i <= columns; ++i) {
        const float px = static_cast<float>(job.width) * i / columns;
        const float py = static_cast<float>(job.height) * j / rows;
        float wx = px, wy = py;
        warp(px, py, wx, wy);
        mesh_xy.insert(mesh_xy.end(), {wx, wy});
        mesh_uv.insert(mesh_uv.end(), {px + job.scene_x, py + job.scene_y});
      }
    for (int32_t j = 0; j < rows; ++j)
      for (int32_t i = 0; i < columns; ++i) {
        const int32_t a = j * (columns + 1) + i, b = a + 1, c = a + columns + 1, d = c + 1;
        mesh_indices.insert(mesh_indices.end(), {a, b, c, b, d, c});
      }
  }
  void identity_mesh() {
    grid(1, 1, [](float, float, float&, float&) {});
  }
  void finish() {
    job.out.mesh_xy = mesh_xy.data();
    job.out.mesh_uv = mesh_uv.data();
    job.out.mesh_vertex_count = static_cast<int32_t>(mesh_xy.size() / 2);
    job.out.mesh_indices = mesh_indices.data();
    job.out.mesh_index_count = static_cast<int32_t>(mesh_indices.size());
    job.has_mesh = true;
  }
  JobBuilder() { warp_output_reset(job.out); }
};

}  // namespace present_test

namespace present_test {

// A real host window (host_window_open) on the renderer `driver` asks for,
// drawing into a target texture of its own that the tests read back.
class WindowHost {
 public:
  WindowHost() = default;
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // False with `why` set when this renderer cannot be had here.
  bool open(const char* driver, int32_t frame_width, int32_t frame_height, std::string* why);
  HostWindow& window() { return *handle.window; }
  SDL_Renderer* renderer() { return handle.window->renderer; }
  // Makes a target of width x height current (the same one while the size
  // and format hold); XBGR8888 is what the host's own targets use.
  void use_target(int32_t width, int32_t height, Uint32 format = SDL_PIXELFORMAT_XBGR8888);
  std::vector<uint32_t> read(const SDL_Rect& rect);
  void clear(uint8_t r, uint8_t g, uint8_t b);

  HostWindowHandle handle;
  SDL_Texture* target = nullptr;
};

// The colour channels of an ARGB8888 word.
inline Rgb rgb_of(uint32_t argb) {
  return Rgb{static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb)};
}
inline bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
std::string text(Rgb c);

}  // namespace present_test
