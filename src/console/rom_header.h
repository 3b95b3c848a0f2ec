// The 192-byte cartridge header: the checks a bootable cartridge must pass,
// the recorded fields, and the save library found in the image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/save_type.h"

struct RomHeader {
  uint32_t entry_word = 0;
  uint32_t entry_address = 0;  // 0 when the entry word is no always-taken B/BL
  bool entry_is_branch = false;
  std::string title;       // trailing 0x00 and spaces cut
  std::string game_code;   // four bytes as they are
  std::string maker_code;  // two bytes as they are
  uint8_t fixed_byte = 0;
  uint8_t unit_code = 0;
  uint8_t version = 0;
  uint8_t complement = 0;
  uint8_t complement_computed = 0;
  bool complement_ok = false;
  bool logo_plausible = false;
  SaveType save_type = kSaveNone;
  int32_t save_signature_offset = 0;
  std::string save_signature;
  bool ok = false;
  std::string error;
};

// Never changes the image; `rom` may be null.
RomHeader parse_rom_header(const uint8_t* rom, size_t size);
