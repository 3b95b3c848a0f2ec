/*
 * Fills a GlFunctions table by asking g_gl_resolver for each entry point by name. The required
 * entries are loaded in three groups, then the optional mipmap entry, then the two client-state
 * entries on desktop GL. The templates at the bottom of the chain store the address and report
 * whether it was found, so each group is one chain of && that stops at its first failure. The
 * resolver is read at every lookup, so a replacement must be set on the loading thread before
 * gl_functions_load runs.
 */
#include "host/gl_functions.h"

#include <SDL.h>

#include <string>

void* gl_resolve_through_sdl(const char* name) { return SDL_GL_GetProcAddress(name); }

thread_local GlResolver g_gl_resolver = gl_resolve_through_sdl;

namespace {

// F is deduced from the table slot, so the untyped address takes exactly the signature declared
// there. The slot is written even when the lookup fails, which leaves null in it and not an older
// pointer.
template <typename F>
bool resolve(F& slot, const char* name) {
  slot = reinterpret_cast<F>(g_gl_resolver(name));
  return slot != nullptr;
}

// The core name first, then the same name with "EXT" after it.
template <typename F>
bool resolve_or_ext(F& slot, const char* name) {
  if (resolve(slot, name)) return true;
  // A named string keeps the joined text alive while the resolver reads it; glGenFramebuffers is
  // retried as glGenFramebuffersEXT.
  const std::string ext = std::string(name) + "EXT";
  return resolve(slot, ext.c_str());
}

bool load_core(GlFunctions& gl) {
  // In table order; the first missing entry ends the load.
  return resolve(gl.glCreateShader, "glCreateShader") && resolve(gl.glShaderSource, "glShaderSource") &&
         resolve(gl.glCompileShader, "glCompileShader") && resolve(gl.glGetShaderiv, "glGetShaderiv") &&
         resolve(gl.glGetShaderInfoLog, "glGetShaderInfoLog") && resolve(gl.glDeleteShader, "glDeleteShader") &&
         resolve(gl.glCreateProgram, "glCreateProgram") && resolve(gl.glAttachShader, "glAttachShader") &&
         resolve(gl.glBindAttribLocation, "glBindAttribLocation") && resolve(gl.glLinkProgram, "glLinkProgram") &&
         resolve(gl.glGetProgramiv, "glGetProgramiv") && resolve(gl.glGetProgramInfoLog, "glGetProgramInfoLog") &&
         resolve(gl.glDeleteProgram, "glDeleteProgram") && resolve(gl.glUseProgram, "glUseProgram") &&
         resolve(gl.glGetUniformLocation, "glGetUniformLocation") && resolve(gl.glUniform1i, "glUniform1i") &&
         resolve(gl.glUniform1f, "glUniform1f") && resolve(gl.glUniform2f, "glUniform2f") &&
         resolve(gl.glUniformMatrix4fv, "glUniformMatrix4fv") &&
         resolve(gl.glVertexAttribPointer, "glVertexAttribPointer") &&
         resolve(gl.glEnableVertexAttribArray, "glEnableVertexAttribArray") &&
         resolve(gl.glDisableVertexAttribArray, "glDisableVertexAttribArray") &&
         resolve(gl.glDrawArrays, "glDrawArrays") && resolve(gl.glActiveTexture, "glActiveTexture") &&
         resolve(gl.glBindTexture, "glBindTexture") && resolve(gl.glGenTextures, "glGenTextures") &&
         resolve(gl.glDeleteTextures, "glDeleteTextures") && resolve(gl.glTexImage2D, "glTexImage2D") &&
         resolve(gl.glTexParameteri, "glTexParameteri") && resolve(gl.glGetTexParameteriv, "glGetTexParameteriv") &&
         resolve(gl.glGetIntegerv, "glGetIntegerv") && resolve(gl.glIsEnabled, "glIsEnabled") &&
         resolve(gl.glEnable, "glEnable") && resolve(gl.glDisable, "glDisable") &&
         resolve(gl.glViewport, "glViewport") && resolve(gl.glBindBuffer, "glBindBuffer") &&
         resolve(gl.glGenBuffers, "glGenBuffers") && resolve(gl.glDeleteBuffers, "glDeleteBuffers") &&
         resolve(gl.glBufferData, "glBufferData");
}

bool load_framebuffers(GlFunctions& gl) {
  // Each entry falls back on its own, so a table may mix core and EXT addresses.
  return resolve_or_ext(gl.glGenFramebuffers, "glGenFramebuffers") &&
         resolve_or_ext(gl.glDeleteFramebuffers, "glDeleteFramebuffers") &&
         resolve_or_ext(gl.glBindFramebuffer, "glBindFramebuffer") &&
         resolve_or_ext(gl.glFramebufferTexture2D, "glFramebufferTexture2D") &&
         resolve_or_ext(gl.glCheckFramebufferStatus, "glCheckFramebufferStatus");
}

bool load_clear_and_strings(GlFunctions& gl) {
  return resolve(gl.glClearColor, "glClearColor") && resolve(gl.glClear, "glClear") &&
         resolve(gl.glPixelStorei, "glPixelStorei") && resolve(gl.glGetString, "glGetString");
}

}  // namespace

bool gl_functions_load(GlFunctions& gl, bool desktop) {
  bool ok = load_core(gl) && load_framebuffers(gl) && load_clear_and_strings(gl);
  // The result is dropped on purpose: a missing entry leaves the slot null and does not fail the
  // load, so callers must test it before use.
  resolve_or_ext(gl.glGenerateMipmap, "glGenerateMipmap");
  // Without desktop the two client-state slots are not touched and keep what the caller's table
  // held.
  if (desktop && ok)
    ok = resolve(gl.glEnableClientState, "glEnableClientState") &&
         resolve(gl.glDisableClientState, "glDisableClientState");
  return ok;
}
