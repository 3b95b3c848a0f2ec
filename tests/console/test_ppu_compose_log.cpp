// The compose hash log: one line per composed frame with the pixel count and
// FNV-1a hashes of the live buffers. Its own program, because the variable
// naming the file is read once per process.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "support/ppu_scene.h"
#include "support/temp_folder.h"

namespace {

uint64_t fnv(const uint8_t* p, size_t n) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

TEST(PpuComposeLog, OneLinePerFrame) {
  TempFolder dir;
  const std::string path = dir.file("compose.txt");
  setenv("QUILLON_COMPOSE_HASH", path.c_str(), 1);

  ppu_test::Scene s;
  s.bg_colour(0, ppu_test::bgr(4, 8, 12));
  s.run_frame();
  const uint64_t first = fnv(s.ppu->frame_rgb, 240 * 160 * 3);
  s.ppu->frame = 1;
  g_ppu_capture_tags = 1;
  s.run_frame();
  g_ppu_capture_tags = 0;
  const uint64_t tags = fnv(s.ppu->tag_map, 240 * 160);

  char want[256];
  std::snprintf(want, sizeof want,
                "0 38400 %016" PRIx64 " 0000000000000000 0000000000000000 0000000000000000 0000000000000000\n"
                "1 38400 %016" PRIx64 " %016" PRIx64 " 0000000000000000 0000000000000000 0000000000000000\n",
                first, first, tags);
  // The file is flushed after every line, so it can be read while open.
  EXPECT_EQ(dir.read_text("compose.txt"), want);
}

}  // namespace
