// Code-changing patches against registered code mods. Two mods are
// registered for the whole process: "mod-a", made against another build (it
// always fails), then "mod-b", made for exactly one patch. Each test starts
// from those definitions and bends mod-b to show one rule.
#include <gtest/gtest.h>

#include <string>

#include "support/code_mod_fixture.h"
#include "support/patch_encoders.h"
#include "tools/code_mods.h"

namespace {

using namespace code_mod_fixture;
using namespace patch_encoders;

// Both addresses belong to one routine, which the activation message counts as "1 routines (2
// entries)".
const DispatchEntry kModBEntries[] = {{0x08000100, 1, 0, 0, native_stub}, {0x08000102, 1, 1, 0, native_stub}};
// The patch mod-b was compiled for: 0x100 -> 0x11, 0x101 -> 0x22, 0x205 -> 0x33.
ChangedCodeByte g_mod_b_changed[3];
// These bytes are compared with the patched image; the first one that differs ends the match with
// "its code differs at" and its address.
ChangedCodeByte g_mod_b_known[2];
// The low bit carries the mode: 0x08000301 stands for the Thumb instruction at 0x08000300, which
// is how the first test queries it.
const uint32_t kModBExtraStale[] = {0x08000301};

// Both definitions must be globals: the registry is handed their addresses, and later edits to
// them are seen by the next search.
DispatchTable g_mod_a;
DispatchTable g_mod_b;

// The data record at 0x600 sits between the two code records, out of address order. It adds a
// fourth changed byte to the image but is not one of the three code changes the mod has to know.
Bytes mod_b_patch() {
  return cat({text("PATCH"), ips_rec(0x100, {0x11, 0x22}), ips_rec(0x600, {0}), ips_rec(0x205, {0x33}), text("EOF")});
}
// Builds the expected image directly, without the patch decoder, so that comparing it with the
// applied patch checks the decoder too.
std::vector<uint8_t> mod_b_image() { return with_changes({{0x100, 0x11}, {0x101, 0x22}, {0x600, 0}, {0x205, 0x33}}); }

// Builds the whole expected error text. The address is the lowest changed code byte, whichever
// byte the mod's own reason names.
std::string refusal(uint32_t first, const std::string& reason) {
  char text[512];
  std::snprintf(text, sizeof text,
                "the patch changes the game's code (first at 0x%08X); this build runs the original code compiled, so "
                "only patches that change data (text, tables, graphics) can be played. Compiled-in mod not matched: %s",
                first, reason.c_str());
  return text;
}

class CodeModMatching : public GameFixture {
 protected:
  // Runs once for the suite, because the registry only grows and registering in SetUp would add
  // both mods again for each test. mod-a goes first, so that a match with mod-b proves the search
  // continues past a mod that fails. The definitions are still blank here; SetUp fills them before
  // a test body runs.
  static void SetUpTestSuite() {
    code_mod_register(&g_mod_a);
    code_mod_register(&g_mod_b);
  }
  // Rewrites every field and byte array that a test may have bent. The table hash is taken after
  // the fixture's own SetUp, so both mods are measured against the table now in force.
  void SetUp() override {
    GameFixture::SetUp();
    uint32_t count = 0;
    const uint64_t hash = dispatch_table_hash(&count);
    // The "other build" case claims 6 entries, so the real count has to be something else.
    ASSERT_EQ(count, 5u);
    // Kept in ascending address order, because the match compares this list with the patch's
    // changes position by position.
    g_mod_b_changed[0] = {0x08000100, 0x11};
    g_mod_b_changed[1] = {0x08000101, 0x22};
    g_mod_b_changed[2] = {0x08000205, 0x33};
    g_mod_b_known[0] = {0x08000100, 0x11};
    g_mod_b_known[1] = {0x08000104, base_image()[0x104]};  // unchanged code its routine also covers
    // The counts 2, 2, 3 and 1 are written by hand and must follow the lengths of the arrays
    // before them.
    g_mod_b = {"mod-b", kModBEntries, 2, g_mod_b_known, 2, g_mod_b_changed, 3, kModBExtraStale, 1, count, hash};
    // The copy shares mod-b's arrays, so bending a byte there bends both mods. mod-a still fails
    // because of its hash alone.
    g_mod_a = g_mod_b;
    g_mod_a.name = "mod-a";
    // Adding one gives a different value for any hash, even when it wraps to 0.
    g_mod_a.game_table_hash = hash + 1;
  }

  // Returns the refusal text for a patch that must be refused. A patch that is accepted records a
  // failure here, and the text comparison in the caller then fails as well.
  std::string apply_error(const Bytes& patch) {
    const std::string path = write_file("code_mod_matching.ips", patch);
    std::vector<uint8_t> patched;
    std::string error;
    EXPECT_FALSE(apply_patch_file(path, base_image(), patched, nullptr, &error));
    return error;
  }
};

TEST_F(CodeModMatching, SecondModMatchesAndIsSwitchedIn) {
  std::string error = "(untouched)";
  // The result is the registered object itself, not a copy, so its address can be compared.
  EXPECT_EQ(find_code_mod(base_image(), mod_b_image(), &error), &g_mod_b);

  const std::string path = write_file("code_mod_b.ips", mod_b_patch());
  std::vector<uint8_t> patched;
  std::string summary;
  ASSERT_TRUE(apply_patch_file(path, base_image(), patched, &summary, &error)) << error;
  EXPECT_EQ(patched, mod_b_image());
  // Four bytes are the three code bytes plus the data byte at 0x600.
  EXPECT_EQ(summary, "IPS patch, 4 bytes changed, code changes compiled in (mod-b)");
  EXPECT_EQ(g_runtime_code_mod, nullptr) << "applying does not switch in";

  testing::internal::CaptureStdout();
  code_mod_activate("mod-b.ips", base_image(), patched);
  // The two threes count different things. Bytes 0x100 and 0x101 share one Thumb instruction,
  // 0x205 lies in one ARM instruction, and the extra PC adds a stale place with no changed byte.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[quillon:code-mod] mod-b switched in: 1 routines (2 entries) compiled from the patched code; 3 stock "
            "instructions and entries stale (3 changed code bytes)\n");
  EXPECT_EQ(g_runtime_code_mod, &g_mod_b);
  EXPECT_EQ(g_runtime_force_interp_hook, code_mod_force_interp);
  // Stale: the Thumb entry under 0x100/0x101 (once), the ARM label under
  // 0x205, and the mod's own extra PC.
  EXPECT_EQ(code_mod_is_changed(0x08000100, 1), 1);
  // The changed byte is 0x205, but the lookup uses the start of its ARM word, 0x204.
  EXPECT_EQ(code_mod_is_changed(0x08000204, 0), 1);
  EXPECT_EQ(code_mod_is_changed(0x08000300, 1), 1);
  // This entry is in the mod's table, yet none of its bytes changed, so it is not stale.
  EXPECT_EQ(code_mod_is_changed(0x08000102, 1), 0);
  // The mode is part of the key: the same address asked for as ARM is not stale, and 0x204 asked
  // for as Thumb is not either.
  EXPECT_EQ(code_mod_is_changed(0x08000100, 0), 0);
  EXPECT_EQ(code_mod_is_changed(0x08000204, 1), 0);
  EXPECT_TRUE(rom_bytes_patched(0x08000205, 1));

  // A later data-only activation switches the mod out again.
  code_mod_activate("data.ips", base_image(), with_changes({{0x600, 0}}));
  EXPECT_EQ(g_runtime_code_mod, nullptr);
  EXPECT_EQ(g_runtime_force_interp_hook, nullptr);
}

TEST_F(CodeModMatching, EachFailedTestGivesItsReason) {
  uint32_t count = 0;
  const uint64_t hash = dispatch_table_hash(&count);
  char other_build[320];
  // Only the entry count differs, 6 against 5. The same hash appears on both sides, which shows
  // that the count alone is enough to reject the mod.
  std::snprintf(other_build, sizeof other_build,
                "mod-b was made against another build of the game's code (dispatch table %u entries, %016llX; this "
                "build %u, %016llX): make it again (tools/build_code_mods)",
                6u, static_cast<unsigned long long>(hash), count, static_cast<unsigned long long>(hash));
  struct Case {
    const char* what;
    // A plain function pointer accepts only lambdas without captures, so each bend has to work on
    // the global definitions.
    void (*bend)();  // changes mod-b
    Bytes patch;
    uint32_t first;
    std::string reason;
  };
  // Each case breaks one condition and leaves the others true, so the reason can come from that
  // condition alone. The image is 0x800 bytes long, so 0x08000800 is the first address outside it
  // and fails although the expected byte is 0. In the swapped case the patch's first change,
  // 0x100, meets the mod's entry for 0x101.
  const Case cases[] = {
      {"other build", [] { g_mod_b.game_entry_count = 6; }, mod_b_patch(), 0x08000100, other_build},
      {"RAM-copied code", [] {}, cat({text("PATCH"), ips_rec(0x100, {0x11, 0x22}), ips_rec(0x205, {0x33}), ips_rec(0x410, {0}), text("EOF")}), 0x08000100,
       "mod-b: the patch changes code copied to RAM (0x08000410)"},
      {"known byte differs", [] { g_mod_b_known[1].byte ^= 1; }, mod_b_patch(), 0x08000100,
       "mod-b: its code differs at 0x08000104"},
      {"known byte past the image", [] { g_mod_b_known[1] = {0x08000800, 0}; }, mod_b_patch(), 0x08000100,
       "mod-b: its code differs at 0x08000800"},
      {"known byte below the ROM", [] { g_mod_b_known[1] = {0x03000000, 0}; }, mod_b_patch(), 0x08000100,
       "mod-b: its code differs at 0x03000000"},
      {"fewer changes than the mod knows", [] {},
       cat({text("PATCH"), ips_rec(0x100, {0x11, 0x22}), text("EOF")}), 0x08000100,
       "mod-b: 2 changed code bytes, the mod knows 3"},
      {"right bytes in another order", [] { std::swap(g_mod_b_changed[0], g_mod_b_changed[1]); }, mod_b_patch(),
       0x08000100, "mod-b: a code change it does not know at 0x08000100"},
      {"other byte", [] { g_mod_b_changed[2].byte = 0x34; }, mod_b_patch(), 0x08000100,
       "mod-b: a code change it does not know at 0x08000205"},
  };
  for (const Case& c : cases) {
    // Bends stay in the globals, so without this call each case would also carry the faults of the
    // cases before it.
    SetUp();  // fresh mod-b
    c.bend();
    EXPECT_EQ(apply_error(c.patch), refusal(c.first, c.reason)) << c.what;
  }
}

TEST_F(CodeModMatching, GamesOwnForceInterpHookBlocksEveryMod) {
  runtime_set_force_interp_hook(game_force_interp);
  const std::string reason = "this game has its own force-interp hook, which a code mod needs";
  // This patch matches mod-b in the first test. The reason carries no mod name, since the hook
  // rules out every mod at once.
  EXPECT_EQ(apply_error(mod_b_patch()), refusal(0x08000100, reason));

  // Data patches are still fine.
  const std::string path = write_file("code_mod_data.ips", cat({text("PATCH"), ips_rec(0x600, {0}), text("EOF")}));
  std::vector<uint8_t> patched;
  std::string summary;
  EXPECT_TRUE(apply_patch_file(path, base_image(), patched, &summary, nullptr));
  EXPECT_EQ(summary, "IPS patch, 1 bytes changed, no code touched");

  // A failed switch is reported on stderr, while a successful one prints to stdout.
  testing::internal::CaptureStderr();
  code_mod_activate("mod-b.ips", base_image(), mod_b_image());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quillon:code-mod] the patch changes code and no compiled-in mod matches it (" + reason +
                "); nothing switched in\n");
  EXPECT_EQ(g_runtime_code_mod, nullptr);
  // The game's hook must survive the refused activation, because the game still depends on it.
  EXPECT_EQ(g_runtime_force_interp_hook, game_force_interp);
}

}  // namespace
