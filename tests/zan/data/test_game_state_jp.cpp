// The Japanese release keeps its battle state at other places.
#include "test_game_state.cpp"
