// What the setup screen and the launcher know about the data folder: which
// releases have a program at hand and a correct ROM installed, which release
// to start with (game.cfg), the installed mod, and what the setup panel's
// three cards say. Every file-system error counts as absence.
//
// Data folder layout: the USA release's files (vardun.gba, the mod folder)
// lie in the data folder itself, the Japanese release's in its "japan"
// folder; gba_bios.bin and game.cfg are shared in the data folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/game_regions.h"
#include "desktop/setup_drawing.h"

// A point (px, py) is inside when x <= px < x + width and y <= py < y + height.
struct SetupRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

bool setup_rect_contains(const SetupRect& rect, int32_t px, int32_t py);

struct SetupCard {
  SetupRect rect;
  char symbol = '?';  // 'v' draws a check mark; any other byte is drawn as itself
  Rgb colour{158, 158, 158};
  std::string text;
};

enum class SetupFocus : int32_t { RomCard, BiosCard, ModCard, RemoveMod, Play, ReleaseSelector };

// Card indices, which are also the kinds of file a card takes.
inline constexpr int kSetupRom = 0;
inline constexpr int kSetupBios = 1;
inline constexpr int kSetupMod = 2;

// One per run of the setup screen.
struct SetupState {
  std::string data_folder;
  SetupView view;
  FontFace regular_font;
  FontFace bold_font;
  bool rom_ready = false;        // the current release's ROM exists with its digest
  bool rom_file_exists = false;  // something exists at the current release's ROM path
  bool bios_ready = false;
  bool bios_file_exists = false;
  std::string mod_name;  // the current release's installed mod, empty when none
  std::string message;   // one line shown in red under the panel
  SetupFocus focus = SetupFocus::RomCard;
  SetupCard cards[3];  // ROM, BIOS, Mod
  SetupRect remove_mod_button;
  SetupRect play_button;
  SetupRect release_selector;  // all zero while the selector is not shown
  int32_t region = 0;          // the current release
  bool rom_present[kRegionCount] = {};
  bool program_available[kRegionCount] = {};
  int32_t program_count = 1;
  int32_t pick_kind = -1;  // the kind a file is being accepted as, -1 when none
};

// Files above this size are not read.
inline constexpr uint64_t kSetupReadLimit = 64ull * 1024 * 1024;

// The whole file; false when it is no regular file, is larger than 64 MiB
// (checked before anything is read) or cannot be read, with *reason (when
// given) why a file that is there was refused.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string* reason = nullptr);
// Equal length and equal bytes after tolower.
bool ci_equals(const std::string& bytes, const char* text);
// The file reads and its SHA-1 text equals `expected` ignoring case; an
// empty expected digest matches no file.
bool file_has_sha1(const std::string& path, const char* expected);
// The release's files folder: the data folder + "/" + its subfolder, or the
// data folder itself for a release without one (or out of range).
std::string region_files_folder(const std::string& data_folder, int release);
// This program's path (the target of /proc/self/exe), empty when unreadable.
std::string own_program_path();
// The program that plays the release: this program for its own release (its
// name when the path cannot be read), the sibling program beside it for the
// other release when that is a regular file, else empty.
std::string region_program_path(int release);
// The release's vardun.gba is installed with the release's digest.
bool region_rom_present(const std::string& data_folder, int release);
// Files folder + "/mod/" + the first regular file of the mod folder in byte
// order (names beginning with "." left out), or empty. *not_files (when
// given) gets the paths of the other entries there (named pipes, devices,
// folders), which are never mods.
std::string installed_mod_path(const std::string& files_folder, std::vector<std::string>* not_files = nullptr);
// The release to start with: the release kept by keep_region_choice when
// that is usable (its program is at hand and its ROM installed), else
// game.cfg's word when that release is usable, else the first usable
// release, this program's own first; -1 when none is.
int choose_region(const std::string& data_folder);
// game.cfg := the release's id and a line end (releases 0 and 1 only).
// False when it could not be written, with *reason (when given) the
// system's text, or when the release is out of range.
bool write_region_file(const std::string& data_folder, int release, std::string* reason = nullptr);
// The release the player chose when game.cfg could not be written, taken
// first by choose_region for the rest of this process; -1 forgets it.
void keep_region_choice(int release);
// Recomputes the release flags, the file flags, the mod name and the cards'
// symbols, colours and texts; clears "Select the game's ROM first." once the
// ROM is ready.
void refresh_setup_status(SetupState& state);

// The setup's texts that name this program's release.
// Title of the open-file dialog for a kind of file (0 ROM, 1 BIOS, 2 mod).
std::string setup_dialog_title(int kind);
