/*
 * Draws a warped scene as a textured mesh over a backdrop, with flat layers on top. draw_warp
 * packs the scene and extra rows into one atlas, normalises the uvs by its size and scales the
 * points to the destination; draw_warp_mesh then draws through GL buffers or falls back to SDL
 * geometry. When focus data and GL effects are available, the mesh goes to off-screen colour and
 * focus targets that are blurred together; if that fails, the direct path runs instead. Textures
 * and scratch arrays persist in the window's warp state, and the upload record in gl_effects().
 */
#include "host/warp_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/edge_blur.h"
#include "host/gl_effects.h"
#include "host/host_window.h"
#include "host/present_pipeline.h"
#include "runtime/env.h"

namespace {

// Read once per process (tests reload them).
struct WarpSettings {
  int hash = 0;             // 1: the warp hash line; 2: also the target hashes
  bool no_gl_mesh = false;  // always draw the mesh with SDL
  bool sw_shared = false;   // the "software" renderer draws the shared vertices too
};

// The optional lets a reset force settings() to read the environment again. A reference obtained
// from settings() ends with that reset, so none may be held across it.
std::optional<WarpSettings>& settings_slot() {
  static std::optional<WarpSettings> slot;
  return slot;
}

const WarpSettings& settings() {
  std::optional<WarpSettings>& slot = settings_slot();
  if (slot) return *slot;
  WarpSettings& s = slot.emplace();
  if (const char* v = env_text("QUILLON_WARP_HASH"); v && *v) s.hash = std::atoi(v);
  const char* no_gl = env_text("QUILLON_NO_GL_MESH");
  // Unset, empty, or anything beginning with '0' leaves the GL mesh on; "1" or "yes" turns it off.
  s.no_gl_mesh = no_gl && *no_gl && *no_gl != '0';
  s.sw_shared = env_switch("QUILLON_SW_MESH_SHARED", EnvSwitch::OnWhenSet);
  return s;
}

// Each flag limits its message to once per process, since the failure would otherwise repeat at
// every present.
bool g_textures_reported = false;
bool g_geometry_reported = false;
bool g_overscan_reported = false;
long g_hash_lines = 0;

// Takes the pointer by reference and nulls it, so a second call does nothing and ensure_textures
// can see that the texture is gone.
void destroy(SDL_Texture*& t) {
  if (t) SDL_DestroyTexture(t);
  t = nullptr;
}

// Bytes 10 20 30 (hex) for red, green and blue become 0xFF302010 here and 0xFF102030 in argb. SDL
// defines both packed formats on the integer value, so the shifts do not depend on the machine's
// byte order.
inline uint32_t xbgr(const uint8_t* p) {
  return 0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}
inline uint32_t argb(const uint8_t* p) {
  return 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

void to_xbgr(const uint8_t* rgb, size_t count, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = xbgr(rgb + i * 3);
}

bool renderer_is(SDL_Renderer* r, const char* name) {
  SDL_RendererInfo info{};
  return SDL_GetRendererInfo(r, &info) == 0 && info.name && std::strcmp(info.name, name) == 0;
}

void report_geometry_failure() {
  if (g_geometry_reported) return;
  g_geometry_reported = true;
  std::fprintf(stderr, "host_window: warp geometry failed: %s\n", SDL_GetError());
}

// The four textures of a scene, frame and extra-row size.
bool ensure_textures(HostWindow& w, const quillon::WarpJob& job, int32_t extra) {
  WarpDrawState& s = w.warp;
  // Every size the textures depend on is in the key, so an unchanged key means they can be reused.
  // On a change the two depth-of-field targets are dropped as well; they are not made here but by
  // ensure_render_target, when a draw needs them.
  const int32_t key[5] = {job.scene_width, job.scene_height, job.width, job.height, extra};
  if (s.atlas && std::equal(key, key + 5, s.key)) return true;
  destroy(s.atlas);
  destroy(s.backdrop_rgb);
  destroy(s.front);
  destroy(s.flat);
  destroy(s.dof_colour);
  destroy(s.dof_focus);
  SDL_Renderer* r = w.renderer;
  // The extra rows sit below the scene in the same texture, so one mesh draw can sample both
  // without switching textures.
  s.atlas = SDL_CreateTexture(r, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING, job.scene_width,
                              job.scene_height + extra);
  s.backdrop_rgb = SDL_CreateTexture(r, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING, job.width, job.height);
  s.front = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, job.width, job.height);
  s.flat = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, job.width, job.height);
  // A new atlas: the GL copy of the uvs is stale.
  gl_effects().uploaded_uvs = nullptr;
  std::copy(key, key + 5, s.key);
  if (!s.atlas || !s.backdrop_rgb || !s.front || !s.flat) {
    if (!g_textures_reported) {
      g_textures_reported = true;
      std::fprintf(stderr, "host_window: warp textures failed: %s\n", SDL_GetError());
    }
    // Some of the textures may exist at this point. The zeroed key no longer matches a real size,
    // so the next present destroys those and tries again.
    std::fill(s.key, s.key + 5, 0);
    return false;
  }
  // Both layers cover the whole frame and hold 0 where nothing is drawn; blending makes those
  // pixels transparent.
  SDL_SetTextureBlendMode(s.front, SDL_BLENDMODE_BLEND);
  SDL_SetTextureBlendMode(s.flat, SDL_BLENDMODE_BLEND);
  for (SDL_Texture* t : {s.atlas, s.backdrop_rgb, s.front, s.flat}) SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
  return true;
}

// Normalises the uvs by the atlas size, skipping the part that cannot have
// changed since the last present.
void normalise_uvs(HostWindow& w, const WarpOutput& o, int32_t atlas_w, int32_t atlas_h) {
  WarpDrawState& s = w.warp;
  WarpDrawState::UvCache& cache = s.uv_cache;
  const int32_t n = o.mesh_vertex_count;
  // c counts the leading vertices whose normalised uvs can be kept. With an unchanged non-zero
  // generation that is the stable count: 300 of 1000 means only 300 to 999 are redone. Generation
  // 0 has no such count, so the same source pointer stands for unchanged content, and a caller
  // that rewrites the array in place must give a generation. Another vertex count or atlas size
  // redoes everything.
  int32_t c = 0;
  if (n == cache.mesh_vertex_count && atlas_w == cache.atlas_width && atlas_h == cache.atlas_height) {
    if (o.uv_generation != 0 && o.uv_generation == cache.key)
      c = std::min(n, std::max(o.uv_stable_count, 0));
    else if (o.uv_generation == 0 && o.mesh_uv == cache.mesh_uv)
      c = n;
  }
  if (c >= n) return;
  // When c is above 0 the count equals the cached one, so the resize keeps both the kept values
  // and the data pointer, which gl_mesh_upload compares to choose a partial upload.
  s.mesh_uv.resize(static_cast<size_t>(n) * 2);
  // On an atlas 256 wide, a u of 64 texels becomes 0.25.
  const float inv_w = 1.0f / static_cast<float>(atlas_w), inv_h = 1.0f / static_cast<float>(atlas_h);
  for (int32_t i = c; i < n; ++i) {
    s.mesh_uv[2 * i] = o.mesh_uv[2 * i] * inv_w;
    s.mesh_uv[2 * i + 1] = o.mesh_uv[2 * i + 1] * inv_h;
  }
  cache = {o.mesh_uv, n, o.uv_generation, atlas_w, atlas_h};
  GlEffects& g = gl_effects();
  // The lowest changed vertex is kept across presents until an upload resets it, so presents drawn
  // without GL in between lose no change. Clearing the pointer asks for a full upload.
  if (c > 0)
    g.uv_first_changed = std::min(g.uv_first_changed, c);
  else
    g.uploaded_uvs = nullptr;
}

// Maps frame positions to pixels of the drawing target: x = 10 with sx = 2 and ox = 5 gives 25.
void scale_points(const float* positions, int32_t count, float sx, float sy, float ox, float oy,
                  std::vector<float>& out) {
  out.resize(static_cast<size_t>(count) * 2);
  for (int32_t i = 0; i < count; ++i) {
    out[2 * i] = positions[2 * i] * sx + ox;
    out[2 * i + 1] = positions[2 * i + 1] * sy + oy;
  }
}

// Uploads the mesh to the GL buffers; false when the GL path cannot draw it.
bool gl_mesh_upload(WarpMeshContext& c, const float* points) {
  HostWindow& w = *c.window;
  const WarpOutput& o = *c.out;
  if (settings().no_gl_mesh || !gl_effects_init(w.renderer)) return false;
  GlEffects& g = gl_effects();
  const GlEffectsFunctions& f = g.gl;
  // A mesh with per-vertex alpha needs the alpha program; without it the mesh goes to SDL, which
  // handles coverage in its own way.
  if (!g.mesh_ready || o.mesh_vertex_count <= 0 || o.mesh_index_count <= 0 || (o.vertex_alpha && !g.alpha_ready)) return false;
  // SDL batches its draws; what it has queued must reach GL before the buffer bindings change. The
  // two bindings are put back at the end because SDL does not know of the change.
  SDL_RenderFlush(w.renderer);
  GLint array_buffer = 0, element_buffer = 0;
  f.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
  f.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element_buffer);
  const GLsizeiptr n = o.mesh_vertex_count;
  f.glBindBuffer(GL_ARRAY_BUFFER, g.position_buffer);
  // Eight bytes per vertex are two floats. Positions are sent in full at each upload, unlike the
  // uvs, which often stay the same between presents.
  f.glBufferData(GL_ARRAY_BUFFER, n * 8, points, GL_STREAM_DRAW);
  const float* uvs = w.warp.mesh_uv.data();
  f.glBindBuffer(GL_ARRAY_BUFFER, g.uv_buffer);
  // A different array or count sends everything. Otherwise only the tail from the first changed
  // vertex goes: 300 of 1000 writes 5600 bytes at offset 2400, read from float 600 on. With
  // nothing changed, neither branch runs and the buffer is reused.
  if (uvs != g.uploaded_uvs || o.mesh_vertex_count != g.uploaded_uv_count) {
    f.glBufferData(GL_ARRAY_BUFFER, n * 8, uvs, GL_STATIC_DRAW);
    g.uploaded_uvs = uvs;
    g.uploaded_uv_count = o.mesh_vertex_count;
  } else if (g.uv_first_changed < o.mesh_vertex_count) {
    const GLsizeiptr first = g.uv_first_changed;
    if (f.glBufferSubData)
      f.glBufferSubData(GL_ARRAY_BUFFER, first * 8, (n - first) * 8, uvs + first * 2);
    else
      f.glBufferData(GL_ARRAY_BUFFER, n * 8, uvs, GL_STATIC_DRAW);
  }
  g.uv_first_changed = kNoUvChange;
  // Remembered because gl_mesh_draw picks its program by what is in the buffers.
  g.uploaded_alpha = o.vertex_alpha != nullptr;
  if (o.vertex_alpha) {
    f.glBindBuffer(GL_ARRAY_BUFFER, g.alpha_buffer);
    f.glBufferData(GL_ARRAY_BUFFER, n, o.vertex_alpha, GL_STREAM_DRAW);
  }
  f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.index_buffer);
  f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(o.mesh_index_count) * 4, o.mesh_indices, GL_STREAM_DRAW);
  f.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
  f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(element_buffer));
  g.uploaded_index_count = o.mesh_index_count;
  // Lets a second draw of the same points, such as the focus pass after the colour pass, skip the
  // upload.
  c.uploaded_points = points;
  return true;
}

// Draws the uploaded mesh with our own program; false (nothing drawn) when
// SDL's state does not let it.
bool gl_mesh_draw(WarpMeshContext& c, SDL_Texture* texture, const SDL_Rect* clip) {
  HostWindow& w = *c.window;
  SDL_Renderer* r = w.renderer;
  GlEffects& g = gl_effects();
  const GlEffectsFunctions& f = g.gl;
  // All the tests that can refuse come before the program, blend and viewport state is changed, so
  // after false the caller can still draw the same mesh through SDL.
  if (!g.ready || !g.mesh_ready || g.uploaded_index_count <= 0) return false;
  SDL_RenderFlush(r);
  // SDL does not give out the GL texture name directly: the texture is bound through SDL, the name
  // read back from GL, and the binding released. A scale above 1 means coordinates counted in
  // texels, as for rectangle textures, which normalised uvs cannot address.
  float scale_u = 0.0f, scale_v = 0.0f;
  if (SDL_GL_BindTexture(texture, &scale_u, &scale_v) != 0) return false;
  GLint name = 0;
  f.glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
  SDL_GL_UnbindTexture(texture);
  if (!name || scale_u > 1.0f || scale_v > 1.0f) return false;
  SDL_Texture* target = SDL_GetRenderTarget(r);
  if (!gl_target_writable(target)) return false;
  int tw = 0, th = 0;
  if (target ? SDL_QueryTexture(target, nullptr, nullptr, &tw, &th) != 0 : SDL_GetRendererOutputSize(r, &tw, &th) != 0)
    return false;
  // SDL applies its viewport lazily, at its next draw: its own view of the
  // target must be the whole target, unscaled; then the viewport is set here.
  SDL_Rect viewport{};
  SDL_RenderGetViewport(r, &viewport);
  float scale_x = 0.0f, scale_y = 0.0f;
  SDL_RenderGetScale(r, &scale_x, &scale_y);
  int logical_w = 0, logical_h = 0;
  SDL_RenderGetLogicalSize(r, &logical_w, &logical_h);
  // (SDL reports a target's own size as the logical size while it is current.)
  const bool logical = (logical_w == 0 && logical_h == 0) || (logical_w == tw && logical_h == th);
  if (!logical || scale_x != 1.0f || scale_y != 1.0f || viewport.x != 0 || viewport.y != 0 ||
      viewport.w != tw || viewport.h != th)
    return false;

  // SDL caches the GL state it believes to be set, so whatever is changed below is saved here and
  // put back after the draw. The active unit is read before unit 0 is selected, and the bound
  // texture after it, because that binding belongs to the unit.
  GLint program = 0, active = GL_TEXTURE0, bound = 0, array_buffer = 0, element_buffer = 0;
  GLint scissor_box[4] = {}, saved_viewport[4] = {};
  f.glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  f.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  f.glActiveTexture(GL_TEXTURE0);
  f.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  f.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
  f.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element_buffer);
  f.glGetIntegerv(GL_SCISSOR_BOX, scissor_box);
  f.glGetIntegerv(GL_VIEWPORT, saved_viewport);
  const bool blend = f.glIsEnabled(GL_BLEND), scissor = f.glIsEnabled(GL_SCISSOR_TEST);

  const bool alpha = g.uploaded_alpha;
  f.glUseProgram(alpha ? g.alpha_program : g.mesh_program);
  f.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
  // Filtering is a property of the texture object, not of the program. It is set from SDL's scale
  // mode for this draw, and the previous values are kept so they can be restored.
  GLint min_filter = GL_NEAREST, mag_filter = GL_NEAREST;
  f.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
  f.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
  SDL_ScaleMode mode = SDL_ScaleModeNearest;
  SDL_GetTextureScaleMode(texture, &mode);
  const GLint filter = mode != SDL_ScaleModeNearest ? GL_LINEAR : GL_NEAREST;
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  f.glUniform1i(alpha ? g.alpha_tex : g.mesh_tex, 0);
  const GLint xf = alpha ? g.alpha_xf : g.mesh_xf;
  // Scale and offset take pixels to clip space: at a width of 640, x = 0 gives -1 and x = 640
  // gives 1. In the window y is flipped, so row 0 lands at the top with 1; in a texture target row
  // 0 maps to -1, the way SDL lays out its targets.
  const float kx = 2.0f / static_cast<float>(tw), ky = 2.0f / static_cast<float>(th);
  if (target)
    f.glUniform4f(xf, kx, ky, -1.0f, -1.0f);
  else
    f.glUniform4f(xf, kx, -ky, -1.0f, 1.0f);
  f.glViewport(0, 0, tw, th);
  // Read and restored only on the alpha path, since the opaque path leaves the factors alone and
  // merely turns blending off.
  GLint blend_factors[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
  if (alpha) {
    f.glGetIntegerv(GL_BLEND_SRC_RGB, &blend_factors[0]);
    f.glGetIntegerv(GL_BLEND_DST_RGB, &blend_factors[1]);
    f.glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_factors[2]);
    f.glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_factors[3]);
    f.glEnable(GL_BLEND);
    // Adds the program's colour unscaled and keeps 1 - alpha of what is behind, so the colour
    // counts as already multiplied by its coverage.
    f.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    f.glDisable(GL_BLEND);
  }
  if (clip) {
    f.glEnable(GL_SCISSOR_TEST);
    // GL measures the scissor box from the bottom of the window: with height 480, a clip at y = 20
    // and 100 high starts at 360. A texture target needs no flip, matching the transform above.
    f.glScissor(clip->x, target ? clip->y : th - clip->y - clip->h, clip->w, clip->h);
  } else {
    f.glDisable(GL_SCISSOR_TEST);
  }
  // SDL's fixed-function vertex array would shadow attribute 0.
  const bool vertex_array = g.desktop_gl && f.glIsEnabled(GL_VERTEX_ARRAY);
  if (vertex_array) f.glDisableClientState(GL_VERTEX_ARRAY);
  f.glBindBuffer(GL_ARRAY_BUFFER, g.position_buffer);
  f.glVertexAttribPointer(g.position_location, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  f.glEnableVertexAttribArray(g.position_location);
  f.glBindBuffer(GL_ARRAY_BUFFER, g.uv_buffer);
  f.glVertexAttribPointer(kUvLocation, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  f.glEnableVertexAttribArray(kUvLocation);
  if (alpha) {
    f.glBindBuffer(GL_ARRAY_BUFFER, g.alpha_buffer);
    // GL_TRUE maps the bytes 0 to 255 onto 0 to 1 for the program.
    f.glVertexAttribPointer(kAlphaLocation, 1, GL_UNSIGNED_BYTE, GL_TRUE, 0, nullptr);
    f.glEnableVertexAttribArray(kAlphaLocation);
  }
  f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.index_buffer);
  // With an element buffer bound, the null pointer is an offset of 0 into that buffer.
  f.glDrawElements(GL_TRIANGLES, g.uploaded_index_count, GL_UNSIGNED_INT, nullptr);
  f.glDisableVertexAttribArray(g.position_location);
  f.glDisableVertexAttribArray(kUvLocation);
  if (alpha) f.glDisableVertexAttribArray(kAlphaLocation);

  if (vertex_array) f.glEnableClientState(GL_VERTEX_ARRAY);
  if (alpha) f.glBlendFuncSeparate(blend_factors[0], blend_factors[1], blend_factors[2], blend_factors[3]);
  if (blend)
    f.glEnable(GL_BLEND);
  else
    f.glDisable(GL_BLEND);
  if (scissor)
    f.glEnable(GL_SCISSOR_TEST);
  else
    f.glDisable(GL_SCISSOR_TEST);
  f.glScissor(scissor_box[0], scissor_box[1], scissor_box[2], scissor_box[3]);
  f.glViewport(saved_viewport[0], saved_viewport[1], saved_viewport[2], saved_viewport[3]);
  // The filters must go back while our texture is still bound; after the next line they would be
  // written to the texture that was bound before. The active unit comes last for the same reason,
  // as the binding belongs to unit 0.
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
  f.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  f.glActiveTexture(static_cast<GLenum>(active));
  f.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
  f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(element_buffer));
  f.glUseProgram(static_cast<GLuint>(program));
  return true;
}

// Strides are in bytes: 8 for a pair of floats, 4 for an index. A colour stride of 0 gives every
// vertex the same colour, and without a texture the uvs are dropped.
bool geometry(WarpDrawState& s, SDL_Renderer* r, SDL_Texture* texture, const float* xy, const SDL_Color* colours,
              int colour_stride, const float* uvs, int vertices, const int32_t* indices, int count) {
  ++s.geometry_calls;
  return SDL_RenderGeometryRaw(r, texture, xy, 8, colours, colour_stride, texture ? uvs : nullptr,
                               texture ? 8 : 0, vertices, indices, count, 4) == 0;
}

// Draws the mesh with SDL geometry calls: one for an opaque mesh, one or two per run of triangles
// when there is vertex alpha. Any clip is set here, and the renderer is left with no clip at all,
// whatever it had before.
void sdl_mesh(WarpMeshContext& c, SDL_Texture* texture, const float* points, const SDL_Rect* clip) {
  HostWindow& w = *c.window;
  WarpDrawState& s = w.warp;
  SDL_Renderer* r = w.renderer;
  const WarpOutput& o = *c.out;
  if (clip) SDL_RenderSetClipRect(r, clip);
  const int32_t n = o.mesh_vertex_count, ic = o.mesh_index_count;
  const float* xy = points;
  const float* uv = s.mesh_uv.data();
  const int32_t* indices = o.mesh_indices;
  int vertices = n;
  bool ok = true;
  const bool unshared = !settings().sw_shared && renderer_is(r, "software");
  if (unshared) {
    // One vertex per index, each triangle's uvs pulled a little towards its
    // centre so the software rasteriser never samples past its texels.
    s.unshared_points.resize(static_cast<size_t>(ic) * 2);
    s.unshared_uvs.resize(static_cast<size_t>(ic) * 2);
    s.unshared_indices.resize(static_cast<size_t>(ic));
    for (int32_t k = 0; k < ic; ++k) {
      const int32_t v = o.mesh_indices[k];
      // The index is used right here to read points and uvs, so a bad one stops the copying and
      // the mesh is reported, not drawn.
      if (v < 0 || v >= n) {
        ok = false;
        SDL_SetError("a mesh index is out of range");
        break;
      }
      s.unshared_points[2 * k] = points[2 * v];
      s.unshared_points[2 * k + 1] = points[2 * v + 1];
      s.unshared_uvs[2 * k] = s.mesh_uv[2 * v];
      s.unshared_uvs[2 * k + 1] = s.mesh_uv[2 * v + 1];
      s.unshared_indices[k] = k;
    }
    if (ok && ic > 2) {
      // Two hundredths of a texel in each direction; at a width of 256 that is about 0.00008. The
      // clamp keeps a vertex closer to the centre than this from passing it, and leaves a triangle
      // with equal uvs where it is.
      const float pull_u = 0.02f / static_cast<float>(c.atlas_width);
      const float pull_v = 0.02f / static_cast<float>(c.scene_height + c.atlas_rows);
      for (int32_t t = 0; t + 2 < ic; t += 3) {
        float* q = &s.unshared_uvs[2 * t];
        const float cu = (q[0] + q[2] + q[4]) / 3.0f, cv = (q[1] + q[3] + q[5]) / 3.0f;
        for (int j = 0; j < 3; ++j) {
          q[2 * j] += std::clamp(cu - q[2 * j], -pull_u, pull_u);
          q[2 * j + 1] += std::clamp(cv - q[2 * j + 1], -pull_v, pull_v);
        }
      }
    }
    xy = s.unshared_points.data();
    uv = s.unshared_uvs.data();
    indices = s.unshared_indices.data();
    vertices = ic;
  }
  if (ok && !o.vertex_alpha) {
    ok = geometry(s, r, texture, xy, &c.white, 0, uv, vertices, indices, ic);
  } else if (ok) {
    // Coverage in two passes where a triangle is not opaque: darken what is
    // behind by the coverage, then add the texture.
    s.vertex_colours.resize(static_cast<size_t>(vertices));
    for (int32_t k = 0; k < vertices; ++k) {
      // Alpha belongs to mesh vertices, so an unshared vertex k looks up its mesh vertex through
      // the original index.
      const int32_t v = unshared ? o.mesh_indices[k] : k;
      const uint8_t a = o.vertex_alpha[v];
      s.vertex_colours[k] = SDL_Color{static_cast<uint8_t>(255 - a), static_cast<uint8_t>(255 - a),
                                      static_cast<uint8_t>(255 - a), 255};
    }
    // Triangles are tested through the mesh's own indices, which keep their order in the unshared
    // copy. An index out of range counts as not opaque and is caught before the alpha is read.
    const auto opaque = [&o, n](int32_t t) {
      for (int j = 0; j < 3; ++j) {
        const int32_t v = o.mesh_indices[3 * t + j];
        if (v < 0 || v >= n || o.vertex_alpha[v] != 255) return false;
      }
      return true;
    };
    SDL_BlendMode texture_mode = SDL_BLENDMODE_NONE, draw_mode = SDL_BLENDMODE_NONE;
    SDL_GetTextureBlendMode(texture, &texture_mode);
    SDL_GetRenderDrawBlendMode(r, &draw_mode);
    const int32_t triangles = ic / 3;
    // Neighbouring triangles of one kind are joined in a single run, without reordering, so
    // overlaps come out as in mesh order. Two opaque, two translucent and one opaque triangle make
    // three runs and four geometry calls.
    for (int32_t start = 0; ok && start < triangles;) {
      const bool run_opaque = opaque(start);
      int32_t end = start + 1;
      while (end < triangles && opaque(end) == run_opaque) ++end;
      const int32_t* run = indices + 3 * start;
      const int run_count = 3 * (end - start);
      if (run_opaque) {
        // Set for each opaque run, because a translucent run before it leaves the texture in ADD
        // mode.
        SDL_SetTextureBlendMode(texture, texture_mode);
        ok = geometry(s, r, texture, xy, &c.white, 0, uv, vertices, run, run_count);
      } else {
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_MOD);
        ok = geometry(s, r, nullptr, xy, s.vertex_colours.data(), 4, nullptr, vertices, run, run_count);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_ADD);
        ok = ok && geometry(s, r, texture, xy, &c.white, 0, uv, vertices, run, run_count);
      }
      start = end;
    }
    SDL_SetTextureBlendMode(texture, texture_mode);
    SDL_SetRenderDrawBlendMode(r, draw_mode);
  }
  SDL_RenderSetClipRect(r, nullptr);
  if (!ok) report_geometry_failure();
}

// The flat layer: frame pixels the renderer keeps flat, tinted, placed by
// its offset and scale or through its perspective.
void draw_flat(const WarpOverlayContext& c) {
  HostWindow& w = *c.window;
  WarpDrawState& s = w.warp;
  SDL_Renderer* r = w.renderer;
  const quillon::WarpJob& job = *c.job;
  const WarpOutput& o = job.out;
  const int32_t fw = c.frame_width, fh = c.frame_height;
  const size_t n = static_cast<size_t>(fw) * fh;
  s.flat_pixels.resize(n);
  // With a copy of the scene at hand, code 1 pixels are drawn only where the frame differs from
  // that copy; other non-zero codes are drawn regardless.
  const bool compare = !job.scene_copy.empty();
  int32_t left = fw, top = fh, right = -1, bottom = -1;
  for (int32_t y = 0; y < fh; ++y) {
    for (int32_t x = 0; x < fw; ++x) {
      const size_t i = static_cast<size_t>(y) * fw + x;
      const uint8_t code = o.card_mask[i];
      const uint8_t* p = job.frame_rgb + i * 3;
      uint32_t value = 0;
      bool drawn = code != 0;
      if (code == 1 && compare) {
        // The frame is a window into the larger scene, so frame pixel (x, y) is compared with
        // scene pixel (x + scene_x, y + scene_y).
        const uint8_t* q =
            &job.scene_copy[(static_cast<size_t>(y + c.scene_y) * c.scene_width + x + c.scene_x) * 3];
        drawn = !(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]);
      }
      if (drawn) {
        // Codes 1 to 15 draw fully opaque; from 16 on the code itself is the alpha, so 128 is
        // about half.
        const uint32_t alpha = code < 16 ? 255u : code;
        uint32_t channel[3];
        for (int k = 0; k < 3; ++k) {
          if (o.card_tint) {
            // A tint of 128 leaves the channel as it is: (128 * 200 + 64) >> 7 is 200. A tint of
            // 255 would give 398 and is capped at 255. The 64 rounds to nearest.
            channel[k] = std::min<uint32_t>(255, (o.card_tint[i * 3 + k] * static_cast<uint32_t>(p[k]) + 64) >> 7);
          } else {
            const float factor = k == 0 ? o.card_colour[0] : (k == 1 ? o.card_colour[1] : o.card_colour[2]);
            channel[k] = static_cast<uint32_t>(std::min(255.0f, static_cast<float>(p[k]) * factor + 0.5f));
          }
        }
        value = alpha << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
      s.flat_pixels[i] = value;
    }
  }
  // The right edge is still -1 when no pixel was drawn, and the bounds then describe no rectangle.
  if (right < 0) return;
  SDL_UpdateTexture(s.flat, nullptr, s.flat_pixels.data(), fw * 4);
  const float ox = static_cast<float>(c.dest.x), oy = static_cast<float>(c.dest.y);
  if (!o.card_plane) {
    // The bounds include their last pixel, hence the + 1. The first anchor pair is the frame point
    // that lands on the second pair: with left 110, anchor 100 to 160 and scale 2, the layer
    // starts at 180 before sx and the destination offset.
    const SDL_Rect source{left, top, right - left + 1, bottom - top + 1};
    const SDL_FRect target{
        ((static_cast<float>(left - o.card_anchor[0])) * o.card_scale + o.card_anchor[2]) * c.sx + ox,
        ((static_cast<float>(top - o.card_anchor[1])) * o.card_scale + o.card_anchor[3]) * c.sy + oy,
        static_cast<float>(source.w) * o.card_scale * c.sx, static_cast<float>(source.h) * o.card_scale * c.sy};
    SDL_RenderCopyF(r, s.flat, &source, &target);
    return;
  }
  // Vertical strips, 4 columns wide along the renderer's column table.
  s.flat_points.clear();
  s.flat_uvs.clear();
  s.flat_indices.clear();
  // Without a column table the mapping is linear, so a single quad spans the whole layer.
  const int32_t step = o.card_columns ? 4 : right - left + 1;
  const int32_t rows[2] = {top, bottom + 1};
  for (int32_t c0 = left; c0 <= right; c0 += step) {
    // The last strip is cut at right + 1: columns 0 to 10 give 0-4, 4-8 and 8-11. The table is
    // therefore read at right + 1, which equals the frame width when the last column is drawn, so
    // it needs that many entries plus one.
    const int32_t columns[2] = {c0, std::min(c0 + step, right + 1)};
    const int32_t base = static_cast<int32_t>(s.flat_points.size() / 2);
    for (const int32_t row : rows) {
      for (const int32_t column : columns) {
        const float dc = static_cast<float>(column - o.card_anchor[0]), dr = static_cast<float>(row - o.card_anchor[1]);
        // The table replaces only x; y comes from the matrix in both cases.
        const float x = o.card_columns ? o.card_columns[column] : o.card_matrix[0] * dc + o.card_anchor[2] + o.card_matrix[1] * dr;
        const float y = o.card_matrix[2] * dc + o.card_anchor[3] + o.card_matrix[3] * dr;
        s.flat_points.insert(s.flat_points.end(), {x * c.sx + ox, y * c.sy + oy});
        s.flat_uvs.insert(s.flat_uvs.end(),
                          {static_cast<float>(column) / fw, static_cast<float>(row) / fh});
      }
    }
    // The loops add top left, top right, bottom left, bottom right as base to base + 3, and the
    // two triangles share the edge between top right and bottom left.
    s.flat_indices.insert(s.flat_indices.end(), {base, base + 1, base + 2, base + 2, base + 1, base + 3});
  }
  const SDL_Color white{255, 255, 255, 255};
  if (SDL_RenderGeometryRaw(r, s.flat, s.flat_points.data(), 8, &white, 0, s.flat_uvs.data(), 8,
                            static_cast<int>(s.flat_points.size() / 2), s.flat_indices.data(),
                            static_cast<int>(s.flat_indices.size()), 4) != 0)
    report_geometry_failure();
}

// The label is the format string itself, so it must hold exactly one conversion, for a 32-bit
// unsigned value.
void hash_stage(const char* label, SDL_Renderer* r) { std::fprintf(stderr, label, render_target_hash(r)); }

}  // namespace

// 32-bit FNV-1a: each byte is xored in before the multiplication. Zero bytes return the starting
// value 811c9dc5, which is what the hash line shows when there is no backdrop.
uint32_t fnv1a32(const void* data, size_t bytes) {
  uint32_t h = 0x811C9DC5u;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

void warp_draw_settings_reload_for_test() {
  settings_slot().reset();
  g_hash_lines = 0;
}

void draw_warp_mesh(WarpMeshContext& c, SDL_Texture* texture, const float* points, const SDL_Rect* clip) {
  // The upload is recognised by its pointer alone, so the points must not change between two draws
  // with one context. Even after a good upload the GL draw may refuse, and the same points then go
  // through SDL.
  bool gl = points == c.uploaded_points;
  if (!gl) gl = gl_mesh_upload(c, points);
  if (gl && gl_mesh_draw(c, texture, clip)) return;
  sdl_mesh(c, texture, points, clip);
}

void draw_warp_overlays(const WarpOverlayContext& c) {
  HostWindow& w = *c.window;
  WarpDrawState& s = w.warp;
  SDL_Renderer* r = w.renderer;
  const WarpOutput& o = c.job->out;
  const SDL_Rect dest{c.dest.x, c.dest.y, c.dest.width, c.dest.height};

  if (o.weather_xy && o.weather_rgba && o.weather_indices && o.weather_vertex_count > 0 &&
      o.weather_index_count > 0) {
    scale_points(o.weather_xy, o.weather_vertex_count, c.sx, c.sy, static_cast<float>(c.dest.x),
                 static_cast<float>(c.dest.y), s.particle_points);
    SDL_BlendMode previous = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(r, &previous);
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_RenderSetClipRect(r, &dest);
    int32_t split = o.weather_mode_start;
    // Indices before the split are alpha blended, those from it on are added: 300 of 900 blends 0
    // to 299 and adds 300 to 899. A split out of range blends them all.
    if (split < 0 || split >= o.weather_index_count) split = o.weather_index_count;
    const SDL_Color* colours = reinterpret_cast<const SDL_Color*>(o.weather_rgba);
    bool ok = true;
    if (split > 0)
      ok = SDL_RenderGeometryRaw(r, nullptr, s.particle_points.data(), 8, colours, 4, nullptr, 0,
                                 o.weather_vertex_count, o.weather_indices, split, 4) == 0;
    // The earlier result is combined after the call, so the additive part is still drawn when the
    // blended part failed.
    if (split < o.weather_index_count) {
      SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_ADD);
      ok = SDL_RenderGeometryRaw(r, nullptr, s.particle_points.data(), 8, colours, 4, nullptr, 0,
                                 o.weather_vertex_count, o.weather_indices + split, o.weather_index_count - split,
                                 4) == 0 &&
           ok;
    }
    if (!ok) report_geometry_failure();
    SDL_RenderSetClipRect(r, nullptr);
    SDL_SetRenderDrawBlendMode(r, previous);
  }

  if (o.card_mask) draw_flat(c);

  // Drawn last, above the weather and the flat layer. Masked pixels come from the frame, which
  // takes precedence over a moved pixel at the same place; the rest stay transparent.
  if (o.flat_mask) {
    const quillon::WarpJob& job = *c.job;
    const size_t n = static_cast<size_t>(c.frame_width) * c.frame_height;
    s.front_pixels.resize(n);
    const bool paint = o.moved_mask && o.moved_rgb;
    for (size_t i = 0; i < n; ++i) {
      if (o.flat_mask[i])
        s.front_pixels[i] = argb(job.frame_rgb + i * 3);
      else if (paint && o.moved_mask[i])
        s.front_pixels[i] = argb(o.moved_rgb + i * 3);
      else
        s.front_pixels[i] = 0;
    }
    SDL_UpdateTexture(s.front, nullptr, s.front_pixels.data(), c.frame_width * 4);
    SDL_RenderCopy(r, s.front, nullptr, &dest);
  }
}

bool draw_warp(HostWindow& w, const HostRect& dest, const quillon::WarpJob& job) {
  // False from here or from ensure_textures comes before anything is drawn, so the caller's target
  // is still as it was.
  if (!job.has_mesh || job.width != w.frame_width || job.height != w.frame_height || !w.renderer) return false;
  SDL_Renderer* r = w.renderer;
  WarpDrawState& s = w.warp;
  const WarpOutput& o = job.out;
  // The caller may be drawing into a texture; its target is noted so the off-screen passes can
  // return to it.
  SDL_Texture* noted = SDL_GetRenderTarget(r);
  const int32_t extra = o.atlas_rgb ? std::max(o.atlas_rows, 0) : 0;
  if (!ensure_textures(w, job, extra)) return false;
  const int32_t fw = job.width, fh = job.height, sw = job.scene_width, sh = job.scene_height;
  const int32_t atlas_h = sh + extra;
  const SDL_Rect d{dest.x, dest.y, dest.width, dest.height};
  const WarpSettings& cfg = settings();

  if (o.backdrop_rgb) {
    s.backdrop_pixels.resize(static_cast<size_t>(fw) * fh);
    to_xbgr(o.backdrop_rgb, s.backdrop_pixels.size(), s.backdrop_pixels.data());
    SDL_UpdateTexture(s.backdrop_rgb, nullptr, s.backdrop_pixels.data(), fw * 4);
    SDL_RenderCopy(r, s.backdrop_rgb, nullptr, &d);
  }
  const size_t scene_pixels = static_cast<size_t>(sw) * sh;
  // Scene rows come first and the extra rows follow at the same width, matching the atlas height
  // used for the uvs.
  s.atlas_pixels.resize(static_cast<size_t>(sw) * atlas_h);
  to_xbgr(job.scene_pixels.data(), scene_pixels, s.atlas_pixels.data());
  if (extra > 0) to_xbgr(o.atlas_rgb, static_cast<size_t>(sw) * extra, s.atlas_pixels.data() + scene_pixels);
  SDL_UpdateTexture(s.atlas, nullptr, s.atlas_pixels.data(), sw * 4);

  const float sx = static_cast<float>(dest.width) / static_cast<float>(fw);
  const float sy = static_cast<float>(dest.height) / static_cast<float>(fh);
  normalise_uvs(w, o, sw, atlas_h);

  // The upload pointer starts out null, so the first mesh draw of each present uploads its points.
  WarpMeshContext mesh{&w, &o, sw, sh, extra, SDL_Color{255, 255, 255, 255}, nullptr};
  const WarpOverlayContext overlays{&w, &job, dest, fw, fh, sw, sh, job.scene_x, job.scene_y, sx, sy};

  // The focus path needs a strength, a radius and valid focus data for the scene, plus working GL
  // effects. A failure at any step inside falls through to the direct path below.
  if (job.dof_strength > 0.0f && job.focus_hook && job.dof_radius > 0.0f && gl_effects_init(r) && job.focus_valid &&
      job.focus_on_scene) {
    bool ok = job.focus_mask.size() >= scene_pixels;
    SDL_Texture* coc = nullptr;
    if (ok) {
      w.blur.focus_mask.assign(job.focus_mask.begin(), job.focus_mask.end());
      coc = focus_coc_texture(w, job.scene_codes, false, sw, sh, o.atlas_plane, extra);
      ok = coc != nullptr;
    }
    ok = ok && ensure_render_target(w, &s.dof_colour, dest.width, dest.height) &&
         ensure_render_target(w, &s.dof_focus, dest.width, dest.height);
    if (ok) {
      // The off-screen targets are exactly the destination's size, so these points carry no
      // destination offset; screen_points below do.
      scale_points(o.mesh_xy, o.mesh_vertex_count, sx, sy, 0.0f, 0.0f, s.dof_points);
      ok = SDL_SetRenderTarget(r, s.dof_colour) == 0;
      if (ok) {
        // Without a backdrop the target would still hold the last present.
        if (o.backdrop_rgb) {
          SDL_RenderCopy(r, s.backdrop_rgb, nullptr, nullptr);
        } else {
          Uint8 cr = 0, cg = 0, cb = 0, ca = 0;
          SDL_GetRenderDrawColor(r, &cr, &cg, &cb, &ca);
          SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
          SDL_RenderClear(r);
          SDL_SetRenderDrawColor(r, cr, cg, cb, ca);
        }
        draw_warp_mesh(mesh, s.atlas, s.dof_points.data(), nullptr);
        ok = SDL_SetRenderTarget(r, s.dof_focus) == 0;
      }
      if (ok) {
        // The focus texture covers the whole scene. Its frame part fills the target first, so
        // pixels the mesh leaves open still have a focus value.
        const SDL_Rect frame_part{job.scene_x, job.scene_y, fw, fh};
        SDL_RenderCopy(r, coc, &frame_part, nullptr);
        draw_warp_mesh(mesh, coc, s.dof_points.data(), nullptr);
      }
      // The caller's target must be current again before the blur, which writes its result there.
      // The radius is in frame pixels, so sx scales it to the destination.
      const bool back = SDL_SetRenderTarget(r, noted) == 0;
      if (ok && back) {
        SDL_Texture* half = noted ? nullptr : disc_half_target(w, dest);
        if (disc_blur_draw(r, s.dof_colour, s.dof_focus, dest, job.dof_radius * sx, half)) {
          draw_warp_overlays(overlays);
          return true;
        }
      }
    }
    SDL_SetRenderTarget(r, noted);
  }

  scale_points(o.mesh_xy, o.mesh_vertex_count, sx, sy, static_cast<float>(dest.x), static_cast<float>(dest.y),
               s.screen_points);
  // Reached only by the direct path, so a present finished by the disc blur prints no line and
  // does not advance p.
  if (cfg.hash >= 1) {
    const size_t n = static_cast<size_t>(o.mesh_vertex_count);
    std::fprintf(stderr,
                 "warp-hash p=%ld frame=%08x scene=%08x atlas=%08x backdrop=%08x flat=%08x xy=%08x uv=%08x idx=%08x "
                 "n=%zu ic=%d ah=%d dest=%d,%d,%d,%d\n",
                 g_hash_lines++, fnv1a32(job.frame_rgb, static_cast<size_t>(fw) * fh * 3),
                 fnv1a32(s.atlas_pixels.data(), scene_pixels * 4),
                 fnv1a32(s.atlas_pixels.data() + scene_pixels, static_cast<size_t>(sw) * extra * 4),
                 o.backdrop_rgb ? fnv1a32(s.backdrop_pixels.data(), s.backdrop_pixels.size() * 4) : fnv1a32(nullptr, 0),
                 fnv1a32(s.front_pixels.data(), s.front_pixels.size() * 4),
                 fnv1a32(s.screen_points.data(), n * 8), fnv1a32(s.mesh_uv.data(), n * 8),
                 fnv1a32(o.mesh_indices, static_cast<size_t>(o.mesh_index_count) * 4), n, o.mesh_index_count, extra, dest.x, dest.y,
                 dest.width, dest.height);
  }

  SDL_Texture* texture = s.atlas;
  if (job.dof_strength > 0.0f) {
    // The layered blur needs a scene of exactly the frame's size. Any other size draws the atlas
    // unblurred and says so once.
    if (sw == fw && sh == fh) {
      if (ensure_render_target(w, &s.dof_colour, dest.width, dest.height) &&
          SDL_SetRenderTarget(r, s.dof_colour) == 0) {
        // The layered blur runs on the atlas before it is warped.
        SDL_RenderCopy(r, s.atlas, nullptr, nullptr);
        edge_blur(w, HostRect{0, 0, dest.width, dest.height}, job.scene_pixels.data(), job.scene_codes, s.atlas,
                  s.dof_colour, &job);
        SDL_SetRenderTarget(r, noted);
        // The uvs are normalised, so the blurred copy can stand in for the atlas although its
        // pixel size differs.
        texture = s.dof_colour;
      }
    } else if (!g_overscan_reported) {
      g_overscan_reported = true;
      std::fputs("host_window: scene overscan without GL: the warp draws without the layered blur\n", stderr);
    }
  }

  if (cfg.hash >= 2) hash_stage("warp-draw after-backdrop=%08x", r);
  draw_warp_mesh(mesh, texture, s.screen_points.data(), &d);
  if (cfg.hash >= 2) hash_stage(" after-mesh=%08x", r);
  draw_warp_overlays(overlays);
  if (cfg.hash >= 2) hash_stage(" after-flat=%08x\n", r);
  return true;
}

// Has to run while the renderer still exists, since SDL frees a renderer's textures along with it
// and these pointers would dangle. The cleared key and null atlas make the next draw create
// everything afresh.
void destroy_warp_textures(HostWindow& w) {
  WarpDrawState& s = w.warp;
  destroy(s.atlas);
  destroy(s.backdrop_rgb);
  destroy(s.front);
  destroy(s.flat);
  destroy(s.dof_colour);
  destroy(s.dof_focus);
  std::fill(s.key, s.key + 5, 0);
}
