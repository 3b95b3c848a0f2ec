// The Japanese release keeps its tables and list menu elsewhere.
#include "test_game_data.cpp"
