// The warp draw: a finished WarpJob's scene picture becomes a texture atlas,
// the renderer's triangle mesh is drawn with it into the picture rectangle
// (through our own GL program when the GL effects are ready, else SDL's
// geometry call), with the backdrop before it and the particle, flat and
// front layers after it. Depth of field goes through the GL disc blur, or
// blurs the atlas before it is warped when the scene is the frame's size.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/host_globals.h"
#include "host/warp_output.h"

struct HostWindow;
namespace quillon {
struct WarpJob;
}

// The HostWindow's warp-draw textures, buffers and caches.
struct WarpDrawState {
  SDL_Texture* atlas = nullptr;     // XBGR8888, scene width x (scene height + extra rows)
  SDL_Texture* backdrop_rgb = nullptr;  // XBGR8888, frame size
  SDL_Texture* front = nullptr;     // ARGB8888, frame size, blended
  SDL_Texture* flat = nullptr;      // ARGB8888, frame size, blended
  int32_t key[5] = {};              // scene width, scene height, frame width, frame height, extra rows
  SDL_Texture* dof_colour = nullptr;  // dest-size targets of the depth of field
  SDL_Texture* dof_focus = nullptr;
  std::vector<uint32_t> atlas_pixels, backdrop_pixels, front_pixels, flat_pixels;
  std::vector<float> screen_points, dof_points;
  std::vector<float> mesh_uv;  // normalised by the atlas size
  struct UvCache {
    const float* mesh_uv = nullptr;
    int32_t mesh_vertex_count = -1;
    uint64_t key = 0;
    int32_t atlas_width = 0, atlas_height = 0;
  } uv_cache;
  // The mesh with one vertex per index, for the "software" renderer.
  std::vector<float> unshared_points, unshared_uvs;
  std::vector<int32_t> unshared_indices;
  std::vector<SDL_Color> vertex_colours;
  std::vector<float> particle_points;
  std::vector<float> flat_points, flat_uvs;
  std::vector<int32_t> flat_indices;
  uint64_t geometry_calls = 0;  // SDL geometry calls of the mesh, for the record
};

// Draws `job`'s perspective scene into `dest` of the current render target;
// false (nothing drawn) without a mesh, for another frame size or when the
// textures cannot be made.
bool draw_warp(HostWindow& window, const HostRect& dest, const quillon::WarpJob& job);

// One mesh draw of a draw_warp call: the job's triangles with `texture` at
// `points` (target pixels), clipped to `clip` when given.
struct WarpMeshContext {
  HostWindow* window;
  const WarpOutput* out;
  int32_t atlas_width, scene_height, atlas_rows;
  SDL_Color white;
  const float* uploaded_points;  // the points last uploaded in this draw_warp call
};
void draw_warp_mesh(WarpMeshContext& context, SDL_Texture* texture, const float* points, const SDL_Rect* clip);

// The particle, flat and front layers into `dest`.
struct WarpOverlayContext {
  HostWindow* window;
  const quillon::WarpJob* job;
  HostRect dest;
  int32_t frame_width, frame_height;
  int32_t scene_width, scene_height, scene_x, scene_y;
  float sx, sy;
};
void draw_warp_overlays(const WarpOverlayContext& context);

// Frees the warp textures and targets (the window's close).
void destroy_warp_textures(HostWindow& window);

// 32-bit FNV-1a over bytes.
uint32_t fnv1a32(const void* data, size_t bytes);

// The warp draw's settings are read once per process; tests read them again.
void warp_draw_settings_reload_for_test();
