/*
 * Pins the exact text that shader adaptation produces, so a moved line or a changed space in a
 * stage head fails here. Expected outputs are put together as head, then the stage defines, then
 * the body, from the constants and small helpers below, while the GL capabilities are filled in by
 * hand and need no GL context. The varying patcher is checked separately, on text that already
 * carries the stage defines, because it works on an adapted vertex stage plus a linker log. The
 * hand-written matchers beneath both are compared with std::regex on random text, and the last
 * test runs both entry points on input near the size limit.
 */
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "host/glsl_patterns.h"
#include "host/shader_adapt.h"

namespace {

// The fixed head texts, written out here as the stage heads must hold them.
const std::string P =
    "float tanh(float x) { float e = exp(2.0 * clamp(x, -15.0, 15.0)); return (e - 1.0) / (e + 1.0); }\n"
    "vec2 tanh(vec2 x) { vec2 e = exp(2.0 * clamp(x, -15.0, 15.0)); return (e - 1.0) / (e + 1.0); }\n"
    "vec3 tanh(vec3 x) { vec3 e = exp(2.0 * clamp(x, -15.0, 15.0)); return (e - 1.0) / (e + 1.0); }\n"
    "vec4 tanh(vec4 x) { vec4 e = exp(2.0 * clamp(x, -15.0, 15.0)); return (e - 1.0) / (e + 1.0); }\n"
    "float round(float x) { return floor(x + 0.5); }\n"
    "vec2 round(vec2 x) { return floor(x + 0.5); }\n"
    "vec3 round(vec3 x) { return floor(x + 0.5); }\n"
    "vec4 round(vec4 x) { return floor(x + 0.5); }\n"
    "vec4 texture(sampler2D s, vec2 uv) { return texture2D(s, uv); }\n";
// Kept apart from P because GLSL accepts the bias argument of texture2D only in fragment shaders.
// A vertex head holding this line would not compile, so only fragment rows below add it.
const std::string B = "vec4 texture(sampler2D s, vec2 uv, float bias) { return texture2D(s, uv, bias); }\n";
const std::string Q =
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n";
// Vertex stages have texture2DLod built in with these old versions, so a plain define is enough
// and no extension line comes first.
const std::string T = "#define textureLod texture2DLod\n";
// Fragment stages need an extension for explicit LOD. The ARB one keeps the name texture2DLod,
// while the EXT one for GLES adds an EXT suffix, so the two defines differ as well as the
// extension names.
const std::string XL = "#extension GL_ARB_shader_texture_lod : enable\n#define textureLod texture2DLod\n";
const std::string XE = "#extension GL_EXT_shader_texture_lod : enable\n#define textureLod texture2DLodEXT\n";
const std::string D = "#extension GL_OES_standard_derivatives : enable\n";
const std::string N = "#extension GL_EXT_shader_non_constant_global_initializers : enable\n";

// These two lines stand between head and body in each expected output. Extension lines belong to
// the head, ahead of them, since GLSL wants extensions before ordinary code.
std::string defines(const char* stage) { return std::string("#define ") + stage + "\n#define PARAMETER_UNIFORM\n"; }

// A source whose body is easy to predict: its version line becomes empty.
std::string source_of(int version, const std::string& extra = "") {
  // Version 0 means a source with no version line at all, not a line reading "#version 0".
  std::string s = version ? "#version " + std::to_string(version) + "\n" : "";
  return s + "uniform float x;\n" + extra + "void main() {}";
}
std::string body_of(int version, const std::string& extra = "") {
  // The emptied version line still leaves its newline, which keeps later lines at their distance
  // from the start of the body. For 120 the source starts "#version 120\nuniform" and the body
  // starts "\nuniform"; for 0 both start at "uniform". The closing newline is added by the
  // adapter, as source_of ends without one.
  return std::string(version ? "\n" : "") + "uniform float x;\n" + extra + "void main() {}\n";
}

// Leaves the GLES fields at their defaults, since the desktop rows are decided by the GLSL version
// and LOD support.
ShaderCaps desktop(int glsl, bool lod = false) {
  ShaderCaps c;
  c.desktop_gl = true;
  c.glsl_version = glsl;
  c.texture_lod = lod;
  return c;
}
ShaderCaps gles(bool es3, bool lod = false, bool nonconst = false) {
  ShaderCaps c;
  c.desktop_gl = false;
  c.gles3 = es3;
  c.texture_lod = lod;
  c.nonconst_init = nonconst;
  return c;
}

}  // namespace

// Blanks before the directive and words after the number are accepted, but a directive behind a
// comment sign is not at the start of its line and does not count. The third case therefore gives
// 150: 110 is commented out and 400 comes too late.
TEST(GlslVersion, FirstDirectiveLine) {
  struct Case {
    const char* source;
    int version;
  } cases[] = {
      {"#version 120\nvoid main() {}", 120},
      {"  #version 330 core\r\n", 330},
      {"void f();\n// #version 110\n\t#version 150\n#version 400\n", 150},
      {"#version\n#version 130\n", 0},  // the first such line counts, even without a number
      {"#versionX 200\n", 0},
      {"", 0},
      {"no directive at all", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(glsl_version_of(c.source), c.version) << c.source;
}

// The rows fix how the target version is chosen. Desktop GL keeps the source version up to the
// driver's own and falls back to 120 without one: 330 stays 330 on a 460 driver but becomes 120 on
// a 120 driver. GLES 2 gives 100 throughout, and GLES 3 gives 300 es for a 330 source or when
// forced, otherwise 100 for a 110 source.
TEST(ShaderAdapt, HeadsForEveryDialect) {
  struct Case {
    const char* what;
    ShaderCaps caps;
    int version;
    // On GLES 3, force_es3 lifts an old source to 300 es; on GLES 2 it changes nothing. In the
    // GLES rows es_fixes adds precision lines to fragment stages, and derivative or initializer
    // extensions where they apply.
    bool fragment, force_es3, es_fixes;
    std::string head;
    // Used to place derivative calls in the source. "fwidth (x)" must bring in the extension,
    // while "myfwidth(x)" and "dFdxy(x)" must not, as they only contain such a name.
    std::string extra = "";  // source lines before main
  } cases[] = {
      // Desktop GL: the two flags play no part.
      {"desktop 460, no version, vertex", desktop(460), 0, false, false, false, "#version 120\n" + P},
      {"desktop 460, no version, fragment", desktop(460), 0, true, true, true, "#version 120\n" + P + B},
      {"desktop 460, 120 source, vertex", desktop(460), 120, false, false, false, "#version 120\n" + P},
      {"desktop 460, 120 source, fragment", desktop(460), 120, true, false, false, "#version 120\n" + P + B},
      {"desktop 460, 330 source, vertex", desktop(460), 330, false, false, false, "#version 330\n"},
      {"desktop 460, 330 source, fragment", desktop(460), 330, true, true, true, "#version 330\n"},
      {"desktop 120, 330 source, vertex", desktop(120, true), 330, false, false, false, "#version 120\n" + T + P},
      {"desktop 120, 330 source, fragment, LOD", desktop(120, true), 330, true, false, false,
       "#version 120\n" + XL + P + B},
      {"desktop 120, 330 source, fragment, no LOD", desktop(120), 330, true, false, false, "#version 120\n" + P + B},
      {"desktop 120, 110 source", desktop(120), 110, true, false, false, "#version 110\n" + P + B},
      {"desktop 120, 125 source above G", desktop(120), 125, false, false, false, "#version 120\n" + P},
      {"desktop 460, 460 source", desktop(460), 460, true, false, false, "#version 460\n"},
      // GLES 2.
      {"gles2, 130 fragment, LOD", gles(false, true), 130, true, false, false, "#version 100\n" + XE + Q + P + B},
      {"gles2, 130 fragment, fixes, LOD", gles(false, true), 130, true, false, true,
       "#version 100\n" + XE + Q + P + B},
      {"gles2, 130 fragment, no LOD", gles(false), 130, true, false, false, "#version 100\n" + Q + P + B},
      {"gles2, 130 vertex", gles(false, true), 130, false, false, true, "#version 100\n" + T + P},
      {"gles2, 110 fragment", gles(false, true), 110, true, false, false, "#version 100\n"},
      {"gles2, 110 vertex, fixes", gles(false), 110, false, false, true, "#version 100\n"},
      {"gles2, 110 fragment, fixes, derivatives", gles(false), 110, true, false, true, "#version 100\n" + D + Q,
       "float w = fwidth (x);\n"},
      {"gles2, 110 fragment, fixes, no derivatives", gles(false), 110, true, false, true, "#version 100\n" + Q,
       "float w = myfwidth(x) + dFdxy(x);\n"},
      {"gles2 ignores force_es3", gles(false), 110, true, true, false, "#version 100\n"},
      // GLES 3.
      {"gles3, 110 fragment, force, nonconst", gles(true, true, true), 110, true, true, false,
       "#version 300 es\n" + N + Q},
      {"gles3, 110 vertex, force, nonconst", gles(true, true, true), 110, false, true, false,
       "#version 300 es\n" + N},
      {"gles3, 110 fragment, force", gles(true), 110, true, true, true, "#version 300 es\n" + Q},
      {"gles3, 330 fragment", gles(true, true, true), 330, true, false, false, "#version 300 es\n"},
      {"gles3, 330 fragment, fixes, nonconst", gles(true, false, true), 330, true, false, true,
       "#version 300 es\n" + N + Q},
      {"gles3, 110 fragment without force", gles(true, true), 110, true, false, false, "#version 100\n"},
      {"gles3, no version, force", gles(true), 0, false, true, false, "#version 300 es\n"},
  };
  for (const Case& c : cases) {
    const char* stage = c.fragment ? "FRAGMENT" : "VERTEX";
    // The extra lines go into both the source and the expected body, so a row also proves that
    // they pass through unchanged.
    const std::string out =
        adapt_shader_stage(source_of(c.version, c.extra), c.caps, stage, c.force_es3, c.es_fixes);
    EXPECT_EQ(out, c.head + defines(stage) + body_of(c.version, c.extra)) << c.what;
  }
}

// Two things are tested on one source: version lines are blanked wherever they stand, and
// gl_FragColor becomes FragColor only as a whole word. Names such as my_gl_FragColor and
// gl_FragColorX hold the same letters and must survive.
TEST(ShaderAdapt, BodyKeepsLinesAndRenamesWholeWords) {
  const std::string source =
      "#version 330\n"
      "out mediump vec4 FragColor;\n"
      "  #version 100 es\n"
      "#define FragColor gl_FragColor\n"
      " # define FragColor2 gl_FragColor\n"
      "void main() { gl_FragColor = vec4(1.0); my_gl_FragColor = gl_FragColorX; (gl_FragColor).r = 0.0; }\n"
      "\n"
      "// last line without a newline gl_FragColor";
  // The line defining FragColor itself keeps gl_FragColor; renaming there would turn the macro
  // into "#define FragColor FragColor".
  const std::string renamed_body =
      "\n"
      "out mediump vec4 FragColor;\n"
      "\n"
      "#define FragColor gl_FragColor\n"
      " # define FragColor2 FragColor\n"  // FragColor2 is another name: renamed
      "void main() { FragColor = vec4(1.0); my_gl_FragColor = gl_FragColorX; (FragColor).r = 0.0; }\n"
      "\n"
      "// last line without a newline FragColor\n";
  const std::string plain_body =
      "\n"
      "out mediump vec4 FragColor;\n"
      "\n"
      "#define FragColor gl_FragColor\n"
      " # define FragColor2 gl_FragColor\n"
      "void main() { gl_FragColor = vec4(1.0); my_gl_FragColor = gl_FragColorX; (gl_FragColor).r = 0.0; }\n"
      "\n"
      "// last line without a newline gl_FragColor\n";
  // A 330 source on GLES 3 becomes 300 es. The precision block comes from the fixes, and there is
  // no initializer extension because gles(true) reports no support for it.
  const std::string fixed_head = "#version 300 es\n" + Q;
  EXPECT_EQ(adapt_shader_stage(source, gles(true), "FRAGMENT", false, true),
            fixed_head + defines("FRAGMENT") + renamed_body);
  // Without fixes, in the vertex stage, or on desktop GL nothing is renamed.
  EXPECT_EQ(adapt_shader_stage(source, gles(true), "FRAGMENT", false, false),
            "#version 300 es\n" + defines("FRAGMENT") + plain_body);
  // The head has no precision block here although fixes are on: that block belongs to fragment
  // stages.
  EXPECT_EQ(adapt_shader_stage(source, gles(true), "VERTEX", false, true),
            "#version 300 es\n" + defines("VERTEX") + plain_body);
  EXPECT_EQ(adapt_shader_stage(source, desktop(460), "FRAGMENT", false, true),
            "#version 330\n" + defines("FRAGMENT") + plain_body);
  // Without a FragColor declaration the rename stays off.
  std::string undeclared = source;
  // 27 is the length of the declaration being replaced, semicolon included. FragColorX still
  // begins with FragColor, so a matcher without a word boundary at the end would wrongly switch
  // the rename on. The precision block stays, as it does not depend on the declaration.
  undeclared.replace(undeclared.find("out mediump vec4 FragColor;"), 27, "out mediump vec4 FragColorX;");
  std::string undeclared_body = plain_body;
  undeclared_body.replace(undeclared_body.find("out mediump vec4 FragColor;"), 27, "out mediump vec4 FragColorX;");
  EXPECT_EQ(adapt_shader_stage(undeclared, gles(true), "FRAGMENT", false, true),
            fixed_head + defines("FRAGMENT") + undeclared_body);
}

// The patch gives a value to varyings that the linker reports as unwritten. A define after the
// VERTEX line renames the shader's main, and a new main at the end zeroes the varyings and then
// calls the old one. Zeroing has to come first, or it would overwrite what the shader does write.
TEST(ShaderAdapt, UnwrittenVaryings) {
  const std::string vertex =
      "#version 300 es\n"
      "#define VERTEX\n"
      "#define PARAMETER_UNIFORM\n"
      "varying vec2 vTex;\n"
      "out highp vec4 vColor ;\n"
      "void main() { gl_Position = vec4(0.0); }\n";
  // Only lines with both the linker's phrase and a non-empty quoted name count, so three of these
  // five are passed over. The last line has no newline and must still be read.
  const std::string log =
      "ERROR: 0:1: fragment shader varying 'vColor' not written by vertex shader\n"
      "WARNING: unrelated 'vTex'\n"
      "ERROR: not written by vertex shader, no quotes\n"
      "ERROR: '' not written by vertex shader\n"
      "ERROR: 0:2: fragment shader varying 'vTex' not written by vertex shader";
  // Assignments follow the log, not the declarations, so vColor comes before vTex. Each zero takes
  // its type from the declaration with the qualifier skipped: "out highp vec4 vColor ;" gives
  // vec4(0.0).
  const std::string expected =
      "#version 300 es\n"
      "#define VERTEX\n"
      "#define main rarch_vertex_main\n"
      "#define PARAMETER_UNIFORM\n"
      "varying vec2 vTex;\n"
      "out highp vec4 vColor ;\n"
      "void main() { gl_Position = vec4(0.0); }\n"
      "\n#undef main\nvoid main()\n{\n"
      "    vColor = vec4(0.0);\n"
      "    vTex = vec2(0.0);\n"
      "    rarch_vertex_main();\n}\n";
  EXPECT_EQ(patch_unwritten_varyings(vertex, log), expected);

  // An empty result stands for no patch. It is all or nothing: one unusable or undeclared name
  // cancels the patch even when vTex in the same log could be handled.
  struct Empty {
    const char* what;
    std::string vertex;
    std::string log;
  } empties[] = {
      {"dotted name", vertex, "'v.x' not written by vertex shader"},
      {"bracketed name", vertex, "'vTex[0]' not written by vertex shader"},
      {"undeclared name", vertex, "'vOther' not written by vertex shader\n'vTex' not written by vertex shader"},
      {"a later bad name", vertex, "'vTex' not written by vertex shader\n'v-x' not written by vertex shader"},
      {"no VERTEX define", "#define VERTEX \nvarying vec2 vTex;\n", "'vTex' not written by vertex shader"},
      {"nothing named", vertex, "ERROR: something else 'vTex'\n"},
  };
  for (const Empty& e : empties) EXPECT_EQ(patch_unwritten_varyings(e.vertex, e.log), "") << e.what;
}

// Each hand-matched pattern against std::regex with the same ECMAScript
// pattern, over random texts made of the tokens that matter to it.
TEST(GlslPatterns, AgreeWithRegularExpressions) {
  // At most one word may stand between out and vec4, so "out mediump vec4 FragColor" matches and
  // "out flat mediump vec4 FragColor" does not.
  const std::regex declaration("\\bout\\s+(\\w+\\s+)?vec4\\s+FragColor\\b");
  const std::regex derivatives("\\b(fwidth|dFdx|dFdy)\\s*\\(");
  const std::regex frag_color("\\bgl_FragColor\\b");
  const std::regex define_line("^\\s*#\\s*define\\s+FragColor\\b");
  // "out" is also a storage keyword, so a varying with that name makes the keyword and name parts
  // of the pattern compete for the same text.
  const std::vector<std::string> names = {"v", "vTex", "x1", "out"};
  std::vector<std::regex> varyings;
  for (const std::string& name : names)
    varyings.emplace_back(
        "(?:COMPAT_VARYING|varying|out)\\s+(?:(?:COMPAT_PRECISION|lowp|mediump|highp|flat|smooth|noperspective)\\s+)*"
        "(\\w+)\\s+" +
        name + "\\s*;");

  // Pieces are joined without separators, so tokens like "x", "_" and "9" can stick to a keyword
  // and remove its word boundary. The last token is a two-byte UTF-8 letter, which tests
  // boundaries next to bytes outside ASCII.
  const std::vector<std::string> tokens = {
      "out", "vec4", "FragColor", "gl_FragColor", "x", "_", "9", "#", "define", " ", "  ", "\t", "\n", "\r", ";",
      "(", ")", ".", "fwidth", "dFdx", "dFdy", "varying", "COMPAT_VARYING", "COMPAT_PRECISION", "lowp", "mediump",
      "highp", "flat", "smooth", "noperspective", "vec2", "v", "vTex", "x1", "=", "my", "\xC3\xA9"};
  // Matches seen per pattern, in order: declaration, derivatives, define line, rename, varying
  // type.
  int hits[5] = {};
  // The fixed seed repeats the same texts on each run of a build, so a failure can be reproduced.
  std::mt19937 rng(35);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  // The empty entry lets neighbours touch, and the line breaks check that a declaration may run
  // over several lines.
  const std::vector<std::string> spaces = {" ", "\t", "\n", "  ", "\r\n", ""};
  // "Varying" must fail on its case, but "xout" still matches: the varying pattern has no word
  // boundary before its keyword, so the search starts at "out".
  const std::vector<std::string> keywords = {"out", "varying", "COMPAT_VARYING", "Varying", "xout"};
  const std::vector<std::string> qualifiers = {"COMPAT_PRECISION", "lowp", "mediump", "highp", "flat",
                                               "smooth", "noperspective", "lowpx"};
  const std::vector<std::string> words = {"vec4", "vec2", "float", "x", "out", "flat", "_", "9a"};
  // Phrases shaped like the patterns, each part sometimes dropped or
  // replaced, so both sides of every decision are reached.
  auto phrase = [&]() {
    std::vector<std::string> parts;
    switch (rng() % 4) {
      case 0:
        parts = {"out", pick(spaces), (rng() % 2 ? pick(words) + pick(spaces) : ""), "vec4", pick(spaces),
                 "FragColor", (rng() % 3 ? "" : pick(tokens))};
        break;
      case 1:
        parts = {pick(spaces), "#", pick(spaces), "define", pick(spaces), "FragColor", (rng() % 3 ? "" : pick(tokens))};
        break;
      case 2:
        // dFdz is a near miss, and a token in front, such as "x", can glue itself to the name and
        // spoil the match.
        parts = {(rng() % 3 ? "" : pick(tokens)), pick({"fwidth", "dFdx", "dFdy", "dFdz"}), pick(spaces), "("};
        break;
      default:
        parts = {pick(keywords), pick(spaces)};
        for (int q = static_cast<int>(rng() % 4); q > 0; --q) {
          parts.push_back(pick(qualifiers));
          parts.push_back(pick(spaces));
        }
        // The semicolon is wrapped in std::string so that the braced list has a single element
        // type; a bare literal would not compile here.
        for (const std::string& p : {pick(words), pick(spaces), pick(names), pick(spaces), std::string(";")})
          parts.push_back(p);
    }
    std::string out;
    for (const std::string& part : parts) {
      // One part in 16 is dropped and one in 16 is swapped for a random token; the other 14 stay
      // as built.
      const unsigned r = rng() % 16;
      out += r == 0 ? std::string() : r == 1 ? pick(tokens) : part;
    }
    return out;
  };
  for (int round = 0; round < 30000; ++round) {
    std::string text;
    const int count = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < count; ++k) text += rng() % 3 ? phrase() : pick(tokens);

    const bool declared = std::regex_search(text, declaration);
    const bool derived = std::regex_search(text, derivatives);
    const bool defined = std::regex_search(text, define_line);
    ASSERT_EQ(glsl_declares_frag_color(text), declared) << text;
    ASSERT_EQ(glsl_uses_derivatives(text), derived) << text;
    ASSERT_EQ(glsl_defines_frag_color(text), defined) << text;
    hits[0] += declared;
    hits[1] += derived;
    hits[2] += defined;
    std::string renamed;
    glsl_rename_frag_color(text, renamed);
    ASSERT_EQ(renamed, std::regex_replace(text, frag_color, "FragColor")) << text;
    hits[3] += renamed != text;
    for (size_t n = 0; n < names.size(); ++n) {
      std::smatch m;
      const bool expected = std::regex_search(text, m, varyings[n]);
      // A matcher that reports success without storing a type leaves "unset" here and fails the
      // comparison with the captured group.
      std::string type = "unset";
      ASSERT_EQ(glsl_find_varying_type(text, names[n], type), expected) << names[n] << " in " << text;
      if (expected) {
        // A qualifier can end up as the type. In "out flat v;" the regex first skips flat, finds
        // no type before v, steps back and captures "flat"; the hand-written matcher has to agree.
        ASSERT_EQ(type, m[1].str()) << names[n] << " in " << text;
        ++hits[4];
      }
    }
  }
  // The random texts must reach the matching side of every pattern.
  for (int h : hits) EXPECT_GT(h, 200);
}

// Sources up to the 64 MiB file limit, with runs that a recursive matcher
// would descend once per character.
TEST(ShaderAdapt, LargeSources) {
  // The 256 bytes held back leave room for the short text around the run.
  const size_t run = 64u * 1024 * 1024 - 256;
  std::string fragment = "#version 330\nout ";
  fragment.append(run, ' ');
  fragment += "vec4 FragColor;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
  const std::string out = adapt_shader_stage(fragment, gles(true), "FRAGMENT", false, true);
  const std::string tail = "vec4 FragColor;\nvoid main() { FragColor = vec4(1.0); }\n";
  // Guards the subtraction below, which would wrap around if the output were shorter than the
  // tail.
  ASSERT_GT(out.size(), tail.size());
  // Compares only the end, and as a number, so a failure does not print 64 MiB of text. The
  // renamed tail also proves that the declaration was found across the whole run of spaces.
  EXPECT_EQ(out.compare(out.size() - tail.size(), tail.size(), tail), 0);

  std::string vertex = "#define VERTEX\nvarying ";
  vertex.append(run, 'w');
  vertex += " vTex;\nvarying vec2 vTex;\n";
  const std::string patched = patch_unwritten_varyings(vertex, "'vTex' not written by vertex shader\n");
  // vTex is declared twice and the long type comes first, so the expected zero shows that the
  // first declaration decides.
  const std::string wrapper = "\n#undef main\nvoid main()\n{\n    vTex = " + std::string(run, 'w') + "(0.0);\n";
  EXPECT_NE(patched.find(wrapper), std::string::npos);
}
