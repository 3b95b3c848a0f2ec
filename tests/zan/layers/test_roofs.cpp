// The roof rows, cache, pass and box pass with the USA release's cell table.
#include "roof_cases.h"
