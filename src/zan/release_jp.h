// Guest constants of the Japanese release, the same names as release_usa.h
// with this release's values. Included through zan/release.h only.
#pragma once
#include <cstdint>

namespace zan::release {

constexpr bool kJapanese = true;

}  // namespace zan::release
