// The game code's image check with real generated code: smoke.gba's
// functions, linked as the game table with that image's digest, their names
// as the code symbol table and their bytes as the static code ranges. For
// another image all three are unlinked for the run, and put back for the
// build's own image; the BIOS choice that follows keeps the game table so
// chosen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "runtime/bios.h"
#include "runtime/dispatch.h"
#include "runtime/game_code.h"
#include "runtime/symbols.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/runtime_console.h"

namespace {

// What dispatch and the diagnostics see of the game code at the cartridge entry.
struct Seen {
  int entry;       // a static entry at 0x08000000 (ARM)
  bool named;      // a symbol for it
  int code_range;  // 0x08000000 lies in a static code range
};

Seen seen() {
  uint32_t offset = 0;
  return {runtime_has_static_entry(0x08000000, 0), symbol_lookup_code(0x08000000, &offset) != nullptr,
          static_code_ranges_contains(0x08000000)};
}

TEST(GameCodeGenerated, RunsOnlyOverTheImageItWasGeneratedFrom) {
  test_support::reset_runtime_state();
  const std::string own = test_support::file_sha1_hex(test_support::rom_path("smoke"));
  ASSERT_EQ(own, g_rom_dispatch_table_sha1);
  std::string upper = own;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string other = test_support::file_sha1_hex(test_support::rom_path("runner_picture"));
  const std::string line = "[quillon:runtime] this build's generated code was made from image " + own.substr(0, 8) +
                           ", not from this one (" + other.substr(0, 8) +
                           "): the game runs through the interpreter\n";
  uint32_t bios_before = 0;
  const DispatchEntry* bios = runtime_dispatch_bios_table(&bios_before);

  struct Case {
    const char* what;
    std::string digest;
    GameCodeFit fit;
    bool linked;
  };
  const Case cases[] = {
      {"own image", own, GameCodeFit::kOwnImage, true},
      {"other image", other, GameCodeFit::kOtherImage, false},
      {"other image again", other, GameCodeFit::kOtherImage, false},
      {"own image after another: linked back", upper, GameCodeFit::kOwnImage, true},
      {"a digest cut short", own.substr(0, 39), GameCodeFit::kOtherImage, false},
      {"own image once more", own, GameCodeFit::kOwnImage, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(game_code_select(c.digest), c.fit);
    const std::string said = testing::internal::GetCapturedStderr();
    const Seen now = seen();
    EXPECT_EQ(now.entry, c.linked ? 1 : 0);
    EXPECT_EQ(now.named, c.linked);
    EXPECT_EQ(now.code_range, c.linked ? 1 : 0);
    if (c.linked) {
      EXPECT_EQ(said, "");
    } else if (c.digest == other) {
      EXPECT_EQ(said, line);
    }
    // The BIOS table is not the game check's business.
    uint32_t bios_count = 0;
    EXPECT_EQ(runtime_dispatch_bios_table(&bios_count), bios);
    EXPECT_EQ(bios_count, bios_before);
  }

  // The BIOS check that follows at start-up (no BIOS code for no image)
  // keeps the game table unlinked (was: it linked the build's table back).
  testing::internal::CaptureStderr();
  EXPECT_EQ(game_code_select(other), GameCodeFit::kOtherImage);
  EXPECT_FALSE(bios_code_select(nullptr));
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(seen().entry, 0);
  EXPECT_EQ(game_code_select(own), GameCodeFit::kOwnImage);
  EXPECT_EQ(seen().entry, 1);
  runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
}

}  // namespace
