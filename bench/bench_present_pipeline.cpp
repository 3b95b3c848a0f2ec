// The present pipeline's costs on a real window (Mesa llvmpipe under
// `xvfb-run -a bench/bench_present_pipeline`): the warp draw of a
// 20,000-vertex mesh through our GL program and through SDL's geometry
// (and on the "software" renderer); one present's hand-over to the worker
// with a 480 x 280 frame and scene; the edge and focus blur at 240 x 160 and
// 480 x 280; the disc blur at full and half size. Every GL figure includes a
// one-pixel read-back, so the GPU work is finished inside the timing.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/edge_blur.h"
#include "host/gl_effects.h"
#include "host/host_window.h"
#include "host/present_pipeline.h"
#include "host/warp_draw.h"

namespace {

struct Window {
  HostWindowHandle handle;
  SDL_Texture* target = nullptr;
  bool open(const char* driver, int32_t fw, int32_t fh, int32_t scale = 1) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
    if (!host_window_open(handle, scale, static_cast<uint32_t>(fw), static_cast<uint32_t>(fh), "bench", nullptr, 0, 0,
                          0, 0))
      return false;
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer(), &info) == 0 && std::string(info.name) == driver;
  }
  ~Window() {
    if (target) SDL_DestroyTexture(target);
    host_window_close(handle);
  }
  HostWindow& w() { return *handle.window; }
  SDL_Renderer* renderer() { return handle.window->renderer; }
  void use_target(int32_t width, int32_t height) {
    if (!target)
      target = SDL_CreateTexture(renderer(), SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_TARGET, width, height);
    SDL_SetRenderTarget(renderer(), target);
  }
  // Waits for the GPU by reading one pixel back.
  void finish() {
    uint32_t pixel = 0;
    const SDL_Rect one{0, 0, 1, 1};
    SDL_RenderReadPixels(renderer(), &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    benchmark::DoNotOptimize(pixel);
  }
};

std::vector<uint8_t> gradient(int32_t w, int32_t h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
    }
  return rgb;
}

// A 480 x 280 frame in a 512 x 320 scene with a 200 x 100 vertex grid.
struct MeshJob {
  quillon::WarpJob job;
  std::vector<float> positions, uvs;
  std::vector<int32_t> indices;
  MeshJob() {
    warp_output_reset(job.out);
    job.width = 480;
    job.height = 280;
    job.scene_width = 512;
    job.scene_height = 320;
    job.scene_x = 16;
    job.scene_y = 20;
    job.scene_pixels = gradient(512, 320);
    job.own_frame_rgb = gradient(480, 280);
    job.frame_rgb = job.own_frame_rgb.data();
    job.own_scene_codes.assign(512 * 320, 3);
    job.scene_codes = job.own_scene_codes.data();
    const int columns = 199, rows = 99;
    for (int j = 0; j <= rows; ++j)
      for (int i = 0; i <= columns; ++i) {
        const float x = 480.0f * i / columns, y = 280.0f * j / rows;
        positions.insert(positions.end(), {x + 4.0f * std::sin(y * 0.03f), y * 0.9f + 14.0f + x * 0.02f});
        uvs.insert(uvs.end(), {x + 16.0f, y + 20.0f});
      }
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < columns; ++i) {
        const int a = j * (columns + 1) + i, b = a + 1, c = a + columns + 1, d = c + 1;
        indices.insert(indices.end(), {a, b, c, b, d, c});
      }
    job.out.mesh_xy = positions.data();
    job.out.mesh_uv = uvs.data();
    job.out.mesh_vertex_count = static_cast<int32_t>(positions.size() / 2);
    job.out.uv_generation = 1;
    job.out.uv_stable_count = job.out.mesh_vertex_count;
    job.out.mesh_indices = indices.data();
    job.out.mesh_index_count = static_cast<int32_t>(indices.size());
    job.has_mesh = true;
    job.filled = true;
  }
};

void BM_DrawWarp(benchmark::State& state, const char* driver, bool sdl_mesh) {
  if (sdl_mesh) ::setenv("QUILLON_NO_GL_MESH", "1", 1);
  warp_draw_settings_reload_for_test();
  {
    Window win;
    if (!win.open(driver, 480, 280)) {
      state.SkipWithError("no such renderer here");
    } else {
      MeshJob mesh;
      win.use_target(960, 560);
      const HostRect dest{0, 0, 960, 560};
      draw_warp(win.w(), dest, mesh.job);  // llvmpipe compiles its shader variants on first use
      win.finish();
      const uint64_t calls = win.w().warp.geometry_calls;
      for (auto _ : state) {
        draw_warp(win.w(), dest, mesh.job);
        win.finish();
      }
      state.counters["vertices"] = mesh.job.out.mesh_vertex_count;
      state.counters["sdl_calls_per_draw"] =
          static_cast<double>(win.w().warp.geometry_calls - calls) / static_cast<double>(state.iterations());
    }
  }
  ::unsetenv("QUILLON_NO_GL_MESH");
  warp_draw_settings_reload_for_test();
}
BENCHMARK_CAPTURE(BM_DrawWarp, gl_mesh, "opengl", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DrawWarp, sdl_geometry_on_opengl, "opengl", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DrawWarp, software, "software", false)->Unit(benchmark::kMillisecond)->UseRealTime();

bool no_mesh(const uint8_t*, uint8_t*, int32_t, int32_t, WarpOutput*) { return false; }

// One present's hand-over: the copies of frame, codes and scene, the wake of
// the worker and the wait for its (empty) job, without drawing.
void BM_PipelineHandOver(benchmark::State& state) {
  HostWindow w;
  w.frame_width = 480;
  w.frame_height = 280;
  const std::vector<uint8_t> frame = gradient(480, 280), scene = gradient(512, 320);
  const std::vector<uint8_t> codes(480 * 280, 3), scene_codes(512 * 320, 3);
  const quillon::ScenePicture picture{scene.data(), scene_codes.data(), 512, 320, 16, 20};
  g_scene_renderer = no_mesh;
  for (auto _ : state) {
    quillon::WarpJob* job =
        quillon::pipeline_present(w, HostRect{0, 0, 480, 280}, frame.data(), codes.data(), &picture, nullptr);
    benchmark::DoNotOptimize(job);
  }
  quillon::pipeline_stop(w.pipeline);
  state.counters["worker_jobs"] = static_cast<double>(w.pipeline.jobs_done);
  g_scene_renderer = nullptr;
}
BENCHMARK(BM_PipelineHandOver)->Unit(benchmark::kMicrosecond)->UseRealTime();

uint8_t g_mask = 200;
int mask_hook(const uint8_t*, int32_t width, int32_t height, uint8_t* mask) {
  std::fill(mask, mask + static_cast<size_t>(width) * height, g_mask);
  return 1;
}

// The blur over a frame drawn 2x into the target: the edge band (no mask)
// or the layered focus blur (a mask, no radius).
void BM_EdgeBlur(benchmark::State& state, const char* driver, int32_t fw, int32_t fh, bool focus) {
  Window win;
  if (!win.open(driver, fw, fh)) {
    state.SkipWithError("no such renderer here");
    return;
  }
  const std::vector<uint8_t> frame = gradient(fw, fh);
  std::vector<uint8_t> codes(static_cast<size_t>(fw) * fh, 0);
  for (size_t i = 0; i < codes.size(); i += 7) codes[i] = 3;
  g_dof_strength = 0.5f;
  g_dof_radius = 0.0f;
  g_dof_layer_mask = 8;
  g_focus_hook = focus ? mask_hook : nullptr;
  win.use_target(fw * 2, fh * 2);
  win.w().pending_frame = frame.data();
  edge_blur(win.w(), HostRect{0, 0, fw * 2, fh * 2}, frame.data(), codes.data(), nullptr, nullptr, nullptr);
  win.finish();
  for (auto _ : state) {
    win.w().pending_frame = frame.data();
    edge_blur(win.w(), HostRect{0, 0, fw * 2, fh * 2}, frame.data(), codes.data(), nullptr, nullptr, nullptr);
    win.finish();
  }
  g_focus_hook = nullptr;
  g_dof_strength = 0.0f;
}
BENCHMARK_CAPTURE(BM_EdgeBlur, band_240x160_opengl, "opengl", 240, 160, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EdgeBlur, band_480x280_opengl, "opengl", 480, 280, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EdgeBlur, focus_240x160_opengl, "opengl", 240, 160, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EdgeBlur, focus_480x280_opengl, "opengl", 480, 280, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EdgeBlur, focus_480x280_software, "software", 480, 280, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// The disc blur of a 960 x 560 picture into a window of that size, every
// pixel blurred, radius 8.
void BM_DiscBlur(benchmark::State& state, bool half) {
  Window win;
  if (!win.open("opengl", 480, 280, 2) || !gl_effects_init(win.renderer())) {
    state.SkipWithError("no GL here");
    return;
  }
  HostWindow& w = win.w();
  SDL_Texture* colour = nullptr;
  SDL_Texture* coc = nullptr;
  ensure_render_target(w, &colour, 960, 560);
  ensure_render_target(w, &coc, 960, 560);
  SDL_SetRenderTarget(win.renderer(), coc);
  SDL_SetRenderDrawColor(win.renderer(), 255, 255, 255, 255);
  SDL_RenderClear(win.renderer());
  const HostRect dest{0, 0, 960, 560};
  SDL_SetRenderTarget(win.renderer(), nullptr);
  SDL_Texture* half_target = half ? disc_half_target(w, dest) : nullptr;
  disc_blur_draw(win.renderer(), colour, coc, dest, 8.0f, half_target);
  win.finish();
  for (auto _ : state) {
    disc_blur_draw(win.renderer(), colour, coc, dest, 8.0f, half_target);
    win.finish();
  }
  SDL_DestroyTexture(colour);
  SDL_DestroyTexture(coc);
}
BENCHMARK_CAPTURE(BM_DiscBlur, full_size, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DiscBlur, half_size, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
