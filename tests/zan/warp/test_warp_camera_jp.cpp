// The warp camera cases in the Japanese program, with its routine entries.
#include "test_warp_camera.cpp"
