// The Japanese release places its rosters and banks elsewhere.
#include "test_rom_image.cpp"
