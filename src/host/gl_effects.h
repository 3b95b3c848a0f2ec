// The GL programs the present draws with inside SDL's own GL context (the
// "opengl" and "opengles2" renderers): the disc blur, a depth-of-field blur
// of 48 samples on a golden-angle spiral sized by a circle-of-confusion
// texture, optionally at half resolution with an upsampling pass; and the
// warp mesh with cached vertex buffers. Other renderers use the layered
// blur and SDL's geometry call instead.
#pragma once
#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdint>
#include <vector>

#include "host/host_globals.h"

struct HostWindow;

// Entry points, loaded through g_gl_resolver (SDL's GL address lookup).
struct GlEffectsFunctions {
  GLuint(APIENTRY* glCreateShader)(GLenum);
  void(APIENTRY* glShaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
  void(APIENTRY* glCompileShader)(GLuint);
  void(APIENTRY* glGetShaderiv)(GLuint, GLenum, GLint*);
  void(APIENTRY* glGetShaderInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*);
  GLuint(APIENTRY* glCreateProgram)();
  void(APIENTRY* glAttachShader)(GLuint, GLuint);
  void(APIENTRY* glBindAttribLocation)(GLuint, GLuint, const GLchar*);
  void(APIENTRY* glLinkProgram)(GLuint);
  void(APIENTRY* glGetProgramiv)(GLuint, GLenum, GLint*);
  void(APIENTRY* glGetProgramInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*);
  void(APIENTRY* glUseProgram)(GLuint);
  GLint(APIENTRY* glGetUniformLocation)(GLuint, const GLchar*);
  void(APIENTRY* glUniform1i)(GLint, GLint);
  void(APIENTRY* glUniform1f)(GLint, GLfloat);
  void(APIENTRY* glUniform2f)(GLint, GLfloat, GLfloat);
  void(APIENTRY* glVertexAttribPointer)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*);
  void(APIENTRY* glEnableVertexAttribArray)(GLuint);
  void(APIENTRY* glDisableVertexAttribArray)(GLuint);
  void(APIENTRY* glDrawArrays)(GLenum, GLint, GLsizei);
  void(APIENTRY* glActiveTexture)(GLenum);
  void(APIENTRY* glBindTexture)(GLenum, GLuint);
  void(APIENTRY* glGetIntegerv)(GLenum, GLint*);
  GLboolean(APIENTRY* glIsEnabled)(GLenum);
  void(APIENTRY* glEnable)(GLenum);
  void(APIENTRY* glDisable)(GLenum);
  void(APIENTRY* glViewport)(GLint, GLint, GLsizei, GLsizei);
  void(APIENTRY* glBindBuffer)(GLenum, GLuint);
  void(APIENTRY* glGenBuffers)(GLsizei, GLuint*);
  void(APIENTRY* glBufferData)(GLenum, GLsizeiptr, const void*, GLenum);
  void(APIENTRY* glDrawElements)(GLenum, GLsizei, GLenum, const void*);
  void(APIENTRY* glScissor)(GLint, GLint, GLsizei, GLsizei);
  void(APIENTRY* glUniform4f)(GLint, GLfloat, GLfloat, GLfloat, GLfloat);
  const GLubyte*(APIENTRY* glGetString)(GLenum);
  void(APIENTRY* glTexParameteri)(GLenum, GLenum, GLint);
  void(APIENTRY* glGetTexParameteriv)(GLenum, GLenum, GLint*);
  void(APIENTRY* glBufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*);  // optional
  void(APIENTRY* glEnableClientState)(GLenum);   // desktop GL
  void(APIENTRY* glDisableClientState)(GLenum);  // desktop GL
  void(APIENTRY* glBlendFuncSeparate)(GLenum, GLenum, GLenum, GLenum);  // the alpha program
};

constexpr int32_t kNoUvChange = 0x40000000;
constexpr GLuint kUvLocation = 7;
constexpr GLuint kAlphaLocation = 5;

// One per process, for the renderer it was built for; another renderer
// resets it.
struct GlEffects {
  SDL_Renderer* renderer = nullptr;
  bool tried = false;
  bool ready = false;  // the disc blur
  bool desktop_gl = false;
  GLuint position_location = 6;
  GlEffectsFunctions gl{};
  GLuint disc_program = 0;
  GLint disc_color = -1, disc_coc = -1, disc_px = -1, disc_rmax = -1;
  GLuint half_program = 0;
  GLint half_color = -1, half_coc = -1, half_half = -1, half_rmax = -1, half_size = -1;
  bool mesh_ready = false;
  GLuint mesh_program = 0;
  GLint mesh_tex = -1, mesh_xf = -1;
  GLuint position_buffer = 0, uv_buffer = 0, index_buffer = 0;
  bool alpha_ready = false;
  GLuint alpha_program = 0;
  GLint alpha_tex = -1, alpha_xf = -1;
  GLuint alpha_buffer = 0;
  // What the warp mesh last uploaded.
  const float* uploaded_uvs = nullptr;
  int32_t uploaded_uv_count = 0;
  int32_t uv_first_changed = kNoUvChange;
  int32_t uploaded_index_count = 0;
  bool uploaded_alpha = false;
};
GlEffects& gl_effects();

// The HostWindow's circle-of-confusion texture and half-size target.
struct DiscBlurState {
  SDL_Texture* coc = nullptr;
  int32_t coc_width = 0, coc_height = 0;
  std::vector<uint32_t> coc_pixels;
  SDL_Texture* half = nullptr;
};

// Builds the programs once per renderer; true when the disc blur is ready.
bool gl_effects_init(SDL_Renderer* renderer);
// Forgets the record of a renderer about to be destroyed (a later renderer
// at the same address is a new one).
void gl_effects_release(SDL_Renderer* renderer);
// Whether our programs may draw into `target` (null: the window). SDL's
// GLES 2 renderer keeps only its ABGR and XBGR formats in GL's byte order
// and swizzles the others in its own shaders.
bool gl_target_writable(SDL_Texture* target);
// Blurs `colour` by `coc` (red = radius / rmax) into `dest` of the current
// target; rmax is the largest radius in destination pixels. With a half
// target the blur runs at half resolution and is upsampled. True when drawn.
bool disc_blur_draw(SDL_Renderer* renderer, SDL_Texture* colour, SDL_Texture* coc, const HostRect& dest, float rmax,
                    SDL_Texture* half);
// The circle-of-confusion texture of the window's focus mask, width x
// (height + extra rows); with the layer test, pixels of the layers
// g_dof_layer_mask keeps sharp get 0. Null on failure.
SDL_Texture* focus_coc_texture(HostWindow& window, const uint8_t* codes, bool layer_test, int32_t width,
                               int32_t height, const uint8_t* extra, int32_t extra_rows);
// The half-size target for `dest`; null with QUILLON_DISC_FULL_SIZE or on
// failure.
SDL_Texture* disc_half_target(HostWindow& window, const HostRect& dest);
void destroy_disc_blur_textures(HostWindow& window);
