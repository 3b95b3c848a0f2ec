// The scene pixels record and its fill with the Japanese program's offsets.
#include "scene_pixels_cases.h"

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");
