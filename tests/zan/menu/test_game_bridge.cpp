// The menu's game bridge and hold state, USA release.
#include "bridge_cases.h"
