// The Japanese program reads the flame cells' heights at its own place.
#include <gtest/gtest.h>

#include "flame_scene.h"

namespace {

TEST(FlameCardsJp, TheCellHeightsAreReadAtThisProgramsOffset) {
  static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");
  lift_test::check_flame_height_offset(0x163C1, 0x16441);
}

}  // namespace
