/*
 * Decodes the fixed-offset fields of a cartridge header into a RomHeader, works out the entry
 * branch target and the header checksum, and has detect_save_type scan the whole image. Only the
 * entry branch, the fixed byte and the unit code decide `ok`; the logo and checksum results are
 * just recorded.
 */
#include "console/rom_header.h"

namespace {

constexpr size_t kHeaderSize = 0xC0;

}  // namespace

RomHeader parse_rom_header(const uint8_t* rom, size_t size) {
  RomHeader h;
  if (!rom || size < kHeaderSize) {
    h.error = "rom smaller than header (need at least 0xC0 bytes)";
    return h;
  }
  h.entry_word = uint32_t{rom[0]} | (uint32_t{rom[1]} << 8) | (uint32_t{rom[2]} << 16) | (uint32_t{rom[3]} << 24);
  // Condition "always" and the B/BL encoding; bit 24 (link) may be either.
  if ((h.entry_word >> 28) == 0xE && ((h.entry_word >> 25) & 7) == 5) {
    h.entry_is_branch = true;
    int32_t field = static_cast<int32_t>(h.entry_word & 0xFFFFFF);
    if (field & 0x800000) field -= 0x1000000;
    // An ARM branch counts words from its own address plus 8, with the image mapped at 0x08000000.
    // Word 0xEA00002E has field 0x2E, so the target is 0x08000008 + 0xB8 = 0x080000C0.
    h.entry_address = 0x08000008u + static_cast<uint32_t>(field) * 4u;
  }

  int zeros = 0, ones = 0;
  for (size_t i = 0x04; i <= 0x9F; ++i) {
    zeros += rom[i] == 0x00;
    ones += rom[i] == 0xFF;
  }
  h.logo_plausible = zeros <= 140 && ones <= 140;

  size_t title_end = 12;
  while (title_end > 0 && (rom[0xA0 + title_end - 1] == 0x00 || rom[0xA0 + title_end - 1] == 0x20)) --title_end;
  h.title.assign(reinterpret_cast<const char*>(rom + 0xA0), title_end);
  h.game_code.assign(reinterpret_cast<const char*>(rom + 0xAC), 4);
  h.maker_code.assign(reinterpret_cast<const char*>(rom + 0xB0), 2);

  h.fixed_byte = rom[0xB2];
  h.unit_code = rom[0xB3];
  h.version = rom[0xBC];
  h.complement = rom[0xBD];
  unsigned sum = 0;
  for (size_t i = 0xA0; i <= 0xBC; ++i) sum += rom[i];
  // Only the low byte counts: a sum of 0x96 gives 0x51.
  h.complement_computed = static_cast<uint8_t>(0u - sum - 0x19u);
  h.complement_ok = h.complement == h.complement_computed;

  h.save_type = detect_save_type(rom, size, &h.save_signature_offset, &h.save_signature);

  // The first failure names the error; the fields read above stay filled.
  if (!h.entry_is_branch) {
    h.error = "entry word is not an ARM B/BL";
  } else if (h.fixed_byte != 0x96) {
    h.error = "fixed byte 0xB2 != 0x96";
  } else if (h.unit_code != 0) {
    h.error = "main unit code != 0";
  } else {
    h.ok = true;
  }
  return h;
}
