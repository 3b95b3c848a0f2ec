// The GL effects on real renderers under the test's own X server (Mesa):
// the build and its lines per renderer, a GLES 2 without 32-bit indices,
// the disc blur's exact pixels where the circle of confusion is below half
// a pixel, the GL mesh against SDL's geometry of the same job, and the warp
// draw's depth of field through the disc blur.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/gl_effects.h"
#include "host/warp_draw.h"
#include "support/present_fixture.h"
#include "support/scoped_env.h"

namespace {

using env_test::ScopedEnv;
using namespace present_test;

// Counts overlapping hits too, since the search resumes one character after the last one: "aa" is
// found twice in "aaa".
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every case opens a new window and renderer and calls gl_effects_init twice on it. A log line
// counted once over both calls shows that the second call answered from what the first one built.
TEST(GlEffectsInit, EachRendererIsBuiltOnceAndANewOneAgain) {
  struct Case {
    const char* driver;
    bool ready;
    // The "programs built in" entries are prefixes that stop before the build time, which differs
    // from run to run.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"software", false, {"host_window: disc blur needs a GL renderer (have software); using the layered blur\n"}},
      {"opengl", true, {"host_window: disc blur ready on opengl (programs built in ", "host_window: warp mesh through GL ready\n"}},
      {"opengles2", true,
       {"host_window: disc blur ready on opengles2 (programs built in ", "host_window: warp mesh through GL ready\n"}},
      // The same driver again: a new renderer, built anew.
      {"opengl", true, {"host_window: disc blur ready on opengl (programs built in ", "host_window: warp mesh through GL ready\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    WindowHost host;
    std::string why;
    if (!host.open(c.driver, 64, 48, &why)) {
      ADD_FAILURE() << why;
      continue;
    }
    // Capturing starts after the window is open, so the log covers the two init calls and nothing
    // from opening.
    testing::internal::CaptureStderr();
    const bool first = gl_effects_init(host.renderer());
    const bool second = gl_effects_init(host.renderer());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, c.ready);
    EXPECT_EQ(second, c.ready);
    // A count of 0 means the line was not printed, 2 means the second call built the effects
    // again; the whole log goes into the failure message.
    for (const std::string& line : c.lines) EXPECT_EQ(count_of(log, line), 1) << log;
    EXPECT_EQ(gl_effects().renderer, host.renderer());
    EXPECT_EQ(gl_effects().mesh_ready, c.ready);
    EXPECT_EQ(gl_effects().alpha_ready, c.ready);
    EXPECT_EQ(gl_effects().half_program != 0, c.ready);
    // The software renderer, where nothing is ready, is expected to report 6 as well; opengl alone
    // gives 0.
    EXPECT_EQ(gl_effects().position_location, std::string(c.driver) == "opengl" ? 0u : 6u);
  }
}

// A checker of 16-pixel squares, dark and light.
Rgb checker(int32_t x, int32_t y) {
  // The parity of the square's column plus row picks the colour: (0,0) gives 0 and the dark blue,
  // (16,0) gives 1 and the light yellow, (16,16) gives 2 and dark again.
  return ((x / 16 + y / 16) & 1) ? Rgb{230, 200, 40} : Rgb{20, 60, 150};
}

// An XBGR8888 target holding width x height pixels of `colour`.
template <typename F>
SDL_Texture* picture_target(HostWindow& w, SDL_Texture** slot, int32_t width, int32_t height, F colour) {
  // Returns null when the target cannot be made. Otherwise the texture stays in the caller's slot,
  // and the caller has to destroy it.
  if (!ensure_render_target(w, slot, width, height)) return nullptr;
  std::vector<uint32_t> px(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      // Red sits in the low byte and alpha is always opaque: the light square {230, 200, 40}
      // becomes 0xFF28C8E6.
      px[static_cast<size_t>(y) * width + x] = 0xFF000000u | c.b << 16 | c.g << 8 | c.r;
    }
  SDL_Texture* upload =
      SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STATIC, width, height);
  // The last argument is the length of a row in bytes, four for each pixel.
  SDL_UpdateTexture(upload, nullptr, px.data(), width * 4);
  // The caller's render target is remembered and set again after the copy, so filling a picture
  // does not redirect what the caller draws next.
  SDL_Texture* previous = SDL_GetRenderTarget(w.renderer);
  SDL_SetRenderTarget(w.renderer, *slot);
  SDL_RenderCopy(w.renderer, upload, nullptr, nullptr);
  SDL_SetRenderTarget(w.renderer, previous);
  SDL_DestroyTexture(upload);
  return *slot;
}

// The parameter is the name of the SDL render driver. The two pictures belong to the fixture and
// stay null until a test fills them through picture_target.
class DiscBlur : public ::testing::TestWithParam<const char*> {
 protected:
  // A driver that cannot open a window skips the test, but one that opens and then fails to build
  // the effects fails it.
  void SetUp() override {
    std::string why;
    if (!host_.open(GetParam(), kOut, kOutH, &why)) {
      GTEST_SKIP() << why;
    }
    ASSERT_TRUE(gl_effects_init(host_.renderer()));
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when both pointers are still null. It runs before
    // host_ is destroyed, so the textures go while their renderer still exists.
    for (SDL_Texture* t : {colour_, coc_}) {
      if (t) SDL_DestroyTexture(t);
    }
  }
  // The picture drawn at (8, 4) leaves a border inside the output, 8 columns on either side (8 +
  // 64 + 8 = 80) and 4 rows above and below (4 + 48 + 4 = 56), where stray pixels would show.
  static constexpr int32_t kOut = 80, kOutH = 56, kDW = 64, kDH = 48;
  WindowHost host_;
  SDL_Texture* colour_ = nullptr;
  SDL_Texture* coc_ = nullptr;
};

// Below half a pixel of radius the output is the input, exactly; above it
// the checker's edges soften while the insides of its squares stay.
TEST_P(DiscBlur, PixelsUnderHalfAPixelOfRadiusStayExact) {
  HostWindow& w = host_.window();
  ASSERT_TRUE(picture_target(w, &colour_, kDW, kDH, checker));
  struct Case {
    const char* what;
    // The value written to all three channels of the circle-of-confusion picture, left and right
    // of column 32; 255 stands for the full rmax, 0 for no blur.
    int coc_left, coc_right;
    float rmax;
    bool window, half;
  };
  const Case cases[] = {
      {"coc 0, target", 0, 0, 20.0f, false, false},
      {"r0 0.4 px, target", 255, 255, 0.4f, false, false},
      {"coc 0 left, 4 px right, target", 0, 255, 4.0f, false, false},
      {"coc 0 left, 4 px right, window", 0, 255, 4.0f, true, false},
      {"coc 0 left, 4 px right, window, half size", 0, 255, 4.0f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(picture_target(w, &coc_, kDW, kDH, [&c](int32_t x, int32_t) {
      const uint8_t v = static_cast<uint8_t>(x < kDW / 2 ? c.coc_left : c.coc_right);
      return Rgb{v, v, v};
    }));
    // A null render target means the window itself; the other cases draw to an offscreen target of
    // the same size, so the checks below serve both.
    if (c.window) {
      SDL_SetRenderTarget(host_.renderer(), nullptr);
    } else {
      host_.use_target(kOut, kOutH);
    }
    host_.clear(9, 9, 9);
    const HostRect dest{8, 4, kDW, kDH};
    SDL_Texture* half = c.half ? disc_half_target(w, dest) : nullptr;
    // Without this check a half-size target that could not be made would turn the last case into a
    // second run of the full-size path.
    ASSERT_EQ(half != nullptr, c.half);
    ASSERT_TRUE(disc_blur_draw(host_.renderer(), colour_, coc_, dest, c.rmax, half));
    const std::vector<uint32_t> p = host_.read(SDL_Rect{0, 0, kOut, kOutH});
    int exact = 0, softened_edges = 0, kept_insides = 0;
    for (int32_t y = 0; y < kOutH; ++y)
      for (int32_t x = 0; x < kOut; ++x) {
        const Rgb got = rgb_of(p[static_cast<size_t>(y) * kOut + x]);
        const int32_t dx = x - dest.x, dy = y - dest.y;
        // Pixels outside dest must still hold the clear colour exactly, so a blur that spills over
        // its rectangle ends the test here.
        if (dx < 0 || dy < 0 || dx >= kDW || dy >= kDH) {
          ASSERT_TRUE(near(got, Rgb{9, 9, 9}, 0)) << "outside dest at " << x << "," << y;
          continue;
        }
        const Rgb in = checker(dx, dy);
        // Decided for each half on its own. With rmax 0.4 both halves are sharp; with coc 0 on the
        // left and rmax 4 only the left is, and there even column 31, right beside the blurred
        // half, must not change.
        const bool sharp = dx < kDW / 2 ? c.coc_left == 0 || c.rmax < 0.5f : c.coc_right == 0 || c.rmax < 0.5f;
        if (sharp) {
          ASSERT_TRUE(near(got, in, 0)) << "changed at " << dx << "," << dy << ": " << text(got);
          ++exact;
          continue;
        }
        // The position inside a square. Edge columns 0 and 15 are sampled in rows 7 to 9, away
        // from the corners, and must differ by more than 8 to count as softened; the middle 3 x 3
        // pixels must stay within 2.
        const int32_t ex = dx % 16, ey = dy % 16;
        if ((ex == 0 || ex == 15) && ey > 6 && ey < 10) softened_edges += !near(got, in, 8);
        if (ex > 6 && ex < 10 && ey > 6 && ey < 10) kept_insides += near(got, in, 2);
      }
    EXPECT_GT(exact, 0);
    // The first two cases have no blurred pixel, so both counters stay 0 there and are not
    // checked.
    if (c.coc_right && c.rmax >= 0.5f) {
      EXPECT_GT(softened_edges, 0);
      // Two columns and three rows of squares on the right, 3 x 3 pixels each.
      EXPECT_EQ(kept_insides, 2 * 3 * 9);
    }
  }
}

// The software driver is left out because gl_effects_init returns false on it, which SetUp treats
// as a failure.
INSTANTIATE_TEST_SUITE_P(Renderers, DiscBlur, ::testing::Values("opengl", "opengles2"));

// A smooth atlas under a warped grid: our GL program and SDL's geometry
// draw the same pixels, with and without vertex alpha.
class GlMesh : public ::testing::TestWithParam<const char*> {};

// Draws one job twice per case, first with the GL mesh allowed and then with it switched off, and
// compares the two pictures pixel by pixel.
TEST_P(GlMesh, EqualsSdlGeometryOfTheSameJob) {
  reset_slots();
  WindowHost host;
  std::string why;
  if (!host.open(GetParam(), 240, 160, &why)) {
    GTEST_SKIP() << why;
  }
  ASSERT_TRUE(gl_effects_init(host.renderer()));
  JobBuilder b;
  b.pictures(240, 160, 256, 176, 8, 8, [](int32_t x, int32_t y) {
    return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x + y) / 2)};
  });
  // The grid both bends and shears: (0, 0) goes to (0, 12) and (240, 160) to about (245.9, 160),
  // so part of the mesh crosses the right edge of the picture.
  b.grid(20, 15, [](float x, float y, float& wx, float& wy) {
    wx = x + 6.0f * std::sin(y * 0.05f);
    wy = y * 0.85f + 12.0f + x * 0.05f;
  });
  b.finish();
  // The mesh holds two floats per vertex, hence half as many alpha values. The job keeps plain
  // pointers to both buffers, so they have to live until the last draw.
  std::vector<uint8_t> backdrop(240 * 160 * 3, 90), alpha(b.mesh_xy.size() / 2);
  // Every seventh vertex is opaque and the rest lie between 120 and 219: vertex 8 gets 128, vertex
  // 99 gets 219. Neighbours differ, so the interpolation of alpha is tested as well.
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : 120 + i % 100);
  b.job.out.backdrop_rgb = backdrop.data();
  struct Case {
    const char* what;
    bool alpha;
    Uint32 format;
    bool gl;  // our program draws it
  };
  const bool desktop = std::string(GetParam()) == "opengl";
  const Case cases[] = {
      {"opaque", false, SDL_PIXELFORMAT_XBGR8888, true},
      {"vertex alpha", true, SDL_PIXELFORMAT_XBGR8888, true},
      // The sharp scaler's format: SDL's GLES 2 renderer swizzles it, so
      // there SDL draws.
      {"opaque, RGBA8888 target", false, SDL_PIXELFORMAT_RGBA8888, desktop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool with_alpha = c.alpha;
    b.job.out.vertex_alpha = with_alpha ? alpha.data() : nullptr;
    std::vector<uint32_t> pictures[2];
    for (int sdl = 0; sdl < 2; ++sdl) {
      ScopedEnv no_gl("QUILLON_NO_GL_MESH", sdl ? "1" : nullptr);
      // Reloaded after the variable has changed, so that each pass draws under its own setting.
      warp_draw_settings_reload_for_test();
      host.use_target(480, 320, c.format);
      host.clear(0, 0, 0);
      const uint64_t calls = host.window().warp.geometry_calls;
      ASSERT_TRUE(draw_warp(host.window(), HostRect{0, 0, 480, 320}, b.job));
      // An unchanged count of SDL geometry calls proves that the GL program drew. On opengles2 the
      // RGBA8888 case must raise the count in both passes, so there the pictures compare SDL with
      // itself.
      EXPECT_EQ(host.window().warp.geometry_calls == calls, sdl == 0 && c.gl) << "path " << sdl;
      pictures[sdl] = host.read(SDL_Rect{0, 0, 480, 320});
    }
    int off = 0, worst = 0;
    for (size_t i = 0; i < pictures[0].size(); ++i) {
      const Rgb a = rgb_of(pictures[0][i]), c = rgb_of(pictures[1][i]);
      // The largest difference of the three channels decides: differences of 1, 3 and 0 give 3,
      // which is over the tolerance of 2 and counts as off.
      const int d = std::max({std::abs(a.r - c.r), std::abs(a.g - c.g), std::abs(a.b - c.b)});
      worst = std::max(worst, d);
      off += d > 2;
    }
    EXPECT_EQ(off, 0) << "worst difference " << worst;
  }
  // The scoped variable is gone by now, so this reload puts the settings of the later tests back
  // to the real environment.
  warp_draw_settings_reload_for_test();
}

INSTANTIATE_TEST_SUITE_P(Renderers, GlMesh, ::testing::Values("opengl", "opengles2"));

// Where the renderer's focus mask is 0 the warp with depth of field is the
// plain warp, pixel for pixel; where it is 255 the disc blur softens it; the
// layered blur's targets are never made.
TEST(GlDepthOfField, TheWarpGoesThroughTheDiscBlur) {
  reset_slots();
  WindowHost host;
  std::string why;
  ASSERT_TRUE(host.open("opengl", 128, 96, &why)) << why;
  JobBuilder b;
  b.pictures(128, 96, 128, 96, 0, 0, checker);
  b.identity_mesh();
  b.finish();
  host.use_target(256, 192);
  host.clear(0, 0, 0);
  ASSERT_TRUE(draw_warp(host.window(), HostRect{0, 0, 256, 192}, b.job));
  // The reference is taken before the focus fields are set; from here on the same job changes in
  // nothing but its depth of field.
  const std::vector<uint32_t> plain = host.read(SDL_Rect{0, 0, 256, 192});

  b.job.focus_hook = fake_focus_hook;
  b.job.dof_strength = 0.5f;
  b.job.dof_radius = 3.0f;  // 6 destination pixels at 2x
  b.job.focus_valid = true;
  b.job.focus_on_scene = true;
  b.job.focus_mask.assign(128 * 96, 0);
  // Mask columns 64 to 127 land on destination columns 128 to 255 at 2x, which is where the count
  // below divides left from right.
  for (int32_t y = 0; y < 96; ++y)
    for (int32_t x = 64; x < 128; ++x) b.job.focus_mask[y * 128 + x] = 255;
  host.clear(0, 0, 0);
  ASSERT_TRUE(draw_warp(host.window(), HostRect{0, 0, 256, 192}, b.job));
  const std::vector<uint32_t> blurred = host.read(SDL_Rect{0, 0, 256, 192});
  // The colour target shows that the depth-of-field path ran, and the empty first blur level that
  // it did not take the layered blur.
  EXPECT_NE(host.window().warp.dof_colour, nullptr);
  EXPECT_EQ(host.window().blur.down[0], nullptr);
  int changed_left = 0, changed_right = 0;
  for (int32_t y = 0; y < 192; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      const size_t i = static_cast<size_t>(y) * 256 + x;
      const bool same = near(rgb_of(plain[i]), rgb_of(blurred[i]), 0);
      (x < 128 ? changed_left : changed_right) += !same;
    }
  EXPECT_EQ(changed_left, 0);
  // The right half has 128 x 192 = 24576 pixels, but the flat insides of the squares look the same
  // after blurring, so the bound asks for just a part of the edges.
  EXPECT_GT(changed_right, 500);
}

// MESA_EXTENSION_OVERRIDE is read once per process, at the first context:
// the case runs in a fresh process of its own.
TEST(GlEffectsGles, WithoutThirtyTwoBitIndicesTheMeshIsDrawnBySdl) {
  // The threadsafe style starts the test program anew for the child instead of only forking, so no
  // GL context of an earlier test exists in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 3 when no window opens, 1 when a check fails, 0 when
  // the effects are ready without the mesh, SDL drew the warp exactly in one geometry call and the
  // disc blur still works. The pattern also fixes the order of the two log lines.
  EXPECT_EXIT(
      {
        ::setenv("MESA_EXTENSION_OVERRIDE", "-GL_OES_element_index_uint", 1);
        reset_slots();
        WindowHost host;
        std::string why;
        if (!host.open("opengles2", 64, 48, &why)) std::exit(3);
        const bool ready = gl_effects_init(host.renderer());
        JobBuilder b;
        b.pictures(64, 48, 64, 48, 0, 0, checker);
        b.identity_mesh();
        b.finish();
        host.use_target(64, 48);
        host.clear(0, 0, 0);
        const bool drawn = draw_warp(host.window(), HostRect{0, 0, 64, 48}, b.job);
        const std::vector<uint32_t> p = host.read(SDL_Rect{0, 0, 64, 48});
        int wrong = 0;
        for (int32_t y = 0; y < 48; ++y)
          for (int32_t x = 0; x < 64; ++x) wrong += !near(rgb_of(p[y * 64 + x]), checker(x, y), 0);
        SDL_Texture* colour = nullptr;
        SDL_Texture* coc = nullptr;
        picture_target(host.window(), &colour, 64, 48, checker);
        picture_target(host.window(), &coc, 64, 48, [](int32_t, int32_t) { return Rgb{255, 255, 255}; });
        const bool blurred = disc_blur_draw(host.renderer(), colour, coc, HostRect{0, 0, 64, 48}, 4.0f, nullptr);
        std::exit(ready && !gl_effects().mesh_ready && drawn && wrong == 0 && host.window().warp.geometry_calls == 1 &&
                          blurred
                      ? 0
                      : 1);
      },
      testing::ExitedWithCode(0),
      "host_window: warp mesh through GL unavailable, drawn by SDL\n"
      "host_window: disc blur ready on opengles2 \\(programs built in [0-9.]+ ms\\)");
}

}  // namespace
