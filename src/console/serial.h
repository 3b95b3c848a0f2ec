// The serial port of the I/O block (SIODATA, SIOCNT, SIOMLT_SEND, RCNT).
// Working alone, a transfer started with the internal clock ends after a
// fixed time and receives all ones. Multi-Player play over the link cable is
// not driven yet: with a link present the port still works alone, and
// `Io::link_update` announces nothing.
//
// The logic is the `Io::serial_...`, `Io::step_serial`,
// `Io::cycles_to_serial_event` and `Io::link_update` members (serial.cpp).
#pragma once
#include <cstdint>

namespace gba {

constexpr uint32_t kSioData32 = 0x120;
constexpr uint32_t kSioCnt = 0x128;
constexpr uint32_t kSioMltSend = 0x12A;
constexpr uint32_t kRcnt = 0x134;

constexpr uint16_t kSioInternalClock = 0x0001;
constexpr uint16_t kSioStart = 0x0080;
constexpr uint16_t kSioIrq = 0x4000;

// Cycles of a transfer working alone: by SIOCNT bit 12 (32-bit) and bit 1
// (2 MHz clock).
constexpr uint32_t serial_alone_cycles(uint16_t siocnt) {
  constexpr uint32_t kTimes[4] = {512, 64, 2048, 256};
  return kTimes[((siocnt >> 12) & 1) * 2 + ((siocnt >> 1) & 1)];
}

}  // namespace gba
