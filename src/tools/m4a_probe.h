// The sound-engine probe: finds the MP2K driver's set-up in the cartridge
// image without running guest code. The runner hands its findings to the
// sound unit, whose music shadow arms only when the list is not empty.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Mp2kCandidate {
  uint64_t offset = 0;               // byte offset of the match in the image
  uint32_t ram_routine_address = 0;  // where the driver's main routine runs from RAM
};

// One candidate per distinct driver set-up, in image order; empty when the
// image holds no driver.
std::vector<Mp2kCandidate> m4a_probe(const uint8_t* image, size_t size);
