// The launcher's own options, for the usage text; apart from the launcher,
// which reaches the whole front end.
#include "desktop/launcher.h"

std::span<const RunOptionInfo> launcher_option_table() {
  static constexpr const char* kGroup = "Data folder and setup";
  static constexpr RunOptionInfo kOptions[] = {
      {kGroup, "--data-dir", "DIR", RunOptionValue::path,
       "the data folder (default $ZAN_DATA_DIR, else $XDG_DATA_HOME or ~/.local/share, + /ashgrove-recomp)"},
      {kGroup, "--setup", nullptr, RunOptionValue::none, "open the setup screen before the game"},
  };
  return kOptions;
}
