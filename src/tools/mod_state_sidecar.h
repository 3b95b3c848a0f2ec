// Mod-state sidecar files: one payload per save slot, stored in a folder
// under the slot's key and bound to an identity text, so a payload is only
// handed back for the slot and identity it was written for.
//
// A slot's files are "<key>.mods" (current), "<key>.tmp" (while writing) and
// "<key>.bak" (the previous generation). A write replaces ".mods" through
// ".tmp", flushed to the disk first, keeping the old file as ".bak"; a read
// falls back to ".bak" when ".mods" is missing or damaged.
//
// File (little-endian, no gaps): "GBAMODS1", u32 version 1, u32 identity
// length (at most 256), u32 payload length (at most 16 MiB), u32 CRC-32 of
// the whole file with this field zero, the identity, the payload.
//
// Messages ("mod state: ...") replace *error when error is not null. Two
// writes to one slot must not overlap.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

enum class SidecarStatus : int { Ok = 0, Absent = 1, Invalid = 2, IdentityMismatch = 3 };

constexpr size_t kSidecarHeaderBytes = 24;
constexpr size_t kSidecarMaxSlotKey = 48;
constexpr uint32_t kSidecarMaxIdentity = 256;
constexpr uint32_t kSidecarMaxPayload = 16u * 1024 * 1024;

// A slot key: 1 to 48 ASCII letters, digits, '-' or '_', folded to lower
// case, starting with a letter or digit after folding.
bool normalize_slot_key(std::string_view key, std::string* out, std::string* error);
// "C:" or "C:x" (a drive letter and a colon not followed by a separator).
bool path_is_drive_relative(const std::filesystem::path& path);
// Reads one sidecar file; *payload is replaced only when the result is Ok.
SidecarStatus read_sidecar_file(const std::filesystem::path& file, std::string_view identity,
                                std::vector<uint8_t>* payload);

bool mod_state_write_sidecar(const std::filesystem::path& dir, std::string_view slot_key, std::string_view identity,
                             const std::vector<uint8_t>& payload, std::string* error);
// On success the payload replaces *out; on failure *out is untouched.
bool mod_state_read_sidecar(const std::filesystem::path& dir, std::string_view slot_key, std::string_view identity,
                            std::vector<uint8_t>* out, std::string* error);
