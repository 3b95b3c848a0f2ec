// Save states: the whole machine as one self-checking byte image ("GBAS"),
// the same in memory and on disk.
//
// Image (little-endian, no gaps): "GBAS", u32 version 2, the cartridge's
// SHA-1 text in 40 bytes (zero-filled), u32 section count, then the sections,
// each a 4-character tag, a u32 payload length and the payload. A save writes
// "CPU0" (the 180-byte `g_cpu`, u32 call-return depth, the entries bottom
// first), "BUS0", "IO_0", "AUD0", "SAV0", "PPU0" (each unit's own state
// pair), "META" (u64 steps, cycles, frames) and, when mods keep state,
// "MODS" last. The order is fixed and the same machine always gives the same
// bytes, since callers compare images section by section.
//
// A load checks the whole image before it changes anything: a failed load
// leaves the machine, the counters and the mods as they were.
//
// Errors: false, with one message ("snapshot: ...", or the mod state's own)
// replacing *error when error is not null; success leaves *error alone.
// Callers run these on the guest thread between guest steps.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mod_state.h"

namespace gba {
class GbaBus;
class Ppu;
}  // namespace gba

// What the runner hands every save-state operation; all borrowed.
struct SnapshotContext {
  gba::GbaBus* bus = nullptr;         // with its I/O block, sound unit and save memory; required
  gba::Ppu* ppu = nullptr;            // required
  const char* rom_sha1 = nullptr;     // the cartridge's digest text; null or empty: not checked
  uint64_t* steps = nullptr;          // null saves 0 and is not restored
  uint64_t* cycles = nullptr;
  uint64_t* ppu_frames = nullptr;
  ModStateRegistry* mods = nullptr;   // the runner passes mod_state_registry()
};

constexpr uint32_t kSnapshotVersion = 2;
constexpr size_t kSnapshotHeaderBytes = 52;

// No image a save writes is longer: the header, eight section headers, the
// machine's sections (at most about 1 MiB, with a full call-return stack
// and the largest save memory; the bound leaves room) and the fullest mod
// catalog. A file past it is refused before any of it is read.
constexpr uint64_t kSnapshotMachineSectionsBound = 2u << 20;
constexpr uint64_t kSnapshotLargestCatalog =
    8 + uint64_t{kModStateMaxProviders} * (2 + kModStateMaxIdLength + 4 + 4 + kModStateMaxPayload);
constexpr uint64_t kSnapshotLargestImage =
    kSnapshotHeaderBytes + 8 * 8 + kSnapshotMachineSectionsBound + kSnapshotLargestCatalog;

// Builds the image and moves it into *out (the old buffer is released); on
// failure *out is untouched.
bool snapshot_save(std::vector<uint8_t>* out, const SnapshotContext& ctx, std::string* error);
// Checks the image, then applies it and stores the counters.
bool snapshot_load(const uint8_t* data, size_t size, const SnapshotContext& ctx, std::string* error);
// Saves and replaces the file atomically: a failure leaves the old file as
// it was.
bool snapshot_save_file(const char* path, const SnapshotContext& ctx, std::string* error);
// Reads the file whole and loads it. Only a regular file is read: a named
// pipe or a device is refused at once, never waited on, and one longer than
// kSnapshotLargestImage before it is read.
bool snapshot_load_file(const char* path, const SnapshotContext& ctx, std::string* error);
// True when the file begins with a save-state header whose recorded
// cartridge digest is rom_sha1's (only the header is read).
bool snapshot_file_is_of_rom(const std::string& path, const char* rom_sha1);
