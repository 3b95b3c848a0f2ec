// The unit list's rows in the Japanese program: the same boxes over that
// release's cartridge tables.
#include "test_list_rows.cpp"
