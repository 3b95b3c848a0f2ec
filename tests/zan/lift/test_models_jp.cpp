// The Japanese program reads map 84's game pointer at its own place.
#include "map84_cases.h"

namespace {

TEST(ModelLookupJp, Map84Choice) {
  static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");
  model_test::check_map84_choice(0x26C28, 0x26CA8);
}

}  // namespace
