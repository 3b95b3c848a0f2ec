// The release program's run over our guest program (tests/roms/menu_option.s)
// in a synthetic image of the release under test: the menu's art where the
// menu reads it, and Thumb stand-ins at the game's OPTION, poll, menu-sound,
// sound-effect and SoundMain addresses. The guest calls OPTION when Start
// goes down and the others every frame, and shows its frame count, the
// first option byte and the last sound. Shared by the headless and the
// windowed runs.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "art_image.h"
#include "console/sha1.h"
#include "support/guest_run.h"
#include "support/temp_folder.h"
#include "zan/release.h"

namespace menu_program {

constexpr uint32_t kState = 0x02030000u;  // the guest program's counters
constexpr uint32_t kLastSound = kState + 4;
constexpr uint32_t kOwnOptionStarts = kState + 12;  // the game's own OPTION screen counts its starts here

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t word_at(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0xFFFFFFFFu;
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Thumb halfwords at a 4-aligned guest address.
inline void thumb(art_test::ArtImage& image, uint32_t address, std::initializer_list<uint32_t> code) {
  ASSERT_EQ(address % 4, 0u);
  for (uint32_t h : code) {
    image.u16(address, h);
    address += 2;
  }
}
inline void word(art_test::ArtImage& image, uint32_t address, uint32_t v) {
  image.u16(address, v & 0xFFFF);
  image.u16(address + 2, v >> 16);
}

// The image's bytes.
inline std::vector<uint8_t> image_bytes() {
  art_test::ArtImage image;
  const std::vector<uint8_t> guest = read_bytes(test_support::rom_path("menu_option"));
  EXPECT_GT(guest.size(), 0u);
  EXPECT_LE(guest.size(), 0xF14u);  // its empty table at 0xF00 is filled below
  std::copy(guest.begin(), guest.end(), image.bytes.begin());
  namespace r = zan::rel;
  word(image, 0x08000F00, r::kOptionInitRoutine | 1);
  word(image, 0x08000F04, r::kOptionPollRoutine | 1);
  word(image, 0x08000F08, r::kMenuSoundRoutine | 1);
  word(image, 0x08000F0C, r::kSoundMainRoutine | 1);
  word(image, 0x08000F10, r::kGameOptionBlock);
  // The game's own OPTION screen: counts its starts in a byte.
  thumb(image, r::kOptionInitRoutine, {0x4902, 0x7808, 0x3001, 0x7008, 0x4770, 0x46C0});
  word(image, r::kOptionInitRoutine + 12, kOwnOptionStarts);
  // Its poll: "closed" (1).
  thumb(image, r::kOptionPollRoutine, {0x2001, 0x4770});
  // The menu-sound routine: flips bit 0 of its byte.
  thumb(image, r::kMenuSoundRoutine, {0x4902, 0x7808, 0x2201, 0x4050, 0x7008, 0x4770});
  word(image, r::kMenuSoundRoutine + 12, r::kMenuSoundFlipByte);
  // The sound-effect routine: keeps r0 as the last sound.
  thumb(image, r::kSoundEffectRoutine, {0x4901, 0x6008, 0x4770, 0x46C0});
  word(image, r::kSoundEffectRoutine + 8, kLastSound);
  thumb(image, r::kSoundMainRoutine, {0x4770});
  thumb(image, r::kSongNumStartRoutine, {0x4770});
  return image.bytes;
}

// A text of the image's option texts as the dump prints it: the USA build
// turns the builder's letters, digits and spaces back into themselves, the
// Japanese build prints every code in hexadecimal.
inline std::string dumped(const std::string& text) {
  if (!zan::rel::kJapanese) return text;
  std::string out;
  char item[16];
  for (uint16_t c : art_test::codes_of(text)) {
    std::snprintf(item, sizeof item, "<%X>", c);
    out += item;
  }
  return out;
}

// What ZAN_MENU_DUMP_TEXT prints for the image's twelve options.
inline std::string expected_text_dump() {
  const art_test::Options options;
  std::string out;
  for (int i = 0; i < 12; ++i) {
    out += "menu: " + dumped(art_test::option_name(i)) + " = ";
    for (int v = 0; v < options.value_counts[i]; ++v) out += "[" + dumped(art_test::value_name(i, v)) + "] ";
    out += "\n      help: " + dumped(art_test::option_help(i)) + "\n";
    for (int v = 0; v < options.value_counts[i]; ++v)
      out += "      value help: " + dumped(art_test::value_help(i, v)) + "\n";
  }
  return out;
}

// The image written into `folder` as "menu_option.gba", and its digest.
struct Image {
  std::string path, sha1;
};
inline Image write_image(const TempFolder& folder) {
  const std::vector<uint8_t> bytes = image_bytes();
  return {folder.write("menu_option.gba", bytes), sha1_hex(sha1(bytes.data(), bytes.size()))};
}

}  // namespace menu_program
