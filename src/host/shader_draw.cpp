/*
 * Runs a shader chain for each of two screens at present time. Both entry points take the slot's
 * pending request, build or drop the chain on the calling thread, publish it through activate,
 * pull in menu changes with refresh_params and then render. The slot is shared with the menu:
 * request_lock guards the requested path and its flag, param_lock the overrides and published
 * parameters. The main screen shares its context with SDL's renderer, so its passes run between
 * save_state and restore_state; the second screen restores only the framebuffer binding. Failed
 * builds and refused framebuffers are reported through slot.fail.
 */
#include "host/shader_draw.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/shader_chain.h"
#include "host/shader_slot.h"

namespace {

constexpr GLenum kFramebufferSrgb = 0x8DB9;
// Texture units 0 to 7 are saved and put back; bindings on higher units are not recorded.
constexpr int kSavedUnits = 8;
constexpr const char* kRefused = "the preset's passes could not be set up (a framebuffer refused)";

struct Request {
  std::string path;
  bool pending = false;
};

// The path is copied even when nothing is pending, because shader_draw rebuilds from it when the
// renderer changes. The lock covers only the copy, so a slow build does not hold up whoever files
// the next request.
Request take_request(ShaderSlot& slot) {
  std::lock_guard<std::mutex> lock(slot.request_lock);
  Request taken{slot.requested_path, slot.request_pending};
  slot.request_pending = false;
  return taken;
}

const char* plural(size_t count, const char* ending) { return count == 1 ? "" : ending; }

// Publishes a freshly built chain: the saved overrides first, then the
// menu's copy of its parameters.
void activate(ShaderSlot& slot, std::unique_ptr<ShaderChain> chain) {
  {
    std::lock_guard<std::mutex> lock(slot.param_lock);
    for (ShaderParam& param : chain->params) {
      auto it = slot.overrides.find(param.name);
      // Limits a saved value to the preset's range: 1.5 in a range of 0 to 1 becomes 1. Unlike
      // std::clamp, this stays defined when minimum exceeds maximum, and then gives the maximum.
      if (it != slot.overrides.end()) param.value = std::min(std::max(param.minimum, it->second), param.maximum);
    }
    // Copied after the overrides are applied, so the menu starts from the values the chain draws
    // with.
    slot.published_params = chain->params;
    // A change still waiting was made to the previous published list, which has just been
    // replaced.
    slot.params_changed = false;
  }
  // These are read before the move below, which leaves `chain` null.
  const size_t passes = chain->passes.size();
  const size_t textures = chain->textures.size();
  const size_t params = chain->params.size();
  const bool history = chain->history_depth > 0;
  const std::string path = chain->path;
  slot.chain = std::move(chain);
  slot.status.exchange(kShaderActive);
  std::fprintf(stderr, "shader%s: %s: %zu pass%s, %zu texture%s, %zu parameter%s%s\n", slot.name_suffix.load(),
               path.c_str(), passes, plural(passes, "es"), textures, plural(textures, "s"), params,
               plural(params, "s"), history ? ", frame history" : "");
  std::fflush(stderr);
}

// A failed build: objects made on the current context go with it.
void reject(ShaderSlot& slot, std::unique_ptr<ShaderChain> chain, bool delete_objects, const std::string& error) {
  // Pass false while the GL table is not loaded and nothing has been made. True needs the building
  // context to be current.
  if (delete_objects) chain->shader_chain_release_gl();
  chain.reset();
  slot.fail(error.empty() ? "the preset could not be loaded" : error);
}

// The menu's parameter changes reach the chain here, on the present thread.
// A chain with another number of parameters than the menu's copy keeps the
// change pending rather than taking values meant for other parameters.
void refresh_params(ShaderSlot& slot) {
  std::lock_guard<std::mutex> lock(slot.param_lock);
  if (!slot.params_changed || slot.published_params.size() != slot.chain->params.size()) return;
  // Values are matched by index and nothing else is copied, so both lists must keep the preset's
  // order.
  for (size_t i = 0; i < slot.published_params.size(); ++i) slot.chain->params[i].value = slot.published_params[i].value;
  slot.params_changed = false;
}

// The preset is parsed first because that needs no GL: a bad file is rejected before the renderer
// is looked at. The returned chain is not yet in the slot; activate puts it there.
std::unique_ptr<ShaderChain> build_main(ShaderSlot& slot, SDL_Renderer* renderer, const std::string& path) {
  auto chain = std::make_unique<ShaderChain>();
  chain->path = path;
  std::string error;
  if (!chain->shader_preset_load(path, error)) {
    reject(slot, std::move(chain), false, error);
    return nullptr;
  }
  SDL_RendererInfo info{};
  // Remains "?" in the error text when there is no renderer or SDL cannot describe it.
  std::string name = "?";
  if (renderer && SDL_GetRendererInfo(renderer, &info) == 0 && info.name) name = info.name;
  const bool desktop = name == "opengl";
  if ((!desktop && name != "opengles2") || !SDL_GL_GetCurrentContext()) {
    reject(slot, std::move(chain), false, "shaders need a GL renderer (this one is " + name + ")");
    return nullptr;
  }
  // shader_draw compares this pointer on later frames to notice that the renderer was replaced.
  chain->renderer = renderer;
  // Must be set before shader_chain_build, which takes the kind of GL and the vertex location as
  // given.
  chain->caps.desktop_gl = desktop;
  chain->vertex_coord_location = desktop ? kVertexCoordDesktop : kVertexCoordGles;
  bool ok = gl_functions_load(chain->gl, desktop);
  if (!ok) error = "GL functions missing";
  if (ok) ok = shader_chain_build(*chain, error);
  if (!ok) {
    // The build may have stopped halfway, so whatever it made is deleted while its context is
    // still current.
    reject(slot, std::move(chain), true, error);
    return nullptr;
  }
  return chain;
}

// What the renderer's GL state is before the passes run.
struct SavedState {
  GLint program = 0;
  // Holds the enum GL reports, GL_TEXTURE0 + n, not the index n, so it goes back to
  // glActiveTexture unchanged.
  GLint active_unit = GL_TEXTURE0;
  GLint units[kSavedUnits] = {};
  GLint array_buffer = 0;
  GLint viewport[4] = {};
  GLint framebuffer = 0;
  bool blend = false, scissor = false, cull = false, depth = false, srgb = false;
  // Filter and wrap belong to the texture object, so gl_bind_texture_unit on the frame would
  // otherwise change how SDL samples it later.
  GLint frame_parameters[4] = {};
};

constexpr GLenum kFrameParameters[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                        GL_TEXTURE_WRAP_T};

void save_state(const ShaderChain& chain, GLuint frame_texture, SavedState& s) {
  const GlFunctions& gl = chain.gl;
  gl.glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  // Has to be read before the loop, which moves the active unit.
  gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_unit);
  for (int unit = 0; unit < kSavedUnits; ++unit) {
    gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.units[unit]);
  }
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
  gl.glGetIntegerv(GL_VIEWPORT, s.viewport);
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
  s.blend = gl.glIsEnabled(GL_BLEND);
  s.scissor = gl.glIsEnabled(GL_SCISSOR_TEST);
  s.cull = gl.glIsEnabled(GL_CULL_FACE);
  s.depth = gl.glIsEnabled(GL_DEPTH_TEST);
  // GLES has no such switch in its core, so it is queried only on desktop GL with sRGB targets.
  // Elsewhere the flag stays false and restore_state leaves the switch alone.
  if (chain.caps.desktop_gl && chain.caps.srgb_targets) s.srgb = gl.glIsEnabled(kFramebufferSrgb);
  // Replaces unit 0's binding, which the loop above has already recorded.
  gl.glBindTexture(GL_TEXTURE_2D, frame_texture);
  for (int i = 0; i < 4; ++i) gl.glGetTexParameteriv(GL_TEXTURE_2D, kFrameParameters[i], &s.frame_parameters[i]);
}

void restore_state(const ShaderChain& chain, GLuint frame_texture, const SavedState& s) {
  const GlFunctions& gl = chain.gl;
  gl.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(s.framebuffer));
  gl.glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  // Binds the frame on whichever unit is active just to reach its parameters. This must precede
  // the loop below, which puts the right texture back on that unit.
  gl.glBindTexture(GL_TEXTURE_2D, frame_texture);
  for (int i = 0; i < 4; ++i) gl.glTexParameteri(GL_TEXTURE_2D, kFrameParameters[i], s.frame_parameters[i]);
  for (int unit = kSavedUnits - 1; unit >= 0; --unit) {
    gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.units[unit]));
  }
  gl.glActiveTexture(static_cast<GLenum>(s.active_unit));
  gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.array_buffer));
  // Enabling is enough for the first four: disable_renderer_state turned them off, so a flag saved
  // as false already matches.
  if (s.blend) gl.glEnable(GL_BLEND);
  if (s.scissor) gl.glEnable(GL_SCISSOR_TEST);
  if (s.cull) gl.glEnable(GL_CULL_FACE);
  if (s.depth) gl.glEnable(GL_DEPTH_TEST);
  if (s.srgb) gl.glEnable(kFramebufferSrgb);
  gl.glUseProgram(static_cast<GLuint>(s.program));
}

void disable_renderer_state(const GlFunctions& gl) {
  gl.glDisable(GL_BLEND);
  gl.glDisable(GL_SCISSOR_TEST);
  gl.glDisable(GL_CULL_FACE);
  gl.glDisable(GL_DEPTH_TEST);
}

// The resolver the second screen's table is loaded through.
void* second_screen_resolver(const char* name) { return SDL_GL_GetProcAddress(name); }

using GetStringFn = const GLubyte*(APIENTRY*)(GLenum);

// No SDL renderer describes this context, so the GL version string tells desktop GL from GLES.
// `renderer` stays null in the chain.
std::unique_ptr<ShaderChain> build_second(ShaderSlot& slot, const std::string& path) {
  auto chain = std::make_unique<ShaderChain>();
  chain->path = path;
  std::string error;
  if (!chain->shader_preset_load(path, error)) {
    reject(slot, std::move(chain), false, error);
    return nullptr;
  }
  // Fetched by hand because gl_functions_load has to be told which kind of GL it is loading for.
  auto get_string = reinterpret_cast<GetStringFn>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) {
    reject(slot, std::move(chain), false, "GL functions missing");
    return nullptr;
  }
  const char* version = reinterpret_cast<const char*>(get_string(GL_VERSION));
  if (!version) {
    reject(slot, std::move(chain), false, "no GL context");
    return nullptr;
  }
  // GLES version strings begin with "OpenGL ES", as in "OpenGL ES 3.0"; desktop ones begin with a
  // number.
  const bool desktop = std::strstr(version, "OpenGL ES") == nullptr;
  chain->caps.desktop_gl = desktop;
  chain->vertex_coord_location = desktop ? kVertexCoordDesktop : kVertexCoordGles;
  const GlResolver previous = g_gl_resolver;
  // The resolver is a global, so it is swapped only for this load and put back before the result
  // is looked at, on success and failure alike.
  g_gl_resolver = second_screen_resolver;
  bool ok = gl_functions_load(chain->gl, desktop);
  g_gl_resolver = previous;
  if (!ok) error = "GL functions missing";
  if (ok) ok = shader_chain_build(*chain, error);
  if (!ok) {
    // Built on the context current here, so its objects can go now.
    reject(slot, std::move(chain), true, error);
    return nullptr;
  }
  return chain;
}

}  // namespace

// A request replaces the chain and a changed renderer rebuilds it. After a failed build the slot
// has no chain and no request, so later frames return false at once instead of retrying until a
// new request comes.
bool shader_draw(SDL_Renderer* renderer, SDL_Texture* frame, int32_t frame_width, int32_t frame_height, int32_t x,
                 int32_t y, int32_t width, int32_t height, int32_t factor) {
  ShaderSlot& slot = g_shader_main;
  slot.name_suffix.store("");
  const Request taken = take_request(slot);

  bool build = false;
  if (!taken.pending) {
    if (!slot.chain) return false;
    if (slot.chain->renderer != renderer) {
      // Its objects belonged to the old renderer's context.
      slot.chain.reset();
      build = true;
    }
  } else {
    if (slot.chain) {
      // Object names mean something only in the context that made them. Under another renderer the
      // same numbers could name its textures, so the chain is then dropped without deleting.
      if (slot.chain->renderer == renderer && renderer) slot.chain->shader_chain_release_gl();
      slot.chain.reset();
    }
    build = true;
  }
  if (build) {
    slot.loaded_path = taken.path;
    // An empty path turns shaders off: the old chain is already gone and none replaces it.
    if (taken.path.empty()) return false;
    std::unique_ptr<ShaderChain> chain = build_main(slot, renderer, taken.path);
    if (!chain) return false;
    activate(slot, std::move(chain));
  }

  if (!slot.chain || slot.status.load() != kShaderActive) return false;
  refresh_params(slot);
  // Comes after refresh_params, so menu changes reach the chain even while the rectangle is empty.
  if (width <= 0 || height <= 0) return false;
  ShaderChain& chain = *slot.chain;
  const GlFunctions& gl = chain.gl;

  // SDL queues its draws. They must reach GL before the state is saved, or they would land later,
  // on top of the passes' output.
  SDL_RenderFlush(renderer);
  float scale_x = 0.0f;
  float scale_y = 0.0f;
  // Binding the frame and asking GL what is bound yields its texture name.
  if (SDL_GL_BindTexture(frame, &scale_x, &scale_y) != 0) return false;
  GLint frame_name = 0;
  gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &frame_name);
  SDL_GL_UnbindTexture(frame);
  // SDL reports extents above 1 for rectangle textures, which are addressed in texels and cannot
  // be read through a 2D sampler.
  if (frame_name == 0 || scale_x > 1.0f || scale_y > 1.0f) return false;
  const GLuint frame_texture = static_cast<GLuint>(frame_name);

  int output_height = 0;
  SDL_Texture* target = SDL_GetRenderTarget(renderer);
  if (target) {
    // The early returns up to here come before save_state, so they leave nothing to restore.
    if (SDL_QueryTexture(target, nullptr, nullptr, nullptr, &output_height) != 0) return false;
  } else {
    int output_width = 0;
    if (SDL_GetRendererOutputSize(renderer, &output_width, &output_height) != 0) return false;
  }

  SavedState saved;
  save_state(chain, frame_texture, saved);
  disable_renderer_state(gl);
  // SDL's fixed-function vertex array would shadow attribute 0.
  const bool vertex_array = chain.caps.desktop_gl && gl.glIsEnabled(GL_VERTEX_ARRAY);
  if (vertex_array) gl.glDisableClientState(GL_VERTEX_ARRAY);
  // The framebuffer bound on entry is the target, so this works for the window and for an SDL
  // render target. A factor of 0 is passed as 1, and 6 as 4.
  const bool ok = chain.shader_chain_render(frame_texture, frame_width, frame_height, std::clamp(factor, 1, 4), x, y,
                                            width, height, output_height, static_cast<GLuint>(saved.framebuffer),
                                            target != nullptr);
  if (vertex_array) gl.glEnableClientState(GL_VERTEX_ARRAY);
  // Runs even when the passes failed, since the caller then draws the frame itself through the
  // same renderer.
  restore_state(chain, frame_texture, saved);
  if (!ok) slot.fail(kRefused);
  return ok;
}

bool shader_draw_second(uint32_t texture, int32_t frame_width, int32_t frame_height, int32_t x, int32_t y,
                        int32_t width, int32_t height, int32_t framebuffer_height) {
  // Tested before take_request, so a request arriving while the sizes are empty stays pending for
  // a later frame.
  if (width < 1 || height < 1 || frame_width < 1 || frame_height < 1) return false;
  ShaderSlot& slot = g_shader_second;
  const Request taken = take_request(slot);
  if (taken.pending) {
    if (slot.chain) {
      // Built on this thread's context: its objects go with it.
      slot.chain->shader_chain_release_gl();
      slot.chain.reset();
    }
    slot.loaded_path = taken.path;
    if (taken.path.empty()) return false;
    std::unique_ptr<ShaderChain> chain = build_second(slot, taken.path);
    if (!chain) return false;
    activate(slot, std::move(chain));
  }

  if (!slot.chain || slot.status.load() != kShaderActive) return false;
  refresh_params(slot);
  ShaderChain& chain = *slot.chain;
  disable_renderer_state(chain.gl);
  // The frame comes at its own size (factor 1) and goes to framebuffer 0, the window.
  const bool ok = chain.shader_chain_render(texture, frame_width, frame_height, 1, x, y, width, height,
                                            framebuffer_height, 0, false);
  // The passes may leave one of their own framebuffers bound, also when they fail.
  chain.gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!ok) slot.fail(kRefused);
  return ok;
}

// Returns a copy made under the lock, so the caller can keep it while activate replaces the
// published list.
std::vector<ShaderParam> shader_params_copy(ShaderSlot& slot) {
  std::lock_guard<std::mutex> lock(slot.param_lock);
  if (slot.status.load() != kShaderActive) return {};
  return slot.published_params;
}
