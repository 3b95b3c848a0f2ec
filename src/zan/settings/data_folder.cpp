/*
 * Builds the default data folder path from the environment, taking an empty variable for an unset
 * one.
 */
#include "zan/settings/data_folder.h"

#include "runtime/env.h"

namespace zan {

std::string default_data_folder() {
  const char* data_home = env_text("XDG_DATA_HOME");
  if (data_home && *data_home) return std::string(data_home) + "/ashgrove-recomp";
  const char* home = env_text("HOME");
  if (home && *home) return std::string(home) + "/.local/share/ashgrove-recomp";
  return {};
}

}  // namespace zan
