// The release a game-layer test program plays, as the release program's
// entry source defines it: the frame driver reaches the achievements, which
// refuse the game in the Japanese program.
#include "desktop/game_regions.h"

#if defined(ASHGROVE_RELEASE_JP)
int own_release() { return kRegionJapan; }
#else
int own_release() { return kRegionUsa; }
#endif
