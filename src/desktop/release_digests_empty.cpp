// The build's digests when no release program's unit is linked (the test
// programs): every text empty. A program's definition takes their place.
#include "desktop/game_regions.h"

__attribute__((weak)) extern const ReleaseDigests g_release_digests = {};
