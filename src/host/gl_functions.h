// The GL entry points the shader chains draw with, loaded by name through
// SDL (which hides the renderer's context behind its own API). Nothing links
// a GL library: every call goes through a table, so a recording table can
// stand in for the driver.
#pragma once
#include <SDL_opengl.h>

struct GlFunctions {
  GLuint(APIENTRY* glCreateShader)(GLenum type);
  void(APIENTRY* glShaderSource)(GLuint shader, GLsizei count, const GLchar* const* text, const GLint* length);
  void(APIENTRY* glCompileShader)(GLuint shader);
  void(APIENTRY* glGetShaderiv)(GLuint shader, GLenum name, GLint* value);
  void(APIENTRY* glGetShaderInfoLog)(GLuint shader, GLsizei capacity, GLsizei* length, GLchar* log);
  void(APIENTRY* glDeleteShader)(GLuint shader);
  GLuint(APIENTRY* glCreateProgram)();
  void(APIENTRY* glAttachShader)(GLuint program, GLuint shader);
  void(APIENTRY* glBindAttribLocation)(GLuint program, GLuint index, const GLchar* name);
  void(APIENTRY* glLinkProgram)(GLuint program);
  void(APIENTRY* glGetProgramiv)(GLuint program, GLenum name, GLint* value);
  void(APIENTRY* glGetProgramInfoLog)(GLuint program, GLsizei capacity, GLsizei* length, GLchar* log);
  void(APIENTRY* glDeleteProgram)(GLuint program);
  void(APIENTRY* glUseProgram)(GLuint program);
  GLint(APIENTRY* glGetUniformLocation)(GLuint program, const GLchar* name);
  void(APIENTRY* glUniform1i)(GLint location, GLint v0);
  void(APIENTRY* glUniform1f)(GLint location, GLfloat v0);
  void(APIENTRY* glUniform2f)(GLint location, GLfloat v0, GLfloat v1);
  void(APIENTRY* glUniformMatrix4fv)(GLint location, GLsizei count, GLboolean transpose, const GLfloat* value);
  void(APIENTRY* glVertexAttribPointer)(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                        const void* pointer);
  void(APIENTRY* glEnableVertexAttribArray)(GLuint index);
  void(APIENTRY* glDisableVertexAttribArray)(GLuint index);
  void(APIENTRY* glDrawArrays)(GLenum mode, GLint first, GLsizei count);
  void(APIENTRY* glActiveTexture)(GLenum unit);
  void(APIENTRY* glBindTexture)(GLenum target, GLuint texture);
  void(APIENTRY* glGenTextures)(GLsizei count, GLuint* textures);
  void(APIENTRY* glDeleteTextures)(GLsizei count, const GLuint* textures);
  void(APIENTRY* glTexImage2D)(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                               GLint border, GLenum format, GLenum type, const void* pixels);
  void(APIENTRY* glTexParameteri)(GLenum target, GLenum name, GLint value);
  void(APIENTRY* glGetTexParameteriv)(GLenum target, GLenum name, GLint* value);
  void(APIENTRY* glGetIntegerv)(GLenum name, GLint* value);
  GLboolean(APIENTRY* glIsEnabled)(GLenum capability);
  void(APIENTRY* glEnable)(GLenum capability);
  void(APIENTRY* glDisable)(GLenum capability);
  void(APIENTRY* glViewport)(GLint x, GLint y, GLsizei width, GLsizei height);
  void(APIENTRY* glBindBuffer)(GLenum target, GLuint buffer);
  void(APIENTRY* glGenBuffers)(GLsizei count, GLuint* buffers);
  void(APIENTRY* glDeleteBuffers)(GLsizei count, const GLuint* buffers);
  void(APIENTRY* glBufferData)(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
  void(APIENTRY* glGenFramebuffers)(GLsizei count, GLuint* framebuffers);
  void(APIENTRY* glDeleteFramebuffers)(GLsizei count, const GLuint* framebuffers);
  void(APIENTRY* glBindFramebuffer)(GLenum target, GLuint framebuffer);
  void(APIENTRY* glFramebufferTexture2D)(GLenum target, GLenum attachment, GLenum texture_target, GLuint texture,
                                         GLint level);
  GLenum(APIENTRY* glCheckFramebufferStatus)(GLenum target);
  void(APIENTRY* glClearColor)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
  void(APIENTRY* glClear)(GLbitfield mask);
  void(APIENTRY* glPixelStorei)(GLenum name, GLint value);
  const GLubyte*(APIENTRY* glGetString)(GLenum name);
  void(APIENTRY* glGenerateMipmap)(GLenum target);  // may stay null: no mipmaps then
  void(APIENTRY* glEnableClientState)(GLenum array);   // desktop GL only
  void(APIENTRY* glDisableClientState)(GLenum array);  // desktop GL only
};

// Turns an entry-point name into its address (null when the GL lacks it).
using GlResolver = void* (*)(const char* name);
// Per thread; every thread starts with one that asks SDL_GL_GetProcAddress.
extern thread_local GlResolver g_gl_resolver;
// The resolver every thread starts with.
void* gl_resolve_through_sdl(const char* name);

// Fills `gl` through g_gl_resolver. The framebuffer entries may come in
// their "EXT" form; glGenerateMipmap may be missing; glEnableClientState and
// glDisableClientState are required on desktop GL only. False when a
// required entry is missing.
bool gl_functions_load(GlFunctions& gl, bool desktop);
