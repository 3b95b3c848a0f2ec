// The sound-engine probe: finds the MP2K driver's set-up in the cartridge
// image without running guest code. The runner hands its findings to the
// sound unit, whose music shadow arms only when the list is not empty. The
// dump reads the live driver through the bus, for the debug server and the
// hang report.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gba {
class GbaBus;
}

struct Mp2kCandidate {
  uint64_t offset = 0;               // byte offset of the match in the image
  uint32_t ram_routine_address = 0;  // where the driver's main routine runs from RAM
};

// One candidate per distinct driver set-up (at most four), in image order;
// empty when the image holds no driver or is shorter than 20 bytes.
std::vector<Mp2kCandidate> m4a_probe(const uint8_t* image, size_t size);

// Appends one JSON object describing the driver's SoundInfo and its twelve
// voice channels, read through the bus's read operations.
void m4a_dump_json(gba::GbaBus& bus, std::string& out);

// The probe's CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, no final
// inversion) of `count` bytes; for the tests and the benchmark.
uint32_t m4a_window_crc(const uint8_t* bytes, size_t count);
