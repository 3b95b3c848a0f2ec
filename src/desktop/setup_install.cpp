#include "desktop/setup_install.h"

#include <cctype>
#include <filesystem>

#include "console/sha1.h"
#include "platform/files.h"
#include "tools/code_mods.h"

namespace fs = std::filesystem;

namespace {

std::string digest_of(const std::vector<uint8_t>& bytes) { return sha1_hex(sha1(bytes.data(), bytes.size())); }

std::string file_name_of(const std::string& path) { return fs::path(path).filename().string(); }

// From the name's last "." unless that is its first character, lowercased.
std::string extension_of(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string extension = name.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The entries directly in `folder` except `keep`, removed one by one: files,
// links and empty folders go, a folder with something in it stays.
void remove_entries(const std::string& folder, const std::string& keep) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string() != keep) entries.push_back(it->path());
  for (const fs::path& entry : entries) {
    std::error_code remove_error;
    fs::remove(entry, remove_error);
  }
}

std::string own_version_needed() {
  return std::string("Wrong file: not this game's ROM (") + release_version_text(own_release()) + " is needed).";
}

// The refusal of an image a build without its own release's digest cannot
// check, which may well be the game: how to build one that can.
std::string made_without_cartridge(const SetupState& state) {
  const int mine = own_release();
  const std::string which = state.program_count > 1 ? std::string(" (") + release_version_text(mine) + ")" : "";
  return "This build was made without the game's cartridge" + which +
         ", so it cannot recognise yours. Build it from your cartridge: " + release_build_command(mine);
}

bool knows_own_digest() { return expected_rom_sha1(own_release())[0] != '\0'; }

// Added to a refusal when the other release's program is at hand but was
// built without that release's digest: its image, too, is refused here.
std::string other_release_hint(const SetupState& state) {
  const int other = 1 - own_release();
  if (!state.program_available[other] || expected_rom_sha1(other)[0] != '\0') return {};
  std::string version = release_version_text(other);
  version[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(version[0])));
  return " " + version + " is recognised once the programs are built from it: " + release_build_command(other);
}

// ROM (kind 0): copied to its release's files folder when a program for that
// release is at hand; false with the message set otherwise.
bool accept_rom(SetupState& state, const std::vector<uint8_t>& bytes) {
  const std::string digest = digest_of(bytes);
  int release = -1;
  if (ci_equals(digest, expected_rom_sha1(kRegionUsa)))
    release = kRegionUsa;
  else if (ci_equals(digest, expected_rom_sha1(kRegionJapan)))
    release = kRegionJapan;
  if (release < 0) {
    if (!knows_own_digest()) {
      state.message = made_without_cartridge(state);
      return false;
    }
    state.message = (state.program_count > 1
                         ? "Wrong file: not the game's ROM (the USA or the Japanese version is needed)."
                         : own_version_needed()) +
                    other_release_hint(state);
    return false;
  }
  if (!state.program_available[release]) {
    const int mine = own_release();
    if (state.program_count < 2 && release != mine)
      state.message = std::string("That is ") + kGameRegions[release].title + ": this download plays only " +
                      release_version_text(mine) + ".";
    else
      state.message = own_version_needed();
    return false;
  }
  const std::string folder = region_files_folder(state.data_folder, release);
  platform::make_private_folders(folder);
  if (!write_file_replacing(folder + "/vardun.gba", bytes)) {
    state.message = "Copy failed.";
    return false;
  }
  state.region = release;
  return true;
}

}  // namespace

bool write_file_replacing(const std::string& path, const std::vector<uint8_t>& bytes) {
  return platform::write_file_durably(path, path + ".part", bytes.data(), bytes.size(), nullptr) ==
         platform::WriteStage::Done;
}

void accept_setup_file(SetupState& state, const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!read_whole_file(path, bytes)) {
    state.message = "Cannot read that file.";
    return;
  }
  platform::make_private_folders(state.data_folder);
  switch (state.pick_kind) {
    case kSetupBios:
      if (!ci_equals(digest_of(bytes), expected_bios_sha1())) {
        state.message = "Not the GBA BIOS: the HLE BIOS will be used.";
        return;
      }
      if (!write_file_replacing(state.data_folder + "/gba_bios.bin", bytes)) {
        state.message = "Copy failed.";
        return;
      }
      break;
    case kSetupMod: {
      // The patch test checks the mod against the code compiled into this
      // program, which is only the USA release's code in the USA program.
      const bool test_first = state.region == kRegionUsa && own_release() == kRegionUsa;
      if (!install_mod(region_files_folder(state.data_folder, state.region), path, state.message, test_first))
        return;
      break;
    }
    case kSetupRom:
      if (!accept_rom(state, bytes)) return;
      break;
    default:
      return;  // no kind to check the file against
  }
  state.message.clear();
  state.pick_kind = -1;
  refresh_setup_status(state);
}

int accept_dropped_file(SetupState& state, const std::string& path) {
  const std::string name = file_name_of(path);
  std::vector<uint8_t> bytes;
  if (!read_whole_file(path, bytes)) {
    state.message = "Cannot read " + name + ".";
    return -1;
  }
  const std::string digest = digest_of(bytes);
  const std::string extension = extension_of(name);
  int kind = -1;
  if ((state.program_available[kRegionUsa] && ci_equals(digest, expected_rom_sha1(kRegionUsa))) ||
      (state.program_available[kRegionJapan] && ci_equals(digest, expected_rom_sha1(kRegionJapan))))
    kind = kSetupRom;
  else if (ci_equals(digest, expected_bios_sha1()))
    kind = kSetupBios;
  else if (extension == ".ips" || extension == ".ups" || extension == ".bps")
    kind = kSetupMod;
  if (kind < 0) {
    if (!knows_own_digest())
      state.message = name + ": " + made_without_cartridge(state);
    else if (state.program_count < 2)
      state.message = name + " is not this game's ROM (" + release_version_text(own_release()) +
                      "), the GBA BIOS or a mod (.ips, .ups, .bps).";
    else
      state.message = name + " is not the game's ROM (the USA or the Japanese version), the GBA BIOS or a mod (.ips, "
                             ".ups, .bps)." + other_release_hint(state);
    return -1;
  }
  const int saved = state.pick_kind;
  state.pick_kind = kind;
  accept_setup_file(state, path);
  if (state.pick_kind == kind) state.pick_kind = saved;  // refused: the kind it had before
  return kind;
}

bool install_mod(const std::string& files_folder, const std::string& source, std::string& message, bool test_first) {
  std::vector<uint8_t> bytes;
  if (!read_whole_file(source, bytes)) {
    message = "Cannot read that file.";
    return false;
  }
  if (test_first) {
    std::vector<uint8_t> rom;
    if (read_whole_file(files_folder + "/vardun.gba", rom) && ci_equals(digest_of(rom), expected_rom_sha1(kRegionUsa))) {
      std::vector<uint8_t> patched;
      std::string summary, error;
      if (!apply_patch_file(source, rom, patched, &summary, &error)) {
        message = "That mod can't be played: " + error + ".";
        return false;
      }
    }
  }
  const std::string folder = files_folder + "/mod";
  platform::make_private_folders(folder);
  const std::string name = file_name_of(source);
  if (!write_file_replacing(folder + "/" + name, bytes)) {
    message = "Copy failed.";
    return false;
  }
  // Only now that the new mod is in place do the others go: a failed copy
  // must not leave the player without the mod they had.
  remove_entries(folder, name);
  return true;
}

void remove_installed_mod(const std::string& files_folder) { remove_entries(files_folder + "/mod", std::string()); }
