// The loaded mod's popup, shown from frame 60 and given up after frame 600.
#pragma once
#include <cstdint>

void show_mod_notice(uint64_t frame);
