// Probing the GL and building chains, against the recording driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/shader_chain.h"
#include "host/shader_image.h"
#include "support/fake_gl.h"
#include "support/temp_folder.h"

namespace {

// Checks how a GL's strings become capabilities, and how a preset becomes programs, uniform
// locations and look-up textures. The fixture writes pass sources to a temporary folder, loads
// them as a preset, fills the chain's function table from the fake driver and captures standard
// error around the build. Version strings have to be set before load(), which reads them, and
// compile or link hooks and the image loader before build(). The driver and the loader are globals
// shared by the tests, so both are reset for each fixture test.
constexpr GLint kRgba8 = 0x8058;

// What a GL's strings make of the capabilities, and the line about them.
struct ProbeCase {
  const char* what;
  bool desktop;
  const char* version;
  const char* glsl;
  // Null is a GL that gives no extension string; the case "ES 3.1 without float" passes an empty
  // one instead.
  const char* extensions;
  ShaderCaps caps;  // desktop_gl float srgb glsl gles3 lod nonconst
  // Compared whole, newline included, so the order of the notes counts: texture lod, sRGB targets,
  // float targets.
  const char* line;
};

// Desktop 4.5 gets float and sRGB targets though its extensions name neither, while 2.1 has to
// list both. "4.50" becomes 450, and a missing GLSL string gives 120. On ES the GLSL number stays
// at 120 and gles3 carries the difference; float targets come with 3.2, but 3.0 needs the half
// float extension.
TEST(ShaderProbe, CapabilitiesFromStrings) {
  const ProbeCase cases[] = {
      {"desktop 4.5", true, "4.5 (Compatibility Profile) Mesa 22.3.6", "4.50", "GL_ARB_shader_texture_lod GL_X",
       {true, true, true, 450, false, true, false},
       "shader: GL 4.5 (Compatibility Profile) Mesa 22.3.6, GLSL 4.50 (up to 450, texture lod, sRGB targets, float "
       "targets)\n"},
      {"desktop 2.1", true, "2.1 Mesa", "1.20", "GL_ARB_texture_float GL_EXT_texture_sRGB",
       {true, true, true, 120, false, false, false},
       "shader: GL 2.1 Mesa, GLSL 1.20 (up to 120, sRGB targets, float targets)\n"},
      {"desktop 2.1 without extensions", true, "2.1 Mesa", "1.20", nullptr,
       {true, false, false, 120, false, false, false}, "shader: GL 2.1 Mesa, GLSL 1.20 (up to 120)\n"},
      {"desktop without strings", true, nullptr, nullptr, "GL_ARB_shader_texture_lod",
       {true, false, false, 120, false, true, false}, "shader: GL ?, GLSL ? (up to 120, texture lod)\n"},
      {"ES 3.2", false, "OpenGL ES 3.2 Mesa 22.3.6", "OpenGL ES GLSL ES 3.20",
       "GL_EXT_shader_texture_lod GL_EXT_shader_non_constant_global_initializers",
       {false, true, true, 120, true, true, true},
       "shader: GL OpenGL ES 3.2 Mesa 22.3.6, GLSL OpenGL ES GLSL ES 3.20 (ES 3.00, texture lod, sRGB targets, "
       "float targets)\n"},
      {"ES 3.0 with half float", false, "OpenGL ES 3.0 V", "OpenGL ES GLSL ES 3.00", "GL_EXT_color_buffer_half_float",
       {false, true, true, 120, true, false, false},
       "shader: GL OpenGL ES 3.0 V, GLSL OpenGL ES GLSL ES 3.00 (ES 3.00, sRGB targets, float targets)\n"},
      {"ES 3.1 without float", false, "OpenGL ES 3.1 V", "OpenGL ES GLSL ES 3.10", "",
       {false, false, true, 120, true, false, false},
       "shader: GL OpenGL ES 3.1 V, GLSL OpenGL ES GLSL ES 3.10 (ES 3.00, sRGB targets)\n"},
      {"ES 2.0", false, "OpenGL ES 2.0 V", "OpenGL ES GLSL ES 1.00", nullptr,
       {false, false, false, 120, false, false, false}, "shader: GL OpenGL ES 2.0 V, GLSL OpenGL ES GLSL ES 1.00 (ES 1.00)\n"},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ShaderCaps caps = shader_caps_probe(c.desktop, c.version, c.glsl, c.extensions);
    EXPECT_EQ(caps.desktop_gl, c.caps.desktop_gl);
    EXPECT_EQ(caps.float_targets, c.caps.float_targets);
    EXPECT_EQ(caps.srgb_targets, c.caps.srgb_targets);
    EXPECT_EQ(caps.glsl_version, c.caps.glsl_version);
    EXPECT_EQ(caps.gles3, c.caps.gles3);
    EXPECT_EQ(caps.texture_lod, c.caps.texture_lod);
    EXPECT_EQ(caps.nonconst_init, c.caps.nonconst_init);
    // Built from the probed capabilities, not the expected ones, plus the raw strings, so a null
    // string has to come out as "?".
    EXPECT_EQ(shader_caps_line(caps, c.version, c.glsl), c.line);
  }
}

// A stage both halves of which a test can mark.
constexpr const char* kPlainPass =
    "#if defined(VERTEX)\nattribute vec4 VertexCoord;\nattribute vec4 TexCoord;\nvarying vec2 uv;\nuniform mat4 "
    "MVPMatrix;\nvoid main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n#else\nvarying vec2 "
    "uv;\nuniform sampler2D Texture;\nvoid main() { gl_FragColor = texture2D(Texture, uv); }\n#endif\n";

class ShaderBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_gl::reset();
    // The loader is a global pointer, cleared before and after each test; a test with images
    // installs its own before build().
    g_shader_image_loader = nullptr;
  }
  void TearDown() override { g_shader_image_loader = nullptr; }

  fake_gl::Driver& driver() { return fake_gl::driver(); }

  // Call it before load(), which derives desktop_gl from the start of the version string. A major
  // version of 3 or more reports ES 3.2, a lower one ES 2.0.
  void as_gles(int major_version) {
    if (major_version >= 3) {
      driver().version = "OpenGL ES 3.2 Fake";
      driver().glsl = "OpenGL ES GLSL ES 3.20";
    } else {
      driver().version = "OpenGL ES 2.0 Fake";
      driver().glsl = "OpenGL ES GLSL ES 1.00";
    }
  }

  // A preset of `sources` (one pass each) with `extra` lines, loaded into
  // `chain` with the fake's table.
  void load(const std::vector<std::string>& sources, const std::string& extra = "") {
    // Two sources give "shaders = 2", then `extra`, then "shader0 = pass0.glsl" and "shader1 =
    // pass1.glsl". `extra` has to end in a newline because the shader lines are appended straight
    // after it.
    std::string preset = "shaders = " + std::to_string(sources.size()) + "\n" + extra;
    for (size_t i = 0; i < sources.size(); ++i) {
      const std::string name = "pass" + std::to_string(i) + ".glsl";
      folder.write_text(name, sources[i]);
      preset += "shader" + std::to_string(i) + " = " + name + "\n";
    }
    // Hides the member of the same name, so text from loading never mixes with the `error` that
    // tests compare after build().
    std::string error;
    // ASSERT_TRUE returns without a value from the function it stands in, so load() has to stay
    // void.
    ASSERT_TRUE(chain.shader_preset_load(folder.write_text("test.glslp", preset), error)) << error;
    // The attribute location and the function table below both depend on this flag, so it is set
    // first. The version string must hold a value here.
    chain.caps.desktop_gl = !driver().version->starts_with("OpenGL ES");
    chain.vertex_coord_location = chain.caps.desktop_gl ? kVertexCoordDesktop : kVertexCoordGles;
    ASSERT_TRUE(fake_gl::load(chain.gl, chain.caps.desktop_gl));
  }

  // The label that the build puts before a pass's errors and notices, with the path as the preset
  // loader stored it.
  std::string pass_name(size_t i) const { return "pass " + std::to_string(i) + " (" + chain.passes[i].shader_path + ")"; }

  // Returns the result instead of asserting it, so that tests can expect a failure. The capture is
  // closed before returning, even when the build fails, since googletest allows only one capture
  // of standard error at a time.
  bool build() {
    testing::internal::CaptureStderr();
    const bool ok = shader_chain_build(chain, error);
    log = testing::internal::GetCapturedStderr();
    return ok;
  }

  TempFolder folder;
  ShaderChain chain;
  // Neither load() nor build() clears this, so in a loop the text of an earlier case is still
  // there when the next build starts.
  std::string error;
  std::string log;
};

TEST_F(ShaderBuild, PlainPassesAndBuiltinPrograms) {
  load({kPlainPass, kPlainPass});
  driver().array_buffer = 77;
  ASSERT_TRUE(build()) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(driver().count("glLinkProgram"), 4);  // two passes, copy, box
  EXPECT_NE(chain.passes[0].program, 0u);
  EXPECT_NE(chain.passes[1].program, chain.passes[0].program);
  EXPECT_GE(chain.passes[0].mvp_location, 0);
  EXPECT_GE(chain.passes[0].texture_location, 0);
  // The pass source declares only MVPMatrix and Texture as uniforms; one that it lacks is -1,
  // since 0 is a valid location.
  EXPECT_EQ(chain.passes[0].frame_count_location, -1);
  EXPECT_GE(chain.copy_mvp_location, 0);
  EXPECT_GE(chain.copy_texture_location, 0);
  EXPECT_GE(chain.box_step_location, 0);
  EXPECT_GE(chain.box_factor_location, 0);
  // The fake keeps the sources of each program, so the division by K * K is checked as text and
  // not by drawing.
  EXPECT_NE(driver().programs[chain.box_program].fragment.find("gl_FragColor = sum / (K * K);"), std::string::npos);
  EXPECT_NE(chain.quad_buffer, 0u);
  EXPECT_EQ(driver().array_buffer, 77u);  // the quad buffer is made, the binding kept
  // load() sets only desktop_gl, so the 450 shows that the build itself probed the driver's
  // strings.
  EXPECT_EQ(chain.caps.glsl_version, 450);
}

TEST_F(ShaderBuild, UniformListsAndHistoryDepth) {
  // The names stand in a GLSL comment, yet the fake gives them locations, so the test needs no
  // declarations for them.
  const std::string second =
      std::string(kPlainPass) +
      "// uses Prev3Texture PrevTexture OrigTexture OrigInputSize Pass1Texture PassPrev2Texture PassPrev1InputSize "
      "FirstTexture FirstTextureSize Lut Strength\n";
  folder.write_text("lut.png", "");
  // Both textures come from one file, but only Lut is named in a shader, which gives one found and
  // one missing location.
  load({kPlainPass, second},
       "alias0 = First\ntextures = Lut;Other\nLut = lut.png\nOther = lut.png\n");
  // The parameters are set by hand after loading: the second pass names Strength, and neither pass
  // names Unused.
  chain.params.resize(2);
  chain.params[0].name = "Strength";
  chain.params[1].name = "Unused";
  g_shader_image_loader = [](const std::string&, std::vector<uint8_t>& pixels, int32_t& w, int32_t& h) {
    w = h = 1;
    pixels.assign(4, 255);
    return true;
  };
  ASSERT_TRUE(build()) << error;
  // PrevTexture is index 0 and Prev3Texture index 3, so the deepest frame asked for needs 3 + 1 =
  // 4 frames of history.
  EXPECT_EQ(chain.history_depth, 4);
  const ShaderPass& first = chain.passes[0];
  const ShaderPass& pass = chain.passes[1];
  // The lists grow with the pass index: pass 0 has no earlier outputs and one pass_prev entry,
  // pass 1 has one and two. The sizes of the second pass are asserted because the checks below
  // index into its lists.
  EXPECT_EQ(first.pass_outputs.size(), 0u);
  EXPECT_EQ(first.pass_prev.size(), 1u);
  EXPECT_EQ(first.aliases.size(), 0u);
  ASSERT_EQ(pass.pass_outputs.size(), 1u);
  ASSERT_EQ(pass.pass_prev.size(), 2u);
  ASSERT_EQ(pass.aliases.size(), 1u);
  EXPECT_GE(pass.orig.texture, 0);
  EXPECT_EQ(pass.orig.texture_size, -1);
  EXPECT_GE(pass.orig.input_size, 0);
  EXPECT_GE(pass.prev[0].texture, 0);
  EXPECT_EQ(pass.prev[1].texture, -1);
  EXPECT_GE(pass.prev[3].texture, 0);
  EXPECT_GE(pass.pass_outputs[0].texture, 0);
  // The names count from 1 and the list from 0: PassPrev2Texture fills entry 1, while
  // PassPrev1InputSize fills only the input size of entry 0.
  EXPECT_EQ(pass.pass_prev[0].texture, -1);
  EXPECT_GE(pass.pass_prev[0].input_size, 0);
  EXPECT_GE(pass.pass_prev[1].texture, 0);
  EXPECT_GE(pass.aliases[0].texture, 0);
  EXPECT_GE(pass.aliases[0].texture_size, 0);
  // An unused image keeps its slot with -1, so an index here matches the one in the chain's
  // texture list. The parameter locations below follow the same rule.
  EXPECT_EQ(pass.lut_locations.size(), 2u);
  EXPECT_GE(pass.lut_locations[0], 0);
  EXPECT_EQ(pass.lut_locations[1], -1);
  ASSERT_EQ(pass.param_locations.size(), 2u);
  EXPECT_GE(pass.param_locations[0], 0);
  EXPECT_EQ(pass.param_locations[1], -1);
  EXPECT_EQ(first.param_locations[0], -1);
}

TEST_F(ShaderBuild, UnwrittenVaryingsArePatchedAndLeaveNoError) {
  const std::string source = std::string(kPlainPass) + "#if defined(VERTEX)\nvarying vec4 vCol;\n#endif\n";
  load({source});
  // Refuses a vertex stage that names vCol until it also holds rarch_vertex_main, which marks the
  // patched text. Programs without vCol, such as copy and box, link at once.
  driver().link = [](const std::string& vertex, const std::string&, std::string& log) {
    if (vertex.find("rarch_vertex_main") != std::string::npos || vertex.find("vCol") == std::string::npos) return true;
    log = "error: fragment shader varying 'vCol' not written by vertex shader\n";
    return false;
  };
  ASSERT_TRUE(build());
  EXPECT_EQ(error, "");
  EXPECT_NE(driver().programs[chain.passes[0].program].vertex.find("vCol = vec4(0.0);"), std::string::npos);
  // The patch alone must have solved it, so no notice of an ES retry may appear.
  EXPECT_EQ(log.find("ES"), std::string::npos);
}

TEST_F(ShaderBuild, DesktopStopsAfterThePatchAttempt) {
  load({kPlainPass});
  // Lets vertex stages through and refuses each fragment stage, so the error has to name the
  // fragment half.
  driver().compile = [](GLenum type, const std::string&, std::string& log) {
    log = "0:1: nope";
    return type == GL_VERTEX_SHADER;
  };
  EXPECT_FALSE(build());
  EXPECT_EQ(error, pass_name(0) + " (fragment): 0:1: nope");
  // No fragment stage compiles, so linking is never reached; the two compiles are one vertex and
  // one fragment stage.
  EXPECT_EQ(driver().count("glLinkProgram"), 0);
  EXPECT_EQ(driver().count("glCompileShader"), 2);  // one attempt: no ES retries on desktop GL
}

// The retries on GLES: which attempt links, and what is written.
struct LadderCase {
  const char* what;
  int gles;             // 2 or 3
  bool version_test;    // the source tests __VERSION__ >= 130
  const char* version;  // its version line, "" for none
  const char* accept;   // text the fragment stage needs to compile
  bool builds;
  // "%s" stands for the pass label, which holds a path known only once the preset has been loaded.
  const char* line;     // written to standard error ("" none)
};

// In these cases ES 3.00 is forced only on GLES 3, for a source that tests __VERSION__ and whose
// version line is absent or 120. Dropping one of these conditions leaves the first refusal as the
// result.
TEST_F(ShaderBuild, GlesRetries) {
  const LadderCase cases[] = {
      {"ES fixes add the precision", 2, false, "", "precision", true, "shader: %s compiled with the ES fixes\n"},
      {"forced ES 3.00", 3, true, "", "#version 300 es", true,
       "shader: %s compiled as ES 3.00 (ES 1.00 refused it)\n"},
      {"forced ES 3.00 for version 120", 3, true, "#version 120\n", "#version 300 es", true,
       "shader: %s compiled as ES 3.00 (ES 1.00 refused it)\n"},
      {"no version test, no forcing", 3, false, "", "#version 300 es", false, ""},
      {"GLES 2 is never forced", 2, true, "", "#version 300 es", false, ""},
      {"version 130 is not forced", 3, true, "#version 130\n", "never", false, ""},
      {"forcing fails too", 3, true, "", "never", false, "shader: as ES 3.00 too: %s (fragment): refused\n"},
  };
  for (const LadderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once per test, not per case, so driver and chain are renewed here. The reset
    // comes before as_gles() so that it cannot undo the strings set there.
    fake_gl::reset();
    chain = ShaderChain{};
    as_gles(c.gles);
    // GLSL wants #version ahead of other code, so it goes before MARK. What the build puts in the
    // head also lands before MARK, where the hook looks for it.
    std::string source = std::string(c.version) + "// MARK\n" + kPlainPass;
    if (c.version_test) source += "#if __VERSION__ >= 130\n#endif\n";
    load({source});
    const std::string accept = c.accept;
    // Copy and box have no MARK and always compile, so the pass's fragment stage alone decides.
    // `accept` is captured by value because the hook stays in the driver after this round's string
    // is gone.
    driver().compile = [accept](GLenum type, const std::string& text, std::string& log) {
      if (type == GL_VERTEX_SHADER || text.find("MARK") == std::string::npos) return true;
      // The pass's own stage needs `accept` in its head (the source body has none).
      const bool ok = text.find(accept) != std::string::npos && text.find(accept) < text.find("MARK");
      if (!ok) log = "refused";
      return ok;
    };
    EXPECT_EQ(build(), c.builds);
    const std::string name = pass_name(0);
    if (c.builds) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, name + " (fragment): refused");  // the first attempt's text
    }
    std::string line = c.line;
    if (size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, name);
    // The log may still hold the capability line of a first build, so the words of the retry
    // notices are searched for instead of expecting an empty log.
    if (line.empty()) {
      EXPECT_EQ(log.find("compiled"), std::string::npos) << log;
      EXPECT_EQ(log.find("ES 3.00 too"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(line), std::string::npos) << log;
    }
  }
}

TEST_F(ShaderBuild, BuiltinFailureFailsTheBuild) {
  load({kPlainPass});
  // Only the box program declares K this way, so the passes and the copy program link although the
  // log is filled for them too.
  driver().link = [](const std::string&, const std::string& fragment, std::string& log) {
    log = "too many";
    return fragment.find("uniform float K;") == std::string::npos;
  };
  EXPECT_FALSE(build());
  EXPECT_EQ(error, "box (link): too many");
  // A failed build leaves in the chain what it had already made, here the copy program.
  EXPECT_NE(chain.copy_program, 0u);
}

// Look-up images: what is uploaded and how, and what fails.
TEST_F(ShaderBuild, LookUpTextures) {
  folder.write_text("a.png", "");
  // A and B share a file and differ only in the mipmap flag, so a difference in mipmap generation
  // can come only from that flag.
  load({kPlainPass}, "textures = A;B\nA = a.png\nB = a.png\nA_mipmap = true\n");
  // Stands for unpack state the caller had set; the upload must leave both values as they were.
  driver().pixel_store[GL_UNPACK_ALIGNMENT] = 1;
  driver().pixel_store[0x0CF2] = 9;  // row length
  g_shader_image_loader = [](const std::string&, std::vector<uint8_t>& pixels, int32_t& w, int32_t& h) {
    w = 3;
    h = 2;
    // 3 x 2 pixels of four bytes make 24.
    pixels.assign(24, 7);
    return true;
  };
  ASSERT_TRUE(build()) << error;
  const fake_gl::Texture& a = driver().textures[chain.textures[0].gl_texture];
  EXPECT_EQ(a.width, 3);
  EXPECT_EQ(a.height, 2);
  EXPECT_EQ(a.internal_format, kRgba8);
  EXPECT_EQ(a.mipmap_generations, 1);
  EXPECT_EQ(driver().textures[chain.textures[1].gl_texture].mipmap_generations, 0);
  EXPECT_EQ(chain.textures[1].width, 3);
  EXPECT_EQ(driver().pixel_store[GL_UNPACK_ALIGNMENT], 1);
  EXPECT_EQ(driver().pixel_store[0x0CF2], 9);
}

TEST_F(ShaderBuild, LookUpTextureFailures) {
  using Loader = ShaderImageLoader;
  const Loader refuses = [](const std::string&, std::vector<uint8_t>&, int32_t&, int32_t&) { return false; };
  // 2 x 2 pixels need 16 bytes, so 15 is one short and must be refused although the loader reports
  // success.
  const Loader short_buffer = [](const std::string&, std::vector<uint8_t>& pixels, int32_t& w, int32_t& h) {
    w = h = 2;
    pixels.assign(15, 0);
    return true;
  };
  // The zero bytes do match a width of 0, so it is the empty size itself that has to be refused.
  const Loader empty_image = [](const std::string&, std::vector<uint8_t>& pixels, int32_t& w, int32_t& h) {
    w = 0;
    h = 4;
    pixels.clear();
    return true;
  };
  for (Loader loader : {Loader{nullptr}, refuses, short_buffer, empty_image}) {
    fake_gl::reset();
    chain = ShaderChain{};
    // Skip rows is an unpack setting that GLES 3 has and GLES 2 lacks.
    as_gles(3);
    load({kPlainPass}, "textures = Grain\nGrain = grain.png\n");
    driver().pixel_store[0x0CF3] = 5;  // skip rows
    g_shader_image_loader = loader;
    EXPECT_FALSE(build());
    // The same text is expected for each cause, with the file name resolved against the preset's
    // folder.
    EXPECT_EQ(error, "cannot load texture Grain (" + folder.path() + "/grain.png)");
    EXPECT_EQ(driver().pixel_store[0x0CF3], 5);  // unpack state put back
  }
}

// The capability line is written by the first build of a process only;
// the check runs in a fresh process of its own.
TEST(ShaderBuildOnce, CapabilityLineOncePerProcess) {
  // The threadsafe style starts the test program anew for the child, so no earlier build of this
  // process can have used up the line.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the result: 0 for one correct line, 1 for a wrong count or text, 3 when
  // loading or building failed.
  EXPECT_EXIT(
      {
        TempFolder folder;
        folder.write_text("p.glsl", kPlainPass);
        const std::string path = folder.write_text("p.glslp", "shaders = 1\nshader0 = p.glsl\n");
        testing::internal::CaptureStderr();
        for (int i = 0; i < 2; ++i) {
          // Driver and chain are new in both rounds, so only state kept by the process can hold
          // back the second line.
          fake_gl::reset();
          ShaderChain chain;
          std::string error;
          chain.caps.desktop_gl = true;
          if (!chain.shader_preset_load(path, error) || !fake_gl::load(chain.gl, true) ||
              !shader_chain_build(chain, error))
            std::exit(3);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        size_t lines = 0;
        for (size_t at = log.find("shader: GL "); at != std::string::npos; at = log.find("shader: GL ", at + 1)) ++lines;
        std::exit(lines == 1 && log.find("(up to 450, sRGB targets, float targets)") != std::string::npos ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
