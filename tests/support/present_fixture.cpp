#include "support/present_fixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace present_test {

FakeScene g_fake_scene;
FakeFocus g_fake_focus;

SurfaceHost::SurfaceHost(int32_t frame_width, int32_t frame_height, int32_t surface_width, int32_t surface_height) {
  surface = SDL_CreateRGBSurfaceWithFormat(0, surface_width, surface_height, 32, SDL_PIXELFORMAT_ARGB8888);
  // A missing surface leaves the renderer null, and resize_frame then leaves the texture null too;
  // construction itself reports nothing.
  window.renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
  resize_frame(frame_width, frame_height);
}

SurfaceHost::~SurfaceHost() {
  // The software renderer draws into the surface's pixels, so it has to go before the surface is
  // freed.
  release_window(window);
  if (surface) SDL_FreeSurface(surface);
}

void SurfaceHost::resize_frame(int32_t width, int32_t height) {
  if (window.texture) SDL_DestroyTexture(window.texture);
  window.frame_width = width;
  window.frame_height = height;
  window.texture = window.renderer ? SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_RGB24,
                                                       SDL_TEXTUREACCESS_STREAMING, width, height)
                                   : nullptr;
  // Nearest sampling keeps exact source colours when the frame is scaled, where filtering would
  // blend neighbouring pixels.
  if (window.texture) SDL_SetTextureScaleMode(window.texture, SDL_ScaleModeNearest);
}

std::vector<uint32_t> SurfaceHost::read(const SDL_Rect& rect) {
  std::vector<uint32_t> out(static_cast<size_t>(rect.w) * rect.h);
  // The pitch is rect.w * 4 bytes, so rows are packed and pixel (x, y) of the rectangle is out[y *
  // rect.w + x].
  SDL_RenderReadPixels(window.renderer, &rect, SDL_PIXELFORMAT_ARGB8888, out.data(), rect.w * 4);
  return out;
}

void SurfaceHost::clear(uint8_t r, uint8_t g, uint8_t b) {
  SDL_SetRenderDrawColor(window.renderer, r, g, b, 255);
  SDL_RenderClear(window.renderer);
}

void release_window(HostWindow& w) {
  // The pipeline stops first, so its worker is not running while the window's resources go.
  // Textures are destroyed before the renderer because SDL_DestroyRenderer frees its textures, and
  // a later SDL_DestroyTexture would get a dead pointer.
  quillon::pipeline_stop(w.pipeline);
  destroy_edge_blur_targets(w);
  destroy_warp_textures(w);
  destroy_disc_blur_textures(w);
  if (w.sharp_target) SDL_DestroyTexture(w.sharp_target);
  if (w.texture) SDL_DestroyTexture(w.texture);
  w.sharp_target = nullptr;
  w.texture = nullptr;
  if (w.renderer) {
    gl_effects_release(w.renderer);
    SDL_DestroyRenderer(w.renderer);
  }
  w.renderer = nullptr;
}

// Red and green carry the low 16 bits of n, and blue stays within 90 to 249. For n = 258 red is 2,
// green is 1, and blue is 90 + 9546 % 160 = 196.
Rgb scene_colour(uint32_t n) {
  return Rgb{static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>((n >> 8) & 0xFF),
             static_cast<uint8_t>(90 + (n * 37) % 160)};
}

void make_scene(uint32_t n, int32_t width, int32_t height, std::vector<uint8_t>& rgb, std::vector<uint8_t>& codes) {
  const Rgb c = scene_colour(n);
  rgb.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = c.r;
    rgb[i + 1] = c.g;
    rgb[i + 2] = c.b;
  }
  codes.assign(static_cast<size_t>(width) * height, 3);
}

// Undoes scene_colour for n below 65536: red 2 and green 1 give 2 | 1 << 8 = 258.
uint32_t frame_of_scene(const uint8_t* rgb) { return rgb[0] | static_cast<uint32_t>(rgb[1]) << 8; }

bool fake_scene_renderer(const uint8_t*, uint8_t* rgb, int32_t, int32_t, WarpOutput* out) {
  FakeScene& f = g_fake_scene;
  f.calls.fetch_add(1);
  const uint32_t n = frame_of_scene(rgb);
  f.last_frame.store(n);
  // Scribble: what was handed out last time now covers nothing.
  const float fw = static_cast<float>(f.frame_width), fh = static_cast<float>(f.frame_height);
  // Corners go top left, top right, bottom left, bottom right, the order the indices below rely
  // on. With a frame 240 wide, half 1 covers x from 120 to 240.
  const auto fill = [&](int half) {
    const float x0 = half ? fw / 2 : 0.0f, x1 = half ? fw : fw / 2;
    f.mesh_xy = {x0, 0, x1, 0, x0, fh, x1, fh};
  };
  if (!f.mesh_xy.empty()) {
    // Later assignments again write eight floats, which fit the existing storage, so pointers
    // handed out earlier still reach these vectors and see the zeros.
    std::fill(f.mesh_xy.begin(), f.mesh_xy.end(), 0.0f);
    std::fill(f.mesh_uv.begin(), f.mesh_uv.end(), 0.0f);
    if (const int hold = f.scribble_hold_us.load()) std::this_thread::sleep_for(std::chrono::microseconds(hold));
  }
  if (const int ms = f.sleep_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  fill(fake_half(n));
  const float u0 = static_cast<float>(f.scene_x), v0 = static_cast<float>(f.scene_y);
  // Texture coordinates are scene pixels from the frame's offset. They span the full frame width
  // while the positions span half of it, so the picture is squeezed two to one across.
  f.mesh_uv = {u0, v0, u0 + fw, v0, u0, v0 + fh, u0 + fw, v0 + fh};
  f.mesh_indices = {0, 1, 2, 1, 3, 2};
  out->mesh_xy = f.mesh_xy.data();
  out->mesh_uv = f.mesh_uv.data();
  out->mesh_vertex_count = 4;
  out->mesh_indices = f.mesh_indices.data();
  out->mesh_index_count = 6;
  return true;
}

// The counter is atomic but the size and codes are plain, so read them when no call can be
// running.
int fake_focus_hook(const uint8_t* codes, int32_t width, int32_t height, uint8_t* mask) {
  FakeFocus& f = g_fake_focus;
  f.calls.fetch_add(1);
  f.width = width;
  f.height = height;
  f.codes.assign(codes, codes + static_cast<size_t>(width) * height);
  for (size_t i = 0; i < f.codes.size(); ++i) mask[i] = codes[i];
  return 1;
}

void reset_slots() {
  g_scene_renderer = nullptr;
  g_focus_hook = nullptr;
  g_output_copies = nullptr;
  g_present_capture_hook = nullptr;
  g_dof_strength = 0.0f;
  g_dof_radius = 0.0f;
  g_dof_layer_mask = 0;
  g_warp_scene_copy = 0;
  g_fake_scene.calls = 0;
  g_fake_scene.sleep_ms = 0;
  g_fake_scene.scribble_hold_us = 0;
  // An empty mesh_xy makes the next call count as a first one, which skips the scribble and its
  // pause.
  g_fake_scene.mesh_xy.clear();
  g_fake_scene.scene_x = g_fake_scene.scene_y = 0;
  g_fake_focus.calls = 0;
  g_fake_focus.codes.clear();
}

}  // namespace present_test

namespace present_test {

WindowHost::~WindowHost() {
  // The target belongs to the window's renderer, so it is destroyed before the window is closed.
  if (target) SDL_DestroyTexture(target);
  host_window_close(handle);
}

bool WindowHost::open(const char* driver, int32_t frame_width, int32_t frame_height, std::string* why) {
  // SDL reads the hint when a renderer is created, so it must be set before the window opens. It
  // is a preference that SDL may pass over, hence the name check below. On a mismatch the window
  // stays open until the destructor.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
  if (!host_window_open(handle, 1, static_cast<uint32_t>(frame_width), static_cast<uint32_t>(frame_height), "test",
                        nullptr, 0, 0, 0, 0)) {
    if (why) *why = std::string("no window: ") + SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer(), &info) != 0 || std::string(info.name) != driver) {
    if (why) *why = std::string("no ") + driver + " renderer here";
    return false;
  }
  return true;
}

void WindowHost::use_target(int32_t width, int32_t height, Uint32 format) {
  int w = 0, h = 0;
  Uint32 f = 0;
  // A failed query counts as a mismatch and leads to a new texture. A reused target keeps its old
  // pixels, so clear it when they matter.
  if (!target || SDL_QueryTexture(target, &f, nullptr, &w, &h) != 0 || w != width || h != height || f != format) {
    if (target) SDL_DestroyTexture(target);
    target = SDL_CreateTexture(renderer(), format, SDL_TEXTUREACCESS_TARGET, width, height);
  }
  SDL_SetRenderTarget(renderer(), target);
}

std::vector<uint32_t> WindowHost::read(const SDL_Rect& rect) {
  std::vector<uint32_t> out(static_cast<size_t>(rect.w) * rect.h);
  SDL_RenderReadPixels(renderer(), &rect, SDL_PIXELFORMAT_ARGB8888, out.data(), rect.w * 4);
  return out;
}

void WindowHost::clear(uint8_t r, uint8_t g, uint8_t b) {
  SDL_SetRenderDrawColor(renderer(), r, g, b, 255);
  SDL_RenderClear(renderer());
}

// std::to_string widens each channel to int, so the bytes print as numbers, as in "(2,1,196)".
std::string text(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

}  // namespace present_test
