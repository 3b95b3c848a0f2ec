// The scene pixels record and its fill with the USA program's offsets.
#include "scene_pixels_cases.h"

static_assert(!zan::rel::kJapanese, "linked with the USA game layer");
