// The guest constants of the release this copy of the game layer is compiled
// for. Both sets have the same names, in `zan::rel_usa` and `zan::rel_jp`;
// `zan::rel` names the one this program compiles in. Nothing in the game
// layer chooses between the releases at run time, and only tests include
// both headers.
#pragma once

#if defined(ASHGROVE_RELEASE_JP) && defined(ASHGROVE_RELEASE_USA)
#error "the game layer is compiled for one release: define only one of ASHGROVE_RELEASE_USA and ASHGROVE_RELEASE_JP"
#elif defined(ASHGROVE_RELEASE_JP)
#include "zan/release_jp.h"
namespace zan {
namespace rel = rel_jp;
}
#elif defined(ASHGROVE_RELEASE_USA)
#include "zan/release_usa.h"
namespace zan {
namespace rel = rel_usa;
}
#else
#error "the game layer is compiled for one release: define ASHGROVE_RELEASE_USA or ASHGROVE_RELEASE_JP"
#endif
