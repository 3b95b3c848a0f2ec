/*
 * Answers GL calls from memory so that rendering code can run and be checked without a GPU. Each
 * entry point first logs its own name, then reads or changes the single Driver that driver()
 * returns, so state set by one call is seen by later ones and by the test. Tests set the callbacks
 * and reported values, call load() to fill a function table through resolve(), run their code and
 * then inspect the recorded calls, draws, clears and deletions. Because the table holds plain
 * function pointers that look the driver up on each call, it stays usable after reset(). Arguments
 * that the fake has no use for are left unnamed and ignored.
 */
#include "support/fake_gl.h"

#include <algorithm>
#include <cstring>

namespace fake_gl {
namespace {

// Owned here, created by the first driver() call and replaced by reset(), which leaves references
// obtained earlier dangling.
Driver* g_driver = nullptr;

Driver& d() { return driver(); }

// Logs the core name even when the call came through an EXT alias, because both names resolve to
// the same function. A test counting "glBindFramebuffer" therefore sees both kinds of call.
void called(const char* name) { d().calls.emplace_back(name); }

bool is_word(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Finds word as a whole identifier, not as part of a longer one. In "uTexture uTex;" a search for
// "uTex" first hits at 0, is rejected because 't' follows, resumes at 1 and succeeds at 9.
bool holds_word(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool left = at == 0 || !is_word(text[at - 1]);
    // The size comparison comes first so that a match ending the text counts as bounded without
    // reading past it.
    const bool right = at + word.size() >= text.size() || !is_word(text[at + word.size()]);
    if (left && right) return true;
  }
  return false;
}

// Looks up the record of the texture bound on the active unit. Null means that the bound name has
// no record, and callers then skip their work.
Texture* bound_texture() {
  // Units are stored as GL enums, so GL_TEXTURE0 is subtracted to get an index. The active unit
  // must lie within the 32 slots of bound.
  auto it = d().textures.find(d().bound[d().active_unit - GL_TEXTURE0]);
  return it == d().textures.end() ? nullptr : &it->second;
}

// Copies a log under GL's rules: capacity includes the terminator, while the reported length does
// not. A 10-character log with capacity 5 yields 4 characters, a terminator and length 4.
void copy_log(const std::string& log, GLsizei capacity, GLsizei* length, GLchar* out) {
  // Besides having no room to write, a capacity of 0 would wrap to a huge size in the subtraction
  // below. Neither output is touched in this case.
  if (capacity <= 0) return;
  const size_t n = std::min<size_t>(log.size(), static_cast<size_t>(capacity) - 1);
  std::memcpy(out, log.data(), n);
  out[n] = 0;
  if (length) *length = static_cast<GLsizei>(n);
}

// Stores a value under its location in the program in use, as glUniform* does. Location -1, which
// GetUniformLocation gives for an unknown name, is silently ignored, as in GL.
void set_uniform(GLint location, std::vector<float> values) {
  if (location < 0) return;
  auto it = d().programs.find(d().program);
  // Uses find() rather than [] so that setting a uniform does not create a program record.
  if (it != d().programs.end()) it->second.values[location] = std::move(values);
}

// Shaders, programs, textures, buffers and framebuffers draw names from one counter starting at 1.
// A name thus belongs to one kind of object, which exposes mix-ups between kinds, and 0 stays free
// to mean none.
GLuint APIENTRY CreateShader(GLenum type) {
  called("glCreateShader");
  GLuint name = d().next_name++;
  d().shaders[name] = {type, ""};
  return name;
}
// Joins the pieces in order with nothing between them and replaces any earlier source. With a null
// length array each piece runs to its terminator.
void APIENTRY ShaderSource(GLuint shader, GLsizei count, const GLchar* const* text, const GLint* length) {
  called("glShaderSource");
  std::string source;
  for (GLsizei i = 0; i < count; ++i) source.append(text[i], length ? static_cast<size_t>(length[i]) : std::strlen(text[i]));
  d().shaders[shader].second = source;
}
// The test's compile callback decides the outcome and may write a log even on success. The result
// is kept until GetShaderiv and GetShaderInfoLog ask for it, and compiling again replaces both
// status and log.
void APIENTRY CompileShader(GLuint shader) {
  called("glCompileShader");
  std::string log;
  const auto& [type, source] = d().shaders[shader];
  d().shader_ok[shader] = d().compile ? d().compile(type, source, log) : true;
  d().shader_logs[shader] = log;
}
void APIENTRY GetShaderiv(GLuint shader, GLenum name, GLint* value) {
  called("glGetShaderiv");
  // Other queries leave *value as the caller set it. A shader that was not compiled reads as
  // GL_FALSE, since the map supplies false for a new key.
  if (name == GL_COMPILE_STATUS) *value = d().shader_ok[shader] ? GL_TRUE : GL_FALSE;
}
void APIENTRY GetShaderInfoLog(GLuint shader, GLsizei capacity, GLsizei* length, GLchar* log) {
  called("glGetShaderInfoLog");
  copy_log(d().shader_logs[shader], capacity, length, log);
}
// Only notes the deletion. The source stays in shaders, so a program can still be linked from a
// shader deleted after being attached.
void APIENTRY DeleteShader(GLuint shader) {
  called("glDeleteShader");
  d().deleted_shaders.push_back(shader);
}
GLuint APIENTRY CreateProgram() {
  called("glCreateProgram");
  GLuint name = d().next_name++;
  d().programs[name] = Program{};
  return name;
}
void APIENTRY AttachShader(GLuint program, GLuint shader) {
  called("glAttachShader");
  d().attached[program].push_back(shader);
}
void APIENTRY BindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
  called("glBindAttribLocation");
  d().programs[program].attributes[name] = index;
}
// Copies the attached sources into the program, then asks the link callback. Later ShaderSource
// calls do not affect the program until it is linked again, and uniform lookups search these
// copies, so they find nothing before the first link.
void APIENTRY LinkProgram(GLuint program) {
  called("glLinkProgram");
  Program& p = d().programs[program];
  // Any type other than GL_VERTEX_SHADER fills the fragment slot, and of two shaders for one stage
  // the one attached later wins.
  for (GLuint shader : d().attached[program]) {
    const auto& [type, source] = d().shaders[shader];
    (type == GL_VERTEX_SHADER ? p.vertex : p.fragment) = source;
  }
  std::string log;
  // The link callback alone decides; the compile status of the attached shaders is not consulted.
  p.linked = d().link ? d().link(p.vertex, p.fragment, log) : true;
  d().program_logs[program] = log;
}
void APIENTRY GetProgramiv(GLuint program, GLenum name, GLint* value) {
  called("glGetProgramiv");
  if (name == GL_LINK_STATUS) *value = d().programs[program].linked ? GL_TRUE : GL_FALSE;
}
void APIENTRY GetProgramInfoLog(GLuint program, GLsizei capacity, GLsizei* length, GLchar* log) {
  called("glGetProgramInfoLog");
  copy_log(d().program_logs[program], capacity, length, log);
}
void APIENTRY DeleteProgram(GLuint program) {
  called("glDeleteProgram");
  d().deleted_programs.push_back(program);
}
// Uniform calls and draws that follow apply to this program. The name is stored as given, so 0
// unbinds.
void APIENTRY UseProgram(GLuint program) {
  called("glUseProgram");
  d().program = program;
}
// Numbers uniforms in the order they are first looked up, per program. Asking for a, b and a again
// gives 0, 1 and 0, provided both names occur in the sources.
GLint APIENTRY GetUniformLocation(GLuint program, const GLchar* name) {
  called("glGetUniformLocation");
  Program& p = d().programs[program];
  // This is a text search over both stages, so any whole-word mention counts, not just a
  // declaration.
  if (!holds_word(p.vertex, name) && !holds_word(p.fragment, name)) return -1;
  auto it = p.uniforms.find(name);
  if (it != p.uniforms.end()) return it->second;
  // The size must be read before the insertion below, so that the first name gets 0.
  GLint location = static_cast<GLint>(p.uniforms.size());
  p.uniforms[name] = location;
  return location;
}
void APIENTRY Uniform1i(GLint location, GLint v0) {
  called("glUniform1i");
  // Integers are kept as floats so that all uniform kinds share one value type; a sampler set to
  // unit 2 is recorded as 2.0.
  set_uniform(location, {static_cast<float>(v0)});
}
void APIENTRY Uniform1f(GLint location, GLfloat v0) {
  called("glUniform1f");
  set_uniform(location, {v0});
}
void APIENTRY Uniform2f(GLint location, GLfloat v0, GLfloat v1) {
  called("glUniform2f");
  set_uniform(location, {v0, v1});
}
// Records 17 floats: the 16 matrix elements as passed, then 1 or 0 for the transpose flag, so that
// a test can check both. The count is ignored and one matrix is read.
void APIENTRY UniformMatrix4fv(GLint location, GLsizei, GLboolean transpose, const GLfloat* value) {
  called("glUniformMatrix4fv");
  std::vector<float> m(value, value + 16);
  m.push_back(transpose ? 1.0f : 0.0f);
  set_uniform(location, std::move(m));
}
void APIENTRY VertexAttribPointer(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*) {
  called("glVertexAttribPointer");
}
void APIENTRY EnableVertexAttribArray(GLuint) { called("glEnableVertexAttribArray"); }
void APIENTRY DisableVertexAttribArray(GLuint) { called("glDisableVertexAttribArray"); }
// Takes a snapshot by value, so later binds, uniform changes or uploads do not alter a recorded
// draw.
void APIENTRY DrawArrays(GLenum, GLint, GLsizei) {
  called("glDrawArrays");
  Draw draw;
  draw.program = d().program;
  draw.framebuffer = d().framebuffer;
  draw.viewport = d().viewport;
  // A draw records the first 16 units, although 32 can be bound.
  for (size_t i = 0; i < draw.units.size(); ++i) draw.units[i] = d().bound[i];
  // Joins two maps to report uniforms by name: uniforms gives name to location, values gives
  // location to data. A name that was looked up but not set is left out of the draw.
  const Program& p = d().programs[d().program];
  for (const auto& [name, location] : p.uniforms) {
    auto it = p.values.find(location);
    if (it != p.values.end()) draw.uniforms[name] = it->second;
  }
  draw.quad = d().array_data;
  draw.enabled = d().enabled;
  d().draws.push_back(std::move(draw));
}
void APIENTRY ActiveTexture(GLenum unit) {
  called("glActiveTexture");
  d().active_unit = unit;
}
// The target is ignored, so each unit has a single binding. Binding does not create a texture
// record; GenTextures does.
void APIENTRY BindTexture(GLenum, GLuint texture) {
  called("glBindTexture");
  d().bound[d().active_unit - GL_TEXTURE0] = texture;
}
void APIENTRY GenTextures(GLsizei count, GLuint* out) {
  called("glGenTextures");
  for (GLsizei i = 0; i < count; ++i) {
    out[i] = d().next_name++;
    d().textures[out[i]] = Texture{};
  }
}
// Records the names and nothing else: texture records and bindings remain, and the names are not
// handed out again because the counter only rises.
void APIENTRY DeleteTextures(GLsizei count, const GLuint* names) {
  called("glDeleteTextures");
  for (GLsizei i = 0; i < count; ++i) d().deleted_textures.push_back(names[i]);
}
// Keeps the size and formats but not the pixels. The level is ignored too, so the last call
// decides what the record says.
void APIENTRY TexImage2D(GLenum, GLint, GLint internal_format, GLsizei width, GLsizei height, GLint, GLenum,
                         GLenum type, const void*) {
  called("glTexImage2D");
  if (Texture* t = bound_texture()) {
    t->width = width;
    t->height = height;
    t->internal_format = internal_format;
    t->type = type;
    // Added once per call, so a texture specified twice appears twice and a test can spot needless
    // reallocation.
    d().made_textures.push_back(d().bound[d().active_unit - GL_TEXTURE0]);
  }
}
void APIENTRY TexParameteri(GLenum, GLenum name, GLint value) {
  called("glTexParameteri");
  if (Texture* t = bound_texture()) t->parameters[name] = value;
}
void APIENTRY GetTexParameteriv(GLenum, GLenum name, GLint* value) {
  called("glGetTexParameteriv");
  // A parameter that was not set reads as 0 here, not as GL's own default.
  Texture* t = bound_texture();
  *value = t && t->parameters.count(name) ? t->parameters[name] : 0;
}
// Lets calling code save and later restore state, so each case must report the field that the
// matching bind or set call writes.
void APIENTRY GetIntegerv(GLenum name, GLint* value) {
  called("glGetIntegerv");
  Driver& s = d();
  switch (name) {
    case GL_MAX_TEXTURE_SIZE: *value = s.max_texture_size; break;
    case GL_TEXTURE_BINDING_2D: *value = static_cast<GLint>(s.bound[s.active_unit - GL_TEXTURE0]); break;
    case GL_ACTIVE_TEXTURE: *value = static_cast<GLint>(s.active_unit); break;
    case GL_CURRENT_PROGRAM: *value = static_cast<GLint>(s.program); break;
    case GL_ARRAY_BUFFER_BINDING: *value = static_cast<GLint>(s.array_buffer); break;
    case GL_FRAMEBUFFER_BINDING: *value = static_cast<GLint>(s.framebuffer); break;
    // Writes four integers, so the caller's array must have room for them.
    case GL_VIEWPORT: std::copy(s.viewport.begin(), s.viewport.end(), value); break;
    // Other names are taken to be pixel-store settings. One that was not set reads as 0, except
    // the unpack alignment, which starts at 4.
    default: *value = s.pixel_store.count(name) ? s.pixel_store[name] : 0; break;
  }
}
GLboolean APIENTRY IsEnabled(GLenum capability) {
  called("glIsEnabled");
  return d().enabled.count(capability) ? GL_TRUE : GL_FALSE;
}
// Server capabilities and the client arrays of EnableClientState share one set, so IsEnabled and
// the recorded draws see both.
void APIENTRY Enable(GLenum capability) {
  called("glEnable");
  d().enabled.insert(capability);
}
void APIENTRY Disable(GLenum capability) {
  called("glDisable");
  d().enabled.erase(capability);
}
void APIENTRY Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  called("glViewport");
  d().viewport = {x, y, width, height};
}
// The target is ignored: a bind to any target shows up as GL_ARRAY_BUFFER_BINDING.
void APIENTRY BindBuffer(GLenum, GLuint buffer) {
  called("glBindBuffer");
  d().array_buffer = buffer;
}
void APIENTRY GenBuffers(GLsizei count, GLuint* out) {
  called("glGenBuffers");
  for (GLsizei i = 0; i < count; ++i) d().buffers.insert(out[i] = d().next_name++);
}
void APIENTRY DeleteBuffers(GLsizei count, const GLuint* names) {
  called("glDeleteBuffers");
  for (GLsizei i = 0; i < count; ++i) d().deleted_buffers.push_back(names[i]);
}
// Upload data is held once for the whole driver, not per buffer, so a draw records the latest
// upload whichever buffer is bound. The byte size becomes a float count: 192 bytes give 48 floats.
// Data may be null only when size is 0.
void APIENTRY BufferData(GLenum, GLsizeiptr size, const void* data, GLenum) {
  called("glBufferData");
  const float* f = static_cast<const float*>(data);
  d().array_data.assign(f, f + size / static_cast<GLsizeiptr>(sizeof(float)));
}
void APIENTRY GenFramebuffers(GLsizei count, GLuint* out) {
  called("glGenFramebuffers");
  for (GLsizei i = 0; i < count; ++i) {
    out[i] = d().next_name++;
    d().framebuffer_textures[out[i]] = 0;
  }
}
void APIENTRY DeleteFramebuffers(GLsizei count, const GLuint* names) {
  called("glDeleteFramebuffers");
  for (GLsizei i = 0; i < count; ++i) d().deleted_framebuffers.push_back(names[i]);
}
void APIENTRY BindFramebuffer(GLenum, GLuint framebuffer) {
  called("glBindFramebuffer");
  d().framebuffer = framebuffer;
}
// Attaches to whichever framebuffer is bound now, so the bind has to come first.
void APIENTRY FramebufferTexture2D(GLenum, GLenum, GLenum, GLuint texture, GLint) {
  called("glFramebufferTexture2D");
  d().framebuffer_textures[d().framebuffer] = texture;
}
// Follows the bound framebuffer to its attached texture and passes that texture's size to the
// callback. The texture must be specified and attached beforehand; otherwise the callback sees 0 x
// 0.
GLenum APIENTRY CheckFramebufferStatus(GLenum) {
  called("glCheckFramebufferStatus");
  const Texture& t = d().textures[d().framebuffer_textures[d().framebuffer]];
  return d().framebuffer_status ? d().framebuffer_status(t.width, t.height) : GL_FRAMEBUFFER_COMPLETE;
}
void APIENTRY ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  called("glClearColor");
  d().clear_color = {r, g, b, a};
}
// Stores the colour by value with the framebuffer it went to; the mask is not recorded.
void APIENTRY Clear(GLbitfield) {
  called("glClear");
  d().clears.emplace_back(d().framebuffer, d().clear_color);
}
void APIENTRY PixelStorei(GLenum name, GLint value) {
  called("glPixelStorei");
  d().pixel_store[name] = value;
}
// The pointer refers to a string inside the Driver, so it lasts until a test changes that string
// or calls reset().
const GLubyte* APIENTRY GetString(GLenum name) {
  called("glGetString");
  const std::optional<std::string>* text = nullptr;
  if (name == GL_VERSION) text = &d().version;
  if (name == GL_SHADING_LANGUAGE_VERSION) text = &d().glsl;
  if (name == GL_EXTENSIONS) text = &d().extensions;
  // Tests whether the optional holds a string at all, which lets a test imitate a driver that
  // returns null for a known name.
  if (!text || !*text) return nullptr;
  return reinterpret_cast<const GLubyte*>((*text)->c_str());
}
void APIENTRY GenerateMipmap(GLenum) {
  called("glGenerateMipmap");
  if (Texture* t = bound_texture()) ++t->mipmap_generations;
}
void APIENTRY EnableClientState(GLenum array) {
  called("glEnableClientState");
  d().enabled.insert(array);
}
void APIENTRY DisableClientState(GLenum array) {
  called("glDisableClientState");
  d().enabled.erase(array);
}

// Built once on first use and shared across resets, since it holds only function addresses. A new
// entry point needs a row here before resolve() can find it.
const std::map<std::string, void*>& entry_points() {
  static const std::map<std::string, void*> table = [] {
    std::map<std::string, void*> t = {
        {"glCreateShader", reinterpret_cast<void*>(CreateShader)},
        {"glShaderSource", reinterpret_cast<void*>(ShaderSource)},
        {"glCompileShader", reinterpret_cast<void*>(CompileShader)},
        {"glGetShaderiv", reinterpret_cast<void*>(GetShaderiv)},
        {"glGetShaderInfoLog", reinterpret_cast<void*>(GetShaderInfoLog)},
        {"glDeleteShader", reinterpret_cast<void*>(DeleteShader)},
        {"glCreateProgram", reinterpret_cast<void*>(CreateProgram)},
        {"glAttachShader", reinterpret_cast<void*>(AttachShader)},
        {"glBindAttribLocation", reinterpret_cast<void*>(BindAttribLocation)},
        {"glLinkProgram", reinterpret_cast<void*>(LinkProgram)},
        {"glGetProgramiv", reinterpret_cast<void*>(GetProgramiv)},
        {"glGetProgramInfoLog", reinterpret_cast<void*>(GetProgramInfoLog)},
        {"glDeleteProgram", reinterpret_cast<void*>(DeleteProgram)},
        {"glUseProgram", reinterpret_cast<void*>(UseProgram)},
        {"glGetUniformLocation", reinterpret_cast<void*>(GetUniformLocation)},
        {"glUniform1i", reinterpret_cast<void*>(Uniform1i)},
        {"glUniform1f", reinterpret_cast<void*>(Uniform1f)},
        {"glUniform2f", reinterpret_cast<void*>(Uniform2f)},
        {"glUniformMatrix4fv", reinterpret_cast<void*>(UniformMatrix4fv)},
        {"glVertexAttribPointer", reinterpret_cast<void*>(VertexAttribPointer)},
        {"glEnableVertexAttribArray", reinterpret_cast<void*>(EnableVertexAttribArray)},
        {"glDisableVertexAttribArray", reinterpret_cast<void*>(DisableVertexAttribArray)},
        {"glDrawArrays", reinterpret_cast<void*>(DrawArrays)},
        {"glActiveTexture", reinterpret_cast<void*>(ActiveTexture)},
        {"glBindTexture", reinterpret_cast<void*>(BindTexture)},
        {"glGenTextures", reinterpret_cast<void*>(GenTextures)},
        {"glDeleteTextures", reinterpret_cast<void*>(DeleteTextures)},
        {"glTexImage2D", reinterpret_cast<void*>(TexImage2D)},
        {"glTexParameteri", reinterpret_cast<void*>(TexParameteri)},
        {"glGetTexParameteriv", reinterpret_cast<void*>(GetTexParameteriv)},
        {"glGetIntegerv", reinterpret_cast<void*>(GetIntegerv)},
        {"glIsEnabled", reinterpret_cast<void*>(IsEnabled)},
        {"glEnable", reinterpret_cast<void*>(Enable)},
        {"glDisable", reinterpret_cast<void*>(Disable)},
        {"glViewport", reinterpret_cast<void*>(Viewport)},
        {"glBindBuffer", reinterpret_cast<void*>(BindBuffer)},
        {"glGenBuffers", reinterpret_cast<void*>(GenBuffers)},
        {"glDeleteBuffers", reinterpret_cast<void*>(DeleteBuffers)},
        {"glBufferData", reinterpret_cast<void*>(BufferData)},
        {"glGenFramebuffers", reinterpret_cast<void*>(GenFramebuffers)},
        {"glDeleteFramebuffers", reinterpret_cast<void*>(DeleteFramebuffers)},
        {"glBindFramebuffer", reinterpret_cast<void*>(BindFramebuffer)},
        {"glFramebufferTexture2D", reinterpret_cast<void*>(FramebufferTexture2D)},
        {"glCheckFramebufferStatus", reinterpret_cast<void*>(CheckFramebufferStatus)},
        {"glClearColor", reinterpret_cast<void*>(ClearColor)},
        {"glClear", reinterpret_cast<void*>(Clear)},
        {"glPixelStorei", reinterpret_cast<void*>(PixelStorei)},
        {"glGetString", reinterpret_cast<void*>(GetString)},
        {"glGenerateMipmap", reinterpret_cast<void*>(GenerateMipmap)},
        {"glEnableClientState", reinterpret_cast<void*>(EnableClientState)},
        {"glDisableClientState", reinterpret_cast<void*>(DisableClientState)},
    };
    // The same entries under their extension names.
    for (const char* name : {"glGenFramebuffers", "glDeleteFramebuffers", "glBindFramebuffer",
                             "glFramebufferTexture2D", "glCheckFramebufferStatus", "glGenerateMipmap"})
      t[std::string(name) + "EXT"] = t[name];
    return t;
  }();
  return table;
}

}  // namespace

int Driver::count(const std::string& name) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

// Shader deletions are not included. The total counts names passed to the delete calls, so a
// repeated name counts twice.
size_t Driver::deletions() const {
  return deleted_textures.size() + deleted_framebuffers.size() + deleted_programs.size() + deleted_buffers.size();
}

Driver& driver() {
  if (!g_driver) g_driver = new Driver;
  return *g_driver;
}

void reset() {
  delete g_driver;
  g_driver = new Driver;
}

// The missing set is checked on each lookup and matches exact names. Hiding "glGenFramebuffers"
// still leaves "glGenFramebuffersEXT" available, which lets a test exercise an extension fallback.
void* resolve(const char* name) {
  if (driver().missing.count(name)) return nullptr;
  auto it = entry_points().find(name);
  return it == entry_points().end() ? nullptr : it->second;
}

// Anything to be hidden must be in missing before this call, since pointers already loaded keep
// working. The scope puts the old resolver back after the loader has returned.
bool load(GlFunctions& gl, bool desktop) {
  ScopedResolver scope(resolve);
  return gl_functions_load(gl, desktop);
}

}  // namespace fake_gl
