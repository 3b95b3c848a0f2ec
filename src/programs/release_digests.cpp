// The digests of the images this build was made for, from the header
// configure wrote (cmake/ReleaseDigests.cmake).
#include "desktop/game_regions.h"
#include "release_digests.h"

const ReleaseDigests g_release_digests = {{ASHGROVE_ROM_SHA1_USA, ASHGROVE_ROM_SHA1_JP}, ASHGROVE_CHEEVOS_GAME_MD5};
