/*
 * Draws the depth-of-field disc blur with its own shaders inside SDL's GL context, and builds the
 * programs and buffers for drawing warp meshes there. One process-wide state holds the entry
 * points and GL objects; it is built at the first use with a renderer and dropped on release. A
 * blur reads a colour texture and a circle-of-confusion texture made from the focus mask, and runs
 * in one full-size pass or, given a half-size target, in two. SDL tracks GL state of its own, so
 * its queued drawing is flushed before the raw calls and the state they change is put back after
 * them.
 */
#include "host/gl_effects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/edge_blur.h"
#include "host/gl_functions.h"
#include "host/host_window.h"
#include "runtime/env.h"

namespace {

// Shared by the whole process without a lock, so it is to be used from the thread that holds the
// GL context.
GlEffects g_effects;

// Stores the resolver's answer even when it is null, so an optional function can be tested through
// its slot later.
template <typename F>
bool resolve(F& slot, const char* name) {
  slot = reinterpret_cast<F>(g_gl_resolver(name));
  return slot != nullptr;
}

// Each chain stops at the first name that does not resolve and the later chains hang on the
// earlier ones, so false means the table is only partly filled and must not be drawn with.
bool load_entry_points(GlEffectsFunctions& f, bool desktop) {
  const bool shaders = resolve(f.glCreateShader, "glCreateShader") && resolve(f.glShaderSource, "glShaderSource") &&
                       resolve(f.glCompileShader, "glCompileShader") && resolve(f.glGetShaderiv, "glGetShaderiv") &&
                       resolve(f.glGetShaderInfoLog, "glGetShaderInfoLog") &&
                       resolve(f.glCreateProgram, "glCreateProgram") && resolve(f.glAttachShader, "glAttachShader");
  const bool programs = shaders && resolve(f.glBindAttribLocation, "glBindAttribLocation") &&
                        resolve(f.glLinkProgram, "glLinkProgram") && resolve(f.glGetProgramiv, "glGetProgramiv") &&
                        resolve(f.glGetProgramInfoLog, "glGetProgramInfoLog") &&
                        resolve(f.glUseProgram, "glUseProgram") &&
                        resolve(f.glGetUniformLocation, "glGetUniformLocation") &&
                        resolve(f.glUniform1i, "glUniform1i") && resolve(f.glUniform1f, "glUniform1f");
  const bool drawing = programs && resolve(f.glUniform2f, "glUniform2f") &&
                       resolve(f.glVertexAttribPointer, "glVertexAttribPointer") &&
                       resolve(f.glEnableVertexAttribArray, "glEnableVertexAttribArray") &&
                       resolve(f.glDisableVertexAttribArray, "glDisableVertexAttribArray") &&
                       resolve(f.glDrawArrays, "glDrawArrays") && resolve(f.glActiveTexture, "glActiveTexture") &&
                       resolve(f.glBindTexture, "glBindTexture") && resolve(f.glGetIntegerv, "glGetIntegerv");
  const bool state = drawing && resolve(f.glIsEnabled, "glIsEnabled") && resolve(f.glEnable, "glEnable") &&
                     resolve(f.glDisable, "glDisable") && resolve(f.glViewport, "glViewport") &&
                     resolve(f.glBindBuffer, "glBindBuffer") && resolve(f.glGenBuffers, "glGenBuffers") &&
                     resolve(f.glBufferData, "glBufferData") && resolve(f.glDrawElements, "glDrawElements");
  const bool rest = state && resolve(f.glScissor, "glScissor") && resolve(f.glUniform4f, "glUniform4f") &&
                    resolve(f.glGetString, "glGetString") && resolve(f.glTexParameteri, "glTexParameteri") &&
                    resolve(f.glGetTexParameteriv, "glGetTexParameteriv");
  if (!rest) return false;
  // These two are optional and their results are dropped. Without glBlendFuncSeparate, build_mesh
  // leaves out the alpha program.
  resolve(f.glBufferSubData, "glBufferSubData");
  resolve(f.glBlendFuncSeparate, "glBlendFuncSeparate");
  // The client-state calls belong to the fixed-function pipeline, which GLES 2 does not have;
  // disc_blur_draw makes them on desktop GL alone.
  if (desktop)
    return resolve(f.glEnableClientState, "glEnableClientState") &&
           resolve(f.glDisableClientState, "glDisableClientState");
  return true;
}

// GLES gives fragment shaders no default float precision, so one must be declared, and highp is
// optional there. Desktop GL skips the block because GL_ES is not defined.
#define FRAGMENT_PRECISION                 \
  "#ifdef GL_ES\n"                         \
  "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"    \
  "precision highp float;\n"               \
  "#else\n"                                \
  "precision mediump float;\n"             \
  "#endif\n"                               \
  "#endif\n"

#define MESH_PRECISION \
  "#ifdef GL_ES\n"     \
  "precision mediump float;\n" \
  "#endif\n"

// The positions are already in clip space, so the viewport alone decides where the quad lands.
const char* const kQuadVertex =
    "attribute vec2 a_pos;\n"
    "attribute vec2 a_uv;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  v_uv = a_uv;\n"
    "  gl_Position = vec4(a_pos, 0.0, 1.0);\n"
    "}\n";

// 48 samples on a golden-angle spiral; a sample counts as far as its own
// circle of confusion reaches back to the centre, and bright samples weigh
// more so highlights keep their shape.
const char* const kDiscFragment = FRAGMENT_PRECISION
    "uniform sampler2D u_color;\n"
    "uniform sampler2D u_coc;\n"
    "uniform vec2 u_px;\n"
    "uniform float u_rmax;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  vec4 c0 = texture2D(u_color, v_uv);\n"
    "  float r0 = texture2D(u_coc, v_uv).r * u_rmax;\n"
    "  if (r0 < 0.5) {\n"
    "    gl_FragColor = c0;\n"
    "    return;\n"
    "  }\n"
    "  vec3 acc = c0.rgb;\n"
    "  float wsum = 1.0;\n"
    "  vec2 dir = vec2(1.0, 0.0);\n"
    "  for (int k = 0; k < 48; ++k) {\n"
    "    float d = r0 * sqrt((float(k) + 0.5) / 48.0);\n"
    "    vec2 p = v_uv + dir * d * u_px;\n"
    "    float rq = texture2D(u_coc, p).r * u_rmax;\n"
    "    float w = clamp(min(r0, rq) - d + 0.5, 0.0, 1.0);\n"
    "    vec3 c = texture2D(u_color, p).rgb;\n"
    "    float lum = dot(c, vec3(0.3, 0.59, 0.11));\n"
    "    w *= 1.0 + 1.5 * lum * lum * lum * lum;\n"
    "    acc += c * w;\n"
    "    wsum += w;\n"
    "    dir = vec2(dir.x * -0.7373688579969029 - dir.y * 0.675490316182507,\n"
    "               dir.x * 0.675490316182507 + dir.y * -0.7373688579969029);\n"
    "  }\n"
    "  gl_FragColor = vec4(acc / wsum, 1.0);\n"
    "}\n";

// Upsamples the half-size blur bilinearly from the neighbours that are
// blurred themselves, and fades it in over the first pixel of radius.
const char* const kHalfFragment = FRAGMENT_PRECISION
    "uniform sampler2D u_color;\n"
    "uniform sampler2D u_coc;\n"
    "uniform sampler2D u_half;\n"
    "uniform float u_rmax;\n"
    "uniform vec2 u_half_size;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  vec4 c0 = texture2D(u_color, v_uv);\n"
    "  float r0 = texture2D(u_coc, v_uv).r * u_rmax;\n"
    "  if (r0 < 0.5) {\n"
    "    gl_FragColor = c0;\n"
    "    return;\n"
    "  }\n"
    "  vec2 p = v_uv * u_half_size - 0.5;\n"
    "  vec2 base = floor(p);\n"
    "  vec2 f = p - base;\n"
    "  vec3 acc = vec3(0.0);\n"
    "  float wsum = 0.0;\n"
    "  for (int i = 0; i < 4; ++i) {\n"
    "    vec2 o = vec2(mod(float(i), 2.0), floor(float(i) / 2.0));\n"
    "    vec2 uv = (base + o + 0.5) / u_half_size;\n"
    "    float w = (o.x > 0.5 ? f.x : 1.0 - f.x) * (o.y > 0.5 ? f.y : 1.0 - f.y);\n"
    "    if (texture2D(u_coc, uv).r * u_rmax < 0.5) w = 0.0;\n"
    "    acc += texture2D(u_half, uv).rgb * w;\n"
    "    wsum += w;\n"
    "  }\n"
    "  vec3 blurred = wsum > 0.0001 ? acc / wsum : c0.rgb;\n"
    "  gl_FragColor = vec4(mix(c0.rgb, blurred, smoothstep(0.5, 1.5, r0)), 1.0);\n"
    "}\n";

// u_xf.xy scales a position and u_xf.zw then shifts it into clip space. With a scale of 2/640 and
// a shift of -1, x = 320 lands on 0, the middle.
const char* const kMeshVertex =
    "attribute vec2 a_pos;\n"
    "attribute vec2 a_uv;\n"
    "uniform vec4 u_xf;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  v_uv = a_uv;\n"
    "  gl_Position = vec4(a_pos * u_xf.xy + u_xf.zw, 0.0, 1.0);\n"
    "}\n";

// Alpha is written as 1 whatever the texture holds, so the texture's own alpha has no effect on
// the result.
const char* const kMeshFragment = MESH_PRECISION
    "uniform sampler2D u_tex;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(texture2D(u_tex, v_uv).rgb, 1.0);\n"
    "}\n";

// Adds a per-vertex alpha, interpolated across each triangle, to the transform of the plain mesh
// shader.
const char* const kAlphaVertex =
    "attribute vec2 a_pos;\n"
    "attribute vec2 a_uv;\n"
    "attribute float a_alpha;\n"
    "uniform vec4 u_xf;\n"
    "varying vec2 v_uv;\n"
    "varying float v_alpha;\n"
    "void main() {\n"
    "  v_uv = a_uv;\n"
    "  v_alpha = a_alpha;\n"
    "  gl_Position = vec4(a_pos * u_xf.xy + u_xf.zw, 0.0, 1.0);\n"
    "}\n";

// The colour is not multiplied by v_alpha, so the blend function in force has to do that.
const char* const kAlphaFragment = MESH_PRECISION
    "uniform sampler2D u_tex;\n"
    "varying vec2 v_uv;\n"
    "varying float v_alpha;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(texture2D(u_tex, v_uv).rgb, v_alpha);\n"
    "}\n";

// Interleaved x, y, u, v of a 4-vertex strip; the window's rows run the
// other way from a target texture's.
const float kTextureQuad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
// The clip-space corner (-1, -1) takes v = 1 here and v = 0 in the texture quad. Swapping the two
// quads would turn the picture upside down.
const float kWindowQuad[16] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};

// Returns 0 on failure, after printing the log if the compiler rejected the source. Callers pass
// the result straight to link, which takes a 0 shader as a failure.
GLuint compile(const GlEffectsFunctions& f, GLenum type, const char* source) {
  const GLuint shader = f.glCreateShader(type);
  if (!shader) return 0;
  f.glShaderSource(shader, 1, &source, nullptr);
  f.glCompileShader(shader);
  GLint ok = 0;
  f.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  char log[1024] = {};
  f.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  std::fprintf(stderr, "host_window: disc blur shader: %s\n", log);
  return 0;
}

// Links a program with the attribute locations bound first; 0 on failure
// with its log in `log`.
GLuint link(const GlEffects& g, GLuint vertex, GLuint fragment, char (&log)[1024]) {
  const GlEffectsFunctions& f = g.gl;
  log[0] = 0;
  if (!vertex || !fragment) return 0;
  const GLuint program = f.glCreateProgram();
  if (!program) return 0;
  f.glAttachShader(program, vertex);
  f.glAttachShader(program, fragment);
  // Attribute locations take effect at the next link, so they are bound before it. GL accepts
  // names a program does not use, which lets the programs without a_alpha share this routine.
  f.glBindAttribLocation(program, g.position_location, "a_pos");
  f.glBindAttribLocation(program, kUvLocation, "a_uv");
  f.glBindAttribLocation(program, kAlphaLocation, "a_alpha");
  f.glLinkProgram(program);
  GLint ok = 0;
  f.glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  f.glGetProgramInfoLog(program, sizeof log, nullptr, log);
  return 0;
}

// The disc program is required, the half-size one is not: if that fails, half_program stays 0 and
// disc_blur_draw falls back to a single full-size pass. The uniform locations are read once here
// because they stay fixed until a program is linked again.
bool build_disc(GlEffects& g, GLuint quad) {
  const GlEffectsFunctions& f = g.gl;
  char log[1024];
  g.disc_program = link(g, quad, compile(f, GL_FRAGMENT_SHADER, kDiscFragment), log);
  if (!g.disc_program) {
    std::fprintf(stderr, "host_window: disc blur link: %s\n", log);
    return false;
  }
  g.disc_color = f.glGetUniformLocation(g.disc_program, "u_color");
  g.disc_coc = f.glGetUniformLocation(g.disc_program, "u_coc");
  g.disc_px = f.glGetUniformLocation(g.disc_program, "u_px");
  g.disc_rmax = f.glGetUniformLocation(g.disc_program, "u_rmax");
  g.half_program = link(g, quad, compile(f, GL_FRAGMENT_SHADER, kHalfFragment), log);
  if (g.half_program) {
    g.half_color = f.glGetUniformLocation(g.half_program, "u_color");
    g.half_coc = f.glGetUniformLocation(g.half_program, "u_coc");
    g.half_half = f.glGetUniformLocation(g.half_program, "u_half");
    g.half_rmax = f.glGetUniformLocation(g.half_program, "u_rmax");
    g.half_size = f.glGetUniformLocation(g.half_program, "u_half_size");
  }
  return true;
}

// Returns nothing because the mesh is an extra: a failure leaves mesh_ready or alpha_ready false
// and does not stop the disc blur from being ready.
void build_mesh(GlEffects& g) {
  const GlEffectsFunctions& f = g.gl;
  const char* extensions = reinterpret_cast<const char*>(f.glGetString(GL_EXTENSIONS));
  // GLES 2 draws 32-bit indices only with this extension.
  const bool indices32 = g.desktop_gl || (extensions && std::strstr(extensions, "GL_OES_element_index_uint"));
  if (indices32) {
    char log[1024];
    g.mesh_program =
        link(g, compile(f, GL_VERTEX_SHADER, kMeshVertex), compile(f, GL_FRAGMENT_SHADER, kMeshFragment), log);
    f.glGenBuffers(1, &g.position_buffer);
    f.glGenBuffers(1, &g.uv_buffer);
    f.glGenBuffers(1, &g.index_buffer);
    if (!g.position_buffer || !g.uv_buffer) {
      std::fprintf(stderr, "host_window: warp mesh through GL %s\n", "unavailable, drawn by SDL");
      return;
    }
    if (g.mesh_program) {
      g.mesh_tex = f.glGetUniformLocation(g.mesh_program, "u_tex");
      g.mesh_xf = f.glGetUniformLocation(g.mesh_program, "u_xf");
    }
    g.mesh_ready = g.mesh_program != 0 && g.index_buffer != 0;
    // The alpha variant is tried only on top of a working mesh. If its program or buffer fails,
    // alpha_ready stays false and the opaque mesh remains usable.
    if (g.mesh_ready && f.glBlendFuncSeparate) {
      g.alpha_program =
          link(g, compile(f, GL_VERTEX_SHADER, kAlphaVertex), compile(f, GL_FRAGMENT_SHADER, kAlphaFragment), log);
      if (g.alpha_program) {
        g.alpha_tex = f.glGetUniformLocation(g.alpha_program, "u_tex");
        g.alpha_xf = f.glGetUniformLocation(g.alpha_program, "u_xf");
        f.glGenBuffers(1, &g.alpha_buffer);
        g.alpha_ready = g.alpha_buffer != 0;
      }
    }
  }
  std::fprintf(stderr, "host_window: warp mesh through GL %s\n", g.mesh_ready ? "ready" : "unavailable, drawn by SDL");
}

// The result speaks for the entry points and the disc blur. The position location has to be chosen
// before any program is linked, since link binds it.
bool build(GlEffects& g, const char* name) {
  g.desktop_gl = std::strcmp(name, "opengl") == 0;
  if (!load_entry_points(g.gl, g.desktop_gl)) {
    std::fputs("host_window: disc blur: GL entry points missing\n", stderr);
    return false;
  }
  // In desktop GL's compatibility profile attribute 0 stands for the fixed-function vertex
  // position, and drawing relies on it being enabled. On GLES, location 6 keeps draw_quad from
  // enabling and disabling attribute 0 for the positions.
  g.position_location = g.desktop_gl ? 0 : 6;
  // One vertex shader serves both blur programs. If it fails to compile, link sees a 0 and the
  // build fails.
  const GLuint quad = compile(g.gl, GL_VERTEX_SHADER, kQuadVertex);
  if (!build_disc(g, quad)) return false;
  build_mesh(g);
  return true;
}

// The GL name of an SDL texture; 0 when SDL cannot bind it as a plain 2D
// texture with whole-texture coordinates.
GLuint texture_name(const GlEffects& g, SDL_Texture* texture) {
  if (!texture) return 0;
  float scale_x = 0.0f, scale_y = 0.0f;
  // SDL does not hand out the GL name directly, so the texture is bound through SDL, the name is
  // read back from the active unit, and SDL unbinds it again.
  if (SDL_GL_BindTexture(texture, &scale_x, &scale_y) != 0) return 0;
  GLint name = 0;
  g.gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
  SDL_GL_UnbindTexture(texture);
  // For rectangle textures SDL reports the extent in texels, 240 for example, instead of at most
  // 1. The shaders' sampler2D and 0 to 1 coordinates cannot read those.
  if (scale_x > 1.0f || scale_y > 1.0f) return 0;
  return static_cast<GLuint>(name);
}

// The pointers go to client memory, so no array buffer may be bound, or GL would take them as
// offsets into it. The stride of 16 bytes is four floats, with u and v starting two floats in.
void draw_quad(const GlEffects& g, const float* quad) {
  const GlEffectsFunctions& f = g.gl;
  f.glVertexAttribPointer(g.position_location, 2, GL_FLOAT, GL_FALSE, 16, quad);
  f.glVertexAttribPointer(kUvLocation, 2, GL_FLOAT, GL_FALSE, 16, quad + 2);
  f.glEnableVertexAttribArray(g.position_location);
  f.glEnableVertexAttribArray(kUvLocation);
  f.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  f.glDisableVertexAttribArray(g.position_location);
  f.glDisableVertexAttribArray(kUvLocation);
}

// The variable is read once per run. Unset, empty or starting with '0' means off, so "01" is off
// and "1" is on.
bool full_size_forced() {
  static const bool forced = [] {
    const char* v = env_text("QUILLON_DISC_FULL_SIZE");
    return v && *v && *v != '0';
  }();
  return forced;
}

}  // namespace

GlEffects& gl_effects() { return g_effects; }

// Repeated calls are cheap: the first one for a renderer does the work and later ones return its
// outcome, a failure included. A different renderer starts over.
bool gl_effects_init(SDL_Renderer* renderer) {
  GlEffects& g = g_effects;
  if (g.renderer != renderer) {
    // The old names belong to the previous renderer's context, so they are forgotten here;
    // deleting them now could hit objects of the current context that carry the same numbers.
    g = GlEffects{};
    g.renderer = renderer;
  }
  if (g.tried) return g.ready;
  // Set before the checks, so a failed attempt is not repeated, with its message, on every frame.
  g.tried = true;
  SDL_RendererInfo info{};
  // The placeholder "?" matches neither GL renderer name, so a null renderer or a failed query
  // ends in the fallback below.
  const char* name = renderer && SDL_GetRendererInfo(renderer, &info) == 0 && info.name ? info.name : "?";
  if ((std::strcmp(name, "opengl") != 0 && std::strcmp(name, "opengles2") != 0) || !SDL_GL_GetCurrentContext()) {
    std::fprintf(stderr, "host_window: disc blur needs a GL renderer (have %s); using the layered blur\n", name);
    return false;
  }
  const uint64_t t0 = SDL_GetPerformanceCounter();
  g.ready = build(g, name);
  const double ms = static_cast<double>(SDL_GetPerformanceCounter() - t0) * 1000.0 /
                    static_cast<double>(SDL_GetPerformanceFrequency());
  std::fprintf(stderr, "host_window: disc blur %s on %s (programs built in %.1f ms)\n",
               g.ready ? "ready" : "FAILED, using the layered blur", name, ms);
  return g.ready;
}

void gl_effects_release(SDL_Renderer* renderer) {
  // Its programs and buffers go with its context.
  if (g_effects.renderer == renderer) g_effects = GlEffects{};
}

// A null target is the window. On GLES, SDL keeps ARGB pixels in an RGBA texture and swaps red and
// blue in its own shaders, so raw drawing into such a target would come out with the two swapped.
// desktop_gl is false until gl_effects_init has run, so before that the format is tested on
// desktop GL as well.
bool gl_target_writable(SDL_Texture* target) {
  if (!target || g_effects.desktop_gl) return true;
  Uint32 format = 0;
  if (SDL_QueryTexture(target, &format, nullptr, nullptr, nullptr) != 0) return false;
  return format == SDL_PIXELFORMAT_ABGR8888 || format == SDL_PIXELFORMAT_XBGR8888;
}

// A false return means nothing was drawn, so the caller can use another blur. The checks that can
// fail all stand before the first change to the saved GL state; a new one belongs there too, or
// the state would be left altered.
bool disc_blur_draw(SDL_Renderer* renderer, SDL_Texture* colour, SDL_Texture* coc, const HostRect& dest, float rmax,
                    SDL_Texture* half) {
  if (!gl_effects_init(renderer)) return false;
  const GlEffects& g = g_effects;
  const GlEffectsFunctions& f = g.gl;
  if (dest.width <= 0 || dest.height <= 0) return false;
  // SDL batches its drawing. Without the flush, earlier SDL draws could land after the blur, or
  // the colour texture could still lack them.
  SDL_RenderFlush(renderer);
  // The names are looked up before the state is saved, because binding through SDL disturbs the
  // active unit's texture binding.
  const GLuint colour_name = texture_name(g, colour);
  const GLuint coc_name = texture_name(g, coc);
  // Without the half-size program the target is ignored and the blur runs at full size.
  if (!g.half_program) half = nullptr;
  const GLuint half_name = half ? texture_name(g, half) : 0;
  if (!colour_name || !coc_name || (half && !half_name)) return false;

  SDL_Texture* target = SDL_GetRenderTarget(renderer);
  if (!gl_target_writable(target)) return false;
  int target_w = 0, target_h = 0;
  GLint viewport_y = 0;
  if (target) {
    if (SDL_QueryTexture(target, nullptr, nullptr, &target_w, &target_h) != 0) return false;
    // In a target texture, dest.y is used as it stands. The window's GL origin is at the bottom,
    // so there the rectangle is measured from below: in a 720-row output, y = 20 with height 640
    // gives 60.
    viewport_y = dest.y;
  } else {
    if (SDL_GetRendererOutputSize(renderer, &target_w, &target_h) != 0) return false;
    viewport_y = target_h - dest.y - dest.height;
  }
  int half_w = 0, half_h = 0;
  if (half && SDL_QueryTexture(half, nullptr, nullptr, &half_w, &half_h) != 0) return false;

  // SDL skips GL calls it believes redundant, so what is changed below must read the same to it
  // afterwards.
  GLint program = 0, active = GL_TEXTURE0, array_buffer = 0, viewport[4] = {}, units[3] = {};
  f.glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  f.glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // Texture bindings are kept per unit, so a unit has to be made active before its binding can be
  // read. Three are saved because the second pass uses units 0 to 2.
  for (int unit = 0; unit < 3; ++unit) {
    f.glActiveTexture(GL_TEXTURE0 + unit);
    f.glGetIntegerv(GL_TEXTURE_BINDING_2D, &units[unit]);
  }
  f.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
  f.glGetIntegerv(GL_VIEWPORT, viewport);
  const bool blend = f.glIsEnabled(GL_BLEND), scissor = f.glIsEnabled(GL_SCISSOR_TEST);
  // SDL's fixed-function vertex array would shadow attribute 0.
  const bool vertex_array = g.desktop_gl && f.glIsEnabled(GL_VERTEX_ARRAY);
  if (vertex_array) f.glDisableClientState(GL_VERTEX_ARRAY);
  f.glDisable(GL_BLEND);
  f.glDisable(GL_SCISSOR_TEST);
  // draw_quad passes client-memory pointers, which need buffer 0 bound.
  f.glBindBuffer(GL_ARRAY_BUFFER, 0);

  f.glUseProgram(g.disc_program);
  f.glActiveTexture(GL_TEXTURE0);
  f.glBindTexture(GL_TEXTURE_2D, colour_name);
  f.glActiveTexture(GL_TEXTURE1);
  f.glBindTexture(GL_TEXTURE_2D, coc_name);
  f.glUniform1i(g.disc_color, 0);
  f.glUniform1i(g.disc_coc, 1);
  // Sample offsets are in destination pixels, at either resolution.
  f.glUniform2f(g.disc_px, 1.0f / static_cast<float>(dest.width), 1.0f / static_cast<float>(dest.height));
  // The red channel times rmax is the radius in destination pixels. With rmax 10, a mask value of
  // 255 gives 10 pixels and 128 gives about 5; under half a pixel the shaders return the sharp
  // colour.
  f.glUniform1f(g.disc_rmax, rmax);
  const float* quad = target ? kTextureQuad : kWindowQuad;
  if (half) {
    // First pass: the disc blur goes into the half-size texture, which takes the texture quad even
    // when the final target is the window. That texture is not yet an input here, as reading a
    // texture while drawing into it is undefined.
    SDL_SetRenderTarget(renderer, half);
    f.glViewport(0, 0, half_w, half_h);
    draw_quad(g, kTextureQuad);
    SDL_SetRenderTarget(renderer, target);
    // Second pass. The program, units and textures are set anew, so nothing rests on what
    // SDL_SetRenderTarget left bound.
    f.glUseProgram(g.half_program);
    f.glActiveTexture(GL_TEXTURE0);
    f.glBindTexture(GL_TEXTURE_2D, colour_name);
    f.glActiveTexture(GL_TEXTURE1);
    f.glBindTexture(GL_TEXTURE_2D, coc_name);
    f.glActiveTexture(GL_TEXTURE2);
    f.glBindTexture(GL_TEXTURE_2D, half_name);
    // Filters belong to the texture object, not to the pass, so the old ones are read first and
    // put back after the draw. These calls act on the active unit's texture, so unit 2 must stay
    // active until then.
    GLint min_filter = GL_NEAREST, mag_filter = GL_NEAREST;
    f.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    f.glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f.glUniform1i(g.half_color, 0);
    f.glUniform1i(g.half_coc, 1);
    f.glUniform1i(g.half_half, 2);
    f.glUniform1f(g.half_rmax, rmax);
    // The shader uses the size to find the four nearest texels. With 240 columns, v_uv.x = 0.5
    // gives 119.5, so columns 119 and 120 get equal weight, less those whose own radius is under
    // half a pixel.
    f.glUniform2f(g.half_size, static_cast<float>(half_w), static_cast<float>(half_h));
    f.glViewport(dest.x, viewport_y, dest.width, dest.height);
    draw_quad(g, quad);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    f.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
  } else {
    f.glViewport(dest.x, viewport_y, dest.width, dest.height);
    draw_quad(g, quad);
  }

  for (int unit = 2; unit >= 0; --unit) {
    f.glActiveTexture(GL_TEXTURE0 + unit);
    f.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(units[unit]));
  }
  // Comes after the loop, which itself changes the active unit.
  f.glActiveTexture(static_cast<GLenum>(active));
  f.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
  f.glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  // Blending and scissoring were switched off above, so they need a call only if they were on
  // before.
  if (blend) f.glEnable(GL_BLEND);
  if (scissor) f.glEnable(GL_SCISSOR_TEST);
  if (vertex_array) f.glEnableClientState(GL_VERTEX_ARRAY);
  f.glUseProgram(static_cast<GLuint>(program));
  return true;
}

// Builds the texture whose red channel gives disc_blur_draw its radii: `height` rows from the
// focus mask, then `extra_rows` rows from `extra`, or zeros (sharp) when that is null. It returns
// null for an empty size, a mask smaller than the frame or a failed creation. The window's state
// owns the texture and a later call may replace it, so callers must not destroy or keep it.
SDL_Texture* focus_coc_texture(HostWindow& w, const uint8_t* codes, bool layer_test, int32_t width, int32_t height,
                               const uint8_t* extra, int32_t extra_rows) {
  if (width <= 0 || height <= 0) return nullptr;
  if (extra_rows < 0) extra_rows = 0;
  const size_t frame = static_cast<size_t>(width) * static_cast<size_t>(height);
  const std::vector<uint8_t>& mask = w.blur.focus_mask;
  if (mask.size() < frame) return nullptr;
  DiscBlurState& d = w.disc;
  const int32_t total_h = height + extra_rows;
  // The texture is kept from call to call and remade only when the size changes. After a failed
  // creation the size is recorded as 0 and the next call tries again.
  if (!d.coc || d.coc_width != width || d.coc_height != total_h) {
    if (d.coc) SDL_DestroyTexture(d.coc);
    d.coc = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING, width, total_h);
    d.coc_width = d.coc ? width : 0;
    d.coc_height = d.coc ? total_h : 0;
    if (!d.coc) return nullptr;
    // Nearest filtering keeps a sharp layer's zero from mixing with the blurred pixels beside it.
    SDL_SetTextureScaleMode(d.coc, SDL_ScaleModeNearest);
  }
  d.coc_pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(total_h));
  const int layers = g_dof_layer_mask;
  for (size_t i = 0; i < frame; ++i) {
    const bool sharp = layer_test && codes && dof_layer_selected(codes[i], layers);
    // Multiplying by 0x010101 copies the mask value into all three colour channels, so 0x80
    // becomes 0xFF808080. Pixels of a layer to be kept sharp get 0, hence a radius of 0. Null
    // codes switch the layer test off.
    d.coc_pixels[i] = sharp ? 0xFF000000u : 0xFF000000u | mask[i] * 0x010101u;
  }
  const size_t extra_pixels = static_cast<size_t>(width) * static_cast<size_t>(extra_rows);
  // The extra rows have no layer codes, so their values are used as given.
  for (size_t i = 0; i < extra_pixels; ++i)
    d.coc_pixels[frame + i] = 0xFF000000u | (extra ? extra[i] : 0u) * 0x010101u;
  SDL_UpdateTexture(d.coc, nullptr, d.coc_pixels.data(), width * 4);
  return d.coc;
}

// Null asks for the full-size pass, either forced by the environment or because the target could
// not be had. Halves are rounded up, so 481 becomes 241 and a 1-pixel side stays 1.
SDL_Texture* disc_half_target(HostWindow& w, const HostRect& dest) {
  if (full_size_forced()) return nullptr;
  if (!ensure_render_target(w, &w.disc.half, (dest.width + 1) / 2, (dest.height + 1) / 2)) return nullptr;
  return w.disc.half;
}

// The pointers and sizes are cleared so that a second call does nothing and the next blur makes
// its textures anew. The textures belong to the renderer, so this has to run before it is
// destroyed.
void destroy_disc_blur_textures(HostWindow& w) {
  if (w.disc.coc) SDL_DestroyTexture(w.disc.coc);
  if (w.disc.half) SDL_DestroyTexture(w.disc.half);
  w.disc.coc = nullptr;
  w.disc.half = nullptr;
  w.disc.coc_width = w.disc.coc_height = 0;
}
