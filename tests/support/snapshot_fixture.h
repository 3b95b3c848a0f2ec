// A console (bus and graphics unit) in a known, non-trivial state for the
// save-state tests, with an image walker and builder of the tests' own that
// read and write the "GBAS" layout without the container's code.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "tools/mod_state.h"
#include "tools/snapshot.h"

namespace test_support {

struct SnapshotMachine {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::Ppu> ppu = std::make_unique<gba::Ppu>();
  uint64_t steps = 1;
  uint64_t cycles = 2;
  uint64_t frames = 3;
  std::string sha1 = "00112233445566778899aabbccddeeff01234567";
  ModStateRegistry* mods = nullptr;

  SnapshotMachine();
  SnapshotContext context();
  // Registers (R[i] = 0x1000 + i, CPSR 0x6000001F, banks 0x2000 + i), a
  // call-return stack of {0x08000100, 0x08000200}, memory patterns seeded by
  // `seed`, I/O, sound, save memory and graphics-unit fields.
  void fill(uint8_t seed);
};

struct ImageSection {
  std::string tag;  // four characters
  std::vector<uint8_t> payload;
};

struct WalkedImage {
  bool ok = false;  // the layout held: header, sections, nothing after
  std::string magic;
  uint32_t version = 0;
  std::vector<uint8_t> sha1_field;  // 40 bytes
  uint32_t count = 0;
  std::vector<ImageSection> sections;
};

WalkedImage walk_image(const std::vector<uint8_t>& image);
// An image of the given version, digest text (cut or zero-filled to 40) and
// sections; `count` overrides the stored section count when not negative.
std::vector<uint8_t> build_image(uint32_t version, const std::string& sha1, const std::vector<ImageSection>& sections,
                                 int64_t count = -1);

void put_le32(std::vector<uint8_t>& out, uint32_t v);
uint32_t get_le32(const uint8_t* p);

}  // namespace test_support
