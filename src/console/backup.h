// The cartridge's save memory: battery-backed SRAM, flash driven by command
// sequences, and serial EEPROM driven one bit per access. One record inside
// the console bus holds all three; at most one is enabled in a run, the one
// the save type decision chose.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ByteReader;

struct BackupMemory {
  static constexpr uint64_t kEepromCapacity = 8192;
  static constexpr uint8_t kFlashMakerId = 0xC2;
  static constexpr uint8_t kFlashDevice64K = 0x1C;
  static constexpr uint8_t kFlashDevice128K = 0x09;

  bool sram_enabled = false;
  uint64_t sram_size = 0;
  std::vector<uint8_t> sram;
  bool dirty = false;  // shared by the three kinds

  bool eeprom_enabled = false;
  uint64_t eeprom_size = 0;
  uint32_t eeprom_address_bits = 0;
  uint32_t eeprom_block_mask = 0;
  uint8_t eeprom[kEepromCapacity];
  std::vector<uint8_t> eeprom_request;  // one byte (0 or 1) per received bit
  bool eeprom_read_pending = false;
  uint32_t eeprom_read_address = 0;
  uint32_t eeprom_read_position = 0;

  bool flash_enabled = false;
  uint64_t flash_size = 0;
  uint32_t flash_banks = 1;
  uint8_t flash_maker_id = kFlashMakerId;
  uint8_t flash_device_id = kFlashDevice128K;
  uint8_t flash_state = 0;
  bool flash_id_mode = false;
  uint8_t flash_bank = 0;
  std::vector<uint8_t> flash;

  BackupMemory();

  // SRAM: 0x8000 or 0x10000 bytes (anything else becomes 0x8000), erased.
  void configure_sram(uint64_t size);
  bool load_sram(const uint8_t* bytes, uint64_t length);
  std::vector<uint8_t> sram_image() const;
  uint32_t sram_read(uint32_t offset) const;
  void sram_write(uint32_t offset, uint8_t value);

  // EEPROM: 0 or above 8192 becomes 8192; parts up to 512 bytes take 6
  // address bits, larger ones 14.
  void configure_eeprom(uint64_t size);
  bool load_eeprom(const uint8_t* bytes, uint64_t length);
  std::vector<uint8_t> eeprom_image() const;
  // Every guest access to the EEPROM window is one bit, whatever its width.
  void eeprom_write_bit(uint32_t value);
  uint32_t eeprom_read_bit();

  // Flash: exactly 0x10000 gives the 64 KiB part, any other size 128 KiB.
  void configure_flash(uint64_t size);
  bool load_flash(const uint8_t* bytes, uint64_t length);
  std::vector<uint8_t> flash_image() const;
  uint32_t flash_read(uint16_t offset) const;
  void flash_write(uint16_t offset, uint8_t value);

  // The "SAV0" save-state payload: the EEPROM's part, the flash's, the
  // SRAM's. Older payloads end after the EEPROM's or the flash's part; a load
  // of one leaves the parts it lacks as they are. A payload the layout cannot
  // hold fails the read and changes nothing.
  void save_state(std::vector<uint8_t>& out) const;
  void load_state(ByteReader& in);
  // The load's check phase: false with the error text for what the load
  // would refuse.
  bool check_state(const uint8_t* data, size_t size, std::string* error) const;

 private:
  void reset_protocols();
  void eeprom_reset_protocol();
  void flash_reset_protocol();
  void eeprom_abort();
  void eeprom_finish_request();
};
