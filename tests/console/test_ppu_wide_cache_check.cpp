// The tile-row cache check of the wide text BGs, switched on for this whole
// test program (the switch is read once per process): hooks that answer
// alike within each map tile draw the picture they were written for with
// no complaint; a hook that changes its answer inside a tile ends the
// process with the MISMATCH line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "support/ppu_hook_reset.h"
#include "support/ppu_scene.h"
#include "support/ppu_wide_hooked_scene.h"
#include "support/ppu_wide_row.h"

namespace {

using ppu_test::draw_wide;
using ppu_test::HookReset;
using ppu_test::rgb;
using ppu_test::Scene;
using ppu_test::WideRow;

// Before the renderer first looks at it.
const bool kCheckSwitched = [] { return setenv("QUILLON_WS_TILE_CACHE_CHECK", "1", 1) == 0; }();

TEST(PpuWideCacheCheck, ConsistentHooksDrawTheSamePicture) {
  ASSERT_TRUE(kCheckSwitched);
  HookReset reset;
  Scene s;
  ppu_test::hooked::build(s);
  ppu_test::hooked::install();
  for (const auto& [width, origin] : {std::pair<uint32_t, uint32_t>{480, 120}, {576, 168}}) {
    for (int32_t line : {-20, -1, 0, 37, 159, 160, 179}) {
      const WideRow r = draw_wide(s, line, width, origin);
      for (int32_t gx = -static_cast<int32_t>(origin); gx < static_cast<int32_t>(width - origin); ++gx)
        ASSERT_EQ(r.px(gx), rgb(ppu_test::hooked::expected(gx, line))) << width << " line " << line << " gx " << gx;
    }
  }
}

int32_t odd_even_margin(uint32_t, int32_t gx, int32_t, uint16_t* entry) {
  *entry = static_cast<uint16_t>(10 + (gx & 1));
  return 1;
}
int32_t fine_zero(uint32_t) { return 0; }

TEST(PpuWideCacheCheckDeathTest, HookChangingInsideATileAborts) {
  ASSERT_TRUE(kCheckSwitched);
  HookReset reset;
  Scene s;
  ppu_test::solid_tiles(s);
  ppu_test::solid_bg(s, 0, 16, 0, [](uint32_t, uint32_t) { return 3u; });
  s.reg16(gba::kDispcnt, 0x0100);
  g_ppu_margin_pixel_entry = odd_even_margin;
  g_ppu_fine_scroll = fine_zero;  // served: margin pixels come from the cache
  // Guest column -120 fills the cache with entry 10; -119 (map x 137, same
  // map tile) is fetched again and gets entry 11.
  EXPECT_DEATH(draw_wide(s, 30),
               "ws tile cache MISMATCH layer=0 y=30 hx=-119 tex=\\(137,30\\) provider=1: "
               "cache=\\(10,000A\\) pixel=\\(11,000B\\)");
}

}  // namespace
