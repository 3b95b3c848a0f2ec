// The Japanese program reads the option block at EWRAM 0x1A0C, not at the
// USA program's 0x132C.
#include "option_block_cases.h"
#include "zan/release.h"

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");

TEST(GameOptionBlock, ReadAtTheJapaneseAddress) { option_block::check(0x1A0C, 0x132C); }
