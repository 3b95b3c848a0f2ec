// Random preset trees, shader sources and link logs through the text half of
// the shader stage; run under AddressSanitizer and UBSan as well.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/glsl_patterns.h"
#include "host/shader_adapt.h"
#include "host/shader_preset.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Feeds random text to the preset loader, the stage adapter and the varying patcher, and checks
// properties that must hold for whatever comes out instead of fixed results. The generators draw
// from one seeded Random per test, so a build repeats its cases, but adding or removing a single
// draw changes every case after it. The preset test keeps a tree of files on disk and alters it
// step by step; the other two work on strings in memory.
constexpr int kCases = 100000;

struct Random {
  std::mt19937 rng;
  explicit Random(uint32_t seed) : rng(seed) {}
  // The bound must not be 0, as it is a divisor; pick therefore needs a list with at least one
  // entry.
  uint32_t below(uint32_t n) { return rng() % n; }
  // True about once in the given number of calls, so chance(2) is a coin toss and chance(40) is
  // rare.
  bool chance(uint32_t one_in) { return below(one_in) == 0; }
  const std::string& pick(const std::vector<std::string>& from) { return from[below(from.size())]; }
  // Gives up to the stated number of bytes, and one time in twenty a NUL on top, so the result can
  // be one byte longer. The NUL is added by itself because a string built from a literal stops at
  // the first one.
  std::string bytes(size_t most) {
    static const std::string alphabet = "ab #=\"'/\\;:.\t\r\n0123456789-+e_()[]{}\x01\xff";
    std::string s;
    for (size_t n = below(most + 1); n > 0; --n) s += alphabet[below(alphabet.size())];
    if (chance(20)) s += '\0';
    return s;
  }
};

// The tree: presets and sources that name each other (some names resolve
// only from the right folder, some never).
const std::vector<std::string> kPresets = {"p0.glslp", "p1.glslp", "p2.glslp", "p3.glslp", "sub/q0.glslp",
                                           "sub/q1.glslp"};
const std::vector<std::string> kSources = {"s0.glsl", "s1.glsl", "s2.glsl", "sub/s3.glsl", "sub/s4.glsl"};
const std::vector<std::string> kPaths = {"p0.glslp", "p1.glslp", "p2.glslp", "p3.glslp", "sub/q0.glslp",
                                         "q1.glslp", "../p0.glslp", "s0.glsl", "s1.glsl", "s2.glsl",
                                         "sub/s3.glsl", "s4.glsl", "../s0.glsl", "", "/nonexistent/z", "c:/q",
                                         "\"s1.glsl\"", "s2.glsl # c"};

// A path that exists from the folder of a preset in the root or in sub/.
std::string good_path(Random& r, bool in_sub, bool preset) {
  static const std::vector<std::string> root_presets = {"p0.glslp", "p1.glslp", "p2.glslp", "p3.glslp",
                                                        "sub/q0.glslp", "sub/q1.glslp"};
  // Names are relative to the folder of the preset that uses them: the file called sub/q0.glslp
  // from the root is q0.glslp from inside sub.
  static const std::vector<std::string> sub_presets = {"q0.glslp", "q1.glslp", "../p1.glslp", "../p3.glslp"};
  static const std::vector<std::string> root_sources = {"s0.glsl", "s1.glsl", "s2.glsl", "sub/s3.glsl"};
  static const std::vector<std::string> sub_sources = {"s3.glsl", "s4.glsl", "../s0.glsl", "\"../s2.glsl\""};
  if (preset) return r.pick(in_sub ? sub_presets : root_presets);
  return r.pick(in_sub ? sub_sources : root_sources);
}

std::string preset_line(Random& r, bool in_sub) {
  static const std::vector<std::string> counts = {"1", "2", "3", "0", "64", "65", "-1", "x", "2 # c", "\"1\""};
  static const std::vector<std::string> keys = {"scale_type", "scale_type_x", "scale_type_y", "scale", "scale_x",
                                                "scale_y", "filter_linear", "wrap_mode", "float_framebuffer",
                                                "srgb_framebuffer", "mipmap_input", "frame_count_mod", "alias"};
  static const std::vector<std::string> values = {"viewport", "absolute", "source", "2", "0.5", "true", "1",
                                                  "TRUE", "repeat", "mirrored_repeat", "clamp_to_edge", "", "#",
                                                  "\"q#q\"", "\"open", "nan", "1e40", "-3"};
  // Runs from 0 to 3 while whole presets have at most three passes, numbered 0 to 2, so some lines
  // address a pass that does not exist.
  const std::string n = std::to_string(r.below(4));
  // One path in six comes from the mixed list, with its absolute, empty, quoted and commented
  // names; the others are spelled to fit the folder.
  auto path = [&](bool preset) { return r.chance(6) ? r.pick(kPaths) : good_path(r, in_sub, preset); };
  switch (r.below(10)) {
    case 0: return "shaders = " + r.pick(counts);
    case 1: return "shader" + n + " = " + path(false);
    case 2: return (r.chance(2) ? "#reference " : "#reference") + path(true);
    case 3: case 4: return r.pick(keys) + n + " = " + r.pick(values);
    // The stray separators produce blank entries, as in "t0; ;t1;;", which must not turn into
    // textures without a name.
    case 5: return "textures = " + std::string(r.chance(2) ? "t0;" : "") + (r.chance(2) ? " ;t1" : "") + ";;";
    case 6: return "t" + std::to_string(r.below(2)) + (r.chance(3) ? "_linear" : "") + " = " + path(false);
    case 7: return "P" + std::to_string(r.below(3)) + " = " + r.pick(values);
    default: return r.bytes(24);
  }
}

// Most presets are whole: a count, its passes and some other lines; the
// rest is random lines.
std::string preset_text(Random& r, bool in_sub) {
  std::string text;
  if (r.chance(4)) {
    // The start value is drawn once, so this writes between 0 and 7 lines.
    for (uint32_t l = r.below(8); l > 0; --l) text += preset_line(r, in_sub) + "\n";
    return text;
  }
  const uint32_t count = 1 + r.below(3);
  // Each pass line is left out one time in thirty, which leads to the loader's "missing in" error.
  std::vector<std::string> lines = {"shaders = " + std::to_string(count)};
  for (uint32_t n = 0; n < count; ++n)
    if (!r.chance(30)) lines.push_back("shader" + std::to_string(n) + " = " + good_path(r, in_sub, false));
  for (uint32_t l = r.below(6); l > 0; --l) {
    std::string line = preset_line(r, in_sub);
    // Includes and pass counts from the random lines would mostly spoil a whole preset.
    if (line.rfind("#reference", 0) == 0 && !r.chance(3)) continue;
    if (line.rfind("shaders", 0) == 0 && !r.chance(4)) continue;
    lines.push_back(line);
  }
  // A Fisher-Yates shuffle driven by the same generator, so the order follows the seed as well.
  // The pass count may end up after the passes it counts.
  for (size_t i = lines.size(); i > 1; --i) std::swap(lines[i - 1], lines[r.below(static_cast<uint32_t>(i))]);
  for (const std::string& line : lines) text += line + (r.chance(8) ? "\r\n" : "\n");
  return text;
}

std::string source_line(Random& r) {
  // The empty entry and "3 4" shift the number of fields on the line, and 1e39 is larger than a
  // float can hold.
  static const std::vector<std::string> numbers = {"0", "1", "0.5", "-2", "", "x", "1e39", "nan", "3 4"};
  switch (r.below(4)) {
    // One line in four is a nearly proper parameter, sometimes without its label or the closing
    // quote; one in four is the directive followed by noise, and the rest is noise alone.
    case 0:
      return (r.chance(3) ? "  " : "") + std::string("#pragma parameter P") + std::to_string(r.below(3)) +
             (r.chance(5) ? "" : " \"L" + r.bytes(3) + (r.chance(6) ? "" : "\"")) + " " + r.pick(numbers) + " " +
             r.pick(numbers) + " " + r.pick(numbers) + " " + r.pick(numbers);
    case 1: return "#pragma parameter" + r.bytes(8);
    default: return r.bytes(30);
  }
}

std::string glsl_text(Random& r, int lines) {
  static const std::vector<std::string> tokens = {
      "#version 330", "#version 120", "  #version 300 es", "#version", "out", "vec4", "FragColor", "gl_FragColor",
      "varying", "COMPAT_VARYING", "highp", "flat", "vec2", "vTex", "#define FragColor gl_FragColor",
      "#define VERTEX", "fwidth(", "dFdx (", ";", " ", "\t", "=", "x", "my_gl_FragColor", "'", ".", "[0]", "\r"};
  std::string s;
  for (int l = 0; l < lines; ++l) {
    for (uint32_t t = r.below(6); t > 0; --t) s += r.chance(8) ? r.bytes(4) : r.pick(tokens) + " ";
    // The last line loses its newline half the time, so both terminated and unterminated texts
    // occur. Random bytes can add further newlines, so the argument is not an exact line count.
    if (l + 1 < lines || r.chance(2)) s += '\n';
  }
  return s;
}

}  // namespace

TEST(ShaderTextFuzz, PresetTrees) {
  TempFolder folder;
  fs::create_directories(folder.file("sub"));
  Random r(3501);
  // These are the beginnings of the errors the loader may give. The one for an absent pass has a
  // number after "shader" and is matched separately below.
  const std::vector<std::string> prefixes = {"cannot read ", "#reference too deep at ", "no shaders in ",
                                             "texture "};
  auto write = [&](const std::string& name, bool source) {
    // Removed first: truncating a file in place costs a flush on some file systems.
    fs::remove(folder.file(name));
    // The old file is already gone at this point, so returning leaves a hole in the tree until the
    // file's turn comes again.
    if (r.chance(40)) return;  // sometimes the file is missing
    std::string text;
    if (source)
      for (uint32_t l = r.below(8); l > 0; --l) text += source_line(r) + "\n";
    else
      text = preset_text(r, name.rfind("sub/", 0) == 0);
    folder.write_text(name, text);
  };
  for (const std::string& name : kPresets) write(name, false);
  for (const std::string& name : kSources) write(name, true);
  for (int c = 0; c < kCases; ++c) {
    // Each case changes one file of the tree and loads one of its presets.
    const uint32_t which = r.below(static_cast<uint32_t>(kPresets.size() + kSources.size()));
    // Numbers 0 to 5 choose a preset and 6 to 10 a source, so 8 means kSources[2], which is
    // s2.glsl.
    if (which < kPresets.size())
      write(kPresets[which], false);
    else
      write(kSources[which - kPresets.size()], true);
    ShaderPreset preset;
    std::string error;
    const bool ok = preset.shader_preset_load(folder.file(r.pick(kPresets)), error);
    if (!ok) {
      bool known = error.rfind("shader", 0) == 0 && error.find(" missing in ") != std::string::npos;
      for (const std::string& p : prefixes) known = known || error.rfind(p, 0) == 0;
      ASSERT_TRUE(known) << error;
      continue;
    }
    ASSERT_TRUE(error.empty());
    ASSERT_GE(preset.passes.size(), 1u);
    // The generator writes pass counts of both 64 and 65, which lie on either side of this limit.
    ASSERT_LE(preset.passes.size(), 64u);
    for (const ShaderPass& pass : preset.passes) {
      std::string again;
      // Nothing has touched the tree since the load, so reading the resolved path again must give
      // exactly the source that was stored.
      ASSERT_TRUE(shader_read_file(pass.shader_path.c_str(), again));
      ASSERT_EQ(again, pass.source);
    }
    std::set<std::string> names;
    for (const ShaderParam& p : preset.params) {
      // The sources share the names P0 to P2, so passes often declare the same parameter, and the
      // loaded list may hold it only once.
      ASSERT_TRUE(names.insert(p.name).second) << p.name;
      // A comparison with NaN is false, so the order of the bounds is checked only when both are
      // numbers.
      if (!std::isnan(p.minimum) && !std::isnan(p.maximum)) {
        ASSERT_LE(p.minimum, p.maximum);
      }
    }
    for (const ShaderTexture& t : preset.textures) ASSERT_FALSE(t.name.empty());
  }
}

TEST(ShaderTextFuzz, StageAdaptation) {
  Random r(3502);
  for (int c = 0; c < kCases; ++c) {
    const std::string source = glsl_text(r, static_cast<int>(r.below(12)));
    ShaderCaps caps;
    caps.desktop_gl = r.chance(2);
    caps.glsl_version = std::vector<int>{120, 130, 330, 460}[r.below(4)];
    caps.gles3 = r.chance(2);
    caps.texture_lod = r.chance(2);
    caps.nonconst_init = r.chance(2);
    const bool fragment = r.chance(2);
    const char* stage = fragment ? "FRAGMENT" : "VERTEX";
    const std::string out = adapt_shader_stage(source, caps, stage, r.chance(2), r.chance(2));

    ASSERT_EQ(out.rfind("#version ", 0), 0u);
    // These two lines end what the adapter puts in front; everything after them must match the
    // source line by line.
    const std::string defines = std::string("#define ") + stage + "\n#define PARAMETER_UNIFORM\n";
    const size_t body_at = out.find(defines);
    ASSERT_NE(body_at, std::string::npos);
    const std::string body = out.substr(body_at + defines.size());
    // Line by line: blanked version lines, others kept or renamed.
    size_t s = 0, b = 0;
    while (s < source.size()) {
      size_t s_end = source.find('\n', s);
      if (s_end == std::string::npos) s_end = source.size();
      const size_t b_end = body.find('\n', b);
      // Every line of the body ends in a newline, even when the source's last line has none.
      ASSERT_NE(b_end, std::string::npos);
      const std::string line = source.substr(s, s_end - s);
      const std::string got = body.substr(b, b_end - b);
      std::string renamed;
      glsl_rename_frag_color(line, renamed);
      // Leading blanks are skipped, so "  #version 300 es" counts too. The first half guards the
      // second: on a blank line the position would be npos and compare would throw.
      const bool version = line.find_first_not_of(" \t\r\v\f") != std::string::npos &&
                           line.compare(line.find_first_not_of(" \t\r\v\f"), 8, "#version") == 0;
      if (version)
        ASSERT_EQ(got, "");
      else
        ASSERT_TRUE(got == line || got == renamed) << line;
      // After an unterminated last line this lands one past the end, which still ends the loop.
      // For the source "x\n#version" the body is "x\n\n".
      s = s_end + 1;
      b = b_end + 1;
    }
    // Nothing may follow the last source line.
    ASSERT_EQ(b, body.size());
  }
}

TEST(ShaderTextFuzz, VaryingPatch) {
  Random r(3503);
  for (int c = 0; c < kCases; ++c) {
    const std::string vertex = glsl_text(r, static_cast<int>(r.below(8)));
    std::string log;
    // Some messages lack the closing quote or the phrase about the vertex shader, and some quoted
    // names are empty or no plain identifiers.
    for (uint32_t l = r.below(4); l > 0; --l)
      log += r.bytes(6) + "'" + r.pick({"vTex", "FragColor", "x", "v.x", "v[0]", "", "out"}) +
             (r.chance(5) ? "" : "'") + r.bytes(3) + (r.chance(4) ? "" : " not written by vertex shader") + "\n";
    const std::string out = patch_unwritten_varyings(vertex, log);
    // An empty result means that no patch was made, so the layout checks below concern only
    // patched text.
    if (out.empty()) continue;
    const size_t define = vertex.find("#define VERTEX\n");
    ASSERT_NE(define, std::string::npos);
    ASSERT_EQ(out.compare(0, define + 15, vertex, 0, define + 15), 0);
    ASSERT_EQ(out.compare(define + 15, 31, "#define main rarch_vertex_main\n"), 0);
    // The offsets are text lengths: 15 for the define line and 31 for the renaming line, so the
    // rest of the vertex source resumes at 46.
    ASSERT_EQ(out.compare(define + 46, vertex.size() - define - 15, vertex, define + 15), 0);
    const std::string end = "    rarch_vertex_main();\n}\n";
    ASSERT_EQ(out.compare(out.size() - end.size(), end.size(), end), 0);
    const std::string open = "\n#undef main\nvoid main()\n{\n";
    ASSERT_EQ(out.compare(vertex.size() + 31, open.size(), open), 0);
    // Between the wrapper's opening and its call: only zeroing lines.
    const std::string zeroing = out.substr(vertex.size() + 31 + open.size(),
                                           out.size() - end.size() - vertex.size() - 31 - open.size());
    // A wrapper with nothing to zero would be pointless; that case is expected as an empty result
    // instead.
    ASSERT_FALSE(zeroing.empty());
    for (size_t at = 0; at < zeroing.size();) {
      const size_t nl = zeroing.find('\n', at);
      ASSERT_NE(nl, std::string::npos);
      const std::string line = zeroing.substr(at, nl - at);
      ASSERT_EQ(line.rfind("    ", 0), 0u) << line;
      // Must come before the next check, where a shorter line would make the unsigned size() - 6
      // wrap around and compare throw.
      ASSERT_GE(line.size(), 6u);
      ASSERT_EQ(line.compare(line.size() - 6, 6, "(0.0);"), 0) << line;
      at = nl + 1;
    }
  }
}
