// The art record in the USA program.
#include "art_load_cases.h"

namespace {

static_assert(!zan::rel::kJapanese, "linked with the USA game layer");

// The shortest image ends with the arrow tile; the bar, busy and roster
// archives lie past it, so a USA image that short already lacks them.
TEST_F(ArtLoad, AnImageEndingAtTheArrowTileLacksTheRosterIcons) {
  static_assert(zan::rel::kArtMinimumImage == zan::rel::kArtArrow + 32 - 0x08000000);
  Options o;
  o.size = 0x6D7FE1;
  o.option_texts = false;
  ArtImage image(o);
  EXPECT_EQ(load(&image), "menu: the cartridge's art is not where the menu reads it (the roster icons)\n");
}

}  // namespace
