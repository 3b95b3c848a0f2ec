// Frames through real chains on Mesa (under xvfb-run), once through SDL's
// "opengl" renderer's context and once through "opengles2". The debug
// shaders write the uniforms they see into colour; the pixels are read back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/shader_chain.h"
#include "support/fake_gl.h"
#include "support/gl_window.h"
#include "support/temp_folder.h"

// Counts every allocation of the process, for the steady-frame check. The
// pairs below are malloc and free on both sides, which the compiler cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Constant-initialised, so it is usable before dynamic initialisers run; the std::string constants
// below may already allocate through the replaced operator new at that point.
std::atomic<long> g_allocations{0};
}
// Replaces the global operator new for the whole program. A zero size becomes 1 because malloc(0)
// may return null, while new must return a pointer or throw. Relaxed order is enough, since just
// the total matters and no other data is published through the counter.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the replaced new comes from malloc, so both forms of delete must go to free. The
// sized form ignores its size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The vertex half is complete, but the #else branch is left open for a fragment body, which
// stage() closes. The precision line is needed under GL_ES, where fragment shaders have no default
// precision for floats.
constexpr const char* kHead =
    "#if defined(VERTEX)\nattribute vec4 VertexCoord;\nattribute vec4 TexCoord;\nvarying vec2 uv;\nuniform mat4 "
    "MVPMatrix;\nvoid main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n#else\n#ifdef "
    "GL_ES\nprecision highp float;\n#endif\nvarying vec2 uv;\n";
// The fragment text must end with a newline, so that the closing #endif starts its own line.
std::string stage(const std::string& fragment) { return kHead + fragment + "#endif\n"; }

const std::string kIdentity =
    stage("uniform sampler2D Texture;\nvoid main() { gl_FragColor = texture2D(Texture, uv); }\n");
// Writes one pair of its uniforms, chosen by WHICH, as two 16-bit numbers:
// R + 256 G and B + 256 A.
const std::string kProbe = stage(
    "#pragma parameter WHICH \"what\" 0.0 0.0 3.0 1.0\n"
    "uniform vec2 TextureSize;\nuniform vec2 InputSize;\nuniform vec2 OutputSize;\nuniform int FrameCount;\n"
    "uniform float WHICH;\n"
    "vec4 enc(vec2 v) { v = floor(v + 0.5); return vec4(mod(v.x, 256.0), floor(v.x / 256.0), mod(v.y, 256.0), "
    "floor(v.y / 256.0)) / 255.0; }\n"
    "void main() {\n  vec2 v = TextureSize;\n  if (WHICH > 0.5) v = InputSize;\n  if (WHICH > 1.5) v = OutputSize;\n"
    "  if (WHICH > 2.5) v = vec2(float(FrameCount), 0.0);\n  gl_FragColor = enc(v);\n}\n");

// The values fall between the probe's thresholds of 0.5, 1.5 and 2.5: kOutputSize is 2.0, which
// passes the first two tests and fails the third.
enum Which { kTextureSize = 0, kInputSize = 1, kOutputSize = 2, kFrameCount = 3 };

// One decoded probe pixel: x comes from red and green, y from blue and alpha.
struct Pair {
  int x, y;
  bool operator==(const Pair&) const = default;
};
// Lets googletest print both numbers when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Pair& p) { return os << "(" << p.x << ", " << p.y << ")"; }

// Runs each test in a real GL context, with the SDL renderer name as its parameter. A test calls
// build() first, then target(), which needs the chain, and then render() or probe(). The fixture
// owns the GL names it creates and deletes them in TearDown.
class ShaderRender : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string why;
    // Without a window of this renderer the test is skipped, not failed. The body then never runs,
    // but TearDown still does.
    if (!window.open(GetParam(), 64, 64, &why)) GTEST_SKIP() << why;
    window.activate();
  }
  void TearDown() override {
    // The chain is null when SetUp skipped, and there may be no context to activate either.
    if (!chain) return;
    // The GL deletions below act on the current context, so the window's own has to be made
    // current first.
    window.activate();
    chain->shader_chain_release_gl();
    for (GLuint t : made_textures) window.gl.glDeleteTextures(1, &t);
    for (GLuint f : made_framebuffers) window.gl.glDeleteFramebuffers(1, &f);
  }

  // Wrapped in a std::string because comparing two char pointers would compare addresses, not
  // text.
  bool desktop() const { return std::string(GetParam()) == "opengl"; }

  // Builds a chain of `sources` with `extra` preset lines.
  void build(const std::vector<std::string>& sources, const std::string& extra = "") {
    // The preset is put together as text, so the real parser is tested too. Two sources give
    // "shaders = 2", then the extra lines, then "shader0 = p0.glsl" and "shader1 = p1.glsl".
    std::string preset = "shaders = " + std::to_string(sources.size()) + "\n" + extra;
    for (size_t i = 0; i < sources.size(); ++i) {
      folder.write_text("p" + std::to_string(i) + ".glsl", sources[i]);
      preset += "shader" + std::to_string(i) + " = p" + std::to_string(i) + ".glsl\n";
    }
    chain = std::make_unique<ShaderChain>();
    std::string error;
    ASSERT_TRUE(chain->shader_preset_load(folder.write_text("t.glslp", preset), error)) << error;
    // The capabilities, the attribute location and the function table must be in place before
    // shader_chain_build, which compiles against them. Loading the functions relies on the context
    // SetUp made current.
    chain->caps.desktop_gl = desktop();
    chain->vertex_coord_location = desktop() ? kVertexCoordDesktop : kVertexCoordGles;
    ASSERT_TRUE(gl_functions_load(chain->gl, desktop()));
    ASSERT_TRUE(shader_chain_build(*chain, error)) << error;
  }

  // An RGBA8 texture of w x h holding `rgba` (rows top first).
  GLuint texture(const std::vector<uint8_t>& rgba, int w, int h) {
    const GlFunctions& gl = window.gl;
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    // Recorded so that TearDown deletes it; callers need not.
    made_textures.push_back(name);
    upload(name, rgba, w, h);
    return name;
  }
  // Specifies the whole image anew, so a test can change the content or the size of a texture and
  // keep its name.
  void upload(GLuint name, const std::vector<uint8_t>& rgba, int w, int h) {
    const GlFunctions& gl = window.gl;
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    // The vectors hold tightly packed rows with no padding between them.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // OpenGL ES 2 requires the internal format to equal the format argument, hence plain GL_RGBA
    // there.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, desktop() ? 0x8058 : GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // The default minification filter expects mipmaps, and with one level the texture would be
    // incomplete and sample as black. Nearest also keeps texels unblended for the exact
    // comparisons.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  // A framebuffer of w x h cleared to transparent black.
  GLuint target(int w, int h) {
    GLuint tex = 0, fb = 0;
    chain->gl_make_target(w, h, false, false, tex, fb, nullptr);
    made_textures.push_back(tex);
    made_framebuffers.push_back(fb);
    // render() passes this height on, so it describes the target made last.
    target_height = h;
    return fb;
  }

  // The closing true marks fb as a renderer target, not the window, so the rectangle's y is used
  // as given, without a flip.
  bool render(GLuint frame, int w, int h, int factor, int x, int y, int rw, int rh, GLuint fb) {
    return chain->shader_chain_render(frame, w, h, factor, x, y, rw, rh, target_height, fb, true);
  }
  std::vector<uint8_t> read(GLuint fb, int x, int y, int w, int h) {
    window.gl.glBindFramebuffer(GL_FRAMEBUFFER, fb);
    return window.read_pixels(x, y, w, h);
  }
  Pair pair_at(GLuint fb, int x, int y) {
    std::vector<uint8_t> p = read(fb, x, y, 1, 1);
    // Undoes the shader's encoding: a width of 300 is stored as the bytes 44 and 1, and 44 + 256 *
    // 1 gives 300 again.
    return {p[0] + 256 * p[1], p[2] + 256 * p[3]};
  }
  // The probe's output for `which` after one frame.
  Pair probe(Which which, GLuint frame, int w, int h, GLuint fb, int rx, int ry, int rw, int rh, size_t param = 0) {
    // Selects the uniform pair through the chain's parameter value, so the same built program
    // answers each question without a rebuild.
    chain->params[param].value = static_cast<float>(which);
    EXPECT_TRUE(render(frame, w, h, 1, rx, ry, rw, rh, fb));
    // Reads the middle of the rectangle, away from its edges: for 300 x 200 at (10, 20) that is
    // pixel (160, 120).
    return pair_at(fb, rx + rw / 2, ry + rh / 2);
  }

  // Declared first and so destroyed last, after the chain and the folder.
  GlWindow window;
  TempFolder folder;
  std::unique_ptr<ShaderChain> chain;
  std::vector<GLuint> made_textures, made_framebuffers;
  int target_height = 0;
};

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> out;
  for (int i = 0; i < w * h; ++i) out.insert(out.end(), {r, g, b, 255});
  return out;
}

// Every pixel different: r from x, g from y.
std::vector<uint8_t> ramp(int w, int h) {
  // The casts to a byte wrap at 256, so pixels are distinct just for pictures up to 256 x 256.
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.insert(out.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
  return out;
}

TEST_P(ShaderRender, LastPassWithoutScaleDrawsIntoTheRectangle) {
  build({kProbe});
  // A last pass with no scale setting needs no extra blit: it draws straight to the target, which
  // to_target confirms below.
  ASSERT_FALSE(chain->final_blit);
  const GLuint fb = target(400, 300);
  const GLuint frame = texture(solid(240, 160, 1, 2, 3), 240, 160);
  // The source copy is a square with a power-of-two side, so 240 x 160 reports 256 x 256 as
  // TextureSize while InputSize stays the true picture size.
  EXPECT_EQ(probe(kTextureSize, frame, 240, 160, fb, 10, 20, 300, 200), (Pair{256, 256}));
  EXPECT_EQ(probe(kInputSize, frame, 240, 160, fb, 10, 20, 300, 200), (Pair{240, 160}));
  EXPECT_EQ(probe(kOutputSize, frame, 240, 160, fb, 10, 20, 300, 200), (Pair{300, 200}));
  EXPECT_EQ(chain->orig_side, 256);
  EXPECT_TRUE(chain->passes[0].to_target);
  // Nothing outside the rectangle.
  EXPECT_EQ(read(fb, 9, 20, 1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
  // The rectangle covers rows 20 to 219 and starts at column 10, so this is the first row past it,
  // as the check above takes the last column before it.
  EXPECT_EQ(read(fb, 10, 220, 1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
}

// Pass 0 samples only the frame's part of the 256 x 256 source copy (u
// 0.9375, v 0.625): an identity pass of the frame's size gives it back
// exactly, neither stretched nor mirrored, and in a renderer target at the
// rectangle's own y.
TEST_P(ShaderRender, SourceCopyPartIsSampledExactly) {
  // Source scale 1.0 makes pass 0 render 240 x 160 into its own texture, which pass 1 then draws
  // into the rectangle.
  build({kIdentity, kIdentity}, "scale_type0 = source\nscale0 = 1.0\n");
  const std::vector<uint8_t> picture = ramp(240, 160);
  const GLuint frame = texture(picture, 240, 160);
  const GLuint fb = target(256, 200);
  ASSERT_TRUE(render(frame, 240, 160, 1, 5, 7, 240, 160, fb));
  EXPECT_EQ(chain->passes[0].tex_width, 256);
  EXPECT_EQ(chain->passes[0].tex_height, 256);
  EXPECT_EQ(chain->passes[0].out_width, 240);
  EXPECT_EQ(read(fb, 5, 7, 240, 160), picture);  // GL rows bottom first = frame rows top first
}

TEST_P(ShaderRender, AbsoluteScale) {
  build({kIdentity, kProbe}, "scale_type0 = absolute\nscale_x0 = 320\nscale_y0 = 240\n");
  const GLuint fb = target(64, 64);
  const GLuint frame = texture(solid(100, 50, 0, 0, 0), 100, 50);
  // Pass textures round each side up by itself, unlike the square source copy: 320 becomes 512 and
  // 240 becomes 256. InputSize for the second pass is the first pass's output, not the 100 x 50
  // frame.
  EXPECT_EQ(probe(kTextureSize, frame, 100, 50, fb, 0, 0, 64, 64), (Pair{512, 256}));
  EXPECT_EQ(probe(kInputSize, frame, 100, 50, fb, 0, 0, 64, 64), (Pair{320, 240}));
  EXPECT_EQ(chain->passes[0].out_width, 320);
  EXPECT_EQ(chain->passes[0].tex_height, 256);
}

TEST_P(ShaderRender, FrameCountWrapsAtItsModulus) {
  build({kProbe}, "frame_count_mod0 = 100\n");
  const GLuint fb = target(8, 8);
  const GLuint frame = texture(solid(8, 8, 0, 0, 0), 8, 8);
  // Each probe renders one frame, so the loop index equals the count the shader should see before
  // wrapping.
  for (int frame_number = 0; frame_number < 205; ++frame_number) {
    const Pair seen = probe(kFrameCount, frame, 8, 8, fb, 0, 0, 8, 8);
    // Checks the start, both sides of the wrap and a point past the second one: 99 stays 99, 100
    // becomes 0 and 204 becomes 4.
    if (frame_number == 0 || frame_number == 99 || frame_number == 100 || frame_number == 204) {
      EXPECT_EQ(seen.x, frame_number % 100) << "frame " << frame_number;
    }
  }
  // The modulus affects just the uniform, not the stored counter: after 205 frames the next one
  // sees 205, not 5.
  chain->passes[0].frame_count_mod = 0;  // the plain counter
  EXPECT_EQ(probe(kFrameCount, frame, 8, 8, fb, 0, 0, 8, 8).x, 205);
}

TEST_P(ShaderRender, HistoryOfThreeFrames) {
  build({stage("uniform sampler2D PrevTexture, Prev1Texture, Prev2Texture, OrigTexture;\n"
               "void main() { gl_FragColor = vec4(texture2D(PrevTexture, uv).r, texture2D(Prev1Texture, uv).r, "
               "texture2D(Prev2Texture, uv).r, texture2D(OrigTexture, uv).r); }\n")});
  // The depth follows from the oldest frame sampled: Prev2Texture lies three frames back.
  ASSERT_EQ(chain->history_depth, 3);
  const GLuint fb = target(16, 16);
  const GLuint frame = texture(solid(16, 16, 0, 0, 0), 16, 16);
  // Gives frames the distinct reds 10, 20, 30, 40 and 50, so a wrong slot shows up as a wrong
  // number.
  auto red = [](int k) { return static_cast<uint8_t>(10 * (k + 1)); };
  for (int k = 0; k < 5; ++k) {
    // Overwrites the same texture on each round, so older reds can be found just in copies kept by
    // the chain.
    upload(frame, solid(16, 16, red(k), 0, 0), 16, 16);
    ASSERT_TRUE(render(frame, 16, 16, 1, 0, 0, 16, 16, fb));
    const std::vector<uint8_t> seen = read(fb, 8, 8, 1, 1);
    std::vector<uint8_t> want;
    // Until three earlier frames are stored, the history samplers show the current one. The fourth
    // frame, k = 3, is the first to see real history: 30, 20, 10 and then its own 40.
    if (k < 3)
      want = {red(k), red(k), red(k), red(k)};
    else
      want = {red(k - 1), red(k - 2), red(k - 3), red(k)};
    EXPECT_EQ(seen, want) << "frame " << k + 1;
  }
}

TEST_P(ShaderRender, PassPrevBeyondTheFirstPassIsTheSourceCopy) {
  build({stage("void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n"),
         stage("uniform sampler2D PassPrev2Texture, PassPrev1Texture;\nuniform vec2 PassPrev2TextureSize, "
               "PassPrev2InputSize;\nvoid main() { gl_FragColor = vec4(texture2D(PassPrev2Texture, uv).g, "
               "texture2D(PassPrev1Texture, uv).r, PassPrev2TextureSize.x / 1020.0, PassPrev2InputSize.x / "
               "1020.0); }\n")},
        "scale_type0 = source\nscale0 = 1.0\n");
  const GLuint fb = target(16, 16);
  const GLuint frame = texture(solid(240, 160, 0, 200, 0), 240, 160);
  ASSERT_TRUE(render(frame, 240, 160, 1, 0, 0, 16, 16, fb));
  // Green 200 comes from the source copy and red 255 from pass 0. The sizes are scaled to fit a
  // byte: 256 / 1020 * 255 = 64 for the texture width and 240 / 1020 * 255 = 60 for the input
  // width.
  EXPECT_EQ(read(fb, 8, 8, 1, 1), (std::vector<uint8_t>{200, 255, 64, 60}));
}

// A frame rendered at twice its size is boxed down to the 2 x 2 averages.
TEST_P(ShaderRender, SourceFactorBoxFilter) {
  build({kIdentity});
  const int w = 8, h = 6;
  std::vector<uint8_t> big;  // 16 x 12: a checker whose 2 x 2 blocks differ
  // Holds sums of four samples per block and channel; the division by 4 waits until the
  // comparison.
  std::vector<int> average(w * h * 3, 0);
  for (int y = 0; y < 2 * h; ++y)
    for (int x = 0; x < 2 * w; ++x) {
      const int block = (y / 2) * w + x / 2;
      const bool odd = (x + y) % 2;
      // Each block has two odd and two even pixels. Block 10 averages (2 * 250 + 2 * 30) / 4 = 140
      // in red, while green gives 127.5 and blue 50.5 in every block. Sampling a single pixel
      // instead of averaging would miss these by far.
      const uint8_t rgb[3] = {uint8_t(odd ? 250 : 3 * block), uint8_t(odd ? block : 255 - block), uint8_t(odd * 101)};
      big.insert(big.end(), {rgb[0], rgb[1], rgb[2], 255});
      for (int c = 0; c < 3; ++c) average[block * 3 + c] += rgb[c];
    }
  const GLuint frame = texture(big, 2 * w, 2 * h);
  const GLuint fb = target(w, h);
  // The size passed is the unscaled 8 x 6; factor 2 tells the chain that the texture is really 16
  // x 12.
  ASSERT_TRUE(render(frame, w, h, 2, 0, 0, w, h, fb));
  const std::vector<uint8_t> seen = read(fb, 0, 0, w, h);
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(seen[i * 4 + c], average[i * 3 + c] / 4.0, 1.0) << "pixel " << i << " channel " << c;

  // Back to factor 1 with the same chain and texture name, where the picture must come through
  // exactly, with no filtering left over.
  const std::vector<uint8_t> picture = ramp(w, h);
  upload(frame, picture, w, h);
  ASSERT_TRUE(render(frame, w, h, 1, 0, 0, w, h, fb));
  EXPECT_EQ(read(fb, 0, 0, w, h), picture);
}

// Steady frames allocate nothing.
TEST_P(ShaderRender, NoAllocationPerFrame) {
  // The passes together use a parameter, history, an earlier pass's texture and both source and
  // viewport scaling, so the check covers those per-frame paths.
  build({kProbe, stage("uniform sampler2D Texture, PrevTexture, Pass1Texture;\nvoid main() { gl_FragColor = "
                       "texture2D(Texture, uv) + texture2D(PrevTexture, uv) * texture2D(Pass1Texture, uv); }\n"),
         kIdentity},
        "scale_type0 = source\nscale0 = 2.0\nscale_type1 = viewport\nscale1 = 1.0\n");
  const GLuint fb = target(320, 200);
  const GLuint frame = texture(ramp(240, 160), 240, 160);
  // Warm-up frames: targets, history and other one-time allocations happen here, before the count
  // is taken.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(render(frame, 240, 160, 1, 0, 0, 320, 200, fb));
  const long before = g_allocations.load();
  // Just renders run between the two readings, because the counter covers the whole process and
  // would also include allocations by the test's own code.
  for (int i = 0; i < 100; ++i) render(frame, 240, 160, 1, 0, 0, 320, 200, fb);
  EXPECT_EQ(g_allocations.load() - before, 0);
  // 10 warm-up frames plus 100 counted ones.
  EXPECT_EQ(chain->frame_counter, 110u);
}

// Runs each ShaderRender test once per renderer and uses the renderer's name as the test suffix.
INSTANTIATE_TEST_SUITE_P(Renderers, ShaderRender, ::testing::Values("opengl", "opengles2"),
                         [](const auto& info) { return std::string(info.param); });

// Sizing and re-making of targets, as the recording driver sees them.
class ShaderRenderCalls : public ::testing::Test {
 protected:
  // No real context is needed: the chain's function table points at the recording driver. That
  // driver is shared between tests, so it is reset first.
  void SetUp() override {
    fake_gl::reset();
    chain.caps.desktop_gl = true;
    ASSERT_TRUE(fake_gl::load(chain.gl, true));
    chain.passes.resize(2);
    chain.passes[0].scale_type_x = chain.passes[0].scale_type_y = ShaderScaleType::Viewport;
    chain.final_blit = false;
    // Distinct program names, so that a recorded draw shows whether the source was copied or
    // boxed.
    chain.copy_program = 1;
    chain.box_program = 2;
  }
  ShaderChain chain;
};

TEST_F(ShaderRenderCalls, ViewportPassKeepsItsTextureUntilItsSizeChanges) {
  fake_gl::Driver& d = fake_gl::driver();
  ASSERT_TRUE(chain.shader_chain_render(7, 240, 160, 1, 0, 0, 1000, 600, 600, 0, false));
  const ShaderPass& pass = chain.passes[0];
  // The viewport pass takes its size from the rectangle, and 1000 rounds up to a texture width of
  // 1024.
  EXPECT_EQ(pass.tex_width, 1024);
  EXPECT_EQ(pass.out_width, 1000);
  const GLuint texture = pass.texture;
  const size_t made = d.made_textures.size();
  const size_t clears = d.clears.size();

  // 900 still rounds up to 1024, so just the output size changes and the texture stays.
  ASSERT_TRUE(chain.shader_chain_render(7, 240, 160, 1, 0, 0, 900, 600, 600, 0, false));
  EXPECT_EQ(pass.tex_width, 1024);
  EXPECT_EQ(pass.out_width, 900);
  EXPECT_EQ(pass.texture, texture);
  // The pass's texture is not re-made (the last pass's is: its size is the rectangle's).
  for (size_t i = made; i < d.made_textures.size(); ++i) EXPECT_NE(d.made_textures[i], texture);
  ASSERT_GT(d.clears.size(), clears);
  // The kept texture still holds the 1000-wide image, so its framebuffer is the first to be
  // cleared in this frame; otherwise columns 900 to 999 would linger beside the new image.
  EXPECT_EQ(d.clears[clears].first, pass.framebuffer);

  // 500 rounds up to 512, which no longer matches the 1024 texture, so the storage changes under
  // the same name.
  ASSERT_TRUE(chain.shader_chain_render(7, 240, 160, 1, 0, 0, 500, 600, 600, 0, false));
  EXPECT_EQ(pass.tex_width, 512);
  EXPECT_EQ(d.textures[texture].width, 512);  // re-specified in place
  EXPECT_EQ(pass.texture, texture);
}

TEST_F(ShaderRenderCalls, QuadAndCopyProgramPerFactor) {
  fake_gl::Driver& d = fake_gl::driver();
  chain.passes.resize(1);
  chain.passes[0].scale_type_x = chain.passes[0].scale_type_y = ShaderScaleType::Unset;
  chain.passes[0].program = 3;
  ASSERT_TRUE(chain.shader_chain_render(7, 240, 160, 1, 10, 20, 300, 200, 480, 0, false));
  // One draw copies the frame into the source square, and one runs the single pass into the
  // rectangle.
  ASSERT_EQ(d.draws.size(), 2u);
  EXPECT_EQ(d.draws[0].program, 1u);  // copy
  EXPECT_EQ(d.draws[0].units[0], 7u);
  EXPECT_EQ(d.draws[0].viewport, (std::array<GLint, 4>{0, 0, 240, 160}));
  const std::vector<float>& quad = d.draws[1].quad;  // pass 0, into the window: flipped
  // Vertices are 12 floats apart, with u at offset 4 and v at 5. The far edges are 240 / 256 =
  // 0.9375 and 160 / 256 = 0.625, the used part of the source square.
  EXPECT_FLOAT_EQ(quad[12 + 4], 0.9375f);
  EXPECT_FLOAT_EQ(quad[24 + 5], 0.625f);
  EXPECT_EQ(quad[1], 1.0f);
  // The window's origin in GL is at the bottom, so a top-based y of 20 becomes 480 - 20 - 200 =
  // 260.
  EXPECT_EQ(d.draws[1].viewport, (std::array<GLint, 4>{10, 480 - 20 - 200, 300, 200}));
  // The draw list keeps growing, so this second frame's draws are entries 2 and 3.
  ASSERT_TRUE(chain.shader_chain_render(7, 240, 160, 2, 10, 20, 300, 200, 480, 0, true));
  EXPECT_EQ(d.draws[2].program, 2u);  // box
  EXPECT_EQ(d.draws[3].viewport, (std::array<GLint, 4>{10, 20, 300, 200}));
  EXPECT_EQ(d.draws[3].quad[1], 0.0f);  // a renderer target is not flipped
}

// A new side re-makes the ring and empties it: it fills from its first slot
// again, and counts as full only after S more frames.
TEST_F(ShaderRenderCalls, RemadeHistoryStartsEmpty) {
  chain.history_depth = 3;
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(chain.shader_chain_render(7, 240, 160, 1, 0, 0, 64, 64, 64, 0, false));
  EXPECT_EQ(chain.history_next, 2);
  // Width 300 no longer fits the 256 side and moves it to 512. This frame is then the first one
  // stored in the new ring, hence a next slot of 1.
  ASSERT_TRUE(chain.shader_chain_render(7, 300, 160, 1, 0, 0, 64, 64, 64, 0, false));
  EXPECT_EQ(chain.history_width, 512);
  EXPECT_EQ(chain.history_next, 1);
  EXPECT_FALSE(chain.history_full);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(chain.shader_chain_render(7, 300, 160, 1, 0, 0, 64, 64, 64, 0, false));
  EXPECT_TRUE(chain.history_full);
}

TEST_F(ShaderRenderCalls, RefusedFirstTargetDrawsNothing) {
  // Refuses framebuffers of every size, so the first target the chain makes already fails.
  fake_gl::driver().framebuffer_status = [](int, int) -> GLenum { return GL_FRAMEBUFFER_UNSUPPORTED; };
  EXPECT_FALSE(chain.shader_chain_render(7, 240, 160, 1, 0, 0, 100, 100, 100, 0, false));
  EXPECT_TRUE(fake_gl::driver().draws.empty());
  // A refused frame does not count, so FrameCount would still begin at 0 on the first frame drawn.
  EXPECT_EQ(chain.frame_counter, 0u);
}

}  // namespace
