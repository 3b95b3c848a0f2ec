// The desktop launcher: turns the program's command line into the runner's
// argument list. On the way it finds the data folder, reads the display
// settings, opens the setup screen when no usable cartridge is installed
// (or "--setup" asks), decides a hand-over to the other release's program,
// opens the run log, fills environment defaults and tests the installed
// mod. The entry (main) then plays, hands over or stops.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "runtime/run_config.h"

// The process arguments as a list, in order.
std::vector<std::string> args_to_strings(char** first, char** last);
// The runner's arguments; `play` is false when the run stops here (setup
// closed without Play, a hand-over, no program for the cartridge).
std::vector<std::string> desktop_prepare(int argc, char** argv, bool& play);
// Replaces the process with `program` (this program when empty) run with
// `args` (element 0 replaced by the program); returns only when that failed.
void relaunch_self(const std::string& program, const std::vector<std::string>& args);

// The launcher's default keyboard map, written into g_host_keymap.
void write_default_keymap();

// The launcher's own options ("--data-dir", "--setup"), for the usage text.
std::span<const RunOptionInfo> launcher_option_table();
