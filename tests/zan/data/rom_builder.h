// A synthetic cartridge image for the data readers' tests: rows and texts
// written at guest addresses (each release's own, from zan/release.h) and
// published with set_rom_image for the test's lifetime.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "zan/data/unit_records.h"

namespace data_test {

struct Rom {
  std::vector<uint8_t> bytes;
  // An image of `size` zero bytes, published at once.
  explicit Rom(uint32_t size) : bytes(size, 0) { publish(); }
  ~Rom() { zan::set_rom_image(nullptr, 0); }
  Rom(const Rom&) = delete;
  Rom& operator=(const Rom&) = delete;
  void publish() { zan::set_rom_image(bytes.data(), static_cast<uint32_t>(bytes.size())); }
  uint8_t& at(uint32_t address) { return bytes.at(address - 0x08000000); }
  void u8(uint32_t address, uint32_t v) { at(address) = static_cast<uint8_t>(v); }
  void u16(uint32_t address, uint32_t v) {
    u8(address, v);
    u8(address + 1, v >> 8);
  }
  void u32(uint32_t address, uint32_t v) {
    u16(address, v);
    u16(address + 2, v >> 16);
  }
  void bytes_at(uint32_t address, std::initializer_list<uint32_t> list) {
    for (uint32_t b : list) u8(address++, b);
  }
  void halves_at(uint32_t address, std::initializer_list<uint32_t> list) {
    for (uint32_t h : list) u16(address, h), address += 2;
  }
};

}  // namespace data_test
