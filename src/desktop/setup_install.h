// The only way the player's files enter the data folder: a file picked in
// the open-file dialog or dropped onto the setup window is read whole,
// identified by its SHA-1 (either release's ROM, the BIOS) or its extension
// (a mod), checked and copied in under a fixed name: the ROM as vardun.gba
// in its release's files folder, the BIOS as gba_bios.bin in the data
// folder, a mod under its own name in the current release's "mod" folder.
// Every refusal leaves its reason in the state's message.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/setup_status.h"

// Writes path + ".part", flushes it to disk and moves it over path. On any
// failure the ".part" is removed and path keeps what it held.
bool write_file_replacing(const std::string& path, const std::vector<uint8_t>& bytes);

// Checks and installs a file as the state's pick kind (0 ROM, 1 BIOS, 2 mod).
// On success the message is emptied, the pick kind becomes -1 and the
// status is refreshed (an accepted ROM also makes its release current).
void accept_setup_file(SetupState& state, const std::string& path);

// Classifies a dropped file (a known ROM whose program is at hand, the BIOS,
// else a mod by its extension .ips, .ups or .bps, any case) and accepts it
// as that kind. Returns the kind, or -1 with the reason in the message when
// the file is none of them.
int accept_dropped_file(SetupState& state, const std::string& path);

// Installs the mod at `source` as the only mod of the files folder. With
// `test_first`, a mod that does not apply to the folder's USA ROM is refused.
// The new mod is in place before the others are removed, so a failed copy
// keeps the mod installed before. On failure `message` says why.
bool install_mod(const std::string& files_folder, const std::string& source, std::string& message, bool test_first);

// Removes every file, link and empty folder directly in the files folder's
// "mod" folder; errors are ignored.
void remove_installed_mod(const std::string& files_folder);
