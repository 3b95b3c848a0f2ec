#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/bios_image.h"
#include "console/bus.h"
#include "console/gpio.h"
#include "console/io_registers.h"
#include "runtime/env.h"
#include "tools/state_bytes.h"

namespace {

using gba::GbaBus;

std::unique_ptr<GbaBus> make_bus() { return std::make_unique<GbaBus>(); }

// A cartridge image whose byte at offset i is (i * 7 + 3) & 0xFF.
std::vector<uint8_t> patterned_rom(size_t size) {
  std::vector<uint8_t> rom(size);
  for (size_t i = 0; i < size; ++i) rom[i] = static_cast<uint8_t>(i * 7 + 3);
  return rom;
}

uint32_t le32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A device that is always enabled and drives pin 0 high.
class PinDevice : public gba::GpioDevice {
 public:
  bool enabled() const override { return true; }
  void write_pins(uint8_t pins) override { last = pins; }
  int read_pin(int pin) override { return pin == 0 ? 1 : -1; }
  int last = -1;
};

TEST(BusRegion, ClassificationOffsetsAndNames) {
  struct Case {
    uint32_t address;
    BusRegion region;
    uint32_t offset;
  };
  const Case cases[] = {
      {0x00000000, BusRegion::BIOS, 0x0},          {0x00003FFF, BusRegion::BIOS, 0x3FFF},
      {0x00004000, BusRegion::OPENBUS, 0},         {0x01FFFFFF, BusRegion::OPENBUS, 0},
      {0x02000000, BusRegion::EWRAM, 0},           {0x02FC0001, BusRegion::EWRAM, 0x1},
      {0x0203FFFF, BusRegion::EWRAM, 0x3FFFF},     {0x03FF8010, BusRegion::IWRAM, 0x10},
      {0x04000400, BusRegion::IO, 0x400},          {0x04FFFFFF, BusRegion::IO, 0xFFFFFF},
      {0x05000401, BusRegion::PAL, 0x1},           {0x0601FFFF, BusRegion::VRAM, 0x1FFFF},
      {0x06038000, BusRegion::VRAM, 0x18000},      {0x07000800, BusRegion::OAM, 0x0},
      {0x08000000, BusRegion::ROM, 0},             {0x0A000010, BusRegion::ROM, 0x10},
      {0x0DFFFFFF, BusRegion::ROM, 0x1FFFFFF},     {0x0E000000, BusRegion::SAVE, 0},
      {0x0FFFFFFF, BusRegion::SAVE, 0x1FFFFFF},    {0x10000000, BusRegion::OPENBUS, 0},
      {0xFFFFFFFF, BusRegion::OPENBUS, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bus_region_of(c.address), c.region) << std::hex << c.address;
    EXPECT_EQ(bus_region_offset(c.address, c.region), c.offset) << std::hex << c.address;
  }
  const char* names[] = {"BIOS", "EWRAM", "IWRAM", "IO", "PAL", "VRAM", "OAM", "ROM", "SAVE", "OPENBUS", "UNKNOWN"};
  for (int i = 0; i <= 10; ++i) EXPECT_STREQ(bus_region_name(static_cast<BusRegion>(i)), names[i]);
  EXPECT_STREQ(bus_region_name(static_cast<BusRegion>(11)), "??");
  EXPECT_EQ(bus_region_offset(0x02001234, BusRegion::UNKNOWN), 0u);
}

TEST(GbaBus, AccessCyclesByRegionAndWidth) {
  auto bus = make_bus();
  struct Case {
    uint32_t address;
    uint8_t width;
    bool sequential;
    int cycles;
  };
  const Case cases[] = {
      {0x00000000, 4, 0, 1}, {0x01000000, 2, 0, 1}, {0x02000000, 1, 0, 3}, {0x02000000, 2, 1, 3},
      {0x02000000, 4, 0, 6}, {0x03000000, 4, 0, 1}, {0x04000000, 4, 0, 1}, {0x05000000, 2, 0, 1},
      {0x05000000, 4, 0, 2}, {0x06000000, 1, 0, 1}, {0x06000000, 4, 1, 2}, {0x07000000, 4, 0, 1},
      {0x08000000, 4, 0, 8}, {0x08000004, 4, 1, 6}, {0x08000000, 2, 0, 5}, {0x0D000000, 1, 1, 3},
      {0x0E000000, 1, 0, 5}, {0x0E000000, 4, 0, 5}, {0x0F000000, 1, 0, 1}, {0x12000000, 2, 0, 3},
      {0xF8000000, 4, 0, 8},  // only bits 24-27 count
  };
  for (const Case& c : cases)
    EXPECT_EQ(bus->access_cycles(c.address, c.width, c.sequential), c.cycles)
        << std::hex << c.address << " w" << int(c.width) << " s" << int(c.sequential);
}

class BiosBus : public ::testing::Test {
 protected:
  void SetUp() override {
    image = std::make_unique<BiosImage>();
    image->loaded = true;
    for (int i = 0; i < 16384; ++i) image->data[i] = static_cast<uint8_t>(0x40 + i);
    bus = make_bus();
    bus->bios_latch = 0xE3A02004;
  }
  std::unique_ptr<BiosImage> image;
  std::unique_ptr<GbaBus> bus;
};

TEST_F(BiosBus, OutsideCodeSeesLatchInItsLane) {
  bus->bios = image.get();
  bus->cpu_in_bios = 0;
  struct Case {
    uint32_t address, width, value;
  };
  const Case cases[] = {
      {0x0, 1, 0x04}, {0x1, 1, 0x20}, {0x2, 1, 0xA0}, {0x3, 1, 0xE3}, {0x100, 2, 0x2004},
      {0x102, 2, 0xE3A0}, {0x103, 2, 0xE3A0}, {0x1000, 4, 0xE3A02004}, {0x3FFE, 4, 0xE3A02004},
  };
  for (const Case& c : cases) {
    uint32_t got = c.width == 1 ? bus->read8(c.address) : c.width == 2 ? bus->read16(c.address) : bus->read32(c.address);
    EXPECT_EQ(got, c.value) << std::hex << c.address;
  }
  EXPECT_EQ(bus->last_bios_word, 0u);
  EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST_F(BiosBus, BiosCodeReadsImageAndWordsUpdateLastWord) {
  bus->bios = image.get();
  bus->cpu_in_bios = 1;
  EXPECT_EQ(bus->read8(0x10), 0x50u);
  EXPECT_EQ(bus->read16(0x10), 0x5150u);
  EXPECT_EQ(bus->last_bios_word, 0u);
  EXPECT_EQ(bus->read32(0x10), 0x53525150u);
  EXPECT_EQ(bus->last_bios_word, 0x53525150u);
  EXPECT_EQ(bus->read32(0x3FFE), 0u);  // the image read refuses to run past 16 KiB
  bus->write32(0x10, 0);               // BIOS writes are dropped
  EXPECT_EQ(image->data[0x10], 0x50);
  EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST_F(BiosBus, NoImageGivesLatchEvenInBios) {
  bus->cpu_in_bios = 1;
  EXPECT_EQ(bus->read32(0x0), 0xE3A02004u);
  EXPECT_EQ(bus->read16(0x2), 0xE3A0u);
  EXPECT_EQ(bus->read8(0x1), 0x20u);
}

// Was: the last 32 KiB of each 128 KiB window read 0 and dropped writes.
// The console repeats the 32 KiB at 0x10000 there.
TEST(GbaBus, VramLast32KiBMirrorTheObjectTiles) {
  auto bus = make_bus();
  struct Case {
    uint32_t written, seen;
  } cases[] = {{0x06018000, 0x06010000}, {0x0601A004, 0x06012004}, {0x0601FFFC, 0x06017FFC},
               {0x06038000, 0x06010000}, {0x06014444, 0x0601C444}, {0x06FFFFF8, 0x06017FF8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.written);
    std::memset(bus->vram, 0, sizeof bus->vram);
    bus->write32(c.written, 0xDEADBEEF);
    EXPECT_EQ(bus->read32(c.seen), 0xDEADBEEFu);
    EXPECT_EQ(bus->read32(c.written), 0xDEADBEEFu);
    bus->write16(c.written + 2, 0x1234);
    EXPECT_EQ(bus->read16(c.seen + 2), 0x1234u);
    // Was a byte store: object VRAM drops those now.
    bus->write16(c.written, 0x77EF);
    EXPECT_EQ(bus->read8(c.seen + 1), 0x77u);
    EXPECT_EQ(bus->read32(c.seen), 0x123477EFu);
  }
  // The BG part below 64 KiB has no other view.
  std::memset(bus->vram, 0, sizeof bus->vram);
  bus->write32(0x06008000, 0x01020304);
  EXPECT_EQ(bus->read32(0x06018000), 0u);
  EXPECT_EQ(bus->read32(0x06010000), 0u);
  EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST(GbaBus, RamMirrorsAndIo) {
  auto bus = make_bus();
  bus->write32(0x02000010, 0x01020304);
  EXPECT_EQ(bus->read32(0x02040010), 0x01020304u);  // EWRAM repeats every 256 KiB
  EXPECT_EQ(bus->read8(0x02FC0011), 0x03u);
  bus->write16(0x03008020, 0xBEEF);  // IWRAM every 32 KiB
  EXPECT_EQ(bus->read16(0x03000020), 0xBEEFu);
  bus->write8(0x05000401, 0x7C);  // palette and OAM every 1 KiB
  EXPECT_EQ(bus->palette[1], 0x7C);
  bus->write32(0x07000C04, 0xCAFEF00D);
  EXPECT_EQ(bus->read32(0x07000004), 0xCAFEF00Du);
  bus->write16(gba::kIoBase + gba::kBg0cnt, 0x1F83);  // BG0CNT lands in the register image
  EXPECT_EQ(bus->io.regs[8], 0x83);
  EXPECT_EQ(bus->read16(gba::kIoBase + gba::kBg0cnt), 0x1F83u);
  EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST(GbaBus, EmptyCartridgeBusShowsHalfwordIndex) {
  auto bus = make_bus();
  struct Case {
    uint32_t address, width, value;
  };
  const Case cases[] = {
      {0x09234566, 2, 0xA2B3}, {0x09234566, 4, 0xA2B4A2B3}, {0x09234566, 1, 0xB3}, {0x09234567, 1, 0xA2},
      {0x08000000, 4, 0x00010000}, {0x0DFFFFFE, 2, 0xFFFF}, {0x0BFFFFFC, 4, 0xFFFFFFFE},
  };
  for (int with_rom = 0; with_rom < 2; ++with_rom) {
    std::vector<uint8_t> rom = patterned_rom(0x10);
    if (with_rom) {
      bus->rom = rom.data();
      bus->rom_size = rom.size();
      bus->mapper.configure(rom.data(), rom.size());
    }
    for (const Case& c : cases) {
      if (with_rom && (c.address & 0x1FFFFFF) < 0x10) continue;
      uint32_t got = c.width == 1 ? bus->read8(c.address) : c.width == 2 ? bus->read16(c.address) : bus->read32(c.address);
      EXPECT_EQ(got, c.value) << std::hex << c.address << " w" << c.width << " rom " << with_rom;
    }
  }
  EXPECT_EQ(bus->unmapped_count, 0u);
}

TEST(GbaBus, CartridgeReadsStopAtImageEnd) {
  auto bus = make_bus();
  std::vector<uint8_t> rom = patterned_rom(0x101);
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  EXPECT_EQ(bus->read32(0x080000FC), le32(rom, 0xFC));
  EXPECT_EQ(bus->read32(0x0A0000FC), le32(rom, 0xFC));  // the three windows show one image
  EXPECT_EQ(bus->read8(0x08000100), rom[0x100]);
  // A halfword at the last byte would leave the image: the empty-bus pattern.
  EXPECT_EQ(bus->read16(0x08000100), 0x0080u);
  EXPECT_EQ(bus->read32(0x080000FE), 0x0080007Fu);
  EXPECT_EQ(bus->read8(0x08000101), 0x00u);  // high byte of halfword index 0x80
  // Stores to the cartridge change nothing and count as unmapped.
  bus->write16(0x08000010, 0xFFFF);
  EXPECT_EQ(rom[0x10], static_cast<uint8_t>(0x10 * 7 + 3));
  EXPECT_EQ(bus->unmapped_count, 1u);
}

TEST(GbaBus, SaveRegionRepeatsTheByteOfItsEightBitBus) {
  auto bus = make_bus();
  bus->backup.configure_sram(0x8000);
  bus->write8(0x0E000000, 0x5A);
  EXPECT_EQ(bus->read32(0x0E000000), 0x5A5A5A5Au);
  EXPECT_EQ(bus->read16(0x0E000000), 0x5A5Au);
  EXPECT_EQ(bus->read8(0x0E000000), 0x5Au);
  EXPECT_EQ(bus->read8(0x0E008000), 0x5Au);  // 32 KiB SRAM repeats
  EXPECT_EQ(bus->unmapped_count, 0u);
}

// Was: 0 and an unmapped report. With no save memory nothing drives the
// bus and it reads as all ones (still reported as an access nothing took).
TEST(GbaBus, SaveRegionWithoutMemoryReadsAllOnes) {
  for (const bool eeprom : {false, true}) {
    auto bus = make_bus();
    if (eeprom) bus->backup.configure_eeprom(512);  // lives in the cartridge window, not here
    EXPECT_EQ(bus->read8(0x0E000000), 0xFFu);
    EXPECT_EQ(bus->read16(0x0E001236), 0xFFFFu);
    EXPECT_EQ(bus->read32(0x0FFFFFFC), 0xFFFFFFFFu);
    bus->write8(0x0E000000, 1);
    bus->write32(0x0E000004, 0);
    EXPECT_EQ(bus->read8(0x0E000000), 0xFFu);
    EXPECT_EQ(bus->unmapped_count, 6u);
  }
}

// Was: the low byte of every halfword and word store. The CPU drives the
// value on all four lanes and the 8-bit bus takes the lane its address
// selects; the store lands at that (unaligned) address.
TEST(GbaBus, SramStoresTheLaneTheAddressSelects) {
  auto bus = make_bus();
  bus->backup.configure_sram(0x8000);
  for (uint32_t lane = 0; lane < 4; ++lane) {
    bus->write32(0x0E000100 + lane, 0x44332211);
    bus->write16(0x0E000200 + lane, 0x6655);
  }
  for (uint32_t lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(bus->read8(0x0E000100 + lane), 0x11u * (lane + 1)) << lane;
    EXPECT_EQ(bus->read8(0x0E000200 + lane), (lane & 1) ? 0x66u : 0x55u) << lane;
  }
}

// Was: flash took the low byte of a wider store at the aligned address. The
// save bus is 8 bits wide for flash too: commands and programs take the lane
// the (unaligned) address selects.
TEST(GbaBus, FlashTakesTheLaneTheAddressSelects) {
  struct Case {
    uint32_t address, width, value;
    uint8_t programmed;
  };
  const Case cases[] = {
      {0x0E000120, 2, 0xAABB, 0xBB}, {0x0E000121, 2, 0xAABB, 0xAA}, {0x0E000140, 4, 0x44332211, 0x11},
      {0x0E000141, 4, 0x44332211, 0x22}, {0x0E000142, 4, 0x44332211, 0x33}, {0x0E000143, 4, 0x44332211, 0x44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.address << " w" << c.width);
    auto bus = make_bus();
    bus->backup.configure_flash(0x10000);
    // Unlock and the program command, each through a wide store whose lane
    // holds the command byte.
    bus->write16(0x0E005555, 0xAA00);
    bus->write32(0x0E002AAA, 0x00550000);
    bus->write32(0x0E005555, 0x0000A000);
    if (c.width == 2) {
      bus->write16(c.address, static_cast<uint16_t>(c.value));
    } else {
      bus->write32(c.address, c.value);
    }
    const uint32_t offset = c.address - 0x0E000000;
    EXPECT_EQ(bus->backup.flash[offset], c.programmed);
    for (uint32_t other = offset & ~3u; other < (offset & ~3u) + 4; ++other) {
      if (other == offset) continue;
      EXPECT_EQ(bus->backup.flash[other], 0xFF) << other;
    }
    EXPECT_EQ(bus->backup.flash_state, 0);
  }
}

// Byte stores to the video memories follow their 16-bit bus: palette RAM and
// background VRAM take the byte in both halves of its halfword, object VRAM
// and OAM drop it; the background part ends at 0x10000 in the tile modes and
// at 0x14000 in the bitmap modes. Reads are plain.
TEST(GbaBus, VideoByteStoresFollowTheSixteenBitBus) {
  struct Case {
    uint32_t address;
    int kind;  // 0 dropped, 1 both halves, 2 both halves in modes 3-5
  };
  const Case cases[] = {{0x05000001, 1}, {0x050007FE, 1}, {0x06000000, 1}, {0x0600FFFF, 1},
                        {0x06010000, 2}, {0x06013FFF, 2}, {0x06014000, 0}, {0x06017FFF, 0},
                        {0x0601C001, 0}, {0x07000000, 0}, {0x070003FF, 0}};
  auto bus = make_bus();
  for (uint32_t mode = 0; mode < 8; ++mode) {
    bus->write16(gba::kIoBase + gba::kDispcnt, static_cast<uint16_t>(mode));
    const bool bitmap = mode >= 3 && mode <= 5;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.address << " mode " << mode);
      const uint32_t word = c.address & ~3u;
      bus->write32(word, 0x87654321);
      bus->write8(c.address, 0x5A);
      const bool filled = c.kind == 1 || (c.kind == 2 && bitmap);
      const uint32_t shift = (c.address & 2) * 8;
      const uint32_t expected = filled ? (0x87654321u & ~(0xFFFFu << shift)) | (0x5A5Au << shift) : 0x87654321u;
      EXPECT_EQ(bus->read32(word), expected);
      EXPECT_EQ(bus->read8(c.address), static_cast<uint8_t>(expected >> (8 * (c.address & 3))));
    }
  }
  EXPECT_EQ(bus->unmapped_count, 0u);
}

// Every other memory ignores the low address bits of a halfword or word store.
TEST(GbaBus, WideStoresIgnoreTheLowAddressBitsOutsideTheSaveBus) {
  auto bus = make_bus();
  bus->write32(0x02000013, 0xA1B2C3D4);
  EXPECT_EQ(bus->read32(0x02000010), 0xA1B2C3D4u);
  bus->write16(0x03000021, 0xBEEF);
  EXPECT_EQ(bus->read16(0x03000020), 0xBEEFu);
  bus->write32(0x06018006, 0x0BADF00D);
  EXPECT_EQ(bus->read32(0x06010004), 0x0BADF00Du);
  bus->write16(0x05000003, 0x7FFF);
  EXPECT_EQ(bus->read16(0x05000002), 0x7FFFu);
  bus->write16(gba::kIoBase + gba::kBg0cnt + 1, 0x1F83);
  EXPECT_EQ(bus->io.reg16(gba::kBg0cnt), 0x1F83);
}

TEST(GbaBus, MapperRegistersTakeHalfwordsAndWordsOnly) {
  auto bus = make_bus();
  std::vector<uint8_t> rom(0x4000000, 0);
  rom[0xAC] = 'M';
  rom[0x200] = 0x42;
  rom[0x1000] = 0x43;
  rom[0x2000000] = 0x99;
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  ASSERT_TRUE(bus->mapper.enabled);
  EXPECT_EQ(bus->read8(0x08001000), 0x42u);  // the start table shows image 0x200 there

  bus->write8(0x08800100, 1);
  EXPECT_EQ(bus->unmapped_count, 1u);
  EXPECT_EQ(bus->mapper.command, 0u);
  bus->write32(0x08800108, 0);
  bus->write16(0x0880010C, 1);
  bus->write32(0x08800104, 0x2000000);
  bus->write16(0x08800100, 1);
  EXPECT_EQ(bus->unmapped_count, 1u);
  EXPECT_EQ(bus->mapper.map_count, 1u);
  EXPECT_EQ(bus->read8(0x08000000), 0x99u);

  // Without a mapper the same stores are unmapped writes.
  auto plain = make_bus();
  rom[0xAC] = 'A';
  plain->rom = rom.data();
  plain->rom_size = rom.size();
  plain->mapper.configure(rom.data(), rom.size());
  plain->write16(0x08800100, 1);
  plain->write32(0x08800100, 1);
  EXPECT_EQ(plain->unmapped_count, 2u);
}

TEST(GbaBus, GpioWindowOnlyWithEnabledDevice) {
  auto bus = make_bus();
  std::vector<uint8_t> rom = patterned_rom(0x200);
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  EXPECT_EQ(bus->read16(0x080000C4), rom[0xC4] | rom[0xC5] << 8);
  bus->write16(0x080000C8, 1);  // no device: an unmapped store, not the port
  EXPECT_EQ(bus->gpio.read_enable, 0);
  EXPECT_EQ(bus->unmapped_count, 1u);

  PinDevice device;
  bus->gpio.attach(&device);
  bus->write16(0x080000C6, 0b0010);  // pin 1 driven by the game
  bus->write16(0x080000C4, 0x000F);
  EXPECT_EQ(device.last, 0xF);
  // Writes reached the port, but reads show the ROM until reading is enabled.
  EXPECT_EQ(bus->read8(0x080000C6), rom[0xC6]);
  bus->write8(0x080000C8, 1);
  EXPECT_EQ(bus->read16(0x080000C4), 0b0011u);  // pin 0 from the device, pin 1 from the data
  EXPECT_EQ(bus->read32(0x080000C4), 0b0011u | 0b0010u << 16);
  EXPECT_EQ(bus->read32(0x080000C6), 0b0010u | 1u << 16);
  EXPECT_EQ(bus->read8(0x080000C9), 0u);
  EXPECT_EQ(bus->read32(0x080000C8), le32(rom, 0xC8));  // a word there is past the window
  EXPECT_EQ(bus->read8(0x080000CA), rom[0xCA]);
  EXPECT_EQ(bus->unmapped_count, 1u);
}

TEST(GbaBus, EepromWindowTakesEveryAccessWidth) {
  auto bus = make_bus();
  std::vector<uint8_t> rom = patterned_rom(0x2000000);
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  EXPECT_EQ(bus->read16(0x0D000000), rom[0x1000000] | rom[0x1000001] << 8);
  bus->backup.configure_eeprom(8192);
  // An idle EEPROM answers "ready" (1) whatever the width.
  EXPECT_EQ(bus->read16(0x0D000000), 1u);
  EXPECT_EQ(bus->read32(0x0DFFFF00), 1u);
  EXPECT_EQ(bus->read8(0x0D123456), 1u);
  EXPECT_EQ(bus->read16(0x0C000000), rom[0] | rom[1] << 8);  // below the window: the image
  const uint64_t before = bus->unmapped_count;
  bus->write16(0x0D000000, 1);
  EXPECT_EQ(bus->unmapped_count, before);
}

TEST(GbaBus, OpenBusShowsPrefetchedOpcode) {
  auto bus = make_bus();
  std::vector<uint8_t> rom = patterned_rom(0x400);
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  auto image = std::make_unique<BiosImage>();
  image->loaded = true;
  for (int i = 0; i < 16384; ++i) image->data[i] = static_cast<uint8_t>(i ^ 0x5A);

  const uint32_t rom_half = rom[0x104] | rom[0x105] << 8;
  EXPECT_EQ(bus->open_bus_value(0x08000100, 1), rom_half * 0x00010001u);
  EXPECT_EQ(bus->open_bus_value(0x0C000100, 0), le32(rom, 0x108));
  EXPECT_EQ(bus->open_bus_value(0x080003FC, 1), 0u);  // prefetch past the image
  EXPECT_EQ(bus->open_bus_value(0x03000000, 0), 0u);  // code in RAM
  EXPECT_EQ(bus->open_bus_value(0x00000100, 0), 0u);  // BIOS prefetch, no image
  bus->bios = image.get();
  bus->cpu_in_bios = 0;  // the prefetch reads the BIOS whatever the protection says
  const uint32_t bios_half = image->data[0x104] | image->data[0x105] << 8;
  EXPECT_EQ(bus->open_bus_value(0x00000100, 1), bios_half * 0x00010001u);
  EXPECT_EQ(bus->open_bus_value(0x00000100, 0),
            image->data[0x108] | image->data[0x109] << 8 | image->data[0x10A] << 16 |
                static_cast<uint32_t>(image->data[0x10B]) << 24);

  bus->cpu_pc = 0x08000100;
  bus->cpu_thumb = 0;
  const uint32_t word = le32(rom, 0x108);
  EXPECT_EQ(bus->read32(0x01000000), word);
  EXPECT_EQ(bus->read16(0x10000002), word >> 16);
  EXPECT_EQ(bus->read8(0xFFFFFFFF), word >> 24);
  bus->write32(0x00004000, 1);  // past the BIOS: unmapped, not dropped silently
  EXPECT_EQ(bus->unmapped_count, 4u);
}

TEST(GbaBus, UnmappedLogLineWhenAsked) {
  auto bus = make_bus();
  setenv("QUILLON_LOG_UNMAPPED", "", 1);
  env_reset_for_tests();
  testing::internal::CaptureStderr();
  bus->write16(0x10000000, 0xABCD);
  bus->read8(0x0E000003);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("QUILLON_LOG_UNMAPPED");
  env_reset_for_tests();
  EXPECT_EQ(err,
            "[gba:bus] UNMAPPED W2 @ 0x10000000 = 0xabcd\n"
            "[gba:bus] UNMAPPED R1 @ 0x0e000003 = 0xff\n");  // an empty save bus reads all ones
  testing::internal::CaptureStderr();
  bus->read8(0x0E000003);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(bus->unmapped_count, 3u);
}

// ---- "BUS0" ----

constexpr size_t kMemoryBytes = 0x40000 + 0x8000 + 0x400 + 0x18000 + 0x400;
constexpr size_t kAfterCounters = kMemoryBytes + 4 + 1 + 8;
constexpr size_t kAfterClock = kAfterCounters + GbaBus::kClockRecordBytes;
constexpr size_t kFullPayload = kAfterClock + 97;

void fill_memories(GbaBus& bus, uint8_t seed) {
  auto fill = [&](uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 13 + seed);
  };
  fill(bus.ewram, sizeof bus.ewram);
  fill(bus.iwram, sizeof bus.iwram);
  fill(bus.palette, sizeof bus.palette);
  fill(bus.vram, sizeof bus.vram);
  fill(bus.oam, sizeof bus.oam);
}

TEST(GbaBusState, FreshPayloadSizeAndLayout) {
  auto bus = make_bus();
  std::vector<uint8_t> out;
  bus->save_state(out);
  ASSERT_EQ(out.size(), kFullPayload);
  EXPECT_EQ(out.size(), 395416u);
  EXPECT_EQ(out[kMemoryBytes + 4], 1);  // cpu_in_bios starts set
  // A clock never configured: every field 0 but the moment it shows (bytes
  // 33-40 of its record).
  for (size_t i = kAfterCounters; i < kAfterClock; ++i) {
    if (i - kAfterCounters < 33 || i - kAfterCounters > 40) {
      EXPECT_EQ(out[i], 0) << i;
    }
  }
}

// A payload written field by field from the layout, without the bus's own
// writer: the memories, the bus's fields, the clock's 42-byte record and the
// mapper's 97-byte record. It loads into the fields it names and saves back
// byte for byte.
TEST(GbaBusState, PayloadFromTheLayoutLoadsAndSavesBack) {
  std::vector<uint8_t> rom(0x4000000, 0);
  rom[0xAC] = 'M';
  std::vector<uint8_t> payload;
  for (size_t size : {0x40000u, 0x8000u, 0x400u, 0x18000u, 0x400u})
    for (size_t i = 0; i < size; ++i) payload.push_back(static_cast<uint8_t>(i * 7 + size));
  put_u32(payload, 0xE3A02004);          // last BIOS word
  put_u8(payload, 0);                    // CPU outside the BIOS
  put_u64(payload, 0x0102030405060708);  // unmapped accesses
  // Clock: enabled, SCK low, CS high, out bit 1, sending, command 0x65, bit 3
  // of byte 2 of 7, the buffer, register 2, LSB first, 24-hour mode, the
  // moment, started.
  payload.insert(payload.end(), {1, 0, 1, 1, 2, 0x65, 3});
  put_u64(payload, 2);
  put_u64(payload, 7);
  payload.insert(payload.end(), {0x24, 0x02, 0x30, 0x00, 0x10, 0x20, 0x30, 2, 1, 0x40});
  put_u64(payload, 1700000000);
  put_u8(payload, 1);
  // Mapper: enabled for this image's size, its registers, counters and pages.
  put_u8(payload, 1);
  put_u64(payload, rom.size());
  for (uint32_t v : {1u, 0x2345600u, 2u, 0x400u, 5u, 0x2345A00u}) put_u32(payload, v);
  for (uint32_t page = 0; page < 16; ++page) put_u32(payload, 0x200 * page + 0x1000000);
  ASSERT_EQ(payload.size(), kFullPayload);

  auto bus = make_bus();
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  bus->rtc.epoch_pinned = true;  // the moment stands still, so it saves back as read
  ByteReader in(payload.data(), payload.data() + payload.size());
  bus->load_state(in);
  EXPECT_TRUE(in.ok);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(bus->iwram[3], static_cast<uint8_t>(3 * 7 + 0x8000));
  EXPECT_EQ(bus->oam[0x3FF], static_cast<uint8_t>(0x3FF * 7 + 0x400));
  EXPECT_EQ(bus->last_bios_word, 0xE3A02004u);
  EXPECT_EQ(bus->cpu_in_bios, 0);
  EXPECT_EQ(bus->unmapped_count, 0x0102030405060708u);
  EXPECT_TRUE(bus->rtc.is_enabled);
  EXPECT_TRUE(bus->rtc.last_cs);
  EXPECT_EQ(bus->rtc.phase, 2u);
  EXPECT_EQ(bus->rtc.command, 0x65);
  EXPECT_EQ(bus->rtc.byte_index, 2u);
  EXPECT_EQ(bus->rtc.buffer[6], 0x30);
  EXPECT_EQ(bus->rtc.status, 0x40);
  EXPECT_EQ(bus->rtc.base_seconds, 1700000000);
  EXPECT_TRUE(bus->mapper.enabled);
  EXPECT_EQ(bus->mapper.source, 0x2345600u);
  EXPECT_EQ(bus->mapper.map_count, 5u);
  EXPECT_EQ(bus->mapper.pages[15], 0x1001E00u);
  std::vector<uint8_t> out;
  bus->save_state(out);
  EXPECT_TRUE(out == payload);
}

TEST(GbaBusState, RoundTrip) {
  auto bus = make_bus();
  fill_memories(*bus, 7);
  bus->last_bios_word = 0xE129F000;
  bus->cpu_in_bios = 0;
  bus->unmapped_count = 0x123456789ull;
  std::vector<uint8_t> out;
  bus->save_state(out);

  auto other = make_bus();
  ByteReader in(out.data(), out.data() + out.size());
  other->load_state(in);
  EXPECT_TRUE(in.ok);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(0, std::memcmp(other->ewram, bus->ewram, sizeof bus->ewram));
  EXPECT_EQ(0, std::memcmp(other->vram, bus->vram, sizeof bus->vram));
  EXPECT_EQ(0, std::memcmp(other->oam, bus->oam, sizeof bus->oam));
  EXPECT_EQ(other->last_bios_word, 0xE129F000u);
  EXPECT_EQ(other->cpu_in_bios, 0);
  EXPECT_EQ(other->unmapped_count, 0x123456789ull);
}

TEST(GbaBusState, ShortPayloadsAtFieldBoundaries) {
  std::vector<uint8_t> rom(0x4000000, 0);
  rom[0xAC] = 'M';
  auto source = make_bus();
  fill_memories(*source, 3);
  source->unmapped_count = 99;
  source->rom = rom.data();
  source->rom_size = rom.size();
  source->mapper.configure(rom.data(), rom.size());
  source->mapper.write32(0x08800100, 1);  // counted mapping: map_count 1
  std::vector<uint8_t> full;
  source->save_state(full);
  ASSERT_EQ(full.size(), kFullPayload);
  // A state byte of 1 makes the flag true.
  full[kMemoryBytes + 4] = 7;

  struct Case {
    size_t length;
    bool ok;
    bool mapper_loaded;
  };
  const Case cases[] = {
      {kAfterCounters, true, false},
      {kAfterClock, true, false},
      {kFullPayload, true, true},
      {kAfterCounters + 5, false, false},   // inside the clock record
      {kAfterClock + 40, false, true},      // inside the mapper record
      {kMemoryBytes + 2, false, false},     // inside last_bios_word
  };
  for (const Case& c : cases) {
    auto bus = make_bus();
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    bus->mapper.configure(rom.data(), rom.size());
    bus->mapper.write32(0x08800108, 0x200);
    bus->mapper.write32(0x0880010C, 1);
    bus->mapper.write32(0x08800104, 0x3000000);
    bus->mapper.write32(0x08800100, 1);
    bus->mapper.write32(0x08800100, 1);  // map_count 2, page 1 moved
    ByteReader in(full.data(), full.data() + c.length);
    bus->load_state(in);
    EXPECT_EQ(in.ok, c.ok) << c.length;
    EXPECT_EQ(bus->ewram[5], source->ewram[5]) << c.length;
    if (c.length >= kAfterCounters) {
      EXPECT_EQ(bus->unmapped_count, 99u);
      EXPECT_EQ(bus->cpu_in_bios, 1);
    }
    if (c.mapper_loaded) {
      EXPECT_EQ(bus->mapper.map_count, 1u) << c.length;
    } else {
      EXPECT_EQ(bus->mapper.map_count, 2u) << c.length;
      EXPECT_EQ(bus->mapper.pages[1], 0x3000000u) << c.length;
    }
  }
}

TEST(GbaBusState, ShortMemoryBlockZeroFillsAndKeepsPosition) {
  auto bus = make_bus();
  fill_memories(*bus, 1);
  std::vector<uint8_t> payload(0x40000 + 0x400 + 100, 0xAB);
  ByteReader in(payload.data(), payload.data() + payload.size());
  bus->load_state(in);
  EXPECT_FALSE(in.ok);
  EXPECT_EQ(bus->ewram[0], 0xAB);
  for (uint8_t b : bus->iwram) ASSERT_EQ(b, 0);       // too few bytes left: zero-filled
  for (uint8_t b : bus->palette) ASSERT_EQ(b, 0xAB);  // ... and the cursor stayed for the palette
  for (uint8_t b : bus->vram) ASSERT_EQ(b, 0);
  for (uint8_t b : bus->oam) ASSERT_EQ(b, 0);
  EXPECT_EQ(bus->last_bios_word, 0xABABABABu);
}

TEST(FuzzGbaBusState, RandomAndTruncatedPayloadsNeverCrash) {
  std::mt19937 rng(99);
  auto reference = make_bus();
  fill_memories(*reference, 11);
  std::vector<uint8_t> full;
  reference->save_state(full);
  std::vector<uint8_t> noise(kFullPayload + 64);
  auto bus = make_bus();
  std::vector<uint8_t> rom(0x4000000, 0);
  rom[0xAC] = 'M';
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  for (int i = 0; i < 10000; ++i) {
    const bool random_bytes = (i % 3) == 0;
    std::vector<uint8_t>& src = random_bytes ? noise : full;
    if (random_bytes)
      for (size_t k = kMemoryBytes - 16; k < noise.size(); ++k) noise[k] = static_cast<uint8_t>(rng());
    size_t length;
    switch (rng() % 4) {
      case 0: length = rng() % 64; break;
      case 1: length = kMemoryBytes - 8 + rng() % 200; break;
      default: length = kAfterCounters + rng() % (src.size() - kAfterCounters + 1); break;
    }
    length = std::min(length, src.size());
    ByteReader in(src.data(), src.data() + length);
    bus->load_state(in);
    for (int k = 0; k < 4; ++k) {
      const uint32_t a = 0x08000000 | (rng() & 0x3FFF);
      bus->read32(a);
      bus->read8(a);
    }
  }
  std::vector<uint8_t> out;
  bus->save_state(out);
  EXPECT_EQ(out.size(), kFullPayload);
}

// ---- accesses at the end of each memory ----

// Reads that run past the end of a memory wrap inside it; stores never run
// past it, since they are aligned to their width (was: a store wrapped too).
TEST(BoundsGbaBus, StraddlingAccessesStayInsideTheirMemory) {
  auto bus = make_bus();
  struct Region {
    uint32_t base;
    uint32_t size;
    uint8_t* memory;
  };
  const Region wrapping[] = {
      {0x02000000, GbaBus::kEwramSize, bus->ewram},
      {0x03000000, GbaBus::kIwramSize, bus->iwram},
      {0x05000000, GbaBus::kPaletteSize, bus->palette},
      {0x07000000, GbaBus::kOamSize, bus->oam},
  };
  for (const Region& r : wrapping) {
    for (uint32_t back = 1; back <= 3; ++back) {
      std::memset(r.memory, 0, r.size);
      const uint32_t address = r.base + r.size - back;
      for (uint32_t k = 0; k < 4; ++k) r.memory[(r.size - back + k) % r.size] = static_cast<uint8_t>(0x11 * (k + 1));
      // Bytes past the end come from the start of the memory, as its mirror shows.
      EXPECT_EQ(bus->read32(address), 0x44332211u) << std::hex << address;
      bus->write32(address, 0xA0B0C0D0);
      EXPECT_EQ(bus->read32(r.base + r.size - 4), 0xA0B0C0D0u) << std::hex << address;
      bus->write16(r.base + r.size - 1, 0xBBAA);
      EXPECT_EQ(r.memory[r.size - 2], 0xAA);
      EXPECT_EQ(r.memory[r.size - 1], 0xBB);
    }
  }
  // VRAM's last bytes run on into the mirror of 0x10000.
  for (uint32_t back = 1; back <= 3; ++back) {
    std::memset(bus->vram, 0, sizeof bus->vram);
    bus->vram[0x10000] = 0x55;
    EXPECT_EQ(bus->read32(0x06000000 + GbaBus::kVramSize - back) >> (8 * back), 0x55u) << back;
  }
  // The same through the mirrors' last addresses.
  bus->write32(0x02FFFFFE, 0x01020304);
  EXPECT_EQ(bus->read32(0x02FFFFFC), 0x01020304u);
  bus->write32(0x07FFFFFF, 0x01020304);
  EXPECT_EQ(bus->read32(0x07FFFFFC), 0x01020304u);
}

TEST(BoundsGbaBus, RandomAccessesEverywhere) {
  auto bus = make_bus();
  std::vector<uint8_t> rom = patterned_rom(0x1001);
  bus->rom = rom.data();
  bus->rom_size = rom.size();
  bus->mapper.configure(rom.data(), rom.size());
  auto image = std::make_unique<BiosImage>();
  image->loaded = true;
  bus->bios = image.get();
  bus->backup.configure_sram(0x8000);
  std::mt19937 rng(5);
  for (int i = 0; i < 200000; ++i) {
    uint32_t a = rng();
    if (i & 1) a = (a & 0x0F000000) | ((rng() & 1) ? (a & 0xFF) : (0x00FFFF00 | (a & 0xFF)));
    bus->cpu_in_bios = rng() & 1;
    bus->cpu_pc = rng();
    bus->cpu_thumb = rng() & 1;
    if ((a >> 24) == 0x04) a &= 0xFF0003FF;  // keep to the register block
    switch (rng() % 6) {
      case 0: bus->read8(a); break;
      case 1: bus->read16(a); break;
      case 2: bus->read32(a); break;
      case 3: bus->write8(a, static_cast<uint8_t>(rng())); break;
      case 4: bus->write16(a, static_cast<uint16_t>(rng())); break;
      default: bus->write32(a, rng()); break;
    }
  }
  // The borrowed images are never written through the bus.
  for (size_t i = 0; i < rom.size(); ++i) ASSERT_EQ(rom[i], static_cast<uint8_t>(i * 7 + 3));
  for (uint8_t b : image->data) ASSERT_EQ(b, 0);
}

}  // namespace
