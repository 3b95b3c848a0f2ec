// The warp draw on real renderers under the test's own X server, read back
// from a target texture: "software" (SDL geometry, the unshared mesh) and
// "opengl" (our GL mesh, and SDL geometry with QUILLON_NO_GL_MESH). The
// layers, the atlas and its extra rows, the uv cache and its GL uploads,
// vertex alpha, particles, the flat layer and the hash line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <optional>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "host/gl_effects.h"
#include "host/gl_functions.h"
#include "host/warp_draw.h"
#include "support/present_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using env_test::ScopedEnv;
using namespace present_test;

constexpr int32_t kW = 32, kH = 24, kSW = 40, kSH = 30, kX = 4, kY = 3;

Rgb gradient(int32_t x, int32_t y) {
  return Rgb{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), static_cast<uint8_t>(100 + x + y)};
}

// Records the GL buffer uploads of the warp mesh.
struct BufferCall {
  bool sub;
  GLintptr offset;
  GLsizeiptr size;
  GLenum usage;
  GLint buffer;
};
std::vector<BufferCall> g_buffer_calls;
using BufferDataFn = void(APIENTRY*)(GLenum, GLsizeiptr, const void*, GLenum);
using BufferSubDataFn = void(APIENTRY*)(GLenum, GLintptr, GLsizeiptr, const void*);
using GetIntegervFn = void(APIENTRY*)(GLenum, GLint*);
BufferDataFn g_real_buffer_data = nullptr;
BufferSubDataFn g_real_buffer_sub_data = nullptr;
GetIntegervFn g_real_get_integerv = nullptr;

GLint bound_buffer(GLenum target) {
  GLint b = 0;
  g_real_get_integerv(target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING : GL_ELEMENT_ARRAY_BUFFER_BINDING, &b);
  return b;
}
void APIENTRY record_buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  g_buffer_calls.push_back({false, 0, size, usage, bound_buffer(target)});
  g_real_buffer_data(target, size, data, usage);
}
void APIENTRY record_buffer_sub_data(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  g_buffer_calls.push_back({true, offset, size, 0, bound_buffer(target)});
  g_real_buffer_sub_data(target, offset, size, data);
}
void* recording_resolver(const char* name) {
  void* real = SDL_GL_GetProcAddress(name);
  if (!std::strcmp(name, "glBufferData")) {
    g_real_buffer_data = reinterpret_cast<BufferDataFn>(real);
    return reinterpret_cast<void*>(record_buffer_data);
  }
  if (!std::strcmp(name, "glBufferSubData")) {
    g_real_buffer_sub_data = reinterpret_cast<BufferSubDataFn>(real);
    return reinterpret_cast<void*>(record_buffer_sub_data);
  }
  if (!std::strcmp(name, "glGetIntegerv")) g_real_get_integerv = reinterpret_cast<GetIntegervFn>(real);
  return real;
}
std::vector<BufferCall> uv_uploads() {
  std::vector<BufferCall> out;
  for (const BufferCall& c : g_buffer_calls)
    if (c.buffer == static_cast<GLint>(gl_effects().uv_buffer)) out.push_back(c);
  return out;
}

struct Variant {
  const char* driver;
  bool sdl_mesh;  // QUILLON_NO_GL_MESH
};
std::string variant_name(const ::testing::TestParamInfo<Variant>& info) {
  return std::string(info.param.driver) + (info.param.sdl_mesh ? "_sdl_mesh" : "");
}

class WarpDraw : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    reset_slots();
    no_gl_.emplace("QUILLON_NO_GL_MESH", GetParam().sdl_mesh ? "1" : nullptr);
    warp_draw_settings_reload_for_test();
    g_buffer_calls.clear();
    g_gl_resolver = recording_resolver;
    std::string why;
    if (!host_.open(GetParam().driver, kW, kH, &why)) {
      GTEST_SKIP() << why;
    }
    gl_ = std::string(GetParam().driver) != "software";
    if (gl_) {
      ASSERT_TRUE(gl_effects_init(host_.renderer()));
    }
  }
  void TearDown() override {
    g_gl_resolver = gl_resolve_through_sdl;
    no_gl_.reset();
    warp_draw_settings_reload_for_test();
    reset_slots();
  }
  // The GL mesh program draws it (no SDL geometry call).
  bool gl_mesh() const { return gl_ && !GetParam().sdl_mesh; }

  std::vector<uint32_t> draw(const quillon::WarpJob& job, const HostRect& dest, bool* drawn = nullptr) {
    host_.use_target(dest.x + dest.width, dest.y + dest.height);
    host_.clear(1, 2, 3);
    const bool ok = draw_warp(host_.window(), dest, job);
    if (drawn) *drawn = ok;
    return host_.read(SDL_Rect{0, 0, dest.x + dest.width, dest.y + dest.height});
  }

  WindowHost host_;
  bool gl_ = false;
  std::optional<ScopedEnv> no_gl_;
};

TEST_P(WarpDraw, AJobOfAnotherFrameSizeOrWithoutAMeshDrawsNothing) {
  for (int c = 0; c < 2; ++c) {
    JobBuilder b;
    b.pictures(c == 0 ? kW - 1 : kW, kH, kSW, kSH, kX, kY, gradient);
    b.identity_mesh();
    b.finish();
    if (c == 1) {
      b.job.has_mesh = false;
    }
    bool drawn = true;
    const std::vector<uint32_t> p = draw(b.job, HostRect{0, 0, kW, kH}, &drawn);
    EXPECT_FALSE(drawn) << c;
    for (uint32_t v : p) ASSERT_EQ(v & 0xFFFFFF, 0x010203u) << c;
  }
}

// Backdrop first, the mesh over the left half, the front layer (frame
// pixels and paint) over both, at 1x and 2x.
TEST_P(WarpDraw, TheMeshSamplesTheAtlasBetweenBackdropAndFront) {
  JobBuilder b;
  b.pictures(kW, kH, kSW, kSH, kX, kY, gradient);
  b.mesh_xy = {0, 0, 16, 0, 0, kH, 16, kH};
  b.mesh_uv = {kX, kY, kX + 16, kY, kX, kY + kH, kX + 16, kY + kH};
  b.mesh_indices = {0, 1, 2, 1, 3, 2};
  b.finish();
  std::vector<uint8_t> backdrop(kW * kH * 3), front(kW * kH, 0), paint(kW * kH, 0), paint_rgb(kW * kH * 3);
  for (size_t i = 0; i < backdrop.size(); i += 3) {
    backdrop[i] = 10, backdrop[i + 1] = 200, backdrop[i + 2] = 10;
    paint_rgb[i] = 255, paint_rgb[i + 1] = 0, paint_rgb[i + 2] = 255;
  }
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      front[y * kW + x] = y < 4;
      paint[y * kW + x] = y >= 20;
    }
  b.job.out.backdrop_rgb = backdrop.data();
  b.job.out.flat_mask = front.data();
  b.job.out.moved_mask = paint.data();
  b.job.out.moved_rgb = paint_rgb.data();
  const uint64_t calls = host_.window().warp.geometry_calls;
  for (int scale : {1, 2}) {
    bool drawn = false;
    const HostRect dest{3, 2, kW * scale, kH * scale};
    const std::vector<uint32_t> p = draw(b.job, dest, &drawn);
    ASSERT_TRUE(drawn);
    const int32_t stride = dest.x + dest.width;
    int bad = 0;
    const auto expected = [](int32_t fx, int32_t fy) {
      if (fy < 4) return gradient(fx + kX, fy + kY);
      if (fy >= 20) return Rgb{255, 0, 255};
      if (fx < 16) return gradient(fx + kX, fy + kY);
      return Rgb{10, 200, 10};
    };
    // SDL's software renderer draws this quad as a scaled blit of the pulled
    // uv rectangle, a texel or two off at its right end (GL is exact).
    const int32_t slack = gl_ ? 0 : 2;
    for (int32_t y = 0; y < kH * scale; ++y)
      for (int32_t x = 0; x < kW * scale; ++x) {
        const int32_t fx = x / scale, fy = y / scale;
        const Rgb got = rgb_of(p[static_cast<size_t>(y + dest.y) * stride + x + dest.x]);
        bool ok = false;
        for (int32_t dy = -slack; dy <= slack && !ok; ++dy)
          for (int32_t dx = -slack; dx <= slack && !ok; ++dx)
            ok = near(got, expected(std::clamp(fx + dx, 0, kW - 1), std::clamp(fy + dy, 0, kH - 1)), 0);
        if (!ok && bad++ < 5)
          ADD_FAILURE() << "scale " << scale << " at " << x << "," << y << ": " << text(got) << " not "
                        << text(expected(fx, fy));
      }
    EXPECT_EQ(bad, 0) << scale;
    EXPECT_EQ(rgb_of(p[0]).r, 1);  // outside dest
  }
  EXPECT_EQ(host_.window().warp.geometry_calls - calls, gl_mesh() ? 0u : 2u);
}

// Extra rows go below the scene in the atlas; changing only their count
// makes all four textures anew and the next GL draw uploads every uv.
TEST_P(WarpDraw, ExtraRowsSitBelowTheSceneAndRemakeTheTextures) {
  JobBuilder b;
  b.pictures(kW, kH, kSW, kSH, kX, kY, gradient);
  b.identity_mesh();
  b.finish();
  draw(b.job, HostRect{0, 0, kW, kH});
  int w = 0, h = 0;
  SDL_QueryTexture(host_.window().warp.atlas, nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, kSW);
  EXPECT_EQ(h, kSH);
  const size_t whole_uploads = uv_uploads().size();

  std::vector<uint8_t> extra(2 * kSW * 3);
  for (size_t i = 0; i < extra.size(); i += 3) extra[i] = 250, extra[i + 1] = 128, extra[i + 2] = 7;
  b.job.out.atlas_rows = 2;
  b.job.out.atlas_rgb = extra.data();
  b.mesh_uv = {0, kSH, kSW, kSH, 0, kSH + 2, kSW, kSH + 2};  // the mesh shows only the extra rows
  b.finish();
  const std::vector<uint32_t> p = draw(b.job, HostRect{0, 0, kW, kH});
  SDL_QueryTexture(host_.window().warp.atlas, nullptr, nullptr, &w, &h);
  EXPECT_EQ(h, kSH + 2);
  EXPECT_EQ(host_.window().warp.key[4], 2);
  for (uint32_t v : p) ASSERT_TRUE(near(rgb_of(v), Rgb{250, 128, 7}, 0)) << text(rgb_of(v));
  if (gl_mesh()) {
    const std::vector<BufferCall> uploads = uv_uploads();
    ASSERT_EQ(uploads.size(), whole_uploads + 1);
    EXPECT_FALSE(uploads.back().sub);
    EXPECT_EQ(uploads.back().size, 4 * 8);
  }
}

// The uv cache: under the same non-zero key only the entries from the
// stable count on are normalised again (and uploaded); with no key and the
// same array nothing is.
TEST_P(WarpDraw, UvsAreRenormalisedAndUploadedFromTheStableCount) {
  JobBuilder b;
  b.pictures(kW, kH, kSW, kSH, kX, kY, gradient);
  b.grid(14, 9, [](float, float, float&, float&) {});
  ASSERT_EQ(b.mesh_uv.size(), 300u);
  b.finish();
  b.job.out.uv_generation = 5;
  draw(b.job, HostRect{0, 0, kW, kH});
  const std::vector<float> first = host_.window().warp.mesh_uv;
  ASSERT_EQ(first.size(), 300u);
  EXPECT_FLOAT_EQ(first[2], b.mesh_uv[2] / kSW);
  EXPECT_FLOAT_EQ(first[3], b.mesh_uv[3] / kSH);
  g_buffer_calls.clear();

  for (float& u : b.mesh_uv) u += 1.0f;  // against the key's promise: shows what is recomputed
  b.job.out.uv_stable_count = 100;
  draw(b.job, HostRect{0, 0, kW, kH});
  const std::vector<float>& second = host_.window().warp.mesh_uv;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(second[i], first[i]) << i;
  for (int i = 200; i < 300; ++i) ASSERT_FLOAT_EQ(second[i], b.mesh_uv[i] / (i % 2 ? kSH : kSW)) << i;
  if (gl_mesh()) {
    const std::vector<BufferCall> uploads = uv_uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads[0].sub);
    EXPECT_EQ(uploads[0].offset, 100 * 8);
    EXPECT_EQ(uploads[0].size, 50 * 8);
  }

  // No key, the same array: nothing is normalised or uploaded.
  b.job.out.uv_generation = 0;
  draw(b.job, HostRect{0, 0, kW, kH});
  for (float& u : b.mesh_uv) u += 1.0f;
  g_buffer_calls.clear();
  const std::vector<float> kept = host_.window().warp.mesh_uv;
  draw(b.job, HostRect{0, 0, kW, kH});
  EXPECT_EQ(host_.window().warp.mesh_uv, kept);
  EXPECT_TRUE(uv_uploads().empty());

  // No key, another array: all of them, and a whole upload.
  std::vector<float> moved = b.mesh_uv;
  b.job.out.mesh_uv = moved.data();
  draw(b.job, HostRect{0, 0, kW, kH});
  EXPECT_FLOAT_EQ(host_.window().warp.mesh_uv[0], moved[0] / kSW);
  if (gl_mesh()) {
    ASSERT_EQ(uv_uploads().size(), 1u);
    EXPECT_FALSE(uv_uploads()[0].sub);
  }
}

// Vertex alpha: the texture colour plus the destination scaled by one minus
// the alpha, by GL blending or SDL's two passes; all opaque is one pass.
TEST_P(WarpDraw, VertexAlphaAddsTheTextureToTheDimmedDestination) {
  JobBuilder b;
  b.pictures(kW, kH, kW, kH, 0, 0, [](int32_t, int32_t) { return Rgb{100, 50, 20}; });
  b.identity_mesh();
  b.finish();
  std::vector<uint8_t> backdrop(kW * kH * 3);
  for (size_t i = 0; i < backdrop.size(); i += 3) backdrop[i] = 80, backdrop[i + 1] = 160, backdrop[i + 2] = 200;
  b.job.out.backdrop_rgb = backdrop.data();
  struct Case {
    uint8_t alpha;
    Rgb expected;
    uint64_t sdl_calls;
  };
  for (const Case& c : {Case{255, Rgb{100, 50, 20}, 1}, Case{128, Rgb{140, 130, 120}, 2}, Case{0, Rgb{180, 210, 220}, 2}}) {
    std::vector<uint8_t> alpha(4, c.alpha);
    b.job.out.vertex_alpha = alpha.data();
    const uint64_t calls = host_.window().warp.geometry_calls;
    const std::vector<uint32_t> p = draw(b.job, HostRect{0, 0, kW, kH});
    EXPECT_EQ(host_.window().warp.geometry_calls - calls, gl_mesh() ? 0u : c.sdl_calls) << int(c.alpha);
    int bad = 0;
    for (uint32_t v : p) bad += !near(rgb_of(v), c.expected, 2);
    EXPECT_EQ(bad, 0) << int(c.alpha) << ": " << text(rgb_of(p[kW * kH / 2 + kW / 2])) << " not " << text(c.expected);
  }
}

// Particles: indices before the split blended, from it on additive.
TEST_P(WarpDraw, TheParticleSplitChoosesBlendedOrAdditive) {
  JobBuilder b;
  b.pictures(kW, kH, kW, kH, 0, 0, [](int32_t, int32_t) { return Rgb{0, 100, 0}; });
  b.identity_mesh();
  b.finish();
  const float h = kH, half = kW / 2.0f, w = kW;
  std::vector<float> points = {0, 0, half, 0, 0, h, half, h, half, 0, w, 0, half, h, w, h};
  // r 200, alpha 128: r | g << 8 | b << 16 | alpha << 24.
  std::vector<uint32_t> colours(8, 200u | 128u << 24);
  std::vector<int32_t> indices = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
  b.job.out.weather_xy = points.data();
  b.job.out.weather_rgba = colours.data();
  b.job.out.weather_vertex_count = 8;
  b.job.out.weather_indices = indices.data();
  b.job.out.weather_index_count = 12;
  const Rgb blended{100, 50, 0}, additive{100, 100, 0};
  struct Case {
    int32_t split;
    Rgb left, right;
  };
  for (const Case& c : {Case{-1, blended, blended}, Case{0, additive, additive}, Case{6, blended, additive},
                        Case{12, blended, blended}}) {
    b.job.out.weather_mode_start = c.split;
    const std::vector<uint32_t> p = draw(b.job, HostRect{0, 0, kW, kH});
    const Rgb left = rgb_of(p[12 * kW + 8]), right = rgb_of(p[12 * kW + 24]);
    EXPECT_TRUE(near(left, c.left, 2)) << c.split << " left " << text(left);
    EXPECT_TRUE(near(right, c.right, 2)) << c.split << " right " << text(right);
  }
}

// The flat layer: code 0 not drawn, code 1 not where the frame pixel equals
// the scene's, codes 2..15 opaque and 16..255 as alpha; tinted by the
// factors or the per-pixel array; placed flat or through the perspective.
TEST_P(WarpDraw, TheFlatLayerTintsTheFramePixelsItKeeps) {
  JobBuilder b;
  b.pictures(kW, kH, kSW, kSH, kX, kY, [](int32_t, int32_t) { return Rgb{60, 40, 20}; });
  b.identity_mesh();
  b.finish();
  // The frame differs from the scene on its right half.
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = kW / 2; x < kW; ++x) {
      uint8_t* p = &b.frame[(y * kW + x) * 3];
      p[0] = 100, p[1] = 30, p[2] = 10;
    }
  b.job.scene_copy = b.job.scene_pixels;
  std::vector<uint8_t> codes(kW * kH, 1);
  for (int32_t x = 0; x < kW; ++x) {
    codes[0 * kW + x] = 0;    // row 0: none
    codes[1 * kW + x] = 2;    // row 1: opaque even where it equals the scene
    codes[2 * kW + x] = 128;  // row 2: half
  }
  std::vector<uint8_t> tint(kW * kH * 3, 64);  // 0.5
  b.job.out.card_mask = codes.data();
  struct Case {
    const char* what;
    bool per_pixel, perspective;
  };
  for (const Case& c : {Case{"factors", false, false}, Case{"per-pixel tint", true, false},
                        Case{"perspective, identity", false, true}}) {
    SCOPED_TRACE(c.what);
    b.job.out.card_tint = c.per_pixel ? tint.data() : nullptr;
    b.job.out.card_colour[0] = b.job.out.card_colour[1] = b.job.out.card_colour[2] = 2.0f;
    b.job.out.card_plane = c.perspective;
    const std::vector<uint32_t> p = draw(b.job, HostRect{0, 0, kW, kH});
    const auto tinted = [&](Rgb f) {
      if (c.per_pixel)
        return Rgb{static_cast<uint8_t>((64 * f.r + 64) >> 7), static_cast<uint8_t>((64 * f.g + 64) >> 7),
                   static_cast<uint8_t>((64 * f.b + 64) >> 7)};
      return Rgb{static_cast<uint8_t>(std::min(255, f.r * 2)), static_cast<uint8_t>(std::min(255, f.g * 2)),
                 static_cast<uint8_t>(std::min(255, f.b * 2))};
    };
    const Rgb scene{60, 40, 20}, changed{100, 30, 10};
    const auto at = [&](int32_t x, int32_t y) { return rgb_of(p[y * kW + x]); };
    EXPECT_TRUE(near(at(5, 0), scene, 0)) << text(at(5, 0));               // code 0: the mesh
    EXPECT_TRUE(near(at(5, 1), tinted(scene), 1)) << text(at(5, 1));       // code 2 over an equal pixel
    EXPECT_TRUE(near(at(5, 10), scene, 0)) << text(at(5, 10));             // code 1, equal: not drawn
    EXPECT_TRUE(near(at(25, 10), tinted(changed), 1)) << text(at(25, 10));  // code 1, different: drawn
    const Rgb t = tinted(changed);
    const Rgb half{static_cast<uint8_t>((t.r * 128 + scene.r * 127) / 255),
                   static_cast<uint8_t>((t.g * 128 + scene.g * 127) / 255),
                   static_cast<uint8_t>((t.b * 128 + scene.b * 127) / 255)};
    EXPECT_TRUE(near(at(25, 2), half, 2)) << text(at(25, 2)) << " not " << text(half);
  }
}

// QUILLON_WARP_HASH=1: one line per draw with FNV-1a hashes of its inputs.
TEST_P(WarpDraw, TheHashLineCarriesTheInputsHashes) {
  ScopedEnv hash("QUILLON_WARP_HASH", "1");
  warp_draw_settings_reload_for_test();
  JobBuilder b;
  b.pictures(kW, kH, kSW, kSH, kX, kY, gradient);
  b.grid(3, 2, [](float x, float y, float& wx, float& wy) {
    wx = x * 0.9f + 1.0f;
    wy = y + x * 0.1f;
  });
  b.finish();
  std::vector<uint8_t> extra(3 * kSW * 3, 77), backdrop(kW * kH * 3, 33), front(kW * kH, 0);
  for (int32_t x = 0; x < kW; ++x) front[x] = 1;
  b.job.out.atlas_rows = 3;
  b.job.out.atlas_rgb = extra.data();
  b.job.out.backdrop_rgb = backdrop.data();
  b.job.out.flat_mask = front.data();
  const HostRect dest{2, 1, kW * 2, kH * 2};
  testing::internal::CaptureStderr();
  draw(b.job, dest);
  draw(b.job, dest);
  const std::string log = testing::internal::GetCapturedStderr();

  const auto words = [](const uint8_t* rgb, size_t n) {
    std::vector<uint32_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = 0xFF000000u | rgb[i * 3 + 2] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3];
    return out;
  };
  const std::vector<uint32_t> scene = words(b.job.scene_pixels.data(), kSW * kSH);
  const std::vector<uint32_t> extra_words = words(extra.data(), 3 * kSW);
  const std::vector<uint32_t> backdrop_words = words(backdrop.data(), kW * kH);
  std::vector<uint32_t> front_words(kW * kH, 0);
  for (int32_t x = 0; x < kW; ++x) {
    const uint8_t* p = &b.frame[x * 3];
    front_words[x] = 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
  }
  std::vector<float> xy, uv;
  for (size_t i = 0; i < b.mesh_xy.size(); i += 2) {
    xy.push_back(b.mesh_xy[i] * 2.0f + 2.0f);
    xy.push_back(b.mesh_xy[i + 1] * 2.0f + 1.0f);
    uv.push_back(b.mesh_uv[i] * (1.0f / kSW));
    uv.push_back(b.mesh_uv[i + 1] * (1.0f / (kSH + 3)));
  }
  char expected[512];
  const auto line = [&](long n, uint32_t flat) {
    std::snprintf(expected, sizeof expected,
                  "warp-hash p=%ld frame=%08x scene=%08x atlas=%08x backdrop=%08x flat=%08x xy=%08x uv=%08x "
                  "idx=%08x n=12 ic=36 ah=3 dest=2,1,64,48\n",
                  n, fnv1a32(b.frame.data(), b.frame.size()), fnv1a32(scene.data(), scene.size() * 4),
                  fnv1a32(extra_words.data(), extra_words.size() * 4),
                  fnv1a32(backdrop_words.data(), backdrop_words.size() * 4), flat, fnv1a32(xy.data(), xy.size() * 4),
                  fnv1a32(uv.data(), uv.size() * 4), fnv1a32(b.mesh_indices.data(), b.mesh_indices.size() * 4));
    return std::string(expected);
  };
  // The front buffer is hashed as the previous draw left it.
  EXPECT_NE(log.find(line(0, 0x811C9DC5u)), std::string::npos) << log;
  EXPECT_NE(log.find(line(1, fnv1a32(front_words.data(), front_words.size() * 4))), std::string::npos) << log;
  EXPECT_EQ(0x811C9DC5u, fnv1a32(nullptr, 0));
  EXPECT_EQ(fnv1a32("a", 1), 0xE40C292Cu);  // the published FNV-1a value of "a"
}

// The software renderer gets one vertex per index, each uv pulled at most
// 0.02 texel towards its triangle's centre.
TEST(WarpDrawSoftware, TheMeshIsUnsharedWithItsUvsPulledIn) {
  reset_slots();
  WindowHost host;
  std::string why;
  ASSERT_TRUE(host.open("software", kW, kH, &why)) << why;
  JobBuilder b;
  b.pictures(kW, kH, 100, 100, 0, 0, gradient);
  b.mesh_xy = {0, 0, 10, 0, 0, 10, 10, 10};
  b.mesh_uv = {0, 0, 10, 0, 0, 10, 10, 10};
  b.mesh_indices = {0, 1, 2, 1, 3, 2};
  b.finish();
  host.use_target(kW, kH);
  ASSERT_TRUE(draw_warp(host.window(), HostRect{0, 0, kW, kH}, b.job));
  const WarpDrawState& s = host.window().warp;
  ASSERT_EQ(s.unshared_uvs.size(), 12u);
  EXPECT_EQ(s.unshared_indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_NEAR(s.unshared_uvs[0], 0.0002f, 1e-7f);
  EXPECT_NEAR(s.unshared_uvs[1], 0.0002f, 1e-7f);
  EXPECT_NEAR(s.unshared_uvs[2], 0.1f - 0.0002f, 1e-7f);
  EXPECT_NEAR(s.unshared_uvs[3], 0.0002f, 1e-7f);
  EXPECT_EQ(s.unshared_points[6], 10.0f);  // the second triangle's first vertex is vertex 1
}

INSTANTIATE_TEST_SUITE_P(Renderers, WarpDraw,
                         ::testing::Values(Variant{"software", false}, Variant{"opengl", false},
                                           Variant{"opengl", true}),
                         variant_name);


// Through the present: with a scene renderer the window shows the warp of
// the previous present's frame (the first present's at once), scaled into
// the picture rectangle, on both renderers.
class WarpPresent : public ::testing::TestWithParam<const char*> {};

TEST_P(WarpPresent, TheWindowShowsThePreviousPresentsWarp) {
  reset_slots();
  TempFolder folder;
  const std::string pattern = folder.file("p_%d.bmp");
  ScopedEnv dump("QUILLON_PRESENT_DUMP", pattern.c_str());
  ScopedEnv at("QUILLON_PRESENT_DUMP_AT", "1");
  ScopedEnv count("QUILLON_PRESENT_DUMP_COUNT", "100");
  present_settings_reload_for_test();
  quillon::pipeline_settings_reload_for_test();
  g_present_scaling = 1;
  g_host_clear_color = 0;
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, GetParam());
  HostWindowHandle handle;
  ASSERT_TRUE(host_window_open(handle, 2, 240, 160, "warp", nullptr, 0, 0, 0, 0));
  g_scene_renderer = fake_scene_renderer;
  g_fake_scene.frame_width = 240;
  g_fake_scene.frame_height = 160;
  std::vector<uint8_t> frame, codes;
  for (uint32_t n = 1; n <= 4; ++n) {
    make_scene(n, 240, 160, frame, codes);
    const quillon::ScenePicture scene{frame.data(), codes.data(), 240, 160, 0, 0};
    host_window_present(handle, frame.data(), codes.data(), &scene);
    SDL_Surface* loaded = SDL_LoadBMP((folder.file("p_" + std::to_string(n) + ".bmp")).c_str());
    ASSERT_NE(loaded, nullptr) << n;
    SDL_Surface* picture = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    ASSERT_EQ(picture->w, 480);
    const auto pixel = [&](int x, int y) {
      return rgb_of(static_cast<uint32_t*>(picture->pixels)[y * picture->pitch / 4 + x]);
    };
    const uint32_t shown = n == 1 ? 1 : n - 1;
    const Rgb c = scene_colour(shown);
    const int lit = 120 + 240 * fake_half(shown), dark = 360 - 240 * fake_half(shown);
    EXPECT_TRUE(near(pixel(lit, 160), c, 0)) << n << " " << text(pixel(lit, 160));
    EXPECT_TRUE(near(pixel(dark, 160), Rgb{0, 0, 0}, 0)) << n << " " << text(pixel(dark, 160));
    SDL_FreeSurface(picture);
  }
  // On "opengl" our GL program drew every mesh into the window.
  EXPECT_EQ(handle.window->warp.geometry_calls == 0, std::string(GetParam()) == "opengl");
  host_window_close(handle);
  g_present_scaling = -1;
  g_host_clear_color = 0x070B14;
  reset_slots();
  present_settings_reload_for_test();
}

INSTANTIATE_TEST_SUITE_P(Renderers, WarpPresent, ::testing::Values("software", "opengl"));

}  // namespace
