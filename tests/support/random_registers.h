// Register values for interpreter tests on random states: values that land
// in the memory areas, at their edges, or nowhere.
#pragma once
#include <cstdint>
#include <random>

namespace test_support {

inline uint32_t random_register_value(std::mt19937& rng) {
  static const uint32_t bases[] = {0x00000000, 0x02000000, 0x0203FFF0, 0x03000000, 0x03007FF0,
                                   0x04000000, 0x06017FF0, 0x08000000, 0x0E00FFF0, 0x10000000,
                                   0xFFFFFFF0, 0x80000000};
  switch (rng() % 4) {
    case 0: return rng();
    case 1: return rng() % 64;
    default: return bases[rng() % (sizeof bases / sizeof bases[0])] + (rng() % 32);
  }
}

}  // namespace test_support
