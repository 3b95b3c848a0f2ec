/*
 * Turns a shader source into the text of one stage for the running GL, and repairs a vertex stage
 * whose link failed. adapt_shader_stage reads the source's version number, lets head_desktop or
 * head_gles pick the version line, extensions, precision and polyfills, adds the stage defines and
 * copies the source after them line by line. patch_unwritten_varyings works on such a finished
 * vertex text and needs its "#define VERTEX" line to find where to insert. Nothing is kept between
 * calls, so a retry with other flags starts again from the unchanged source.
 */
#include "host/shader_adapt.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/glsl_patterns.h"

namespace {

// Functions that GLSL 1.20 and GLSL ES 1.00 lack, written with what they have.
constexpr std::string_view kPolyfills =
    "float tanh(float x) { float e = exp(2.0 * clamp(x, -15.0, 15.0)); return (e - 1.0) / (e + 1.0); }\n"
    "vec2 tanh(vec2 x) { vec2 e = exp(2.0 * clamp(x, -15.0, 15.0)); return (e - 1.0) / (e + 1.0); }\n"
    "vec3 tanh(vec3 x) { vec3 e = exp(2.0 * clamp(x, -15.0, 15.0)); return (e - 1.0) / (e + 1.0); }\n"
    "vec4 tanh(vec4 x) { vec4 e = exp(2.0 * clamp(x, -15.0, 15.0)); return (e - 1.0) / (e + 1.0); }\n"
    "float round(float x) { return floor(x + 0.5); }\n"
    "vec2 round(vec2 x) { return floor(x + 0.5); }\n"
    "vec3 round(vec3 x) { return floor(x + 0.5); }\n"
    "vec4 round(vec4 x) { return floor(x + 0.5); }\n"
    "vec4 texture(sampler2D s, vec2 uv) { return texture2D(s, uv); }\n";
// The bias form of texture() exists in fragment stages only.
constexpr std::string_view kBiasOverload =
    "vec4 texture(sampler2D s, vec2 uv, float bias) { return texture2D(s, uv, bias); }\n";
// GLSL ES gives fragment floats no default precision, so a source that declares none is refused
// without this. The test is there because highp is optional in ES 1.00 fragment stages.
constexpr std::string_view kPrecision =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n";
// For vertex stages: texture2DLod is built in there, so the new name needs no extension line.
constexpr std::string_view kTextureLodName = "#define textureLod texture2DLod\n";
constexpr std::string_view kDesktopTextureLod =
    "#extension GL_ARB_shader_texture_lod : enable\n#define textureLod texture2DLod\n";
// The ES extension's function carries an EXT suffix, so the desktop define would not do here.
constexpr std::string_view kEsTextureLod =
    "#extension GL_EXT_shader_texture_lod : enable\n#define textureLod texture2DLodEXT\n";
constexpr std::string_view kDerivatives = "#extension GL_OES_standard_derivatives : enable\n";
constexpr std::string_view kNonConstInit = "#extension GL_EXT_shader_non_constant_global_initializers : enable\n";

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The result is a view into the caller's text and must not outlive it. Blank text gives an empty
// view, and a carriage return at a line's end is cut too.
std::string_view trimmed(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool is_version_line(std::string_view line) {
  std::string_view t = trimmed(line);
  return t.size() >= 8 && t.compare(0, 8, "#version") == 0;
}

void append_version(std::string& out, int version) {
  out += "#version ";
  out += std::to_string(version);
  out += '\n';
}

// A 330 source on a GLSL 330 GL gets its version line alone. The same source on GLSL 120 gets
// "#version 120", the textureLod define where the stage can have it, and the polyfills; a 110
// source keeps 110 and gets the polyfills.
std::string head_desktop(int v, const ShaderCaps& caps, bool fragment) {
  std::string head;
  // A version line that names nothing usable counts as none.
  if (v >= 130 && v <= caps.glsl_version) {
    append_version(head, v);
    return head;
  }
  // Of the versions from 130 up, the supported ones have returned and the rest exceed
  // glsl_version, so only 1 to 129 can match here.
  if (v >= 1 && v <= caps.glsl_version) {
    append_version(head, v);
  } else {
    head = "#version 120\n";
    if (v >= 130) {
      // A newer source on an older GL: textureLod under its old name.
      if (!fragment)
        head += kTextureLodName;
      else if (caps.texture_lod)
        head += kDesktopTextureLod;
    }
  }
  // The polyfills are code, and an #extension line has to precede code, so they come last.
  head += kPolyfills;
  if (fragment) head += kBiasOverload;
  return head;
}

// `rename` is written only on the ES 3.00 path; on the ES 1.00 path the caller's value stands, so
// it must come in set to false.
std::string head_gles(const std::string& source, int v, const ShaderCaps& caps, bool fragment, bool force_es3,
                      bool es_fixes, bool& rename) {
  std::string head;
  if (caps.gles3 && (v >= 130 || force_es3)) {
    head = "#version 300 es\n";
    // A source below 130 gets here only through force_es3. One from 130 up first gets the bare
    // version line, and the additions only when es_fixes asks for them.
    if (v < 130 || es_fixes) {
      if (caps.nonconst_init) head += kNonConstInit;
      if (fragment) head += kPrecision;
    }
    // GLSL ES 3.00 has no built-in gl_FragColor; this flag makes adapt_shader_stage rename it
    // while copying the source.
    rename = fragment && es_fixes && glsl_declares_frag_color(source);
    return head;
  }
  head = "#version 100\n";
  if (fragment && es_fixes && v < 130) {
    if (glsl_uses_derivatives(source)) head += kDerivatives;
    head += kPrecision;
  } else if (fragment && v >= 130) {
    if (caps.texture_lod) head += kEsTextureLod;
    head += kPrecision;
    head += kPolyfills;
    head += kBiasOverload;
  } else if (!fragment && v >= 130) {
    head += kTextureLodName;
    head += kPolyfills;
  }
  return head;
}

}  // namespace

// The first version line decides: "#version 300 es" gives 300, as atoi stops at the blank. A
// directive without a number gives 0, the same as no directive.
int glsl_version_of(const std::string& source) {
  std::string_view text = source;
  size_t start = 0;
  // `start` may equal the size, for empty text or after a final newline: substr then gives an
  // empty line, and end + 1 ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trimmed(text.substr(start, end - start));
    if (line.size() >= 8 && line.compare(0, 8, "#version") == 0) {
      // atoi needs a terminated text that ends with the line.
      std::string number(line.substr(8));
      return std::atoi(number.c_str());
    }
    start = end + 1;
  }
  return 0;
}

std::string adapt_shader_stage(const std::string& source, const ShaderCaps& caps, const char* stage, bool force_es3,
                               bool es_fixes) {
  const int v = glsl_version_of(source);
  const bool fragment = std::strcmp(stage, "FRAGMENT") == 0;
  bool rename = false;
  // On desktop GL neither force_es3 nor es_fixes has any effect.
  std::string out = caps.desktop_gl ? head_desktop(v, caps, fragment)
                                    : head_gles(source, v, caps, fragment, force_es3, es_fixes, rename);
  out += "#define ";
  out += stage;
  out += "\n#define PARAMETER_UNIFORM\n";
  out.reserve(out.size() + source.size() + 1);

  std::string_view text = source;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The head already holds the version directive, which must come before everything else, so a
    // second one further down would not compile.
    if (is_version_line(line)) {
      out += '\n';  // kept as an empty line so error line numbers still fit
      continue;
    }
    if (rename && line.find("gl_FragColor") != std::string_view::npos && !glsl_defines_frag_color(line))
      glsl_rename_frag_color(line, out);
    else
      out.append(line);
    out += '\n';
  }
  return out;
}

// A log line naming 'uv', declared vec2 in the vertex text, yields "uv = vec2(0.0);" in the new
// main. The name is whatever stands between the line's first two single quotes; lines without such
// a pair are passed over.
std::string patch_unwritten_varyings(const std::string& vertex, const std::string& link_error) {
  std::string zeroing;
  std::string_view log = link_error;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(start, end - start);
    start = end + 1;
    if (line.find("not written by vertex shader") == std::string_view::npos) continue;
    size_t open = line.find('\'');
    if (open == std::string_view::npos) continue;
    size_t close = line.find('\'', open + 1);
    if (close == std::string_view::npos || close == open + 1) continue;
    std::string_view name = line.substr(open + 1, close - open - 1);
    for (char c : name) {
      bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      // The name is pasted into shader code, so one character outside letters, digits and
      // underscore, as in "uv[0]", gives up the whole patch rather than this varying alone.
      if (!word) return std::string();
    }
    std::string type;
    if (!glsl_find_varying_type(vertex, name, type)) return std::string();
    zeroing += "    ";
    zeroing += name;
    zeroing += " = ";
    zeroing += type;
    zeroing += "(0.0);\n";
  }

  static constexpr std::string_view kVertexDefine = "#define VERTEX\n";
  size_t define = vertex.find(kVertexDefine);
  if (zeroing.empty() || define == std::string::npos) return std::string();
  std::string out;
  out.reserve(vertex.size() + zeroing.size() + 96);
  out.append(vertex, 0, define + kVertexDefine.size());
  // The define renames the source's own main. It goes in after the stage define because the
  // version and extension lines above must stay first, and it is undone before the real main is
  // written.
  out += "#define main rarch_vertex_main\n";
  out.append(vertex, define + kVertexDefine.size(), std::string::npos);
  out += "\n#undef main\nvoid main()\n{\n";
  // Zeroing runs before the source's main, so any value that main does write still wins.
  out += zeroing;
  out += "    rarch_vertex_main();\n}\n";
  return out;
}
