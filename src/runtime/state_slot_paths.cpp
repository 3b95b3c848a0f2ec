// Where a slot's file lies: the game layer's path hook, else beside the
// cartridge image.
#include <filesystem>

#include "runtime/runner.h"
#include "runtime/state_slots.h"
#include "tools/code_mods.h"

SavestatePathHook g_savestate_path_hook = nullptr;
SavestateSavedHook g_savestate_saved_hook = nullptr;
SavestateFailedHook g_savestate_failed_hook = nullptr;

namespace quillon {

std::string savestate_slot_path(const std::string& rom_path, int slot) {
  std::filesystem::path path(rom_path);
  if (g_active_patch_name && g_rom_sha1) {
    // A patched image's states are not the unpatched image's.
    const std::string digest(g_rom_sha1);
    path.replace_filename(path.stem().string() + "-" + digest.substr(0, 8) + path.extension().string());
  }
  path.replace_extension(".state" + std::to_string(slot));
  return path.string();
}

}  // namespace quillon
