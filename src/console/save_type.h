// Which save memory a cartridge has: the type vocabulary, the scan of the
// image for the save library's id string, and the decision that combines the
// environment, the game configuration and that scan.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

using SaveType = uint32_t;
inline constexpr SaveType kSaveNone = 0;
inline constexpr SaveType kSaveSram = 1;
inline constexpr SaveType kSaveFlash64K = 2;
inline constexpr SaveType kSaveFlash128K = 3;
inline constexpr SaveType kSaveEeprom = 4;

using SaveSource = uint32_t;
inline constexpr SaveSource kSaveSourceRomSignature = 0;
inline constexpr SaveSource kSaveSourceGameConfig = 1;
inline constexpr SaveSource kSaveSourceEnvironment = 2;

struct SaveConfig {
  SaveType type = kSaveNone;
  uint64_t size = 0;
  SaveSource source = kSaveSourceRomSignature;
};

// "sram", "eeprom", "flash512", "flash1m" in any case; false (type left
// alone) for anything else or a missing output.
bool parse_save_type(const char* text, size_t length, SaveType* type);

const char* save_type_name(SaveType type);
const char* save_source_name(SaveSource source);
uint64_t save_type_default_size(SaveType type);
bool save_size_fits(SaveType type, uint64_t size);

// Scans 4-byte aligned positions for the save library id strings. The
// outputs are written only on a hit.
SaveType detect_save_type(const uint8_t* rom, size_t length, int32_t* offset, std::string* id);

// Precedence: environment (when not null), then the game configuration (when
// `config_type_set`), then the detected type. The size is the configuration's
// (0 = the type's default). False with *error (when given) on a bad name or
// a size the type cannot have; the result is then not written.
bool decide_save_type(SaveType detected, bool config_type_set, SaveType config_type, uint64_t config_size,
                      const char* environment, SaveConfig* result, std::string* error);
