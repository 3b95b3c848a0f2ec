// The serial port of the I/O block (SIODATA, SIOCNT, SIOMLT_SEND, RCNT).
// Working alone, a transfer started with the internal clock ends after a
// fixed time and receives all ones. With the link cable, two programs are
// the parent and the child of a Multi-Player link: the parent's start sends
// its word, the child answers with its own, both ports see both words after
// the baud setting's transfer time, and time stamps keep the two guest
// clocks in lock-step.
//
// The logic is the `Io::serial_...`, `Io::step_serial`,
// `Io::cycles_to_serial_event` and `Io::link_update` members (serial.cpp).
#pragma once
#include <cstdint>

#include "console/io_registers.h"

namespace gba {

// A time stamp goes out at least this often on a linked port.
constexpr uint64_t kSioStampInterval = 0x4000;
// How long the first step that finds a link waits for the peer.
constexpr int kSioPeerWaitMs = 5000;

// Cycles of a transfer working alone: by SIOCNT bit 12 (32-bit) and bit 1
// (2 MHz clock).
constexpr uint32_t serial_alone_cycles(uint16_t siocnt) {
  constexpr uint32_t kTimes[4] = {512, 64, 2048, 256};
  return kTimes[((siocnt >> 12) & 1) * 2 + ((siocnt >> 1) & 1)];
}

// Cycles of a Multi-Player exchange by the baud setting (SIOCNT bits 0-1):
// 9600, 38400, 57600 and 115200 bit/s.
constexpr uint32_t serial_multi_cycles(uint16_t siocnt) {
  constexpr uint32_t kTimes[4] = {73003, 18251, 12167, 6075};
  return kTimes[siocnt & 3];
}

}  // namespace gba
