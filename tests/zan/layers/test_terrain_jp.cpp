// The terrain pass with the Japanese release's cell table offset.
#include "terrain_cases.h"
