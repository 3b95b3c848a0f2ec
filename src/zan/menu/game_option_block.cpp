// The option block at this release's work-RAM address, straight from the
// console's EWRAM bytes (no wait states, no read hooks).
#include "zan/menu/game_options.h"

#include "console/bus.h"
#include "runtime/memory.h"
#include "zan/release.h"

namespace zan {

namespace {

constexpr uint32_t kEwram = 0x02000000;
static_assert(rel::kGameOptionFlagByte == rel::kGameOptionBlock + 3);
static_assert(rel::kGameOptionBlock - kEwram + 8 <= sizeof(gba::GbaBus::ewram));

}  // namespace

uint8_t game_option_block_byte(int k) {
  if (k < 0 || k > 7) return 0xFF;
  const gba::GbaBus* bus = current_bus();
  // No console: the block as the game starts it (byte 3: options 3..7 at 0).
  if (!bus) return k < 7 ? kGameOptionDefaults[k] : 0xFF;
  return bus->ewram[rel::kGameOptionBlock - kEwram + static_cast<uint32_t>(k)];
}

}  // namespace zan
