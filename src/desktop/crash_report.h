// The crash report's notice of the last run's crash, shown in the game.
#pragma once
#include <cstdint>

void show_crash_notice(uint64_t frame);
