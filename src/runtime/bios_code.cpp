// The recompiled BIOS is only valid for the very image it was generated
// from: its literal pools and SWI jump table are read from the image at run
// time, so code from one image running over another would jump to wrong
// routines. The generated table carries the image's digest; at start-up the
// runner compares it with the loaded image and, on any difference, unlinks
// the BIOS table so the BIOS runs through the interpreter bridge instead.
#include <cstdio>
#include <cstring>

#include "console/bios_image.h"
#include "runtime/bios.h"
#include "runtime/dispatch.h"

namespace {
// An empty table that still counts as given, so dispatch does not fall back
// to the linked one.
const DispatchEntry kNoBiosCode[1] = {{0, 0, 0, 0, nullptr}};
}  // namespace

bool bios_code_matches(const BiosImage* image) {
  if (g_bios_dispatch_table_count == 0 || g_bios_dispatch_table_sha1[0] == '\0') return false;
  if (!image || !image->loaded) return false;
  return image->sha1 == g_bios_dispatch_table_sha1;
}

bool bios_code_select(const BiosImage* image) {
  if (bios_code_matches(image)) return true;
  if (g_bios_dispatch_table_count != 0 && image && image->loaded) {
    std::fprintf(stderr,
                 "[quillon:bios] recompiled BIOS was generated from image %s, not %s; the BIOS runs through the "
                 "interpreter\n",
                 g_bios_dispatch_table_sha1[0] ? g_bios_dispatch_table_sha1 : "(unknown)", image->sha1.c_str());
  }
  // Keeps the game table chosen for the run (the game code's own check
  // may have unlinked it).
  uint32_t game_count = 0;
  const DispatchEntry* game = runtime_dispatch_game_table(&game_count);
  runtime_dispatch_set_tables(game, game_count, kNoBiosCode, 0);
  return false;
}
