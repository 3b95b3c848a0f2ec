/*
 * Wraps the GL work a chain is built from and drawn with: render targets, texture units, the quad,
 * shader stages, linked programs and their release. Calls go through a GlFunctions table, and
 * `caps` picks the path where desktop GL and GLES differ. gl_link_program fixes the attribute
 * locations at link time, and gl_draw_quad points its arrays at the same numbers, so the two must
 * change together. A name of 0 stands for "no object": gl_make_target creates on 0, and the delete
 * helpers skip 0 and write it back.
 */
#include "host/shader_chain.h"

namespace {

constexpr GLenum kRgba32f = 0x8814;
constexpr GLenum kRgba16f = 0x881A;
constexpr GLenum kRgba8 = 0x8058;
constexpr GLenum kSrgb8Alpha8 = 0x8C43;
constexpr GLenum kClampToBorder = 0x812D;
constexpr GLsizei kLogCapacity = 2048;

// The test keeps a zero name away from the function pointer, which matters when a chain is
// released after its GL table failed to load.
void delete_texture(const GlFunctions& gl, uint32_t& name) {
  if (name) gl.glDeleteTextures(1, &name);
  name = 0;
}

void delete_framebuffer(const GlFunctions& gl, uint32_t& name) {
  if (name) gl.glDeleteFramebuffers(1, &name);
  name = 0;
}

void delete_program(const GlFunctions& gl, uint32_t& name) {
  if (name) gl.glDeleteProgram(name);
  name = 0;
}

}  // namespace

bool ShaderChain::gl_make_target(int width, int height, bool want_float, bool want_srgb, GLuint& texture,
                                 GLuint& framebuffer, bool* srgb) {
  if (texture == 0) gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  // The default minifying filter expects mipmaps, and with only level 0 specified the texture
  // would be incomplete and sample as black.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

  GLenum internal_format;
  GLenum type;
  bool is_srgb = false;
  // Float wins over sRGB: with both asked for and float offered, the target is float and `srgb`
  // reports false. sRGB is considered only on the 8-bit path.
  if (want_float && caps.float_targets) {
    internal_format = caps.desktop_gl ? kRgba32f : kRgba16f;
    type = GL_FLOAT;
  } else {
    // GLES 2 requires the internal format to equal the pixel format, hence the unsized GL_RGBA
    // there.
    internal_format = caps.desktop_gl ? kRgba8 : GL_RGBA;
    type = GL_UNSIGNED_BYTE;
    if (want_srgb && caps.srgb_targets) {
      internal_format = kSrgb8Alpha8;
      is_srgb = true;
    }
  }
  // A null pointer allocates storage with undefined contents, which is why a complete target is
  // cleared below.
  gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), width, height, 0, GL_RGBA, type, nullptr);
  if (srgb) *srgb = is_srgb;

  if (framebuffer == 0) gl.glGenFramebuffers(1, &framebuffer);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

void ShaderChain::gl_bind_texture_unit(int unit, GLuint texture, bool linear, GLenum wrap, bool mipmap) {
  gl.glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  const GLint magnify = linear ? GL_LINEAR : GL_NEAREST;
  // This only selects a filter. The mipmap levels must already exist when the texture is sampled.
  const bool mipmaps = mipmap && gl.glGenerateMipmap && (caps.desktop_gl || caps.gles3);
  // Mipmapping blends between levels even when `linear` is false: that case minifies with
  // GL_LINEAR_MIPMAP_LINEAR and magnifies with GL_NEAREST.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : magnify);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnify);
  GLenum mode = wrap;
  // GLES 2 cannot repeat textures whose sides are not powers of two, so every mode becomes a clamp
  // there. GLES 3 loses only the border mode.
  if (!caps.desktop_gl && (!caps.gles3 || mode == kClampToBorder)) mode = GL_CLAMP_TO_EDGE;
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(mode));
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(mode));
}

void ShaderChain::gl_draw_quad(bool flip, float u, float v) {
  // Per vertex: position, texture coordinate, colour (three vec4s).
  const float top = flip ? 1.0f : 0.0f;
  const float bottom = flip ? 0.0f : 1.0f;
  // Strip order is top left, top right, bottom left, bottom right. With flip false, u = 0.5 and v
  // = 0.75, the corner at (1, 1) samples (0.5, 0.75); with flip true that texture corner sits at
  // (1, 0).
  const GLfloat vertices[4 * 12] = {
      0, top,    0, 1, 0, 0, 0, 0, 1, 1, 1, 1,  //
      1, top,    0, 1, u, 0, 0, 0, 1, 1, 1, 1,  //
      0, bottom, 0, 1, 0, v, 0, 0, 1, 1, 1, 1,  //
      1, bottom, 0, 1, u, v, 0, 0, 1, 1, 1, 1,
  };
  constexpr GLsizei kStride = 12 * sizeof(GLfloat);
  const GLuint vertex_coord = static_cast<GLuint>(vertex_coord_location);
  // The buffer must be bound before the pointers are set: each glVertexAttribPointer call records
  // the bound buffer and reads its last argument as a byte offset. A vertex is 48 bytes, its vec4s
  // at 0, 16 and 32.
  gl.glBindBuffer(GL_ARRAY_BUFFER, quad_buffer);
  gl.glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
  gl.glEnableVertexAttribArray(vertex_coord);
  gl.glEnableVertexAttribArray(kTexCoordLocation);
  gl.glEnableVertexAttribArray(kColorLocation);
  gl.glVertexAttribPointer(vertex_coord, 4, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(0));
  gl.glVertexAttribPointer(kTexCoordLocation, 4, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(16));
  gl.glVertexAttribPointer(kColorLocation, 4, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(32));
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.glDisableVertexAttribArray(vertex_coord);
  gl.glDisableVertexAttribArray(kTexCoordLocation);
  gl.glDisableVertexAttribArray(kColorLocation);
}

GLuint gl_compile_shader(const GlFunctions& gl, GLenum type, const std::string& source, const std::string& name,
                         std::string& error) {
  GLuint shader = gl.glCreateShader(type);
  const GLchar* text = source.c_str();
  const GLint length = static_cast<GLint>(source.size());
  gl.glShaderSource(shader, 1, &text, &length);
  gl.glCompileShader(shader);
  // Starts as GL_FALSE so that a query that writes nothing counts as a failure.
  GLint compiled = GL_FALSE;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  GLchar log[kLogCapacity] = {};  // the log is cut at 2047 bytes
  gl.glGetShaderInfoLog(shader, kLogCapacity, nullptr, log);
  error = name + (type == GL_VERTEX_SHADER ? " (vertex): " : " (fragment): ") + log;
  gl.glDeleteShader(shader);
  return 0;
}

GLuint ShaderChain::gl_link_program(const std::string& vertex, const std::string& fragment, const std::string& name,
                                    std::string& error) {
  GLuint vs = gl_compile_shader(gl, GL_VERTEX_SHADER, vertex, name, error);
  if (!vs) return 0;
  GLuint fs = gl_compile_shader(gl, GL_FRAGMENT_SHADER, fragment, name, error);
  if (!fs) {
    // The vertex stage compiled but no program holds it yet, so it has to be deleted here.
    gl.glDeleteShader(vs);
    return 0;
  }
  GLuint program = gl.glCreateProgram();
  gl.glAttachShader(program, vs);
  gl.glAttachShader(program, fs);
  // Attribute bindings take effect at the next link, so they must come before glLinkProgram.
  gl.glBindAttribLocation(program, static_cast<GLuint>(vertex_coord_location), "VertexCoord");
  gl.glBindAttribLocation(program, kTexCoordLocation, "TexCoord");
  gl.glBindAttribLocation(program, kColorLocation, "COLOR");
  gl.glLinkProgram(program);
  // They stay attached, and alive, until the program goes.
  gl.glDeleteShader(vs);
  gl.glDeleteShader(fs);
  GLint linked = GL_FALSE;
  gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked) return program;
  GLchar log[kLogCapacity] = {};  // the log is cut at 2047 bytes
  gl.glGetProgramInfoLog(program, kLogCapacity, nullptr, log);
  error = name + " (link): " + log;
  gl.glDeleteProgram(program);
  return 0;
}

SamplerUniforms sampler_uniforms(const GlFunctions& gl, GLuint program, const std::string& prefix) {
  SamplerUniforms out;
  // A uniform the program does not use gets location -1, which the glUniform calls silently
  // ignore.
  out.texture = gl.glGetUniformLocation(program, (prefix + "Texture").c_str());
  out.texture_size = gl.glGetUniformLocation(program, (prefix + "TextureSize").c_str());
  out.input_size = gl.glGetUniformLocation(program, (prefix + "InputSize").c_str());
  return out;
}

// Names return to 0, but the stored sizes, history_next and history_full keep their values. Drop
// the chain after this call, as the callers in shader_draw.cpp do.
void ShaderChain::shader_chain_release_gl() {
  for (ShaderPass& pass : passes) {
    delete_program(gl, pass.program);
    delete_framebuffer(gl, pass.framebuffer);
    delete_texture(gl, pass.texture);
  }
  for (ShaderTexture& texture : textures) delete_texture(gl, texture.gl_texture);
  delete_framebuffer(gl, orig_framebuffer);
  delete_texture(gl, orig_texture);
  orig_side = 0;
  for (int i = 0; i < kHistorySlots; ++i) {
    delete_framebuffer(gl, history_framebuffers[i]);
    delete_texture(gl, history_textures[i]);
  }
  if (quad_buffer) gl.glDeleteBuffers(1, &quad_buffer);
  quad_buffer = 0;
  delete_program(gl, copy_program);
  delete_program(gl, box_program);
}
