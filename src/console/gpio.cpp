/*
 * Models a four-pin port that shares its pins among the attached devices. A data write goes to the
 * enabled devices first, then their output levels are sampled into pin_input, which later reads
 * mix with the written bits by direction.
 */
#include "console/gpio.h"

namespace gba {

void GpioPort::attach(GpioDevice* device) {
  if (device == nullptr || device_count >= kMaxDevices) return;
  for (int i = 0; i < device_count; ++i)
    if (devices[i] == device) return;
  devices[device_count++] = device;
}

bool GpioPort::any_enabled() const {
  for (int i = 0; i < device_count; ++i)
    if (devices[i]->enabled()) return true;
  return false;
}

// Inputs change only after writes of the data or direction register: devices
// move their outputs only inside write_pins.
void GpioPort::refresh_inputs() {
  uint8_t levels = 0;
  for (int pin = 0; pin < 4; ++pin) {
    if (pin_direction & (1u << pin)) continue;
    for (int i = 0; i < device_count; ++i) {
      if (!devices[i]->enabled()) continue;
      const int level = devices[i]->read_pin(pin);
      // A negative level means the device does not drive this pin. The first one that does wins,
      // so attach order is priority.
      if (level >= 0) {
        levels |= static_cast<uint8_t>((level & 1) << pin);
        break;
      }
    }
  }
  pin_input = levels;
}

void GpioPort::write(uint32_t rom_offset, uint32_t value) {
  switch (rom_offset) {
    case 0xC4:
      pin_data = value & 0xF;
      for (int i = 0; i < device_count; ++i)
        if (devices[i]->enabled()) devices[i]->write_pins(pin_data);
      refresh_inputs();
      break;
    case 0xC6:
      pin_direction = value & 0xF;
      refresh_inputs();
      break;
    case 0xC8: read_enable = value & 1; break;
    default: break;
  }
}

uint32_t GpioPort::read(uint32_t rom_offset) const {
  if (!read_enable) return 0;
  switch (rom_offset) {
    // Output pins give the written bit, input pins the sampled one: data 0xF, direction 0x5 and
    // input 0x2 read as 0x7.
    case 0xC4: return ((pin_data & pin_direction) | (pin_input & ~pin_direction)) & 0xF;
    case 0xC6: return pin_direction;
    case 0xC8: return 1;
    default: return 0;
  }
}

}  // namespace gba
