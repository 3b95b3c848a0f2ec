// Guest constants of the USA release: entry points of hooked game routines,
// return and resume addresses, EWRAM and IWRAM addresses of game variables,
// offsets inside game records (written with a leading plus sign in comments)
// and cartridge offsets of game tables. Included through zan/release.h only.
#pragma once
#include <cstdint>

namespace zan::release {

constexpr bool kJapanese = false;

}  // namespace zan::release
