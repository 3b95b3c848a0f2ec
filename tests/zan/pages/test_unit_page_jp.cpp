// The unit page header of the Japanese program: the same layout over that
// release's cartridge tables.
#include "test_unit_page.cpp"
