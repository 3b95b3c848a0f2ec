/*
 * Checks how shader presets are read: first the small text and path helpers, then whole presets
 * loaded from files on disk. A test writes its files with Tree::put, passes the returned path to
 * load(), and looks at the result, the error text and the parsed preset together. Each test has a
 * temporary folder of its own, so the tests can run in any order. Expected paths are built from
 * that folder, because error messages and resolved paths carry it in full.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/shader_preset.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A small tree of preset files in a temporary folder.
struct Tree {
  TempFolder folder;
  // Makes the folders in between first, so names such as "sub/inc.glslp" work. Loops call it again
  // with the same name to replace the preset for the next case.
  std::string put(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(folder.file(name)).parent_path());
    return folder.write_text(name, text);
  }
  // Gives the path without creating anything, for expected values and for files that must be
  // missing.
  std::string at(const std::string& name) const { return folder.file(name); }
};

struct Loaded {
  bool ok;
  std::string error;
  ShaderPreset preset;
};

// Begins with a new preset for each call, so options from an earlier case cannot leak into the
// next. The error and whatever was parsed are returned on failure too.
Loaded load(const std::string& path) {
  Loaded l;
  l.ok = l.preset.shader_preset_load(path, l.error);
  return l;
}

std::string passes_text(int count) {
  std::string text;
  for (int n = 0; n < count; ++n) text += "shader" + std::to_string(n) + " = a.glsl\n";
  return text;
}

}  // namespace

TEST(ShaderPresetText, ValueCleaning) {
  // Unquoted text ends at the first '#' and is then trimmed: "  2 # c " is cut to "  2 " and
  // becomes "2". After an opening quote the text up to the closing one is taken untouched, and
  // what follows is dropped.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  2 # c ", "2"},
      {"\t\"a # b\" dropped", "a # b"},          // quotes keep '#' and inner spaces
      {"\" open # to the end ", " open # to the end"},  // no closing quote: all after it
      {"x // y", "x // y"},                       // "//" inside a value stays
      {"\"\"", ""},
      {"#only comment", ""},
      {"plain\r", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(preset_value_text(c.in), c.out) << c.in;

  EXPECT_EQ(trim_spaces(" \t\v\f\r\nx y\n "), "x y");
  EXPECT_TRUE(preset_bool("true"));
  EXPECT_TRUE(preset_bool("1"));
  // The match is exact, without trimming or folding case. Even "true " is false, so a value has to
  // pass through preset_value_text first.
  for (const char* no : {"TRUE", "True", "yes", "on", "01", "", "true "}) EXPECT_FALSE(preset_bool(no)) << no;
}

TEST(ShaderPresetText, FoldersAndPaths) {
  // The last separator of either kind decides, and the rest of the path keeps its own slashes. A
  // bare name lies in ".", while "/p.glslp" gives an empty folder, so that a '/' put after it
  // leads back to the root.
  EXPECT_EQ(path_dirname("c:/x/p.glslp"), "c:/x");
  EXPECT_EQ(path_dirname("a/b\\c.glslp"), "a/b");
  EXPECT_EQ(path_dirname("a\\b/c.glslp"), "a\\b");
  EXPECT_EQ(path_dirname("p.glslp"), ".");
  EXPECT_EQ(path_dirname("/p.glslp"), "");

  struct Case {
    const char* folder;
    const char* path;
    const char* out;
  } cases[] = {
      {"c:/x", "a/b.glsl", "c:/x/a/b.glsl"},
      {"c:/x/sub", "a/b.glsl", "c:/x/sub/a/b.glsl"},
      {"c:/x", "d:/y.glsl", "d:/y.glsl"},
      {"c:/x", "/y.glsl", "/y.glsl"},
      {"c:/x", "a\\b.glsl", "c:/x/a\\b.glsl"},  // joined with '/', inner backslashes kept
      {"c:/x", "\\b.glsl", "c:/x/\\b.glsl"},    // a leading backslash is relative
      {"c:/x", "../up.glsl", "c:/x/../up.glsl"},
      {"c:/x", "", ""},
  };
  // A leading '/' or a drive letter makes a path absolute; others are joined to the folder as
  // text, and ".." is not folded. An empty path stays empty instead of turning into the folder.
  for (const Case& c : cases) EXPECT_EQ(preset_resolve_path(c.folder, c.path), c.out) << c.path;
}

TEST(ShaderPresetLoad, PassCount) {
  struct Case {
    const char* count_line;
    int passes;  // 0: the load fails
  } cases[] = {
      {"shaders = 64", 64}, {"shaders = 1", 1}, {"shaders = 2 # c", 2}, {"shaders = \"3\"", 3},
      {"shaders = 0", 0},   {"shaders = 65", 0}, {"shaders = x", 0},     {"shaders = -1", 0},
      {"", 0},  // absent
  };
  Tree tree;
  tree.put("a.glsl", "void main() {}\n");
  for (const Case& c : cases) {
    // The text names 65 passes, shader0 to shader64, whatever the count says. So "shaders = 65"
    // can fail only because of the limit, not because a shader line is absent.
    const std::string path = tree.put("p.glslp", std::string(c.count_line) + "\n" + passes_text(65));
    Loaded l = load(path);
    if (c.passes == 0) {
      EXPECT_FALSE(l.ok) << c.count_line;
      // A count that is absent, unreadable, negative, zero or too large ends in the same message.
      EXPECT_EQ(l.error, "no shaders in " + path) << c.count_line;
    } else {
      ASSERT_TRUE(l.ok) << c.count_line << ": " << l.error;
      ASSERT_EQ(l.preset.passes.size(), static_cast<size_t>(c.passes));
      // Looking at the last pass shows that the highest index was read as well: for 64 passes that
      // is shader63.
      EXPECT_EQ(l.preset.passes.back().shader_path, tree.at("a.glsl"));
      EXPECT_EQ(l.preset.passes.back().source, "void main() {}\n");
    }
  }
}

TEST(ShaderPresetLoad, LineForms) {
  Tree tree;
  tree.put("a.glsl", "");
  // CRLF line ends on purpose: a '\r' left on a value would turn "1\r" into something other than
  // 1.
  const std::string path = tree.put("p.glslp",
                                    "\r\n"
                                    "  shaders = 1  \r\n"
                                    "# alias0 = hash comment\r\n"
                                    "// alias0 = slash comment\r\n"
                                    "no equals sign here\r\n"
                                    " = empty key\r\n"
                                    "shader0 = a.glsl\r\n"
                                    "filter_linear0 = true # a comment\r\n"
                                    "mipmap_input0 = TRUE\r\n"
                                    "srgb_framebuffer0 = 1\r\n"
                                    "float_framebuffer0 = yes\r\n"
                                    "frame_count_mod0 = 7 # every 7\r\n"
                                    "Alias0 = wrong case\r\n"
                                    "alias0 = \"my#alias\" ignored\r\n");
  Loaded l = load(path);
  ASSERT_TRUE(l.ok) << l.error;
  const ShaderPass& p = l.preset.passes[0];
  EXPECT_TRUE(p.filter_linear);
  // Only "true" and "1" switch an option on, so TRUE here and yes below read as false.
  EXPECT_FALSE(p.mipmap_input);
  EXPECT_TRUE(p.srgb_framebuffer);
  EXPECT_FALSE(p.float_framebuffer);
  EXPECT_EQ(p.frame_count_mod, 7);
  EXPECT_EQ(p.alias, "my#alias");
  EXPECT_TRUE(l.preset.path.empty());  // the caller's field

  // The run-time fields stay empty for the chain build.
  EXPECT_EQ(p.program, 0u);
  EXPECT_EQ(p.framebuffer, 0u);
  EXPECT_EQ(p.texture, 0u);
  EXPECT_EQ(p.out_width + p.out_height + p.tex_width + p.tex_height, 0);
  EXPECT_FALSE(p.to_target || p.srgb_target);
  // OpenGL answers -1 for a uniform that does not exist, and 0 is a valid location. A default of 0
  // would make an unused uniform look like a real one.
  for (int32_t loc : {p.mvp_location, p.frame_direction_location, p.frame_count_location, p.output_size_location,
                      p.texture_size_location, p.input_size_location, p.texture_location, p.orig.texture,
                      p.orig.texture_size, p.orig.input_size})
    EXPECT_EQ(loc, -1);
  // -1 has all bits set, so the AND is -1 only if all three are; a single location of 3 would make
  // the result 3.
  for (const SamplerUniforms& u : p.prev) EXPECT_EQ(u.texture & u.texture_size & u.input_size, -1);
  EXPECT_TRUE(p.pass_outputs.empty() && p.pass_prev.empty() && p.aliases.empty() && p.lut_locations.empty() &&
              p.param_locations.empty());
}

TEST(ShaderPresetLoad, PassOptions) {
  // The lines to add to a one-pass preset, then the expected type and factor for each axis, the
  // wrap mode, and whether a final copy is needed.
  struct Case {
    const char* lines;
    ShaderScaleType x, y;
    float sx, sy;
    uint32_t wrap;
    bool final_blit;
  } cases[] = {
      {"", ShaderScaleType::Unset, ShaderScaleType::Unset, 1, 1, kGlClampToBorder, false},
      {"scale_x0 = 2", ShaderScaleType::Source, ShaderScaleType::Unset, 2, 1, kGlClampToBorder, true},
      {"scale_y0 = 3", ShaderScaleType::Unset, ShaderScaleType::Source, 1, 3, kGlClampToBorder, true},
      {"scale0 = 3\nscale_x0 = 0.5", ShaderScaleType::Source, ShaderScaleType::Source, 0.5f, 3, kGlClampToBorder,
       true},
      {"scale_type0 = Viewport", ShaderScaleType::Source, ShaderScaleType::Source, 1, 1, kGlClampToBorder, true},
      {"scale_type0 = viewport\nscale_type_y0 = absolute\nscale_y0 = 240", ShaderScaleType::Viewport,
       ShaderScaleType::Absolute, 1, 240, kGlClampToBorder, true},
      {"scale_type_x0 = absolute\nscale0 = 4", ShaderScaleType::Absolute, ShaderScaleType::Source, 4, 4,
       kGlClampToBorder, true},
      {"scale_type_y0 = viewport", ShaderScaleType::Unset, ShaderScaleType::Viewport, 1, 1, kGlClampToBorder, true},
      {"scale0 = junk", ShaderScaleType::Source, ShaderScaleType::Source, 0, 0, kGlClampToBorder, true},
      {"wrap_mode0 = repeat", ShaderScaleType::Unset, ShaderScaleType::Unset, 1, 1, kGlRepeat, false},
      {"wrap_mode0 = mirrored_repeat", ShaderScaleType::Unset, ShaderScaleType::Unset, 1, 1, kGlMirroredRepeat,
       false},
      {"wrap_mode0 = clamp_to_edge", ShaderScaleType::Unset, ShaderScaleType::Unset, 1, 1, kGlClampToEdge, false},
      {"wrap_mode0 = REPEAT", ShaderScaleType::Unset, ShaderScaleType::Unset, 1, 1, kGlClampToBorder, false},
  };
  Tree tree;
  tree.put("a.glsl", "");
  for (const Case& c : cases) {
    Loaded l = load(tree.put("p.glslp", std::string("shaders = 1\nshader0 = a.glsl\n") + c.lines + "\n"));
    ASSERT_TRUE(l.ok) << c.lines << ": " << l.error;
    const ShaderPass& p = l.preset.passes[0];
    EXPECT_EQ(p.scale_type_x, c.x) << c.lines;
    EXPECT_EQ(p.scale_type_y, c.y) << c.lines;
    EXPECT_FLOAT_EQ(p.scale_x, c.sx) << c.lines;
    EXPECT_FLOAT_EQ(p.scale_y, c.sy) << c.lines;
    EXPECT_EQ(p.wrap_mode, c.wrap) << c.lines;
    EXPECT_EQ(l.preset.final_blit, c.final_blit) << c.lines;
  }

  // Only the last pass decides the final copy; "filter_linear" one past the
  // last pass is the copy's filter.
  Loaded two = load(tree.put("p.glslp",
                             "shaders = 2\nshader0 = a.glsl\nshader1 = a.glsl\nscale0 = 2\n"
                             "filter_linear1 = false\nfilter_linear2 = true\n"));
  ASSERT_TRUE(two.ok) << two.error;
  // Pass 0 has a scale but pass 1, the last, has none, so no copy is added.
  EXPECT_FALSE(two.preset.final_blit);
  EXPECT_TRUE(two.preset.final_linear);
  EXPECT_FALSE(two.preset.passes[1].filter_linear);
}

TEST(ShaderPresetLoad, IncludesNestAndLaterLinesWin) {
  Tree tree;
  tree.put("a.glsl", "");
  tree.put("sub/b.glsl", "");
  tree.put("sub/inc.glslp",
           "alias0 = from_include\n"
           "scale0 = 3\n"
           "shader1 = b.glsl\n");  // resolves under sub/, the folder of this file
  const std::string path = tree.put("p.glslp",
                                    "shaders = 2\n"
                                    "alias0 = before\n"
                                    "shader0 = a.glsl\n"
                                    "#referencesub/inc.glslp\n"
                                    "scale0 = 2\n");
  // "#reference" begins with the comment sign and needs no space after it, so it has to be
  // recognised before comment lines are dropped. Lines count in the order they are read, with the
  // include taking effect at its place: scale0 goes from 3 in the include to 2 after it.
  Loaded l = load(path);
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(l.preset.passes[0].alias, "from_include");  // the include overrides what came before it
  EXPECT_FLOAT_EQ(l.preset.passes[0].scale_x, 2.0f);   // a line after the include overrides it
  EXPECT_EQ(l.preset.passes[1].shader_path, tree.at("sub/b.glsl"));
}

TEST(ShaderPresetLoad, IncludeDepth) {
  // levels[k] includes levels[k + 1]; the innermost names the pass.
  auto chain = [](Tree& tree, int files) {
    // chain(tree, 3) writes f.glslp, d1/f.glslp and d1/d2/f.glslp, with a.glsl beside the last.
    // The references are relative to the file that holds them, so each level adds one folder.
    for (int k = 0; k < files; ++k) {
      std::string text = k + 1 < files ? "#reference \"d" + std::to_string(k + 1) + "/f.glslp\"\n"
                                       : std::string("shaders = 1\nshader0 = a.glsl\n");
      std::string name;
      for (int j = 1; j <= k; ++j) name += "d" + std::to_string(j) + "/";
      tree.put(name + "f.glslp", text);
      if (k + 1 == files) tree.put(name + "a.glsl", "");
    }
    return tree.at("f.glslp");
  };
  {
    Tree tree;
    Loaded l = load(chain(tree, 9));  // the preset and eight nested includes
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.preset.passes[0].shader_path, tree.at("d1/d2/d3/d4/d5/d6/d7/d8/a.glsl"));
  }
  {
    Tree tree;
    Loaded l = load(chain(tree, 10));
    EXPECT_FALSE(l.ok);
    // The message names the tenth file, the one that was refused, not the file that refers to it.
    EXPECT_EQ(l.error, "#reference too deep at " + tree.at("d1/d2/d3/d4/d5/d6/d7/d8/d9/f.glslp"));
  }
  {
    Tree tree;
    tree.put("a.glsl", "");
    const std::string path = tree.put("self.glslp", "shaders = 1\nshader0 = a.glsl\n#reference self.glslp\n");
    Loaded l = load(path);
    EXPECT_FALSE(l.ok);
    // A file that includes itself is stopped by the same depth limit, which is why the message
    // speaks of depth and not of a loop.
    EXPECT_EQ(l.error, "#reference too deep at " + path);
  }
}

TEST(ShaderPresetLoad, Failures) {
  Tree tree;
  tree.put("a.glsl", "");
  struct Case {
    const char* text;
    std::string error;  // after the tree's folder
  } cases[] = {
      {"shaders = 3\nshader0 = a.glsl\nshader1 = a.glsl\n", "shader2 missing in @p.glslp"},
      {"shaders = 1\nshader0 = missing.glsl\n", "cannot read @missing.glsl"},
      {"shaders = 1\nshader0 = a.glsl\n#reference gone.glslp\n", "cannot read @gone.glslp"},
      {"shaders = 1\nshader0 = a.glsl\ntextures = lut;other\nlut = l.png\n", "texture other has no path"},
  };
  for (const Case& c : cases) {
    Loaded l = load(tree.put("p.glslp", c.text));
    std::string expected = c.error;
    // '@' marks where the temporary folder goes, since its name is known only at run time. A
    // message without '@' is compared as it stands.
    if (size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, tree.folder.path() + "/");
    EXPECT_FALSE(l.ok) << c.text;
    EXPECT_EQ(l.error, expected) << c.text;
  }
  // The preset itself is missing here; the cases above miss a file that the preset names.
  Loaded missing = load(tree.at("nothing.glslp"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "cannot read " + tree.at("nothing.glslp"));
}

TEST(ShaderPresetLoad, Textures) {
  Tree tree;
  tree.put("a.glsl", "");
  tree.put("sub/inc.glslp", "lut = lut/a.png\n");
  // The images named here are not written to the tree and the load still succeeds: it records
  // texture paths and options without opening the pictures.
  Loaded l = load(tree.put("p.glslp",
                           "shaders = 1\nshader0 = a.glsl\n#reference sub/inc.glslp\n"
                           "textures = lut; ;far;lut;\n"
                           "far = /abs/far.png\nlut_linear = true\nlut_wrap_mode = repeat\n"
                           "far_mipmap = 1\nfar_wrap_mode = clamp_to_edge\n"));
  ASSERT_TRUE(l.ok) << l.error;
  ASSERT_EQ(l.preset.textures.size(), 3u);  // empty pieces skipped, a name listed twice kept twice
  const ShaderTexture& lut = l.preset.textures[0];
  EXPECT_EQ(lut.name, "lut");
  // The line that gives the path stands in the include, so it resolves under sub/, although the
  // list of names is in the outer preset.
  EXPECT_EQ(lut.path, tree.at("sub/lut/a.png"));
  EXPECT_TRUE(lut.linear);
  EXPECT_FALSE(lut.mipmap);
  EXPECT_EQ(lut.wrap_mode, kGlRepeat);
  const ShaderTexture& far = l.preset.textures[1];
  EXPECT_EQ(far.path, "/abs/far.png");
  EXPECT_FALSE(far.linear);
  EXPECT_TRUE(far.mipmap);
  EXPECT_EQ(far.wrap_mode, kGlClampToEdge);
  EXPECT_EQ(l.preset.textures[2].name, "lut");
  for (const ShaderTexture& t : l.preset.textures) EXPECT_EQ(t.gl_texture + t.width + t.height, 0u);

  Loaded none = load(tree.put("p.glslp", "shaders = 1\nshader0 = a.glsl\ntextures = \n"));
  ASSERT_TRUE(none.ok) << none.error;
  // An empty list is not an error, unlike a listed name without a path.
  EXPECT_TRUE(none.preset.textures.empty());
}

TEST(ShaderPresetLoad, Parameters) {
  Tree tree;
  // The numbers after the quoted label are default, minimum, maximum and step. Lines without a
  // quoted label declare nothing, which is why NOLABEL, the bare keyword and LONE are absent from
  // the expected list.
  tree.put("p0.glsl",
           "#version 130\n"
           "  #pragma parameter SWAP \"Swapped\" 0.5 1.0 0.0 0.0  \n"
           "#pragma parameter STEP \"Stepless\" 1.0 0.0 2.0 0.0\n"
           "#pragma parameter HASH \"Label # kept\" 2.2 1.0 3.0 0.1\n"
           "#pragma parameter NOLABEL 1.0 2.0 3.0 0.1\n"
           "#pragma parameter\n"
           "#pragma parameter LONE\n"
           "#pragma parameter SHORT \"Short\" 0.3\n"
           "#pragma parameter EMPTY \"\"\n"
           "0.7 0.1 0.9 0.2\n"  // the next line: never read as EMPTY's numbers
           "#pragma parameterTIGHT \"Tight\" 4 0 8 1\n");
  tree.put("p1.glsl",
           "#pragma parameter SWAP \"Other\" 9.0 5.0 10.0 1.0\n"
           "#pragma parameter LATE \"Late\" 1 0 1 0.5\n");
  // Values in the preset replace a parameter's current value but not its default. NOLABEL = 3
  // matches no declaration and must not create a parameter.
  Loaded l = load(tree.put("p.glslp",
                           "shaders = 2\nshader0 = p0.glsl\nshader1 = p1.glsl\n"
                           "HASH = 5\nLATE = junk\nNOLABEL = 3\n"));
  ASSERT_TRUE(l.ok) << l.error;

  // Limits in the wrong order are swapped: SWAP's 1.0 and 0.0 become 0 to 1. A step of 0 becomes a
  // twentieth of the range, so 1 / 20 = 0.05 for SWAP and 2 / 20 = 0.1 for STEP. Numbers that are
  // left out read as 0; SHORT then has an empty range and its step stays 0.
  struct Expected {
    const char* name;
    const char* label;
    float def, min, max, step, value;
  } expected[] = {
      {"SWAP", "Swapped", 0.5f, 0.0f, 1.0f, 0.05f, 0.5f},  // pass 0's declaration wins
      {"STEP", "Stepless", 1.0f, 0.0f, 2.0f, 0.1f, 1.0f},
      {"HASH", "Label # kept", 2.2f, 1.0f, 3.0f, 0.1f, 5.0f},  // preset value above the maximum stays
      {"SHORT", "Short", 0.3f, 0.0f, 0.0f, 0.0f, 0.3f},
      {"EMPTY", "", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {"TIGHT", "Tight", 4.0f, 0.0f, 8.0f, 1.0f, 4.0f},  // no space needed after the keyword
      {"LATE", "Late", 1.0f, 0.0f, 1.0f, 0.5f, 0.0f},    // an unreadable value reads as 0
  };
  // The order is part of the check: pass by pass, and by first declaration within a pass. Equal
  // sizes are required before the loop indexes both lists.
  ASSERT_EQ(l.preset.params.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const ShaderParam& p = l.preset.params[i];
    const Expected& e = expected[i];
    EXPECT_EQ(p.name, e.name);
    EXPECT_EQ(p.label, e.label) << e.name;
    EXPECT_FLOAT_EQ(p.default_value, e.def) << e.name;
    EXPECT_FLOAT_EQ(p.minimum, e.min) << e.name;
    EXPECT_FLOAT_EQ(p.maximum, e.max) << e.name;
    EXPECT_FLOAT_EQ(p.step, e.step) << e.name;
    EXPECT_FLOAT_EQ(p.value, e.value) << e.name;
  }
}

TEST(ShaderPresetLoad, SourceSizeLimit) {
  Tree tree;
  const std::string source = tree.at("big.glsl");
  tree.put("big.glsl", "#pragma parameter BIG \"Big\" 1 0 2 0.5\n");
  // Growing the file fills it with zero bytes up to exactly the limit. The load must keep them all
  // and still find the parameter in the first line.
  fs::resize_file(source, static_cast<uintmax_t>(kShaderFileLimit));
  const std::string preset = tree.put("p.glslp", "shaders = 1\nshader0 = big.glsl\n");
  {
    Loaded l = load(preset);
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.preset.passes[0].source.size(), static_cast<size_t>(kShaderFileLimit));
    ASSERT_EQ(l.preset.params.size(), 1u);
    EXPECT_EQ(l.preset.params[0].name, "BIG");
  }
  // One byte over the limit is refused, with the same message as a file that cannot be opened.
  fs::resize_file(source, static_cast<uintmax_t>(kShaderFileLimit) + 1);
  {
    Loaded l = load(preset);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.error, "cannot read " + source);
  }
  std::string out = "untouched";
  // A failed read must leave the caller's string alone. An empty file, in contrast, reads
  // successfully and replaces the old text with nothing.
  EXPECT_FALSE(shader_read_file(source.c_str(), out));
  EXPECT_EQ(out, "untouched");
  EXPECT_FALSE(shader_read_file(tree.at("none").c_str(), out));
  EXPECT_TRUE(shader_read_file(tree.put("empty", "").c_str(), out));
  EXPECT_EQ(out, "");
}
