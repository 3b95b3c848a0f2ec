// The Japanese program's sheet pictures on the same battle laid out at that
// release's addresses (tests/roms/zan_sheet_page_jp.s), the tap's help text
// read from the cartridge's "m7" game text archive.
#define SHEET_PROGRAM ASHGROVE_PROGRAM_JP
#define SHEET_ROM "zan_sheet_page_jp"
#include "test_sheet_page_program.cpp"
