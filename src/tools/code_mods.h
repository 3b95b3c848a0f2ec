// Playing a patched cartridge image. The game's code runs as native functions
// compiled from the unpatched image, so a patch may change data freely but
// code only when a compiled-in code mod (a dispatch table compiled from
// exactly that patched code) matches the change byte for byte.
//
// Start-up order (the host runner's patch option): `apply_patch_file`, then,
// when it accepts, `code_mod_activate` with the same two images, before the
// game starts. Later the game layer asks `rom_bytes_patched` and reads
// `g_active_patch_name`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/code_mod.h"
#include "runtime/dispatch.h"

// Byte offset i of the cartridge image is guest address kRomBase + i.
constexpr uint32_t kRomBase = 0x08000000;

// Name of the applied patch (owned here, valid until exit); null until
// `code_mod_activate` runs.
extern const char* g_active_patch_name;
// One byte per offset of the longer of the base and patched images: 1 when
// the offset lies past the end of either image or the bytes differ.
extern std::vector<uint8_t> g_patch_changed_bytes;

// Reads the patch file at `path`, applies it to `base` into `patched` and
// decides whether the result may be played: true for a data-only patch or a
// code change that a compiled-in code mod matches. `summary` (when given)
// gets one line describing the patch; `error` (when given) the reason of a
// refusal. Does not switch a mod in.
bool apply_patch_file(const std::string& path, const std::vector<uint8_t>& base, std::vector<uint8_t>& patched,
                      std::string* summary, std::string* error);

// ROM address of the first changed byte of `base` that is code (a Thumb or ARM
// entry or label of the static dispatch table, or ROM code the game copies to
// RAM); 0 when the patch touches no code. Bytes only appended are not examined.
uint32_t first_code_change(const std::vector<uint8_t>& base, const std::vector<uint8_t>& patched);

// Every changed byte at a Thumb or ARM entry, ascending, with its patched
// value (0 when the patch cut it off). Bytes in RAM-copied code are not
// listed; the first such address goes to *ram_code_address (0 when none).
std::vector<ChangedCodeByte> changed_code_bytes(const std::vector<uint8_t>& base, const std::vector<uint8_t>& patched,
                                                uint32_t* ram_code_address);

// The first registered code mod made for exactly this change, or null with
// the reason in *error (left unchanged when no mod is registered at all).
const DispatchTable* find_code_mod(const std::vector<uint8_t>& base, const std::vector<uint8_t>& patched,
                                   std::string* error);

// Records the applied patch (name and changed-byte map) until exit and
// switches in the matching code mod, if the patch changes code.
void code_mod_activate(const std::string& name, const std::vector<uint8_t>& base,
                       const std::vector<uint8_t>& patched);

// True when any of `count` bytes from `address` was changed by the active
// patch. A ROM address and a plain image offset give the same answer.
bool rom_bytes_patched(uint32_t address, uint32_t count);
