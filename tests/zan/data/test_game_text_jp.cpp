// The Japanese class table lies elsewhere; the walk is the same.
#include "test_game_text.cpp"
