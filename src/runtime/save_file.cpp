/*
 * Copies the enabled backup memory into one buffer and hands it to the platform's durable write
 * together with a .tmp name beside the save. The dirty flag is cleared only when that write
 * reports Done. A failure is printed, copied to the caller's error text if there is one, and
 * returned as false with the flag still set.
 */
#include "runtime/save_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "console/backup.h"
#include "platform/files.h"
#include "runtime/run_config.h"

bool save_file_flush(BackupMemory& save, const RunConfig& config, std::string* error) {
  std::vector<uint8_t> image;
  if (save.sram_enabled) image = save.sram_image();
  else if (save.flash_enabled) image = save.flash_image();
  else if (save.eeprom_enabled) image = save.eeprom_image();
  else return true;
  // With no save path this counts as success, yet the dirty flag stays set.
  if (config.save_path.empty() || !save.dirty) return true;

  const std::string& path = config.save_path;
  const std::string temp = path + ".tmp";
  // Stays empty until something fails. A folder failure fills it, which skips the write and falls
  // through to the shared report at the end.
  std::string text;
  const std::filesystem::path folder = std::filesystem::path(temp).parent_path();
  if (!folder.empty()) {
    std::string reason;
    if (!platform::make_private_folders(folder.string(), &reason))
      text = "could not create save directory " + folder.string() + ": " + reason;
  }
  if (text.empty()) {
    std::string message;
    switch (platform::write_file_durably(path, temp, image.data(), image.size(), &message)) {
      case platform::WriteStage::Done:
        save.dirty = false;
        if (!config.quiet) {
          std::printf("save_flushed path=\"%s\" size=%zu\n", path.c_str(), image.size());
          std::fflush(stdout);
        }
        return true;
      case platform::WriteStage::Open: text = "could not open save file for write " + temp + ": " + message; break;
      case platform::WriteStage::Write: text = "could not write save file " + temp + ": " + message; break;
      case platform::WriteStage::Rename:
        // The old save stays as it was; the next flush tries again.
        std::fprintf(stderr, "[quillon:runtime] save rename failed: %s\n", message.c_str());
        if (error) *error = "save rename failed: " + message;
        return false;
    }
  }
  std::fprintf(stderr, "[quillon:runtime] %s\n", text.c_str());
  if (error) *error = text;
  return false;
}
