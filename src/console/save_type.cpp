/*
 * Finds out which save memory an image uses and settles the final type and size. detect_save_type
 * supplies the scanned guess, and decide_save_type lets the game configuration and then the
 * environment override it before checking the size. The helpers between them translate types to
 * names, default sizes and permitted sizes, and their switches must agree with each other when a
 * type is added.
 */
#include "console/save_type.h"

#include <cctype>
#include <cstring>

namespace {

// `length` leaves out the terminating zero, so the comparison is a prefix match and whatever
// follows the id in the image is ignored.
struct SaveId {
  const char* text;
  size_t length;
  SaveType type;
};

// Tried in this order at each position.
constexpr SaveId kSaveIds[] = {
    {"EEPROM_V", 8, kSaveEeprom},
    {"SRAM_V", 6, kSaveSram},
    {"FLASH1M_V", 9, kSaveFlash128K},
    {"FLASH512_V", 10, kSaveFlash64K},
    {"FLASH_V", 7, kSaveFlash64K},
};

// Wording for the size error in decide_save_type; it has to list the same sizes that
// save_size_fits accepts.
const char* expected_size_text(SaveType type) {
  switch (type) {
    case kSaveSram: return "32768";
    case kSaveFlash64K: return "65536";
    case kSaveFlash128K: return "131072";
    case kSaveEeprom: return "512 or 8192";
    default: return "0";
  }
}

}  // namespace

bool parse_save_type(const char* text, size_t length, SaveType* type) {
  if (!type || !text) return false;
  std::string lower(text, length);
  // The cast matters: passing a negative char to tolower is undefined.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "sram") *type = kSaveSram;
  else if (lower == "eeprom") *type = kSaveEeprom;
  else if (lower == "flash512") *type = kSaveFlash64K;
  else if (lower == "flash1m") *type = kSaveFlash128K;
  else return false;
  return true;
}

const char* save_type_name(SaveType type) {
  switch (type) {
    case kSaveNone: return "unknown";
    case kSaveSram: return "SRAM";
    case kSaveFlash64K: return "Flash 64KB (512 Kbit)";
    case kSaveFlash128K: return "Flash 128KB (1 Mbit)";
    case kSaveEeprom: return "EEPROM";
    default: return "?";
  }
}

const char* save_source_name(SaveSource source) {
  switch (source) {
    case kSaveSourceRomSignature: return "rom-signature";
    case kSaveSourceGameConfig: return "game-config";
    case kSaveSourceEnvironment: return "environment";
    default: return "unknown";
  }
}

uint64_t save_type_default_size(SaveType type) {
  switch (type) {
    case kSaveSram: return 32768;
    case kSaveFlash64K: return 65536;
    case kSaveFlash128K: return 131072;
    // EEPROM has two valid sizes; the larger is the default.
    case kSaveEeprom: return 8192;
    default: return 0;
  }
}

bool save_size_fits(SaveType type, uint64_t size) {
  switch (type) {
    // No save memory goes only with size 0, so a configured size without a known type is refused.
    case kSaveNone: return size == 0;
    case kSaveSram: return size == 32768;
    case kSaveFlash64K: return size == 65536;
    case kSaveFlash128K: return size == 131072;
    case kSaveEeprom: return size == 512 || size == 8192;
    default: return false;
  }
}

SaveType detect_save_type(const uint8_t* rom, size_t length, int32_t* offset, std::string* id) {
  // A 20-byte image has just one starting position, 0, since 4 + 16 is no longer below 20.
  if (!rom || length <= 16) return kSaveNone;
  // The last 16 bytes are never a starting position.
  for (size_t pos = 0; pos + 16 < length; pos += 4) {
    // No id is a prefix of another, so at most one can match at a position; the lowest matching
    // position decides the result.
    for (const SaveId& candidate : kSaveIds) {
      if (pos + candidate.length > length || std::memcmp(rom + pos, candidate.text, candidate.length) != 0)
        continue;
      if (offset) *offset = static_cast<int32_t>(pos);
      // Stores the id from the table, without any version text that follows it in the image.
      if (id) *id = candidate.text;
      return candidate.type;
    }
  }
  return kSaveNone;
}

bool decide_save_type(SaveType detected, bool config_type_set, SaveType config_type, uint64_t config_size,
                      const char* environment, SaveConfig* result, std::string* error) {
  if (!result) {
    if (error) *error = "save configuration output is null";
    return false;
  }
  SaveType type = config_type_set ? config_type : detected;
  SaveSource source = config_type_set ? kSaveSourceGameConfig : kSaveSourceRomSignature;
  if (environment) {
    // Overwrites `type` only when the name is known, so the configured or detected choice is
    // replaced here in one step.
    if (!parse_save_type(environment, std::strlen(environment), &type)) {
      if (error) {
        *error = std::string("unknown QUILLON_SAVE_TYPE=\"") + environment +
                 "\" (expected sram|eeprom|flash512|flash1m)";
      }
      return false;
    }
    source = kSaveSourceEnvironment;
  }
  // The configured size still applies when the environment changes the type: "sram" with a
  // configured size of 65536 fails, while a configured size of 0 gives 32768.
  const uint64_t size = config_size == 0 ? save_type_default_size(type) : config_size;
  // Types outside the table have no default; a size of 0 still fails for them.
  const bool fits = (config_size == 0 && type <= kSaveEeprom) || save_size_fits(type, size);
  if (!fits) {
    if (error) {
      *error = "save size " + std::to_string(size) + " is incompatible with " + save_type_name(type) +
               " (expected " + expected_size_text(type) + ")";
    }
    return false;
  }
  result->type = type;
  result->size = size;
  result->source = source;
  return true;
}
