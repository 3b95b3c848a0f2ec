// The HP tracker of the Japanese program, over that release's battle
// roster.
#include "test_hp_track.cpp"
