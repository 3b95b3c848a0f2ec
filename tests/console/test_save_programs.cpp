// The save-memory guest programs run under the reference interpreter on the
// console bus, configured the way the host runner does it: header scan, save
// type decision, one memory configured. Each program writes its pattern,
// reads it back and reports; the exported ".sav" image loaded into a fresh
// console must then be found by the same program on its next start.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "console/bus.h"
#include "console/rom_header.h"
#include "console/save_type.h"
#include "runtime/file_io.h"
#include "support/guest_run.h"
#include "support/temp_folder.h"

namespace {

constexpr uint32_t kWrittenAndVerified = 0x600D0001u;
constexpr uint32_t kFoundFromBefore = 0x600D0002u;

struct Program {
  const char* name;
  SaveType type;
  const char* id;
  uint64_t config_size;  // the game configuration's [save] size, 0 = none
};

const Program kPrograms[] = {
    {"save_sram", kSaveSram, "SRAM_V", 0},
    {"save_flash", kSaveFlash128K, "FLASH1M_V", 0},
    {"save_eeprom", kSaveEeprom, "EEPROM_V", 0},
    {"save_eeprom512", kSaveEeprom, "EEPROM_V", 512},
};

std::vector<uint8_t> read_rom(const std::string& name) {
  std::string error;
  auto bytes = read_file_bytes(test_support::rom_path(name), &error);
  EXPECT_TRUE(error.empty()) << error;
  return bytes;
}

// What the host runner does with the decided type.
void configure(BackupMemory& backup, const SaveConfig& config) {
  switch (config.type) {
    case kSaveSram: backup.configure_sram(config.size ? config.size : 0x8000); break;
    case kSaveEeprom: backup.configure_eeprom(config.size ? config.size : 8192); break;
    case kSaveFlash64K: backup.configure_flash(config.size ? config.size : 0x10000); break;
    case kSaveFlash128K: backup.configure_flash(config.size ? config.size : 0x20000); break;
    default: break;
  }
}

std::vector<uint8_t> image_of(const BackupMemory& backup, SaveType type) {
  if (type == kSaveSram) return backup.sram_image();
  if (type == kSaveEeprom) return backup.eeprom_image();
  return backup.flash_image();
}

bool load_image(BackupMemory& backup, SaveType type, const std::vector<uint8_t>& bytes) {
  if (type == kSaveSram) return backup.load_sram(bytes.data(), bytes.size());
  if (type == kSaveEeprom) return backup.load_eeprom(bytes.data(), bytes.size());
  return backup.load_flash(bytes.data(), bytes.size());
}

// Interprets from the cartridge entry until the program parks in its
// self-branch; the result word it left in IWRAM.
uint32_t run_program(gba::GbaBus& bus) {
  armv4t::CpuState s = test_support::power_on_state();
  bus.cpu_in_bios = 0;
  for (uint64_t step = 0; step < 5'000'000; ++step) {
    const uint32_t pc = s.r[15];
    bus.cpu_pc = pc;
    bus.cpu_thumb = s.thumb;
    const armv4t::DecodedInsn d = s.thumb ? armv4t::decode_thumb(bus.read16(pc), pc)
                                          : armv4t::decode_arm(bus.read32(pc), pc);
    if (d.op == armv4t::Op::B && d.cond == 14 && d.target == pc) {
      uint32_t result;
      std::memcpy(&result, bus.iwram, 4);
      return result;
    }
    const armv4t::StepStatus st = armv4t::interpret_step(s, bus, d, nullptr);
    if (st != armv4t::StepStatus::Continue && st != armv4t::StepStatus::Branched) {
      ADD_FAILURE() << "stopped with status " << int(st) << " at 0x" << std::hex << pc;
      return 0;
    }
  }
  ADD_FAILURE() << "did not finish";
  return 0;
}

TEST(SavePrograms, HeaderNamesTheSaveLibrary) {
  for (const Program& p : kPrograms) {
    const auto rom = read_rom(p.name);
    const RomHeader h = parse_rom_header(rom.data(), rom.size());
    EXPECT_TRUE(h.ok) << p.name << ": " << h.error;
    EXPECT_EQ(h.entry_address, 0x080000C0u);
    EXPECT_EQ(h.save_type, p.type) << p.name;
    EXPECT_EQ(h.save_signature, p.id) << p.name;
    EXPECT_EQ(h.save_signature_offset % 4, 0) << p.name;
  }
}

TEST(SavePrograms, WriteReadBackExportAndReload) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const auto rom = read_rom(p.name);
    const RomHeader h = parse_rom_header(rom.data(), rom.size());
    SaveConfig config;
    std::string error;
    ASSERT_TRUE(decide_save_type(h.save_type, false, 0, p.config_size, nullptr, &config, &error)) << error;
    ASSERT_EQ(config.type, p.type);

    auto first = std::make_unique<gba::GbaBus>();
    first->rom = rom.data();
    first->rom_size = rom.size();
    first->mapper.configure(rom.data(), rom.size());
    configure(first->backup, config);
    EXPECT_EQ(run_program(*first), kWrittenAndVerified) << std::hex << "detail 0x"
                                                        << (first->iwram[4] | first->iwram[5] << 8);
    EXPECT_TRUE(first->backup.dirty);

    // The ".sav" file is the raw image of the enabled memory.
    TempFolder folder;
    const auto exported = image_of(first->backup, p.type);
    ASSERT_EQ(exported.size(), config.size);
    const std::string sav = folder.write("game.sav", exported);
    const auto reread = read_file_bytes(sav, &error);
    ASSERT_EQ(reread, exported);

    auto second = std::make_unique<gba::GbaBus>();
    second->rom = rom.data();
    second->rom_size = rom.size();
    second->mapper.configure(rom.data(), rom.size());
    configure(second->backup, config);
    ASSERT_TRUE(load_image(second->backup, p.type, reread));
    EXPECT_EQ(run_program(*second), kFoundFromBefore);
    EXPECT_FALSE(second->backup.dirty);  // found, nothing written
  }
}

}  // namespace
