// The Japanese release: its own addresses, 16-bit names and "m7" texts.
#include "test_unit_sheet.cpp"
