// The lighting pass's row work on a pool without workers and on one with
// seven: the lit picture must be the same (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "zan/scene/row_pool.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/light.h"
#include "zan/warp/lit_dark_map.h"
#include "zan/warp/par_rows.h"
#include "zan/warp/warp_stages.h"

namespace {

using namespace zan;

// Lights the fixture (bump floor on) and runs the screen passes that share
// the row loops; returns the picture.
std::vector<uint8_t> lit_picture(RowPool& pool) {
  par_rows_detail::set_pool(&pool);
  light_test::LitDarkMap m;
  m.d.s.wet_floor = 1;
  m.light();
  ScenePixels& s = m.d.s;
  std::vector<uint8_t> before(m.d.b.rgb);
  for (uint8_t& v : before) v = static_cast<uint8_t>(255 - v);
  under_white_all(s, m.d.rgb(), before, m.d.n, 0.4f);
  s.field_eva = 6, s.field_evb = 10, s.field_second_targets = 1;
  s.field_colour[0] = 200, s.field_colour[1] = 100, s.field_colour[2] = 50;
  field_all(s, m.d.rgb(), m.d.n, false);
  par_rows_detail::set_pool(nullptr);
  return m.d.b.rgb;
}

TEST(LightingThreads, EightLanesLightThePictureAsOneDoes) {
  // Two-row chunks: many chunks for the workers to share.
  setenv("ZAN_PERSP_CHUNK", "2", 1);
  ASSERT_EQ(row_pool_chunk(), 2);
  settings_set_feature_flag(FeatureFlag::bump_map, true);
  RowPool& serial = *new RowPool(0);
  RowPool& wide = *new RowPool(7);
  const std::vector<uint8_t> one = lit_picture(serial);
  for (int run = 0; run < 20; ++run) ASSERT_EQ(lit_picture(wide), one) << run;
}

}  // namespace
