// The USA program reads the option block at EWRAM 0x132C, not at the
// Japanese program's 0x1A0C.
#include "option_block_cases.h"
#include "zan/release.h"

static_assert(!zan::rel::kJapanese, "linked with the USA game layer");

TEST(GameOptionBlock, ReadAtTheUsaAddress) { option_block::check(0x132C, 0x1A0C); }
