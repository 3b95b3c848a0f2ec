// The Japanese program's unit list on the same roster screen laid out at
// that release's addresses (tests/roms/zan_roster_rows_jp.s).
#define ROSTER_PROGRAM ASHGROVE_PROGRAM_JP
#define ROSTER_ROM "zan_roster_rows_jp"
#include "test_roster_rows_program.cpp"
