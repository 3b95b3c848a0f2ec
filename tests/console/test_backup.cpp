/*
 * Tests BackupMemory, the record behind a cartridge's SRAM, EEPROM and Flash parts, and its "SAV0"
 * payload. A test takes a new record, configures a part, drives it by byte, bit or command writes,
 * then compares reads, images, public fields and the shared dirty flag. The EEPROM and Flash
 * helpers build complete bit streams and command sequences, so their order of writes matters. The
 * state tests build payloads field by field from their own copy of the layout. A refused payload
 * must leave the whole record as it was, which is checked by saving it before and after.
 */
#include "console/backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "tools/state_bytes.h"

namespace {

// A default record has no part enabled, which the DisabledPart tests rely on; the other tests
// configure a part or load a payload before they use it.
std::unique_ptr<BackupMemory> fresh() { return std::make_unique<BackupMemory>(); }

// Since 29 is odd, the 256 bytes of a page are all different, and the i >> 8 term shifts the next
// page by one. With seed 1, index 0 gives 7, index 1 gives 36 and index 256 gives 8, so data read
// from a wrong offset or bank shows up.
std::vector<uint8_t> pattern(size_t size, unsigned seed = 1) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 29 + seed * 7 + (i >> 8));
  return bytes;
}

// ---- SRAM ----

TEST(BackupSram, ConfigureSizes) {
  // Only a request for exactly 0x10000 gives 64 KiB. Zero, sizes in between and larger ones fall
  // back to 32 KiB.
  const struct {
    uint64_t asked, size;
  } cases[] = {{0x9000, 0x8000}, {0x10000, 0x10000}, {0x8000, 0x8000}, {0, 0x8000}, {0x20000, 0x8000}};
  for (const auto& c : cases) {
    auto m = fresh();
    // Set beforehand so that the last check proves configuring clears the flag, not just that it
    // started clear.
    m->dirty = true;
    m->configure_sram(c.asked);
    EXPECT_TRUE(m->sram_enabled);
    EXPECT_EQ(m->sram_size, c.size) << std::hex << c.asked;
    EXPECT_EQ(m->sram.size(), c.size);
    EXPECT_TRUE(std::all_of(m->sram.begin(), m->sram.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_FALSE(m->dirty);
  }
}

TEST(BackupSram, OffsetsWrapAndDirtyOnlyOnChange) {
  auto m = fresh();
  m->configure_sram(0x8000);
  m->sram_write(0, 0x00);
  EXPECT_TRUE(m->dirty);
  EXPECT_EQ(m->sram_read(0x8000), 0x00u);  // a 32 KiB part repeats every 0x8000
  // 0x1FFFF with its low 15 bits cleared is 0x18000, three times 0x8000, so it lands on offset 0
  // again.
  EXPECT_EQ(m->sram_read(0x1FFFF & ~0x7FFFu), 0x00u);
  m->dirty = false;
  m->sram_write(0x8000, 0x00);  // same byte again, through the mirror
  EXPECT_FALSE(m->dirty);
  m->sram_write(0x8001, 0x5A);
  EXPECT_TRUE(m->dirty);
  EXPECT_EQ(m->sram_read(1), 0x5Au);
  EXPECT_EQ(m->sram_read(2), 0xFFu);

  // A 64 KiB part has no mirror at 0x8000: the write there must leave offset 0 erased.
  auto big = fresh();
  big->configure_sram(0x10000);
  big->sram_write(0x8000, 0x11);
  EXPECT_EQ(big->sram_read(0x8000), 0x11u);
  EXPECT_EQ(big->sram_read(0), 0xFFu);
}

TEST(BackupSram, DisabledPart) {
  auto m = fresh();
  // A disabled part answers with all 32 bits set, while an erased byte of an enabled one reads as
  // 0xFF.
  EXPECT_EQ(m->sram_read(0), 0xFFFFFFFFu);
  m->sram_write(0, 1);
  EXPECT_FALSE(m->dirty);
  EXPECT_TRUE(m->sram_image().empty());
  const uint8_t byte = 0;
  EXPECT_FALSE(m->load_sram(&byte, 1));
}

TEST(BackupSram, ImageLoadAndExport) {
  auto m = fresh();
  m->configure_sram(0x8000);
  const auto image = pattern(0x100);
  // This byte lies past the 0x100-byte image, so it can tell whether the load erases the remainder
  // or leaves old data there. The write also sets dirty, which the load has to clear.
  m->sram_write(0x200, 0x12);
  ASSERT_TRUE(m->load_sram(image.data(), image.size()));
  EXPECT_FALSE(m->dirty);
  EXPECT_EQ(m->sram_read(0xFF), image[0xFF]);
  EXPECT_EQ(m->sram_read(0x200), 0xFFu);  // the rest is erased
  auto exported = m->sram_image();
  ASSERT_EQ(exported.size(), 0x8000u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), exported.begin()));

  // One byte over the part's size is enough for a refusal. A null pointer is refused too when the
  // size is not zero.
  const auto too_big = pattern(0x8001);
  EXPECT_FALSE(m->load_sram(too_big.data(), too_big.size()));
  EXPECT_FALSE(m->load_sram(nullptr, 4));
  EXPECT_EQ(m->sram_image(), exported);  // refused loads change nothing
  EXPECT_TRUE(m->load_sram(nullptr, 0));  // an empty image erases
  EXPECT_EQ(m->sram_read(0), 0xFFu);
}

// ---- EEPROM ----

// Bits of a request: the command pair, the address most significant first,
// then (for a write) 64 data bits, then the stop bit.
std::vector<int> eeprom_request(bool read, uint32_t address, int address_bits, const uint8_t* data = nullptr) {
  // The pair 1,1 asks for a read and 1,0 for a write. With a 6-bit address a read takes 2 + 6 + 1
  // = 9 bits and a write 73; with 14 bits they take 17 and 81.
  std::vector<int> bits = {1, read ? 1 : 0};
  for (int i = address_bits - 1; i >= 0; --i) bits.push_back((address >> i) & 1);
  // For a write, data must point at 8 bytes, sent in order with bit 7 of each first. A read does
  // not touch it, so null is fine there.
  if (!read)
    for (int byte = 0; byte < 8; ++byte)
      for (int b = 7; b >= 0; --b) bits.push_back((data[byte] >> b) & 1);
  bits.push_back(0);
  return bits;
}

// The part sees one bit per call and collects them in eeprom_request, so a partial list leaves a
// request open for the next call.
void send(BackupMemory& m, const std::vector<int>& bits) {
  for (int bit : bits) m.eeprom_write_bit(static_cast<uint32_t>(bit));
}

// The 68 answer bits packed: the 4 leading bits and 8 data bytes.
struct Answer {
  uint32_t leading = 0;
  std::vector<uint8_t> bytes;
};
// Takes exactly 68 bits from the part, most significant first, so it must be called right after a
// read request. A bit taken in between would shift all the bytes.
Answer read_answer(BackupMemory& m) {
  Answer a;
  for (int i = 0; i < 4; ++i) a.leading = (a.leading << 1) | m.eeprom_read_bit();
  for (int byte = 0; byte < 8; ++byte) {
    uint8_t v = 0;
    for (int b = 0; b < 8; ++b) v = static_cast<uint8_t>((v << 1) | m.eeprom_read_bit());
    a.bytes.push_back(v);
  }
  return a;
}

TEST(BackupEeprom, ConfigureSizes) {
  // Sizes up to 512 use 6 address bits and larger ones 14; zero or anything above 8192 becomes
  // 8192. The mask is size / 8 - 1 in whole blocks: 513 / 8 is 64, giving 63, and 64 / 8 is 8,
  // giving 7.
  const struct {
    uint64_t asked, size;
    uint32_t bits, mask;
  } cases[] = {{512, 512, 6, 63},    {513, 513, 14, 63},     {0, 8192, 14, 1023},
               {10000, 8192, 14, 1023}, {8192, 8192, 14, 1023}, {64, 64, 6, 7}};
  for (const auto& c : cases) {
    auto m = fresh();
    m->configure_eeprom(c.asked);
    EXPECT_TRUE(m->eeprom_enabled);
    EXPECT_EQ(m->eeprom_size, c.size) << c.asked;
    EXPECT_EQ(m->eeprom_address_bits, c.bits) << c.asked;
    EXPECT_EQ(m->eeprom_block_mask, c.mask) << c.asked;
    EXPECT_EQ(m->eeprom_image().size(), c.size);
  }
}

TEST(BackupEeprom, ReadOf512BytePart) {
  auto m = fresh();
  m->configure_eeprom(512);
  const auto image = pattern(512);
  ASSERT_TRUE(m->load_eeprom(image.data(), image.size()));
  // After the read pair 1,1 come the address bits 000011, which is 3, and the stop bit. Block 3
  // covers bytes 24 to 31.
  send(*m, {1, 1, 0, 0, 0, 0, 1, 1, 0});  // read block 3
  EXPECT_TRUE(m->eeprom_read_pending);
  std::vector<uint32_t> bits;
  for (int i = 0; i < 68; ++i) bits.push_back(m->eeprom_read_bit());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bits[i], 0u) << i;
  // Data bit i comes from byte 24 + i / 8, bit 7 - i % 8. For i = 9 that is bit 6 of byte 25.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(bits[4 + i], (image[24 + i / 8] >> (7 - i % 8)) & 1u) << i;
  EXPECT_EQ(m->eeprom_read_bit(), 1u);  // the 69th: ready again
  EXPECT_FALSE(m->eeprom_read_pending);
}

TEST(BackupEeprom, WriteThenReadBack8K) {
  auto m = fresh();
  m->configure_eeprom(8192);
  const uint8_t data[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const auto write = eeprom_request(false, 1000, 14, data);
  // 2 command bits, 14 address bits, 64 data bits and the stop bit.
  ASSERT_EQ(write.size(), 81u);
  send(*m, write);
  EXPECT_TRUE(m->dirty);
  EXPECT_EQ(m->eeprom_read_bit(), 1u);  // the readiness poll succeeds at once
  const auto read = eeprom_request(true, 1000, 14);
  ASSERT_EQ(read.size(), 17u);
  send(*m, read);
  const Answer a = read_answer(*m);
  EXPECT_EQ(a.leading, 0u);
  EXPECT_EQ(a.bytes, std::vector<uint8_t>(data, data + 8));
  // Block 1000 starts at byte 1000 * 8 = 8000.
  EXPECT_EQ(m->eeprom_image()[8000], 0x01);
  EXPECT_EQ(m->eeprom_image()[8007], 0xEF);

  // The 14-bit address is masked to 1024 blocks: block 1000 + 1024 is 1000.
  send(*m, eeprom_request(true, 1000 + 1024, 14));
  EXPECT_EQ(read_answer(*m).bytes, std::vector<uint8_t>(data, data + 8));
}

TEST(BackupEeprom, WriteOf512BytePartIs73Bits) {
  auto m = fresh();
  m->configure_eeprom(512);
  const uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  // Block 63 is the last one of a 512-byte part, bytes 504 to 511.
  const auto write = eeprom_request(false, 63, 6, data);
  ASSERT_EQ(write.size(), 73u);
  // All 72 bits but the last. The data must stay queued until the 73rd bit arrives, since the
  // length of the request is what completes it.
  send(*m, std::vector<int>(write.begin(), write.end() - 1));
  EXPECT_EQ(m->eeprom_image()[504], 0xFF);  // not before the stop bit
  m->eeprom_write_bit(1);                   // the stop bit's value is not looked at
  EXPECT_EQ(m->eeprom_image()[504], 9);
  EXPECT_EQ(m->eeprom_image()[511], 2);
  EXPECT_TRUE(m->eeprom_request.empty());
}

TEST(BackupEeprom, SameDataLeavesDirtyClear) {
  auto m = fresh();
  m->configure_eeprom(512);
  const auto image = pattern(512);
  ASSERT_TRUE(m->load_eeprom(image.data(), image.size()));
  // The data starts at byte 40, which is where block 5 begins, so the write repeats what is
  // stored.
  send(*m, eeprom_request(false, 5, 6, image.data() + 40));
  EXPECT_FALSE(m->dirty);
  uint8_t changed[8];
  std::copy(image.begin() + 40, image.begin() + 48, changed);
  // A single bit in the last of the eight bytes differs, so a comparison that stops early would
  // miss it.
  changed[7] ^= 0x80;
  send(*m, eeprom_request(false, 5, 6, changed));
  EXPECT_TRUE(m->dirty);
}

TEST(BackupEeprom, ZeroFirstBitAbortsAndCancelsPendingRead) {
  auto m = fresh();
  m->configure_eeprom(512);
  const auto image = pattern(512);
  ASSERT_TRUE(m->load_eeprom(image.data(), image.size()));
  send(*m, eeprom_request(true, 2, 6));
  EXPECT_EQ(m->eeprom_read_bit(), 0u);  // first leading zero
  // The two bits are consumed as one pair. If the 0 alone were dropped, the 1 would stay queued as
  // the start of a new request and the queue would not be empty.
  send(*m, {0, 1});
  EXPECT_FALSE(m->eeprom_read_pending);
  EXPECT_EQ(m->eeprom_read_position, 0u);
  EXPECT_TRUE(m->eeprom_request.empty());
  EXPECT_EQ(m->eeprom_read_bit(), 1u);
  send(*m, {0, 0});
  EXPECT_TRUE(m->eeprom_request.empty());
  // A new read replaces a pending one.
  send(*m, eeprom_request(true, 2, 6));
  // Moves the old answer on by one bit. The next request must set the position back to 0, or its
  // answer would come out shifted.
  m->eeprom_read_bit();
  send(*m, eeprom_request(true, 4, 6));
  EXPECT_EQ(read_answer(*m).bytes, std::vector<uint8_t>(image.begin() + 32, image.begin() + 40));
}

TEST(BackupEeprom, BytesPastTheSize) {
  // A 4-byte part (mask wraps to all ones): bytes 4..7 of block 0 do not exist.
  auto m = fresh();
  m->configure_eeprom(4);
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // All eight bytes are sent, but only the first four are stored. On the way back the other four
  // read as 0, not as the 0xFF that the array holds there.
  send(*m, eeprom_request(false, 0, 6, data));
  send(*m, eeprom_request(true, 0, 6));
  EXPECT_EQ(read_answer(*m).bytes, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
  EXPECT_EQ(m->eeprom_image(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(m->eeprom[4], 0xFF);  // the array past the size is untouched
}

TEST(BackupEeprom, ImageLoads) {
  auto m = fresh();
  m->configure_eeprom(512);
  // A short image is accepted and the bytes after it become 0xFF; one larger than the part is
  // refused and the earlier image stays.
  const auto small = pattern(100);
  ASSERT_TRUE(m->load_eeprom(small.data(), small.size()));
  const auto image = m->eeprom_image();
  EXPECT_TRUE(std::equal(small.begin(), small.end(), image.begin()));
  EXPECT_TRUE(std::all_of(image.begin() + 100, image.end(), [](uint8_t b) { return b == 0xFF; }));
  const auto big = pattern(600);
  EXPECT_FALSE(m->load_eeprom(big.data(), big.size()));
  EXPECT_EQ(m->eeprom_image(), image);

  // A load also resets the request protocol.
  send(*m, {1, 1, 0});
  ASSERT_TRUE(m->load_eeprom(small.data(), small.size()));
  EXPECT_TRUE(m->eeprom_request.empty());
}

TEST(BackupEeprom, DisabledPart) {
  auto m = fresh();
  // Bits sent to a disabled part are not queued, and its answer bit is 1, the same value an
  // enabled part gives when it is ready.
  send(*m, eeprom_request(true, 0, 6));
  EXPECT_TRUE(m->eeprom_request.empty());
  EXPECT_EQ(m->eeprom_read_bit(), 1u);
  EXPECT_TRUE(m->eeprom_image().empty());
}

// ---- Flash ----

void unlock(BackupMemory& m) {
  // Both the offset and the value of each write have to match, in this order. The pair leaves the
  // part waiting for a command.
  m.flash_write(0x5555, 0xAA);
  m.flash_write(0x2AAA, 0x55);
}
void command(BackupMemory& m, uint8_t c) {
  // Three writes per command, starting from idle. The command byte itself counts only at offset
  // 0x5555.
  unlock(m);
  m.flash_write(0x5555, c);
}
void program(BackupMemory& m, uint16_t offset, uint8_t value) {
  // The fourth write is the data byte, whatever its value. The offset is 16 bits wide and falls in
  // the selected bank.
  command(m, 0xA0);
  m.flash_write(offset, value);
}
void erase_prefix(BackupMemory& m) {
  // Five of the six writes of an erase. The caller's next write chooses what is erased: 0x30 at an
  // offset in a sector, or 0x10 at 0x5555 for the whole chip.
  command(m, 0x80);
  unlock(m);
}

TEST(BackupFlash, ConfigureSizes) {
  // Only exactly 0x10000 gives the single-bank part with device ID 0x1C. Other requests, zero
  // included, give two banks and ID 0x09.
  const struct {
    uint64_t asked, size;
    uint32_t banks;
    uint8_t device;
  } cases[] = {{0x10000, 0x10000, 1, 0x1C}, {0x20000, 0x20000, 2, 0x09}, {0x18000, 0x20000, 2, 0x09},
               {0, 0x20000, 2, 0x09}};
  for (const auto& c : cases) {
    auto m = fresh();
    m->configure_flash(c.asked);
    EXPECT_EQ(m->flash_size, c.size);
    EXPECT_EQ(m->flash_banks, c.banks);
    EXPECT_EQ(m->flash_device_id, c.device);
    EXPECT_EQ(m->flash_maker_id, 0xC2);
    EXPECT_EQ(m->flash.size(), c.size);
    EXPECT_EQ(m->flash_read(0x1234), 0xFFu);
  }
}

TEST(BackupFlash, IdMode) {
  for (uint64_t size : {0x10000u, 0x20000u}) {
    auto m = fresh();
    m->configure_flash(size);
    // Differs from the maker ID 0xC2, so reading offset 0 tells ID mode from normal reading.
    m->flash[0] = 0x42;
    command(*m, 0x90);
    EXPECT_EQ(m->flash_read(0), 0xC2u);
    EXPECT_EQ(m->flash_read(1), size == 0x10000 ? 0x1Cu : 0x09u);
    EXPECT_EQ(m->flash_read(2), 0xFFFFFFFFu);
    program(*m, 0x10, 0x77);  // commands keep working in ID mode
    EXPECT_EQ(m->flash[0x10], 0x77);
    // From idle, 0xF0 leaves ID mode at any offset and needs no unlock writes before it.
    m->flash_write(0x1234, 0xF0);
    EXPECT_FALSE(m->flash_id_mode);
    EXPECT_EQ(m->flash_read(0), 0x42u);
  }
}

TEST(BackupFlash, ProgramStoresAsWritten) {
  auto m = fresh();
  m->configure_flash(0x10000);
  program(*m, 0x0123, 0xF0);  // 0xF0 in the program state is data
  EXPECT_EQ(m->flash_read(0x0123), 0xF0u);
  EXPECT_EQ(m->flash_state, 0);
  EXPECT_TRUE(m->dirty);
  program(*m, 0x0123, 0x0F);  // not ANDed with the old bits
  EXPECT_EQ(m->flash_read(0x0123), 0x0Fu);
  m->dirty = false;
  program(*m, 0x0123, 0x0F);
  EXPECT_FALSE(m->dirty);
  // Without the command, a write changes nothing.
  m->flash_write(0x0200, 0x12);
  EXPECT_EQ(m->flash_read(0x0200), 0xFFu);
}

TEST(BackupFlash, BrokenSequencesReturnToIdle) {
  // Each list ends by trying to program 0x00 at offset 1. If a broken sequence were accepted, the
  // erased 0xFF there would turn into 0. In the last case 0xF0 drops the unlock, so the 0xA0 after
  // it arrives without one.
  const struct {
    const char* name;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
  } cases[] = {
      {"wrong second address", {{0x5555, 0xAA}, {0x2AAB, 0x55}, {0x5555, 0xA0}, {0x0001, 0x00}}},
      {"wrong first value", {{0x5555, 0xAB}, {0x2AAA, 0x55}, {0x5555, 0xA0}, {0x0001, 0x00}}},
      {"command at wrong address", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5556, 0xA0}, {0x0001, 0x00}}},
      {"unknown command", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x77}, {0x0001, 0x00}}},
      {"0xF0 cancels", {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xF0}, {0x5555, 0xA0}, {0x0001, 0x00}}},
  };
  for (const auto& c : cases) {
    auto m = fresh();
    m->configure_flash(0x10000);
    for (const auto& [offset, value] : c.writes) m->flash_write(offset, value);
    EXPECT_EQ(m->flash_read(1), 0xFFu) << c.name;
    EXPECT_EQ(m->flash_state, 0) << c.name;
  }
}

TEST(BackupFlash, BankSelect) {
  auto small = fresh();
  small->configure_flash(0x10000);
  // With one bank there is nothing to switch to, so the bank stays 0 even though 1 is written.
  command(*small, 0xB0);
  small->flash_write(0, 1);
  EXPECT_EQ(small->flash_bank, 0);

  auto m = fresh();
  m->configure_flash(0x20000);
  command(*m, 0xB0);
  m->flash_write(0x7777, 3);  // the offset is ignored; value & 1
  EXPECT_EQ(m->flash_bank, 1);
  // Bank 1 starts at 0x10000, so offset 5 lands at 0x10005 and the same offset in bank 0 stays
  // erased.
  program(*m, 0x0005, 0x55);
  EXPECT_EQ(m->flash[0x10005], 0x55);
  EXPECT_EQ(m->flash[0x00005], 0xFF);
  EXPECT_EQ(m->flash_read(0x0005), 0x55u);
  command(*m, 0xB0);
  m->flash_write(0, 0);
  EXPECT_EQ(m->flash_read(0x0005), 0xFFu);
}

TEST(BackupFlash, SectorAndChipErase) {
  auto m = fresh();
  m->configure_flash(0x20000);
  const auto image = pattern(0x20000);
  ASSERT_TRUE(m->load_flash(image.data(), image.size()));
  command(*m, 0xB0);
  m->flash_write(0, 1);
  erase_prefix(*m);
  // The sector is the 4 KiB block around the offset: 0x1234 falls in 0x1000 to 0x1FFF, which in
  // bank 1 is 0x11000 to 0x11FFF.
  m->flash_write(0x1234, 0x30);
  EXPECT_TRUE(m->dirty);
  for (uint32_t i = 0; i < 0x20000; ++i) {
    const bool erased = i >= 0x11000 && i < 0x12000;
    ASSERT_EQ(m->flash[i], erased ? 0xFF : image[i]) << std::hex << i;
  }
  // Anything else after the erase prefix erases nothing.
  m->dirty = false;
  erase_prefix(*m);
  m->flash_write(0x5555, 0x20);
  EXPECT_FALSE(m->dirty);
  EXPECT_EQ(m->flash[0x10000], image[0x10000]);
  // Chip erase, also dirty when the bytes are already erased.
  erase_prefix(*m);
  m->flash_write(0x5555, 0x10);
  // Bank 1 is still selected here, yet both banks must be erased.
  EXPECT_TRUE(std::all_of(m->flash.begin(), m->flash.end(), [](uint8_t b) { return b == 0xFF; }));
  m->dirty = false;
  erase_prefix(*m);
  m->flash_write(0x5555, 0x10);
  EXPECT_TRUE(m->dirty);
}

TEST(BackupFlash, ImageLoadsAndDisabledPart) {
  auto off = fresh();
  EXPECT_EQ(off->flash_read(0), 0xFFFFFFFFu);
  off->flash_write(0x5555, 0xAA);
  EXPECT_EQ(off->flash_state, 0);
  EXPECT_TRUE(off->flash_image().empty());

  auto m = fresh();
  m->configure_flash(0x10000);
  // Puts the part in ID mode first, so that the load has protocol state to clear.
  command(*m, 0x90);
  const auto image = pattern(0x8000);
  ASSERT_TRUE(m->load_flash(image.data(), image.size()));
  EXPECT_FALSE(m->flash_id_mode);  // the protocol is reset
  EXPECT_EQ(m->flash_read(0x7FFF), image[0x7FFF]);
  EXPECT_EQ(m->flash_read(0x8000), 0xFFu);
  const auto big = pattern(0x10001);
  EXPECT_FALSE(m->load_flash(big.data(), big.size()));
}

TEST(BackupFlash, StateFromASaveStateAboveSevenWaitsForReset) {
  auto m = fresh();
  m->configure_flash(0x10000);
  // No step of the command sequence matches this value, so the complete program sequence below
  // changes neither the state nor the data. Only 0xF0 brings the part back to idle.
  m->flash_state = 9;
  unlock(*m);
  m->flash_write(0x5555, 0xA0);
  m->flash_write(0x0001, 0x00);
  EXPECT_EQ(m->flash_state, 9);
  EXPECT_EQ(m->flash_read(1), 0xFFu);
  m->flash_write(0, 0xF0);
  EXPECT_EQ(m->flash_state, 0);
}

// ---- "SAV0" ----

// The payload written field by field from the layout, independently of
// BackupMemory::save_state. `fields` is 10, 19 or 22.
struct Sav0 {
  // The defaults here and below equal a newly made record, which WriterFollowsTheLayout checks. A
  // payload maker therefore sets just the fields of its own part.
  uint8_t eeprom_enabled = 0, dirty = 0;
  uint64_t eeprom_size = 0;
  uint32_t eeprom_address_bits = 0, eeprom_block_mask = 0;
  // Written as a fixed block of 8192 bytes with no count before it, whatever eeprom_size says. The
  // request, flash and SRAM bytes do carry a 32-bit count.
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(8192, 0xFF);
  std::vector<uint8_t> request;
  uint8_t read_pending = 0;
  uint32_t read_address = 0, read_position = 0;
  uint8_t flash_enabled = 0;
  uint64_t flash_size = 0;
  uint32_t flash_banks = 1;
  uint8_t maker = 0xC2, device = 0x09, flash_state = 0, id_mode = 0, flash_bank = 0;
  std::vector<uint8_t> flash;
  uint8_t sram_enabled = 0;
  uint64_t sram_size = 0;
  std::vector<uint8_t> sram;

  // A count and the bytes it covers are one field. The EEPROM part ends after field 10, flash
  // after 19 and SRAM after 22, and a payload may end at any of these three points.
  std::vector<uint8_t> bytes(int fields = 22) const {
    std::vector<uint8_t> out;
    put_u8(out, eeprom_enabled);
    put_u8(out, dirty);
    put_u64(out, eeprom_size);
    put_u32(out, eeprom_address_bits);
    put_u32(out, eeprom_block_mask);
    put_block(out, eeprom.data(), eeprom.size());
    put_u32(out, static_cast<uint32_t>(request.size()));
    put_block(out, request.data(), request.size());
    put_u8(out, read_pending);
    put_u32(out, read_address);
    put_u32(out, read_position);
    if (fields == 10) return out;
    put_u8(out, flash_enabled);
    put_u64(out, flash_size);
    put_u32(out, flash_banks);
    put_u8(out, maker);
    put_u8(out, device);
    put_u8(out, flash_state);
    put_u8(out, id_mode);
    put_u8(out, flash_bank);
    put_u32(out, static_cast<uint32_t>(flash.size()));
    put_block(out, flash.data(), flash.size());
    if (fields == 19) return out;
    put_u8(out, sram_enabled);
    put_u64(out, sram_size);
    put_u32(out, static_cast<uint32_t>(sram.size()));
    put_block(out, sram.data(), sram.size());
    return out;
  }
  // Must follow bytes() field for field, because the truncation and damage tests aim by it. With
  // an empty request it gives 8223; each queued bit adds one byte.
  size_t after_eeprom() const { return 2 + 8 + 4 + 4 + 8192 + 4 + request.size() + 1 + 4 + 4; }
  // The 5 stands for the single bytes maker, device, state, ID mode and bank. Flash fields thus
  // take 22 bytes plus the data.
  size_t after_flash() const { return after_eeprom() + 1 + 8 + 4 + 5 + 4 + flash.size(); }
};

// Comparing two of these compares all the saved fields at once, which is how the tests show that a
// refused load changed nothing.
std::vector<uint8_t> state_of(const BackupMemory& m) {
  std::vector<uint8_t> out;
  m.save_state(out);
  return out;
}

// load_state reports a refusal through the reader's ok flag, so that flag is the result.
bool load(BackupMemory& m, const std::vector<uint8_t>& payload) {
  ByteReader in(payload.data(), payload.data() + payload.size());
  m.load_state(in);
  return in.ok;
}

// An EEPROM in the middle of an answer, with part of a request queued.
Sav0 eeprom_payload() {
  Sav0 s;
  s.eeprom_enabled = 1;
  s.dirty = 1;
  s.eeprom_size = 8192;
  s.eeprom_address_bits = 14;
  s.eeprom_block_mask = 1023;
  s.eeprom = pattern(8192, 3);
  s.request = {1, 1, 0, 1};
  s.read_pending = 1;
  // A byte offset, not a block number: 0x100 is the start of block 32.
  s.read_address = 0x100;
  // Ten bits are already taken, 4 leading and 6 of data, so the next one is bit 7 - 6 = 1 of byte
  // 0x100.
  s.read_position = 10;
  return s;
}

Sav0 flash_payload() {
  Sav0 s;
  s.flash_enabled = 1;
  s.flash_size = 0x20000;
  s.flash_banks = 2;
  // Both unlock writes are done and the next write is taken as a command.
  s.flash_state = 2;
  s.id_mode = 1;
  s.flash_bank = 1;
  s.flash = pattern(0x20000, 4);
  return s;
}

Sav0 sram_payload() {
  Sav0 s;
  s.sram_enabled = 1;
  s.sram_size = 0x8000;
  s.sram = pattern(0x8000, 5);
  return s;
}

TEST(BackupState, WriterFollowsTheLayout) {
  auto m = fresh();
  EXPECT_EQ(state_of(*m), Sav0{}.bytes());  // a new record

  m->configure_eeprom(8192);
  ASSERT_TRUE(m->load_eeprom(pattern(8192, 3).data(), 8192));
  m->dirty = true;
  // Set after load_eeprom, because the load resets the request protocol and would wipe these
  // values.
  m->eeprom_request = {1, 1, 0, 1};
  m->eeprom_read_pending = true;
  m->eeprom_read_address = 0x100;
  m->eeprom_read_position = 10;
  EXPECT_EQ(state_of(*m), eeprom_payload().bytes());
}

TEST(BackupState, RoundTripOfEachKind) {
  for (const Sav0& s : {eeprom_payload(), flash_payload(), sram_payload()}) {
    const auto payload = s.bytes();
    auto m = fresh();
    ASSERT_TRUE(load(*m, payload));
    EXPECT_EQ(state_of(*m), payload);
  }
  // The restored protocol state goes on where it stopped.
  auto m = fresh();
  ASSERT_TRUE(load(*m, eeprom_payload().bytes()));
  const auto image = pattern(8192, 3);
  // Position 10: data bit 6, the third bit of byte 0x100... counting from bit 7.
  EXPECT_EQ(m->eeprom_read_bit(), (image[0x100] >> 1) & 1u);
  auto f = fresh();
  ASSERT_TRUE(load(*f, flash_payload().bytes()));
  EXPECT_EQ(f->flash_read(1), 0x09u);  // ID mode came back
  f->flash_write(0x5555, 0xA0);        // state 2 came back: program
  f->flash_write(0x0004, 0x33);
  EXPECT_EQ(f->flash[0x10004], 0x33);  // in bank 1
}

TEST(BackupState, FlagsAndIds) {
  Sav0 s = flash_payload();
  // Size, bank count, selected bank and data length have to change together. Leaving one at its
  // 128 KiB value would get the payload refused before the IDs are looked at.
  s.flash_size = 0x10000;
  s.flash_banks = 1;
  s.flash_bank = 0;
  s.flash = pattern(0x10000);
  s.maker = 0x12;  // stored IDs are dropped: they follow from the size
  s.device = 0x34;
  s.id_mode = 7;  // any non-zero byte is true
  s.flash_enabled = 0x80;
  auto m = fresh();
  ASSERT_TRUE(load(*m, s.bytes()));
  EXPECT_EQ(m->flash_maker_id, 0xC2);
  EXPECT_EQ(m->flash_device_id, 0x1C);
  EXPECT_TRUE(m->flash_id_mode);
  EXPECT_TRUE(m->flash_enabled);
  EXPECT_EQ(m->flash_read(1), 0x1Cu);
}

TEST(BackupState, OlderLayouts) {
  // Ends after the EEPROM fields: a configured flash stays as it is.
  auto m = fresh();
  m->configure_flash(0x10000);
  program(*m, 0x40, 0x12);
  const auto flash_before = m->flash;
  // The EEPROM fields of the payload are taken over while the flash, which it does not mention,
  // keeps its contents and size.
  ASSERT_TRUE(load(*m, eeprom_payload().bytes(10)));
  EXPECT_TRUE(m->flash_enabled);
  EXPECT_EQ(m->flash, flash_before);
  EXPECT_EQ(m->flash_size, 0x10000u);
  EXPECT_TRUE(m->eeprom_enabled);
  EXPECT_EQ(m->eeprom_read_address, 0x100u);

  // Ends after the flash fields: a configured SRAM stays as it is.
  auto s = fresh();
  s->configure_sram(0x8000);
  s->sram_write(7, 0x70);
  ASSERT_TRUE(load(*s, flash_payload().bytes(19)));
  EXPECT_TRUE(s->sram_enabled);
  EXPECT_EQ(s->sram_read(7), 0x70u);
  EXPECT_TRUE(s->flash_enabled);
  EXPECT_EQ(s->flash_bank, 1);
}

// Damage the layout cannot hold: each is refused and the record is unchanged.
TEST(BackupState, InconsistentPayloadsAreRefused) {
  const struct {
    const char* name;
    // A case that changes a size often adjusts the fields tied to it, so that just the named fault
    // is left. "flash size", for example, also resizes the data to 0x18000 so that count and size
    // agree.
    Sav0 (*make)();
    void (*damage)(Sav0&);
  } cases[] = {
      {"eeprom size above 8K", eeprom_payload, [](Sav0& s) { s.eeprom_size = 8193; }},
      {"eeprom size 0 while enabled", eeprom_payload,
       [](Sav0& s) { s.eeprom_size = 0, s.eeprom_address_bits = 0, s.eeprom_block_mask = 0; }},
      {"eeprom address bits", eeprom_payload, [](Sav0& s) { s.eeprom_address_bits = 6; }},
      {"eeprom huge address bits", eeprom_payload, [](Sav0& s) { s.eeprom_address_bits = 0xFFFFFFFF; }},
      {"eeprom block mask", eeprom_payload, [](Sav0& s) { s.eeprom_block_mask = 0xFFFF; }},
      {"eeprom size 512 with 8K fields", eeprom_payload, [](Sav0& s) { s.eeprom_size = 512; }},
      {"request longer than any request", eeprom_payload, [](Sav0& s) { s.request.assign(82, 1); }},
      {"flash size", flash_payload, [](Sav0& s) { s.flash_size = 0x18000; s.flash.resize(0x18000); }},
      {"flash banks", flash_payload, [](Sav0& s) { s.flash_banks = 3; }},
      {"flash bank out of range", flash_payload, [](Sav0& s) { s.flash_bank = 2; }},
      {"flash 64K with two banks", flash_payload,
       [](Sav0& s) { s.flash_size = 0x10000, s.flash.resize(0x10000), s.flash_bank = 0; }},
      {"flash count differs", flash_payload, [](Sav0& s) { s.flash.resize(0x10000); }},
      {"flash enabled without size", flash_payload,
       [](Sav0& s) { s.flash_size = 0, s.flash_banks = 1, s.flash_bank = 0, s.flash.clear(); }},
      {"sram size", sram_payload, [](Sav0& s) { s.sram_size = 0x9000; s.sram.resize(0x9000); }},
      {"sram count differs", sram_payload, [](Sav0& s) { s.sram.resize(0x4000); }},
      {"sram enabled without size", sram_payload, [](Sav0& s) { s.sram_size = 0, s.sram.clear(); }},
  };
  for (const auto& c : cases) {
    Sav0 s = c.make();
    c.damage(s);
    auto m = fresh();
    // Gives the record contents that differ from both the defaults and the payload, so a partial
    // load or a reset to defaults would be noticed.
    m->configure_sram(0x10000);
    m->sram_write(3, 3);
    const auto before = state_of(*m);
    EXPECT_FALSE(load(*m, s.bytes())) << c.name;
    EXPECT_EQ(state_of(*m), before) << c.name;
  }
}

TEST(BackupState, HugeCountsAreRefusedBeforeAllocating) {
  Sav0 s = sram_payload();
  auto payload = s.bytes();
  // Skips the SRAM enabled byte and the 8-byte size to reach the count, which then becomes
  // 0xFFFFFFFF.
  const size_t count_at = s.after_flash() + 1 + 8;
  for (int i = 0; i < 4; ++i) payload[count_at + i] = 0xFF;
  auto m = fresh();
  EXPECT_FALSE(load(*m, payload));
  EXPECT_TRUE(m->sram.empty());
}

// Every truncation but the three layout ends is refused.
TEST(BackupState, TruncationsAreRefused) {
  const Sav0 s = flash_payload();
  const auto payload = s.bytes();
  auto m = fresh();
  const auto before = state_of(*m);
  // Single steps up to 8300 cut inside each EEPROM field and each fixed flash field, which end at
  // byte 8245. Within the flash data, steps of 997 keep the run short.
  for (size_t length = 0; length < payload.size(); length += (length < 8300 || length > payload.size() - 64) ? 1 : 997) {
    // A payload that ends at either of these points is a complete older layout and would load.
    if (length == s.after_eeprom() || length == s.after_flash()) continue;
    const std::vector<uint8_t> cut(payload.begin(), payload.begin() + static_cast<long>(length));
    ASSERT_FALSE(load(*m, cut)) << length;
    ASSERT_EQ(state_of(*m), before) << length;
  }
}

TEST(FuzzBackupState, FuzzRandomPayloads) {
  // The fixed seed gives the same payloads on each run, so a reported round can be repeated.
  std::mt19937_64 rng(0x5A70);
  auto m = fresh();
  m->configure_eeprom(512);
  const auto before = state_of(*m);
  for (int round = 0; round < 5000; ++round) {
    // Mostly short payloads, some long enough to reach every field.
    const size_t length = round % 10 == 0 ? rng() % 160000 : rng() % 9000;
    std::vector<uint8_t> payload(length);
    for (auto& b : payload) b = static_cast<uint8_t>(rng());
    // Random bytes practically cannot pass: the 8-byte EEPROM size alone would have to be at most
    // 8192 out of 2^64 values.
    ASSERT_FALSE(load(*m, payload)) << "round " << round;
    ASSERT_EQ(state_of(*m), before) << "round " << round;
  }
}

TEST(FuzzBackupState, FuzzDamagedPayloads) {
  std::mt19937_64 rng(0xDA3A);
  const Sav0 bases[] = {eeprom_payload(), flash_payload(), sram_payload()};
  auto m = fresh();
  m->configure_flash(0x10000);
  const auto before = state_of(*m);
  for (int round = 0; round < 5000; ++round) {
    Sav0 s = bases[round % 3];
    auto payload = s.bytes();
    // Both offsets come from the undamaged payload and stay valid as targets because the damage
    // overwrites bytes in place; only the truncation case changes the length.
    const size_t flash_at = s.after_eeprom();
    const size_t sram_at = s.after_flash();
    // One structural field takes a value the layout cannot hold, then noise
    // lands anywhere in the data bytes.
    const uint64_t r = rng();
    // Stores the low bytes of v at the offset, least significant first, over the field that is
    // there.
    const auto put = [&](size_t at, uint64_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) payload[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // Adding or XORing 1 + r % n cannot give zero, so the field really changes and no longer fits
    // the fields tied to it. The request count starts at 82, one more than the longest request,
    // and its largest value still fits in 32 bits.
    switch (rng() % 9) {
      case 0: put(2, s.eeprom_size + 1 + r % 0xFFFFFFFF, 8); break;                   // eeprom size
      case 1: put(10, s.eeprom_address_bits ^ (1 + r % 0xFFFF), 4); break;           // address bits
      case 2: put(14, s.eeprom_block_mask ^ (1 + r % 0xFFFFFF), 4); break;           // block mask
      case 3: put(8210, 82 + r % 0xFFFFFF00u, 4); break;                             // request count
      case 4: put(flash_at + 1, s.flash_size + 1 + r % 0xFFFFFF, 8); break;          // flash size
      case 5: put(flash_at + 9, s.flash_banks + 1 + r % 1000, 4); break;             // banks
      case 6: put(flash_at + 18, s.flash.size() + 1 + r % 0xFFFFFFF, 4); break;      // flash count
      case 7: put(sram_at + 1, s.sram_size + 1 + r % 0xFFFF, 8); break;              // sram size
      case 8: {  // truncated anywhere but at a layout end
        size_t cut = rng() % payload.size();
        // A cut at a layout end would be accepted, so it moves one byte back into the last field
        // before it.
        if (cut == flash_at || cut == sram_at) --cut;
        payload.resize(cut);
        break;
      }
    }
    for (int i = 0; i < 8 && !payload.empty(); ++i) {
      // Offsets 18 to 8209 are exactly the EEPROM data block. Noise there cannot undo the damage,
      // since no size, count or mask lies in that range. The size check skips offsets that a
      // truncation removed.
      const size_t at = 18 + rng() % 8192;
      if (at < payload.size()) payload[at] = static_cast<uint8_t>(rng());
    }
    ASSERT_FALSE(load(*m, payload)) << "round " << round;
    ASSERT_EQ(state_of(*m), before) << "round " << round;
  }
}

}  // namespace
