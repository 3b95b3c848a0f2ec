// The guest constants of the release this copy of the game layer is compiled
// for. Each program compiles in only its own release's values; nothing in the
// game layer chooses between the releases at run time.
#pragma once

#if defined(ASHGROVE_RELEASE_JP)
#include "zan/release_jp.h"
#elif defined(ASHGROVE_RELEASE_USA)
#include "zan/release_usa.h"
#else
#error "the game layer is compiled for one release: define ASHGROVE_RELEASE_USA or ASHGROVE_RELEASE_JP"
#endif
