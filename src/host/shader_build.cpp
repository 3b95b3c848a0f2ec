// Building a chain: what the GL can do, a program for every pass (with the
// retries that sources written for another GL dialect may need), the
// built-in copy and box programs, the look-up textures and the quad buffer.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/shader_chain.h"
#include "host/shader_image.h"

namespace {

// Core GLES 2 lacks these three unpack settings, so load_textures touches them only when
// full_unpack holds.
constexpr GLenum kUnpackRowLength = 0x0CF2;
constexpr GLenum kUnpackSkipRows = 0x0CF3;
constexpr GLenum kUnpackSkipPixels = 0x0CF4;
constexpr GLenum kRgba8 = 0x8058;

// The copy program's text up to its sampler; the box program shares it.
constexpr const char* kBuiltinHead =
    "\n#if defined(VERTEX)\nattribute vec4 VertexCoord;\nattribute vec4 TexCoord;\nvarying vec2 v_uv;\nuniform mat4 "
    "MVPMatrix;\nvoid main() { gl_Position = MVPMatrix * VertexCoord; v_uv = TexCoord.xy; }\n#else\n#ifdef "
    "GL_ES\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump "
    "float;\n#endif\n#endif\nvarying vec2 v_uv;\nuniform sampler2D Texture;\n";
// Finishes the fragment branch that kBuiltinHead leaves open; the #endif closes its stage test, so
// each body must end with one.
constexpr const char* kCopyBody = "void main() { gl_FragColor = texture2D(Texture, v_uv); }\n#endif\n";
// The average of the K x K texels a frame pixel covers at K times its size.
constexpr const char* kBoxBody =
    "uniform vec2 Step;\nuniform float K;\nvoid main() {\n    vec4 sum = vec4(0.0);\n    for (int y = 0; y < 4; "
    "y++) {\n        if (float(y) >= K) break;\n        for (int x = 0; x < 4; x++) {\n            if (float(x) >= "
    "K) break;\n            sum += texture2D(Texture, v_uv + (vec2(float(x), float(y)) - 0.5 * (K - 1.0)) * "
    "Step);\n        }\n    }\n    gl_FragColor = sum / (K * K);\n}\n#endif\n";

// Shared by all chains in the process, so building another chain does not log the capabilities
// again.
std::atomic<bool> g_caps_logged{false};

// Null text counts as not containing the part; glGetString(GL_EXTENSIONS) returns null on a core
// profile.
bool contains(const char* text, const char* part) { return text && std::strstr(text, part) != nullptr; }

const char* gl_text(const GlFunctions& gl, GLenum name) { return reinterpret_cast<const char*>(gl.glGetString(name)); }

// `format` must hold exactly one %s, which receives the text.
void log_line(const char* format, const std::string& text) {
  std::fprintf(stderr, format, text.c_str());
  std::fflush(stderr);
}

// Links one pass's source, retrying the ways another dialect's source may
// still work here. The error left is the first attempt's.
GLuint link_pass(ShaderChain& chain, const std::string& source, const std::string& name, std::string& error) {
  const ShaderCaps& caps = chain.caps;
  const std::string vertex = adapt_shader_stage(source, caps, "VERTEX", false, false);
  const std::string fragment = adapt_shader_stage(source, caps, "FRAGMENT", false, false);
  GLuint program = chain.gl_link_program(vertex, fragment, name, error);
  if (program) return program;

  // The patch reads the first attempt's error text for the varying names, so it must run before
  // anything clears or replaces `error`.
  const std::string patched = patch_unwritten_varyings(vertex, error);
  if (!patched.empty()) {
    // Retries report into a string of their own, so that after a failed retry the caller still
    // sees the first error.
    std::string retry_error;
    program = chain.gl_link_program(patched, fragment, name, retry_error);
    if (program) {
      error.clear();
      return program;
    }
  }
  // The remaining retries change only GLES heads; on desktop GL they would link the same text
  // again.
  if (caps.desktop_gl) return 0;

  {
    // For a source below 130 this adds the precision block, and the derivatives extension if it is
    // used. For a newer one on GLES 3 it adds precision, the initializer extension where listed,
    // and the gl_FragColor rename.
    const std::string es_fragment = adapt_shader_stage(source, caps, "FRAGMENT", false, true);
    const std::string es_vertex = adapt_shader_stage(source, caps, "VERTEX", false, true);
    std::string retry_error;
    program = chain.gl_link_program(es_vertex, es_fragment, name, retry_error);
    if (program) {
      log_line("shader: %s compiled with the ES fixes\n", name);
      error.clear();
      return program;
    }
  }

  // Worth trying only for a source below 130 that has a branch for newer GLSL: under "#version 300
  // es" __VERSION__ is 300, so that branch is compiled. Sources from 130 up were already built as
  // ES 3.00 above.
  if (!caps.gles3 || glsl_version_of(source) > 129 || source.find("__VERSION__ >= 130") == std::string::npos)
    return 0;
  const std::string es3_fragment = adapt_shader_stage(source, caps, "FRAGMENT", true, true);
  const std::string es3_vertex = adapt_shader_stage(source, caps, "VERTEX", true, true);
  std::string retry_error;
  program = chain.gl_link_program(es3_vertex, es3_fragment, name, retry_error);
  if (program) {
    log_line("shader: %s compiled as ES 3.00 (ES 1.00 refused it)\n", name);
    error.clear();
    return program;
  }
  log_line("shader: as ES 3.00 too: %s\n", retry_error);
  return 0;
}

// Needs the pass's linked program and the earlier passes' aliases. A uniform the program does not
// use gets location -1. The lists are cleared first, so a second call replaces them.
void find_pass_uniforms(ShaderChain& chain, size_t index) {
  const GlFunctions& gl = chain.gl;
  ShaderPass& pass = chain.passes[index];
  const GLuint program = pass.program;
  auto location = [&](const std::string& name) { return gl.glGetUniformLocation(program, name.c_str()); };
  pass.mvp_location = location("MVPMatrix");
  pass.frame_direction_location = location("FrameDirection");
  pass.frame_count_location = location("FrameCount");
  pass.output_size_location = location("OutputSize");
  pass.texture_size_location = location("TextureSize");
  pass.input_size_location = location("InputSize");
  pass.texture_location = location("Texture");
  pass.orig = sampler_uniforms(gl, program, "Orig");
  for (int j = 0; j < kHistorySlots; ++j) {
    pass.prev[j] = sampler_uniforms(gl, program, j == 0 ? std::string("Prev") : "Prev" + std::to_string(j));
    // The chain keeps the largest need of all passes: a pass that samples Prev2 (j = 2) raises the
    // depth to 3, one that samples only Prev to 1.
    if (pass.prev[j].texture >= 0) chain.history_depth = std::max(chain.history_depth, j + 1);
  }
  pass.pass_outputs.clear();
  // Entry k - 1 belongs to "Pass" k: the pass at index 2 looks up Pass1 and Pass2.
  for (size_t k = 1; k <= index; ++k) pass.pass_outputs.push_back(sampler_uniforms(gl, program, "Pass" + std::to_string(k)));
  pass.pass_prev.clear();
  // One name more than there are earlier passes: the pass at index 2 looks up PassPrev1 to
  // PassPrev3.
  for (size_t k = 1; k <= index + 1; ++k)
    pass.pass_prev.push_back(sampler_uniforms(gl, program, "PassPrev" + std::to_string(k)));
  pass.aliases.clear();
  for (size_t e = 0; e < index; ++e) {
    const std::string& alias = chain.passes[e].alias;
    // A pass without an alias still takes an entry, so that aliases[e] keeps matching passes[e].
    pass.aliases.push_back(alias.empty() ? SamplerUniforms{} : sampler_uniforms(gl, program, alias));
  }
  pass.lut_locations.clear();
  // Locations are stored by position, here and for the parameters below, so neither chain list may
  // be reordered after this.
  for (const ShaderTexture& texture : chain.textures) pass.lut_locations.push_back(location(texture.name));
  pass.param_locations.clear();
  for (const ShaderParam& param : chain.params) pass.param_locations.push_back(location(param.name));
}

// The built-in source has no version line, so it builds as GLSL 1.20 on desktop GL and ES 1.00 on
// GLES. It brings its own ES precision block, and there are no retries.
GLuint link_builtin(ShaderChain& chain, const char* body, const char* name, std::string& error) {
  const std::string source = std::string(kBuiltinHead) + body;
  const std::string fragment = adapt_shader_stage(source, chain.caps, "FRAGMENT", false, false);
  const std::string vertex = adapt_shader_stage(source, chain.caps, "VERTEX", false, false);
  return chain.gl_link_program(vertex, fragment, name, error);
}

// Loads and uploads the look-up images in order and stops at the first failure. The unpack
// settings are global GL state, so they are saved, set for tightly packed RGBA, and put back on
// both outcomes.
bool load_textures(ShaderChain& chain, std::string& error) {
  const GlFunctions& gl = chain.gl;
  const bool full_unpack = chain.caps.desktop_gl || chain.caps.gles3;
  GLint alignment = 4, row_length = 0, skip_rows = 0, skip_pixels = 0;
  gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  if (full_unpack) {
    gl.glGetIntegerv(kUnpackRowLength, &row_length);
    gl.glGetIntegerv(kUnpackSkipRows, &skip_rows);
    gl.glGetIntegerv(kUnpackSkipPixels, &skip_pixels);
    // Zero means the row length equals the image width; a leftover value would make the upload
    // read from the wrong places in `pixels`.
    gl.glPixelStorei(kUnpackRowLength, 0);
    gl.glPixelStorei(kUnpackSkipRows, 0);
    gl.glPixelStorei(kUnpackSkipPixels, 0);
  }
  // RGBA rows are multiples of 4 bytes, so this alignment adds no padding: 3 pixels are 12 bytes.
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

  bool ok = true;
  std::vector<uint8_t> pixels;
  for (ShaderTexture& texture : chain.textures) {
    int32_t width = 0;
    int32_t height = 0;
    pixels.clear();
    // The buffer must cover the whole upload, 24 bytes for 3 x 2 pixels. The sides are widened
    // before multiplying so that a large image does not overflow 32 bits.
    ok = g_shader_image_loader && g_shader_image_loader(texture.path, pixels, width, height) && width >= 1 &&
         height >= 1 && pixels.size() >= static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (!ok) {
      error = "cannot load texture " + texture.name + " (" + texture.path + ")";
      // Leaves the loop rather than the function, so the unpack settings are still restored below.
      break;
    }
    gl.glGenTextures(1, &texture.gl_texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture.gl_texture);
    // GLES 2 wants the internal format to equal the pixel format, hence the unsized GL_RGBA
    // outside desktop GL.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, chain.caps.desktop_gl ? kRgba8 : GL_RGBA, width, height, 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels.data());
    if (texture.mipmap && gl.glGenerateMipmap) gl.glGenerateMipmap(GL_TEXTURE_2D);
    texture.width = width;
    texture.height = height;
  }

  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  if (full_unpack) {
    gl.glPixelStorei(kUnpackRowLength, row_length);
    gl.glPixelStorei(kUnpackSkipRows, skip_rows);
    gl.glPixelStorei(kUnpackSkipPixels, skip_pixels);
  }
  return ok;
}

}  // namespace

// Works on the strings alone and makes no GL calls; each string may be null, which leaves the
// features it would prove off.
ShaderCaps shader_caps_probe(bool desktop, const char* version, const char* glsl, const char* extensions) {
  ShaderCaps caps;
  caps.desktop_gl = desktop;
  const char* e = extensions;
  // Desktop version strings start with the number, so "4.6.0" gives 4. GLES strings start with
  // "OpenGL ES", give 0 and are judged further down.
  if (version && std::atoi(version) >= 3) {
    caps.float_targets = desktop;
    caps.srgb_targets = desktop;
  } else if (desktop) {
    caps.float_targets = contains(e, "GL_ARB_texture_float");
    caps.srgb_targets = contains(e, "GL_EXT_texture_sRGB");
  }
  if (glsl) {
    // Skips a prefix such as "OpenGL ES GLSL ES " to reach "3.00".
    const char* digits = glsl;
    while (*digits && !std::isdigit(static_cast<unsigned char>(*digits))) ++digits;
    const int major = std::atoi(digits);
    const char* dot = std::strchr(digits, '.');
    int minor = dot ? std::atoi(dot + 1) : 0;
    // A one-digit minor counts as tens: "4.6" and "4.60" both give 460.
    if (minor < 10) minor *= 10;
    const int number = 100 * major + minor;
    if (desktop) {
      // head_desktop falls back to "#version 120", so the reported version never drops below that.
      caps.glsl_version = std::max(number, 120);
      caps.texture_lod = contains(e, "GL_ARB_shader_texture_lod");
      caps.nonconst_init = false;
    } else {
      caps.gles3 = number > 299;
      if (caps.gles3) {
        caps.srgb_targets = true;
        // "OpenGL ES 3.2" leaves "2" after the prefix, and 3.2 has float targets in its core; 3.0
        // and 3.1 need one of the extensions.
        const char* es3 = version ? std::strstr(version, "OpenGL ES 3.") : nullptr;
        if (es3 && std::atoi(es3 + std::strlen("OpenGL ES 3.")) > 1)
          caps.float_targets = true;
        else
          caps.float_targets = contains(e, "GL_EXT_color_buffer_float") || contains(e, "GL_EXT_color_buffer_half_float");
      }
    }
  } else if (desktop) {
    caps.texture_lod = contains(e, "GL_ARB_shader_texture_lod");
  }
  // For GLES these come from the extension list alone, even when the GLSL string is missing.
  if (!desktop) {
    caps.texture_lod = contains(e, "GL_EXT_shader_texture_lod");
    caps.nonconst_init = contains(e, "GL_EXT_shader_non_constant_global_initializers");
  }
  return caps;
}

// A GLSL 4.60 desktop reads as "up to 460", and a missing string shows as "?". The line ends in a
// newline and is written with fputs, so a percent sign in a driver's string does no harm.
std::string shader_caps_line(const ShaderCaps& caps, const char* version, const char* glsl) {
  std::string dialect;
  if (caps.desktop_gl)
    dialect = "up to " + std::to_string(caps.glsl_version);
  else
    dialect = caps.gles3 ? "ES 3.00" : "ES 1.00";
  std::string line = "shader: GL ";
  line += version ? version : "?";
  line += ", GLSL ";
  line += glsl ? glsl : "?";
  line += " (" + dialect;
  if (caps.texture_lod) line += ", texture lod";
  if (caps.srgb_targets) line += ", sRGB targets";
  if (caps.float_targets) line += ", float targets";
  line += ")\n";
  return line;
}

// Needs a current GL context, loaded functions and caps.desktop_gl already set, since the probe
// takes that flag as input and fills in the rest. Any failure returns false with `error` set, and
// the GL objects made so far stay recorded in the chain.
bool shader_chain_build(ShaderChain& chain, std::string& error) {
  GlFunctions& gl = chain.gl;
  const char* extensions = gl_text(gl, GL_EXTENSIONS);
  const char* version = gl_text(gl, GL_VERSION);
  const char* glsl = gl_text(gl, GL_SHADING_LANGUAGE_VERSION);
  chain.caps = shader_caps_probe(chain.caps.desktop_gl, version, glsl, extensions);
  // exchange returns the old value, so only one caller logs even if two build at once.
  if (!g_caps_logged.exchange(true)) {
    std::fputs(shader_caps_line(chain.caps, version, glsl).c_str(), stderr);
    std::fflush(stderr);
  }

  // find_pass_uniforms only ever raises the depth, so a rebuild has to start from zero.
  chain.history_depth = 0;
  for (size_t i = 0; i < chain.passes.size(); ++i) {
    const std::string name = "pass " + std::to_string(i) + " (" + chain.passes[i].shader_path + ")";
    const GLuint program = link_pass(chain, chain.passes[i].source, name, error);
    if (!program) return false;
    // Stored before the uniform look-up, which reads the program from the pass.
    chain.passes[i].program = program;
    find_pass_uniforms(chain, i);
  }

  chain.copy_program = link_builtin(chain, kCopyBody, "copy", error);
  if (!chain.copy_program) return false;
  chain.copy_mvp_location = gl.glGetUniformLocation(chain.copy_program, "MVPMatrix");
  chain.copy_texture_location = gl.glGetUniformLocation(chain.copy_program, "Texture");
  chain.box_program = link_builtin(chain, kBoxBody, "box", error);
  if (!chain.box_program) return false;
  chain.box_mvp_location = gl.glGetUniformLocation(chain.box_program, "MVPMatrix");
  chain.box_texture_location = gl.glGetUniformLocation(chain.box_program, "Texture");
  chain.box_step_location = gl.glGetUniformLocation(chain.box_program, "Step");
  // The box shader's loops stop at 4, yet it divides by K x K, so K must lie in 1 to 4 for a true
  // average. K = 2 samples at -0.5 and +0.5 Step on each axis and divides the four texels' sum by
  // 4.
  chain.box_factor_location = gl.glGetUniformLocation(chain.box_program, "K");

  if (!load_textures(chain, error)) return false;

  GLint bound_buffer = 0;
  gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound_buffer);
  // Only the buffer's name is made here; no vertex data is uploaded yet.
  gl.glGenBuffers(1, &chain.quad_buffer);
  gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(bound_buffer));
  return true;
}
