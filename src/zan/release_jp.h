// Guest constants of the Japanese release, the same names as release_usa.h.
// Until this release's own values are filled in, the entries below repeat
// the USA release's. Included through zan/release.h, or beside
// release_usa.h by tests that compare the two.
#pragma once
#include <cstdint>

namespace zan::rel_jp {

inline constexpr bool kJapanese = true;

inline constexpr uint32_t kMapNumberEwram = 0x29D40;

inline constexpr uint32_t kRasterParamsRoutine = 0x0800CAEC;
inline constexpr uint32_t kWaveTablePointer = 0x08007F00;

}  // namespace zan::rel_jp
