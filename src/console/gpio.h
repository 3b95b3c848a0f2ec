// The cartridge's general-purpose port: three 16-bit registers in ROM space
// (data 0xC4, direction 0xC6, control 0xC8) wired to up to four devices.
// The bus routes ROM offsets 0xC4-0xC9 here while an attached device is
// enabled; the devices themselves (clock, gyro, solar sensor) derive from
// `GpioDevice` and live in the bus.
#pragma once
#include <cstdint>

namespace gba {

class GpioDevice {
 public:
  virtual ~GpioDevice() = default;
  virtual bool enabled() const = 0;
  // The new 4-bit data value, after every write of the data register.
  virtual void write_pins(uint8_t pins) = 0;
  // Level 0 or 1 the device drives on `pin`, or -1 when it does not drive it.
  virtual int read_pin(int pin) = 0;
};

struct GpioPort {
  static constexpr int kMaxDevices = 4;

  uint8_t pin_data = 0;       // low 4 bits: last data register write
  uint8_t pin_input = 0;      // low 4 bits: levels devices drive on input pins
  uint8_t pin_direction = 0;  // low 4 bits: 1 = the game drives the pin
  uint8_t read_enable = 0;    // control register bit 0
  GpioDevice* devices[kMaxDevices] = {};  // attach order; owned by the bus
  int32_t device_count = 0;

  // Ignores null, a second attach of the same device and a fifth device.
  void attach(GpioDevice* device);
  bool any_enabled() const;
  void write(uint32_t rom_offset, uint32_t value);
  uint32_t read(uint32_t rom_offset) const;

  // The window the bus hands the port: 0xC4-0xC9 for bytes, 0xC4-0xC8 for
  // halfwords, 0xC4-0xC6 for words (the access must start inside it).
  static bool in_window(uint32_t rom_offset, uint32_t width) {
    return rom_offset >= 0xC4 && rom_offset <= 0xCA - width;
  }

 private:
  void refresh_inputs();
};

}  // namespace gba
