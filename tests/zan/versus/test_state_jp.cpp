// The Japanese build reads the game's versus values at its own addresses.
#include "vs_game_values.h"

TEST(VsGameValuesJp, ReadFromTheJapaneseReleasesAddresses) {
  vs_test::check_game_values({0x0202A520, 0x03000A61, 0x020019C0, 0x0202A570, 0x03000A80, 0x02000440, 0x02000446,
                              0x030025A1, 0x0824998C});
}
