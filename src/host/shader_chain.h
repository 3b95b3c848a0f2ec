// A shader chain: one parsed preset made real on one GL context. Its passes'
// programs and render targets, the look-up textures, the source copy of the
// frame, the ring of earlier frames and two built-in programs (a plain copy
// and a box filter). Everything here runs on the thread that owns the
// context, with that context current, and calls GL only through `gl`.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "host/gl_functions.h"
#include "host/shader_adapt.h"
#include "host/shader_preset.h"

struct SDL_Renderer;

// Attribute locations every chain program is linked with; VertexCoord is
// the chain's `vertex_coord_location` (0 on desktop GL, 6 on GLES, where SDL's
// own renderer keeps its arrays at the low locations).
inline constexpr int32_t kVertexCoordDesktop = 0;
inline constexpr int32_t kVertexCoordGles = 6;
inline constexpr int32_t kTexCoordLocation = 7;
inline constexpr int32_t kColorLocation = 5;

// Frames kept for the "Prev" inputs at most.
inline constexpr int kHistorySlots = 7;

struct ShaderChain : ShaderPreset {
  SDL_Renderer* renderer = nullptr;  // built for this renderer; null for the second screen
  GlFunctions gl{};
  int32_t vertex_coord_location = kVertexCoordDesktop;
  uint32_t quad_buffer = 0;
  uint32_t copy_program = 0;
  int32_t copy_mvp_location = -1;
  int32_t copy_texture_location = -1;
  uint32_t box_program = 0;
  int32_t box_mvp_location = -1;
  int32_t box_texture_location = -1;
  int32_t box_step_location = -1;
  int32_t box_factor_location = -1;
  int32_t history_depth = 0;  // 1 + the highest Prev index any pass samples, 0 for none

  // The ring of earlier source copies and the source copy itself.
  int32_t history_width = 0;
  int32_t history_height = 0;
  int32_t history_next = 0;  // slot written next
  std::array<uint32_t, kHistorySlots> history_textures{};
  std::array<uint32_t, kHistorySlots> history_framebuffers{};
  uint32_t orig_texture = 0;
  uint32_t orig_framebuffer = 0;
  int32_t orig_width = 0;  // last source size
  int32_t orig_height = 0;
  int32_t orig_side = 0;
  bool history_full = false;

  uint64_t frame_counter = 0;  // frames drawn since the build

  // What the GL offers; `caps.desktop_gl` tells desktop GL from GLES.
  ShaderCaps caps;

  // A render target of width x height: `texture` and `framebuffer` are made
  // when 0, else re-specified in place. Float or sRGB formats when asked for
  // and offered; `srgb` (may be null) learns whether the target is sRGB.
  // True when the framebuffer is complete (it is then cleared to opaque
  // black); the framebuffer stays bound either way.
  bool gl_make_target(int width, int height, bool want_float, bool want_srgb, GLuint& texture, GLuint& framebuffer,
                      bool* srgb);
  // Binds `texture` on `unit` with the filter and wrap a preset asks for,
  // within what this GL can sample (GLES clamps where it cannot repeat or
  // border; mipmaps need glGenerateMipmap and desktop GL or GLES 3).
  void gl_bind_texture_unit(int unit, GLuint texture, bool linear, GLenum wrap, bool mipmap);
  // Draws the unit quad from `quad_buffer`, u and v being the part of the
  // bound texture that holds the picture; `flip` mirrors it vertically.
  void gl_draw_quad(bool flip, float u, float v);
  // Compiles both stages and links them with the fixed attribute locations.
  // 0 on failure, with `error` = name + " (vertex|fragment|link): " + log.
  GLuint gl_link_program(const std::string& vertex, const std::string& fragment, const std::string& name,
                         std::string& error);
  // Deletes every GL object the chain owns and zeroes their names; a second
  // call deletes nothing.
  void shader_chain_release_gl();

  // Draws one frame through the passes into the rectangle x, y, width,
  // height (from the target's top-left) of `target_framebuffer`, which is
  // `target_height` rows high; `render_target` tells a texture of the host's
  // renderer from the window. `frame_texture` holds the frame of
  // frame_width x frame_height at `factor` (1..4) times its size. False when
  // a render target cannot be made complete: nothing more is drawn and the
  // frame counter stays. Leaves framebuffer, viewport, program, texture
  // units and the array buffer changed.
  bool shader_chain_render(GLuint frame_texture, int frame_width, int frame_height, int factor, int x, int y,
                           int width, int height, int target_height, GLuint target_framebuffer, bool render_target);
};

// The locations of prefix + "Texture", "TextureSize" and "InputSize".
SamplerUniforms sampler_uniforms(const GlFunctions& gl, GLuint program, const std::string& prefix);
// One stage; 0 on failure with `error` = name + " (vertex): " or
// " (fragment): " + the first 2047 bytes of the log.
GLuint gl_compile_shader(const GlFunctions& gl, GLenum type, const std::string& source, const std::string& name,
                         std::string& error);

// The capabilities a GL reports through its version, shading-language
// version and extension strings (each may be null). `desktop` is kept.
ShaderCaps shader_caps_probe(bool desktop, const char* version, const char* glsl, const char* extensions);
// The line the first build of a process writes about them.
std::string shader_caps_line(const ShaderCaps& caps, const char* version, const char* glsl);

// Builds a chain whose preset is loaded and whose `gl`, `caps.desktop_gl`
// and `vertex_coord_location` are set: probes the GL, links every pass (with
// the retries a pass may need on this GL), the built-in programs, the
// look-up textures and the quad buffer. False with `error` set; objects made
// so far are left to shader_chain_release_gl.
bool shader_chain_build(ShaderChain& chain, std::string& error);
