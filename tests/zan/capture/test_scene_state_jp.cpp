// The weather and sunset cases at the Japanese program's places.
#include "weather_sunset_cases.h"

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");
static_assert(zan::rel::kMapNumberEwram == 0x2A700 && zan::rel::kWeatherDropsEwram == 0x2AACC &&
              zan::rel::kSkyColourEwram == 0x0010 && zan::rel::kBattleUnitTablePointer == 0x0202AC08);
