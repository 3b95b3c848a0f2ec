// The art record in the Japanese program.
#include "art_load_cases.h"

namespace {

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");

// Every archive lies below the shortest image here: one byte less is "a
// short ROM", the minimum goes on to the option texts (beyond it).
TEST_F(ArtLoad, TheShortestImage) {
  for (uint32_t size : {0x717CDBu, 0x717CDCu}) {
    Options o;
    o.size = size;
    o.option_texts = false;
    ArtImage image(o);
    EXPECT_EQ(load(&image), std::string("menu: the cartridge's art is not where the menu reads it (") +
                                (size == 0x717CDB ? "a short ROM" : "the game options' names or help") + ")\n");
  }
}

}  // namespace
