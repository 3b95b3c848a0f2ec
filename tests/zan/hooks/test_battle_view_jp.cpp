// The battle-view cases in the Japanese program, with its map number.
#include "test_battle_view.cpp"
