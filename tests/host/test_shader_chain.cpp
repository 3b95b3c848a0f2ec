// The chain's GL operations against the recording driver.
#include <gtest/gtest.h>

#include <string>

#include "host/shader_chain.h"
#include "support/fake_gl.h"

namespace {

// Runs the chain's GL steps one at a time: making targets, binding textures, drawing the quad,
// compiling and linking, finding uniforms and releasing. No preset is loaded; a test fills the
// chain's fields by hand, calls an operation and reads back what the fake driver recorded. The
// driver is global, so the setup resets it before loading the function table that the operations
// call through. Tests driven by a table keep one chain for all rows, so a row has to set each
// capability its result depends on.
constexpr GLint kRgba32f = 0x8814, kRgba16f = 0x881A, kRgba8 = 0x8058, kSrgb8Alpha8 = 0x8C43;
constexpr GLint kClampToBorder = 0x812D, kMirroredRepeat = 0x8370;

class ShaderChainOps : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_gl::reset();
    // This loads the desktop table but leaves caps.desktop_gl false; tests that depend on the flag
    // set it themselves.
    ASSERT_TRUE(fake_gl::load(chain.gl, true));
  }
  fake_gl::Driver& driver() { return fake_gl::driver(); }
  ShaderChain chain;
};

TEST_F(ShaderChainOps, NewChainStartValues) {
  // A separate chain, because the setup has already filled the function table of the fixture's
  // one.
  ShaderChain fresh;
  EXPECT_EQ(fresh.caps.glsl_version, 120);
  // Locations start at -1, which GL ignores when a uniform is set, whereas 0 could be a real
  // uniform.
  EXPECT_EQ(fresh.copy_mvp_location, -1);
  EXPECT_EQ(fresh.copy_texture_location, -1);
  EXPECT_EQ(fresh.box_mvp_location, -1);
  EXPECT_EQ(fresh.box_texture_location, -1);
  EXPECT_EQ(fresh.box_step_location, -1);
  EXPECT_EQ(fresh.box_factor_location, -1);
  EXPECT_EQ(fresh.renderer, nullptr);
  EXPECT_EQ(fresh.history_depth, 0);
  EXPECT_EQ(fresh.frame_counter, 0u);
  EXPECT_FALSE(fresh.caps.desktop_gl);
}

// Format of a target for each GL and request.
struct TargetCase {
  bool desktop, float_targets, srgb_targets, want_float, want_srgb;
  GLint format;
  GLenum type;
  bool srgb;
};

// Float is tried first, when both wanted and supported: 32 bits on desktop, 16 on GLES. Otherwise
// sRGB is used under the same two conditions, and last plain 8 bits, which is the sized format on
// desktop and unsized GL_RGBA in the GLES row.
TEST_F(ShaderChainOps, TargetFormats) {
  const TargetCase cases[] = {
      {true, true, true, true, false, kRgba32f, GL_FLOAT, false},
      {false, true, true, true, false, kRgba16f, GL_FLOAT, false},
      {true, true, true, true, true, kRgba32f, GL_FLOAT, false},  // float wins, no sRGB
      {true, false, true, true, true, kSrgb8Alpha8, GL_UNSIGNED_BYTE, true},  // no float: 8 bits, then sRGB
      {true, false, false, true, true, kRgba8, GL_UNSIGNED_BYTE, false},
      {false, false, false, false, false, GL_RGBA, GL_UNSIGNED_BYTE, false},
      {false, false, true, false, true, kSrgb8Alpha8, GL_UNSIGNED_BYTE, true},
      {true, true, true, false, false, kRgba8, GL_UNSIGNED_BYTE, false},
  };
  for (const TargetCase& c : cases) {
    chain.caps.desktop_gl = c.desktop;
    chain.caps.float_targets = c.float_targets;
    chain.caps.srgb_targets = c.srgb_targets;
    // Zero names make the call create a new texture and framebuffer for each row.
    GLuint texture = 0, framebuffer = 0;
    // Starts as the opposite of the expected value, so a call that fails to write it is noticed.
    bool srgb = !c.srgb;
    ASSERT_TRUE(chain.gl_make_target(64, 32, c.want_float, c.want_srgb, texture, framebuffer, &srgb));
    const fake_gl::Texture& t = driver().textures[texture];
    EXPECT_EQ(t.internal_format, c.format);
    EXPECT_EQ(t.type, c.type);
    EXPECT_EQ(srgb, c.srgb);
    EXPECT_EQ(t.width, 64);
    EXPECT_EQ(t.height, 32);
    // GL's default minifying filter needs mipmaps; without them a target could not be sampled
    // until its filter was changed.
    EXPECT_EQ(t.parameters.at(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(t.parameters.at(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(driver().framebuffer, framebuffer);
    EXPECT_EQ(driver().framebuffer_textures[framebuffer], texture);
  }
}

TEST_F(ShaderChainOps, TargetReusesNamesAndClearsOnlyWhenComplete) {
  GLuint texture = 0, framebuffer = 0;
  // The last argument may be null when the caller does not need to know whether the target became
  // sRGB.
  ASSERT_TRUE(chain.gl_make_target(8, 8, false, false, texture, framebuffer, nullptr));
  ASSERT_EQ(driver().clears.size(), 1u);
  EXPECT_EQ(driver().clears[0].first, framebuffer);
  EXPECT_EQ(driver().clears[0].second, (std::array<float, 4>{0, 0, 0, 1}));
  const GLuint first_texture = texture, first_framebuffer = framebuffer;
  // Names that are not zero are kept and only the storage changes, from 8 x 8 to 16 x 4, so one
  // glGenTextures call serves both.
  ASSERT_TRUE(chain.gl_make_target(16, 4, false, false, texture, framebuffer, nullptr));
  EXPECT_EQ(texture, first_texture);
  EXPECT_EQ(framebuffer, first_framebuffer);
  EXPECT_EQ(driver().textures[texture].width, 16);
  EXPECT_EQ(driver().count("glGenTextures"), 1);

  driver().framebuffer_status = [](int, int) -> GLenum { return GL_FRAMEBUFFER_UNSUPPORTED; };
  EXPECT_FALSE(chain.gl_make_target(32, 32, false, false, texture, framebuffer, nullptr));
  // The two clears belong to the two complete targets above; the refused one adds none.
  EXPECT_EQ(driver().clears.size(), 2u);
  EXPECT_EQ(driver().framebuffer, framebuffer);  // stays bound
}

// Filters and wraps a texture is sampled with on each GL.
struct BindCase {
  // mipmap_entry false means that the GL offers no glGenerateMipmap, and the row then runs with
  // that pointer null.
  bool desktop, gles3, mipmap_entry, linear, mipmap;
  GLint wrap;
  GLint min_filter, mag_filter, wrap_out;
};

// A mipmap filter needs the request, the entry point and a GL other than GLES 2; `linear` then
// decides only the magnifying filter. For wraps, GLES 2 turns each mode tried here into clamp to
// edge, while GLES 3 replaces just the border mode.
TEST_F(ShaderChainOps, BindingRules) {
  const BindCase cases[] = {
      {true, false, true, true, false, kGlRepeat, GL_LINEAR, GL_LINEAR, kGlRepeat},
      {true, false, true, false, true, kClampToBorder, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, kClampToBorder},
      {true, false, false, false, true, kMirroredRepeat, GL_NEAREST, GL_NEAREST, kMirroredRepeat},
      {false, false, true, true, true, kGlRepeat, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE},  // GLES 2
      {false, false, true, false, false, kMirroredRepeat, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE},
      {false, true, true, false, true, kGlRepeat, GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, kGlRepeat},  // GLES 3
      {false, true, true, true, false, kClampToBorder, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE},
      {false, true, false, true, true, kMirroredRepeat, GL_LINEAR, GL_LINEAR, kMirroredRepeat},
  };
  for (const BindCase& c : cases) {
    chain.caps.desktop_gl = c.desktop;
    chain.caps.gles3 = c.gles3;
    // The table is copied before an entry is taken out and put back at the end of the round, as
    // later rows need the entry again.
    GlFunctions saved = chain.gl;
    if (!c.mipmap_entry) chain.gl.glGenerateMipmap = nullptr;
    GLuint texture = 0;
    chain.gl.glGenTextures(1, &texture);
    chain.gl_bind_texture_unit(3, texture, c.linear, static_cast<GLenum>(c.wrap), c.mipmap);
    EXPECT_EQ(driver().active_unit, GL_TEXTURE0 + 3u);
    EXPECT_EQ(driver().bound[3], texture);
    const auto& p = driver().textures[texture].parameters;
    EXPECT_EQ(p.at(GL_TEXTURE_MIN_FILTER), c.min_filter);
    EXPECT_EQ(p.at(GL_TEXTURE_MAG_FILTER), c.mag_filter);
    EXPECT_EQ(p.at(GL_TEXTURE_WRAP_S), c.wrap_out);
    EXPECT_EQ(p.at(GL_TEXTURE_WRAP_T), c.wrap_out);
    EXPECT_EQ(driver().count("glGenerateMipmap"), 0);  // binding never makes mipmaps itself
    chain.gl = saved;
  }
}

TEST_F(ShaderChainOps, QuadVerticesAndAttributes) {
  chain.vertex_coord_location = kVertexCoordGles;
  chain.quad_buffer = 55;
  chain.gl_draw_quad(true, 0.5f, 0.25f);
  ASSERT_EQ(driver().draws.size(), 1u);
  // Each vertex is 12 floats: four of position, four of texture coordinate, four of colour.
  // Flipping pairs y = 1 with v = 0, and the limits 0.5 and 0.25 replace 1 as the largest u and v.
  const std::vector<float> flipped = {0, 1, 0, 1, 0,    0,     0, 0, 1, 1, 1, 1,  //
                                      1, 1, 0, 1, 0.5f, 0,     0, 0, 1, 1, 1, 1,  //
                                      0, 0, 0, 1, 0,    0.25f, 0, 0, 1, 1, 1, 1,  //
                                      1, 0, 0, 1, 0.5f, 0.25f, 0, 0, 1, 1, 1, 1};
  EXPECT_EQ(driver().draws[0].quad, flipped);
  EXPECT_EQ(driver().array_buffer, 55u);  // stays bound
  EXPECT_EQ(driver().count("glEnableVertexAttribArray"), 3);
  EXPECT_EQ(driver().count("glDisableVertexAttribArray"), 3);
  chain.gl_draw_quad(false, 1.0f, 1.0f);
  const std::vector<float>& plain = driver().draws[1].quad;
  EXPECT_EQ(plain[1], 0.0f);
  // Index 25 is 2 * 12 + 1, the y of the third vertex. Unflipped, y runs from 0 to 1 together with
  // v; 36 below is the start of the fourth vertex.
  EXPECT_EQ(plain[25], 1.0f);
  EXPECT_EQ(plain[4 + 36], 1.0f);
  EXPECT_EQ(plain[5 + 36], 1.0f);
}

TEST_F(ShaderChainOps, CompileAndLinkErrors) {
  driver().compile = [](GLenum type, const std::string& source, std::string& log) {
    if (source.find("broken") == std::string::npos) return true;
    // Longer than the log that is kept, which the check below expects to be cut to 2047 characters
    // after the label.
    log = type == GL_VERTEX_SHADER ? "v-error" : std::string(5000, 'x');
    return false;
  };
  // Fills the log even when linking succeeds, so the "kept" check below shows that a good link
  // leaves the caller's error alone.
  driver().link = [](const std::string& vertex, const std::string&, std::string& log) {
    log = "link-error";
    return vertex.find("nolink") == std::string::npos;
  };
  std::string error;
  EXPECT_EQ(gl_compile_shader(chain.gl, GL_VERTEX_SHADER, "broken", "pass 3", error), 0u);
  EXPECT_EQ(error, "pass 3 (vertex): v-error");
  EXPECT_EQ(gl_compile_shader(chain.gl, GL_FRAGMENT_SHADER, "broken", "box", error), 0u);
  EXPECT_EQ(error, "box (fragment): " + std::string(2047, 'x'));

  // Counted from here because the failed compiles above may have deleted shaders already.
  const size_t deleted = driver().deleted_shaders.size();
  EXPECT_EQ(chain.gl_link_program("ok", "broken", "copy", error), 0u);
  // Finding the label at position 0 tests only the start of the message, as the long log follows
  // it.
  EXPECT_EQ(error.rfind("copy (fragment): ", 0), 0u);
  EXPECT_EQ(driver().deleted_shaders.size(), deleted + 2);  // the vertex stage goes too

  EXPECT_EQ(chain.gl_link_program("nolink", "ok", "copy", error), 0u);
  EXPECT_EQ(error, "copy (link): link-error");
  // A program that fails to link is deleted, not left to the caller, who gets 0.
  EXPECT_EQ(driver().deleted_programs.size(), 1u);

  chain.vertex_coord_location = kVertexCoordGles;
  error = "kept";
  GLuint program = chain.gl_link_program("ok", "ok", "copy", error);
  ASSERT_NE(program, 0u);
  EXPECT_EQ(error, "kept");
  const auto& attributes = driver().programs[program].attributes;
  // The GLES layout puts VertexCoord at 6, TexCoord after it at 7 and COLOR at 5. It is chosen by
  // vertex_coord_location, which must be set before linking, since GL applies attribute bindings
  // only at the link.
  EXPECT_EQ(attributes.at("VertexCoord"), 6u);
  EXPECT_EQ(attributes.at("TexCoord"), 7u);
  EXPECT_EQ(attributes.at("COLOR"), 5u);
}

TEST_F(ShaderChainOps, SamplerUniformNames) {
  std::string error;
  // One name stands in each stage, and both have to be found in the linked program.
  GLuint program = chain.gl_link_program("uniform vec2 OrigTextureSize;", "uniform sampler2D OrigTexture;", "p", error);
  const SamplerUniforms orig = sampler_uniforms(chain.gl, program, "Orig");
  EXPECT_GE(orig.texture, 0);
  EXPECT_GE(orig.texture_size, 0);
  // OrigTexture is also the start of OrigTextureSize, so the two must not be taken for one
  // uniform.
  EXPECT_NE(orig.texture, orig.texture_size);
  EXPECT_EQ(orig.input_size, -1);
  const SamplerUniforms none = sampler_uniforms(chain.gl, program, "Pass1");
  EXPECT_EQ(none.texture, -1);
  EXPECT_EQ(none.texture_size, -1);
}

TEST_F(ShaderChainOps, ReleaseDeletesEverythingOnceInOrder) {
  // Each object gets its own number, so the recorded lists show both what was deleted and in which
  // order.
  chain.passes.resize(2);
  chain.textures.resize(1);
  chain.passes[0].program = 11;
  chain.passes[0].framebuffer = 12;
  chain.passes[0].texture = 13;
  chain.passes[1].program = 14;  // no targets yet
  chain.textures[0].gl_texture = 15;
  chain.orig_framebuffer = 16;
  chain.orig_texture = 17;
  chain.orig_side = 256;
  chain.history_framebuffers[2] = 18;
  chain.history_textures[2] = 19;
  chain.quad_buffer = 20;
  chain.copy_program = 21;
  chain.box_program = 22;
  chain.shader_chain_release_gl();
  // Passes go first, then copy and box. Names that are zero are skipped, so the second pass adds a
  // program but no framebuffer or texture to the lists.
  EXPECT_EQ(driver().deleted_programs, (std::vector<GLuint>{11, 14, 21, 22}));
  EXPECT_EQ(driver().deleted_framebuffers, (std::vector<GLuint>{12, 16, 18}));
  // The order is pass target, look-up image, original, history.
  EXPECT_EQ(driver().deleted_textures, (std::vector<GLuint>{13, 15, 17, 19}));
  EXPECT_EQ(driver().deleted_buffers, (std::vector<GLuint>{20}));
  EXPECT_EQ(chain.passes[0].texture, 0u);
  EXPECT_EQ(chain.textures[0].gl_texture, 0u);
  // The side is cleared along with the names, so the chain no longer claims a size for a texture
  // that is gone.
  EXPECT_EQ(chain.orig_side, 0);
  EXPECT_EQ(chain.history_textures[2], 0u);
  EXPECT_EQ(chain.box_program, 0u);

  // The first release set the names to zero, so a second one finds nothing to delete and may be
  // called freely.
  const size_t before = driver().deletions();
  chain.shader_chain_release_gl();
  EXPECT_EQ(driver().deletions(), before);
}

}  // namespace
