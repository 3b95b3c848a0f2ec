// The option block at this release's work-RAM address, straight from the
// console's EWRAM bytes (no wait states, no read hooks).
#include "zan/menu/game_option_block.h"

#include "console/bus.h"
#include "runtime/memory.h"
#include "zan/release.h"

namespace zan {

namespace {

constexpr uint32_t kEwram = 0x02000000;
static_assert(rel::kGameOptionFlagByte == rel::kGameOptionBlock + 3);
static_assert(rel::kGameOptionBlock - kEwram + 8 <= sizeof(gba::GbaBus::ewram));

// No console: every option at its first value, options 3..7 at value 0.
constexpr uint8_t kNoConsoleBytes[8] = {0x00, 0x01, 0x00, 0xFF, 0x00, 0x01, 0x00, 0xFF};

}  // namespace

uint8_t game_option_block_byte(int k) {
  if (k < 0 || k > 7) return 0xFF;
  const gba::GbaBus* bus = current_bus();
  if (!bus) return kNoConsoleBytes[k];
  return bus->ewram[rel::kGameOptionBlock - kEwram + static_cast<uint32_t>(k)];
}

}  // namespace zan
