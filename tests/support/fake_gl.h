// A recording stand-in for a GL driver, reached the way the shader chain
// reaches a real one: through g_gl_resolver. It keeps the object and binding
// state the chain reads back, lets a test decide what compiles, links and
// which framebuffers are complete, and records every draw with the state it
// was made in.
#pragma once
#include <SDL_opengl.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/gl_functions.h"

namespace fake_gl {

struct Texture {
  int width = 0;
  int height = 0;
  GLint internal_format = 0;
  GLenum type = 0;
  std::map<GLenum, GLint> parameters;
  int mipmap_generations = 0;
};

struct Program {
  std::string vertex, fragment;
  bool linked = false;
  std::map<std::string, GLuint> attributes;
  std::map<std::string, GLint> uniforms;  // location of each name looked up that the sources hold
  std::map<GLint, std::vector<float>> values;  // last value set per location
};

// One glDrawArrays with what it read.
struct Draw {
  GLuint program = 0;
  GLuint framebuffer = 0;
  std::array<GLint, 4> viewport{};
  std::array<GLuint, 16> units{};     // 2D texture bound on each unit
  std::map<std::string, std::vector<float>> uniforms;  // by name, as last set in that program
  std::vector<float> quad;            // the 48 floats last uploaded to the array buffer
  std::set<GLenum> enabled;
};

struct Driver {
  // What the driver reports and does; tests change these.
  std::optional<std::string> version = std::string("4.5 (Compatibility Profile) Fake");
  std::optional<std::string> glsl = std::string("4.50");
  std::optional<std::string> extensions = std::string("");
  std::set<std::string> missing;  // entry points resolve() does not know
  // Whether a stage compiles (default: always, no log).
  std::function<bool(GLenum type, const std::string& source, std::string& log)> compile;
  // Whether a program links (default: always).
  std::function<bool(const std::string& vertex, const std::string& fragment, std::string& log)> link;
  // Status of a framebuffer whose attachment is width x height (default: complete).
  std::function<GLenum(int width, int height)> framebuffer_status;
  GLint max_texture_size = 4096;

  // State.
  GLuint next_name = 1;
  std::map<GLuint, std::pair<GLenum, std::string>> shaders;  // type and source
  std::map<GLuint, std::string> shader_logs;
  std::map<GLuint, bool> shader_ok;
  std::map<GLuint, std::vector<GLuint>> attached;
  std::map<GLuint, Program> programs;
  std::map<GLuint, std::string> program_logs;
  std::map<GLuint, Texture> textures;
  std::map<GLuint, GLuint> framebuffer_textures;  // colour attachment
  std::set<GLuint> buffers;
  GLenum active_unit = GL_TEXTURE0;
  std::array<GLuint, 32> bound{};
  GLuint array_buffer = 0;
  GLuint framebuffer = 0;
  GLuint program = 0;
  std::array<GLint, 4> viewport{};
  std::set<GLenum> enabled;
  std::map<GLenum, GLint> pixel_store{{GL_UNPACK_ALIGNMENT, 4}};
  std::array<float, 4> clear_color{};
  std::vector<float> array_data;

  // What happened.
  std::vector<std::string> calls;  // entry-point names in call order
  std::vector<Draw> draws;
  std::vector<std::pair<GLuint, std::array<float, 4>>> clears;  // framebuffer, clear colour
  std::vector<GLuint> deleted_textures, deleted_framebuffers, deleted_programs, deleted_buffers, deleted_shaders;
  std::vector<GLuint> made_textures;  // texture re-specified by glTexImage2D, in order

  int count(const std::string& name) const;
  size_t deletions() const;
};

// The one driver; reset() gives a fresh one with the defaults.
Driver& driver();
void reset();
// The resolver the tests install.
void* resolve(const char* name);

// Loads `gl` through the fake (restoring the thread's resolver after).
bool load(GlFunctions& gl, bool desktop);

// A resolver swap for a scope.
class ScopedResolver {
 public:
  explicit ScopedResolver(GlResolver resolver) : saved_(g_gl_resolver) { g_gl_resolver = resolver; }
  ~ScopedResolver() { g_gl_resolver = saved_; }
  ScopedResolver(const ScopedResolver&) = delete;
  ScopedResolver& operator=(const ScopedResolver&) = delete;

 private:
  GlResolver saved_;
};

}  // namespace fake_gl
