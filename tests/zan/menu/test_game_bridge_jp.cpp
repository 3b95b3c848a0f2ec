// The menu's game bridge and hold state at the Japanese release's addresses.
#include "bridge_cases.h"
