// The sheet page compositor of the Japanese program: the same page over
// that release's cartridge tables, its measured glyphs and its help box.
#include "test_sheet_compose.cpp"
