// The sun step's prop groups on the row pool against the serial step, for
// the ThreadSanitizer build: the masks, keys and casts of 30 groups are
// made on the pool's workers while the building thread waits.
#include "shadow_fixture.h"
#include "zan/scene/row_pool.h"

namespace {

using shadow_test::N;
using shadow_test::ShadowTest;

class PropShadowThreads : public ShadowTest {
 protected:
  static void scene(int shift) {
    zan::g_layer_prop.assign(N, zan::kLayerNoProp);
    zan::g_layer_surface.assign(N, 1);
    for (int p = 0; p < 30; ++p) prop_rect(8 + 7 * p + shift, 11 + 7 * p + shift, 560 - 16 * (p % 3), 12 + p % 5);
  }
  // Three frames: cold, panned by a column, then the sun moved.
  static std::vector<std::vector<uint8_t>> frames() {
    std::vector<std::vector<uint8_t>> masks;
    zan::prop_shadows_detail::forget_sun_records();
    zan::prop_groups_detail::forget_keep();
    zan::g_shadow_map_key = 0x1234;
    scene(0);
    zan::cast_prop_shadows(shadow_test::W, shadow_test::H, shadow_test::C0, shadow_test::R0, shadow_test::C1,
                           shadow_test::R1);
    masks.push_back(zan::g_sun_cast_mask);
    scene(1);
    zan::cast_prop_shadows(shadow_test::W, shadow_test::H, shadow_test::C0, shadow_test::R0, shadow_test::C1 + 1,
                           shadow_test::R1);
    masks.push_back(zan::g_sun_cast_mask);
    zan::g_shadow_map_key = 0x4321;
    shadow_test::g_script.dir_x = 0.8f;
    shadow_test::g_script.dir_z = 0.6f;
    zan::cast_prop_shadows(shadow_test::W, shadow_test::H, shadow_test::C0, shadow_test::R0, shadow_test::C1 + 1,
                           shadow_test::R1);
    masks.push_back(zan::g_sun_cast_mask);
    return masks;
  }
};

TEST_F(PropShadowThreads, PoolCastsMatchTheSerialStep) {
  if (zan::row_pool_lanes() < 2) GTEST_SKIP() << "no pool workers";
  const std::vector<std::vector<uint8_t>> pooled = frames();
  set_switch("ZAN_PROP_SHADOW_SERIAL");
  shadow_test::g_script = shadow_test::Script{};
  const std::vector<std::vector<uint8_t>> serial = frames();
  ASSERT_EQ(pooled.size(), serial.size());
  for (size_t f = 0; f < pooled.size(); ++f) {
    SCOPED_TRACE(f);
    size_t shaded = 0;
    for (uint8_t v : serial[f]) shaded += v != 0;
    EXPECT_GT(shaded, 1000u);
    EXPECT_TRUE(pooled[f] == serial[f]);
  }
}

}  // namespace
