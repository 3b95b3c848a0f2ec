// The Japanese program's capture and getters read the game's variables at
// that release's places.
#include "scene_fixture.h"
#include "zan/scene/scene_getters.h"

namespace {

using JapaneseCapture = scene_test::SceneFixture;

TEST_F(JapaneseCapture, ReleasePlaces) {
  static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");
  scene_test::set16(bus_->ewram, 0x29D40, 11);  // the USA place: not read here
  scene_test::set16(bus_->ewram, 0x2A700, 57);
  bus_->ewram[0x13D0] = 1;
  zan::capture_from(source_);
  EXPECT_EQ(zan::g_frame_capture.map_id, 57);
  EXPECT_EQ(zan::g_frame_capture.game_mark, 0);
  EXPECT_EQ(zan::scene_map_id(), 57);
  bus_->ewram[0x1AB0] = 1;
  zan::capture_from(source_);
  EXPECT_EQ(zan::g_frame_capture.game_mark, 1);

  // The circling sun's live weather test on map 57 (rain_rises).
  EXPECT_FALSE(zan::scene_circle_sun(nullptr));
  bus_->ewram[0x2AACC + 20 * 3] = 1;
  bus_->ewram[0x2AB94] = 1;
  bus_->ewram[0x2AB90] = 4;
  bus_->ewram[0x2AB96] = 1;
  bus_->ewram[0x2AB97] = 0;
  EXPECT_TRUE(zan::scene_circle_sun(nullptr));
  bus_->ewram[0x2AB97] = 3;
  EXPECT_FALSE(zan::scene_circle_sun(nullptr));
}

}  // namespace
