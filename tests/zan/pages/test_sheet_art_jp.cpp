// The Japanese release keeps its page art, palettes and portraits elsewhere.
#include "test_sheet_art.cpp"
