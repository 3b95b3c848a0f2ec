// The frame driver log cases in the Japanese program, with its game variables.
#include "test_frame_diagnostics.cpp"
