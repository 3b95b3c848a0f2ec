// Files written when a run ends: the miss proposal and the coverage summary
// always, the trace rings and raw memory images when asked for.
#pragma once
#include <string>

namespace gba {
class GbaBus;
}

namespace quillon {

// The header title with everything but letters and digits removed;
// "unknown" when nothing is left.
std::string game_tag(const std::string& title);
void write_exit_diagnostics(const gba::GbaBus& bus, const std::string& title);

}  // namespace quillon
