// The terrain pass with the USA release's cell table offset.
#include "terrain_cases.h"
