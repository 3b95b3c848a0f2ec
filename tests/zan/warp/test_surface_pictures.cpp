// The surface passes on small busy frames: each picture is the same with
// no row workers and with eight, and matches its golden picture (written
// afresh with ZAN_GOLDEN_WRITE once the checks of the passes' own tests
// hold).
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/scene/row_pool.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/reflect.h"
#include "zan/warp/surface_scenes.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/wetness.h"
#include "support/golden_png.h"

namespace {

using env_test::ScopedEnv;
using namespace zan;

// The environment cache, map settings, wetness and sky row colours are globals that outlive a
// test, so each test starts from cleared ones and its picture does not depend on which tests ran
// before.
class SurfacePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    map_settings_reset_for_tests();
    g_wetness = Wetness{};
    g_sky_row_colours.clear();
  }
  void TearDown() override {
    // Also covers a draw that throws, which would skip the reset in same_on_both_pools.
    reflect_detail::set_pool(nullptr);
    env_reset_for_tests();
  }
};

// rgb holds w x h pixels of three bytes. A scene without an atlas leaves it empty, and two empty
// ones compare equal.
struct Picture {
  std::vector<uint8_t> rgb, atlas;
  int32_t w = 0, h = 0;
};

// Runs `draw` once on a serial pool and once on eight workers.
void same_on_both_pools(const std::function<Picture()>& draw, const char* golden) {
  // Built on the first call and never deleted, so the tests share them.
  static RowPool* pools[2] = {new RowPool(0), new RowPool(8)};
  Picture pictures[2];
  for (int i = 0; i < 2; ++i) {
    reflect_detail::set_pool(pools[i]);
    // Moves on before each draw, so the two runs never see the same generation.
    g_effect_generation.fetch_add(1);
    pictures[i] = draw();
  }
  reflect_detail::set_pool(nullptr);
  EXPECT_EQ(pictures[0].rgb, pictures[1].rgb);
  EXPECT_EQ(pictures[0].atlas, pictures[1].atlas);
  // Only the serial picture meets the golden file; the comparison above ties the threaded one to
  // it. The atlas is not part of the golden picture.
  const Picture& p = pictures[0];
  const std::string path = std::string(ASHGROVE_SOURCE_DIR) + "/tests/zan/warp/golden/" + golden;
  test_support::expect_golden_png(path, p.rgb.data(), p.w, p.h, 3);
}

TEST_F(SurfacePictures, Water) {
  same_on_both_pools(
      [] {
        // The effect paints over its input, so each run builds a new scene.
        surface_test::RayScene r = surface_test::lake();
        const std::vector<uint8_t> before = r.rgb;
        water_effect(r.record(), r.rgb.data(), r.w, r.h, &surface_test::kCamera, r.unlit.data());
        // Two untouched pictures would also agree with each other.
        EXPECT_NE(r.rgb, before);
        return Picture{r.rgb, {}, r.w, r.h};
      },
      "surface_water.png");
}

TEST_F(SurfacePictures, Ice) {
  same_on_both_pools(
      [] {
        surface_test::Rink k;
        ice_effect(k.record(), k.r.rgb.data(), k.r.w, k.r.h, &surface_test::kCamera);
        return Picture{k.r.rgb, k.r.atlas, k.r.w, k.r.h};
      },
      "surface_ice.png");
}

TEST_F(SurfacePictures, Falls) {
  same_on_both_pools(
      [] {
        surface_test::Falls f;
        falls_effect(f.record(), f.r.rgb.data(), f.r.w, f.r.h, true);
        return Picture{f.r.rgb, {}, f.r.w, f.r.h};
      },
      "surface_falls.png");
}

TEST_F(SurfacePictures, WetFloor) {
  ScopedEnv wet("ZAN_WET", "3");
  // SetUp's reset ran before the variable was set, so a second one is needed here.
  env_reset_for_tests();
  same_on_both_pools(
      [] {
        surface_test::RayScene r = surface_test::wet_floor();
        wet_effect(r.record(), r.rgb.data(), r.w, r.h, &surface_test::kCamera, r.unlit.data());
        return Picture{r.rgb, {}, r.w, r.h};
      },
      "surface_wet.png");
}

}  // namespace
