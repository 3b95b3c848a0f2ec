// Patch application and the code-change rule with no code mod compiled in.
// (Matching against registered mods is in test_code_mod_matching.cpp: the
// mod registry only grows, so it gets its own process.)
#include "tools/code_mods.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/code_mod_fixture.h"
#include "support/patch_encoders.h"
#include "tools/rom_patch.h"

namespace {

using namespace code_mod_fixture;
using namespace patch_encoders;

// With no mod registered the text ends here; the "Compiled-in mod not matched" part is added only
// when there is a reason to report.
constexpr const char* kRefusal =
    "the patch changes the game's code (first at 0x%08X); this build runs the original code compiled, so only "
    "patches that change data (text, tables, graphics) can be played";

std::string refusal(uint32_t first) {
  char text[512];
  std::snprintf(text, sizeof text, kRefusal, first);
  return text;
}

class CodeMods : public GameFixture {};

// The result is the lowest changed address that belongs to code, or 0 when no code byte changed.
// The 0 cannot be mistaken for a hit, because hits are reported as full ROM addresses from
// 0x08000000 up.
TEST_F(CodeMods, FirstCodeChangeFindsEntriesLabelsAndRamCode) {
  struct Case {
    const char* what;
    std::vector<uint8_t> patched;
    uint32_t first;
  };
  // Cutting at 0x180 keeps the Thumb code near 0x100 and loses the ARM function, so its first
  // byte, 0x200, is the first code change.
  std::vector<uint8_t> shortened = base_image();
  shortened.resize(0x180);
  // The base image is 0x800 bytes long, so these 0x100 extra bytes lie past all the original code.
  std::vector<uint8_t> appended = base_image();
  appended.resize(0x900, 0xEE);
  // The data-only case touches the bytes right beside the code: 0x0FF before the Thumb entry,
  // 0x106 after the two-byte Thumb label at 0x104, 0x208 after the four-byte ARM label at 0x204,
  // and 0x3FF before the RAM-copied block at 0x400. An instruction length or block start that is
  // off by one would fail there.
  const Case cases[] = {
      {"unchanged", base_image(), 0},
      {"data only", with_changes({{0x600, 0}, {0x0FF, 0}, {0x106, 0}, {0x208, 0}, {0x3FF, 0}}), 0},
      {"Thumb entry, odd byte", with_changes({{0x600, 0}, {0x101, 0}}), 0x08000101},
      {"Thumb label", with_changes({{0x104, 0}}), 0x08000104},
      {"ARM entry, last byte of the word", with_changes({{0x203, 0}}), 0x08000203},
      {"ARM label", with_changes({{0x206, 0}}), 0x08000206},
      {"RAM-copied code", with_changes({{0x43F, 0}}), 0x0800043F},
      {"first in address order", with_changes({{0x205, 0}, {0x102, 0}}), 0x08000102},
      {"cut off before the ARM function", shortened, 0x08000200},
      {"bytes only appended", appended, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(first_code_change(base_image(), c.patched), c.first) << c.what;
}

TEST_F(CodeMods, ChangedCodeBytesListsEntryBytesAndRemembersRamCode) {
  // Starts at a value that is no valid answer, so that the checks below prove the call wrote it.
  uint32_t ram = 1;
  // The changes are given out of order but are listed by address. The data byte 0x600 is dropped,
  // and the RAM-copied bytes 0x410 and 0x420 stay out of the list; only the first of them is
  // reported, through the last argument.
  auto list = changed_code_bytes(base_image(), with_changes({{0x101, 0xAA}, {0x410, 1}, {0x205, 0xBB}, {0x420, 2},
                                                              {0x600, 3}}),
                                 &ram);
  // Must stop the test on failure, because the lines below index the list.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].address, 0x08000101u);
  EXPECT_EQ(list[0].byte, 0xAA);
  EXPECT_EQ(list[1].address, 0x08000205u);
  EXPECT_EQ(list[1].byte, 0xBB);
  EXPECT_EQ(ram, 0x08000410u);

  // Bytes a shorter image lost count as changed to 0.
  std::vector<uint8_t> shortened = base_image();
  // The cut falls in the middle of the ARM word at 0x200. Bytes 0x202 and 0x203 are lost from it
  // and 0x204 to 0x207 from the label, which makes six.
  shortened.resize(0x202);
  list = changed_code_bytes(base_image(), shortened, &ram);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0].address, 0x08000202u);
  EXPECT_EQ(list[5].address, 0x08000207u);
  for (const ChangedCodeByte& b : list) EXPECT_EQ(b.byte, 0);
  // The cut also removed the whole RAM-copied block, so its first byte is reported.
  EXPECT_EQ(ram, 0x08000400u);

  list = changed_code_bytes(base_image(), base_image(), &ram);
  EXPECT_TRUE(list.empty());
  // A call that finds no RAM change resets the value to 0 and does not leave the earlier address
  // in place.
  EXPECT_EQ(ram, 0u);
}

TEST_F(CodeMods, ApplyPatchFileAcceptsDataAndRefusesCode) {
  struct Case {
    const char* what;
    Bytes patch;
    bool ok;
    std::string summary_or_error;
  };
  // The counts and addresses follow from the records. Cutting 0x800 bytes to 0x7F0 changes 16. The
  // run of 0x20 bytes at 0x3F0 reaches 0x40F, so its first code byte is 0x400. A cut at 0x150
  // keeps the Thumb code and first loses 0x200. Writing 0x73 at 0x10 repeats what is already there
  // and succeeds with 0 bytes changed.
  const Case cases[] = {
      {"data only", cat({text("PATCH"), ips_rec(0x600, {1, 2, 3}), text("EOF")}), true,
       "IPS patch, 3 bytes changed, no code touched"},
      {"identical bytes written", cat({text("PATCH"), ips_rec(0x10, {0x73}), text("EOF")}), true,
       "IPS patch, 0 bytes changed, no code touched"},
      {"appends past the end, even after code", cat({text("IPS32"), ips32_rec(0x800, {9, 9, 9, 9}), text("EEOF")}),
       true, "IPS32 patch, 4 bytes changed, no code touched"},
      {"shortens the image", cat({text("PATCHEOF"), be(0x7F0, 3)}), true,
       "IPS patch, 16 bytes changed, no code touched"},
      {"UPS data", ups_encode(base_image(), with_changes({{0x700, 0}})), true,
       "UPS patch, 1 bytes changed, no code touched"},
      {"Thumb entry", cat({text("PATCH"), ips_rec(0x100, {0}), text("EOF")}), false, refusal(0x08000100)},
      {"ARM label after data", cat({text("PATCH"), ips_rec(0x600, {0}), ips_rec(0x205, {0}), text("EOF")}), false,
       refusal(0x08000205)},
      {"RAM-copied code", cat({text("PATCH"), ips_run(0x3F0, 0x20, 0), text("EOF")}), false, refusal(0x08000400)},
      {"cut into code", cat({text("PATCHEOF"), be(0x150, 3)}), false, refusal(0x08000200)},
      {"engine failure", text("PATCHEO"), false, "IPS: no end marker"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case has its own file name, and all end in .ips, even the UPS and IPS32 ones: the
    // format is recognised from the content.
    const std::string path = write_file("code_mods_case_" + std::to_string(n++) + ".ips", c.patch);
    std::vector<uint8_t> patched;
    // The marker text shows which of the two strings was written. Success fills the summary and
    // leaves the error alone, and failure does the reverse.
    std::string summary = "(untouched)", error = "(untouched)";
    EXPECT_EQ(apply_patch_file(path, base_image(), patched, &summary, &error), c.ok) << c.what << ": " << error;
    EXPECT_EQ(c.ok ? summary : error, c.summary_or_error) << c.what;
    EXPECT_EQ(c.ok ? error : summary, "(untouched)") << c.what;
  }
}

TEST_F(CodeMods, ApplyPatchFileMissingFileAndOptionalTexts) {
  std::vector<uint8_t> patched;
  std::string error;
  const std::string path = ::testing::TempDir() + "no_such_patch.ips";
  EXPECT_FALSE(apply_patch_file(path, base_image(), patched, nullptr, &error));
  EXPECT_EQ(error, "cannot read the patch " + path);

  const std::string good = write_file("code_mods_good.ips", cat({text("PATCH"), ips_rec(0x600, {1}), text("EOF")}));
  // Both text pointers may be null, on success here and on a refusal below.
  EXPECT_TRUE(apply_patch_file(good, base_image(), patched, nullptr, nullptr));
  EXPECT_EQ(patched, with_changes({{0x600, 1}}));
  const std::string bad = write_file("code_mods_bad.ips", cat({text("PATCH"), ips_rec(0x100, {1}), text("EOF")}));
  EXPECT_FALSE(apply_patch_file(bad, base_image(), patched, nullptr, nullptr));
}

// A patch is read only when it is a regular file no larger than any patch
// can be: a named pipe, a folder or a device is refused at once, a file
// past the bound by its size, before any of it is read.
TEST_F(CodeMods, ApplyPatchFileReadsOnlyARegularFileWithinThePatchBound) {
  const std::string good = write_file("code_mods_good.ips", cat({text("PATCH"), ips_rec(0x600, {1}), text("EOF")}));
  const std::string folder = std::filesystem::path(good).parent_path().string();
  const std::string pipe = folder + "/pipe.ips";
  // Opening a pipe for reading normally waits for a writer, so a reader that did not check the
  // file type first would hang this test. The name must be free, since mkfifo fails on an existing
  // one.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string device = folder + "/zero.ips";
  // The link is followed, so the file type that counts is the device's, while the message names
  // the link. Reading /dev/zero would never reach an end.
  std::filesystem::create_symlink("/dev/zero", device);
  const std::string large = folder + "/large.ips";
  std::filesystem::copy_file(good, large);
  // One byte past the bound is the smallest size that must be refused.
  std::filesystem::resize_file(large, kPatchLargestFile + 1);  // sparse
  const std::string not_regular = std::string(": ") + platform::kNotRegularFile;
  const struct {
    std::string path, error;
  } cases[] = {
      {pipe, "cannot read the patch " + pipe + not_regular},
      {device, "cannot read the patch " + device + not_regular},
      {folder + "/sub", "cannot read the patch " + folder + "/sub" + not_regular},
      {large, "cannot read the patch " + large + ": larger than any patch (" + std::to_string(kPatchLargestFile + 1) +
                  " bytes, at most " + std::to_string(kPatchLargestFile) + ")"},
  };
  // The table above needs only the folder's name, so creating it here, before the loop, is early
  // enough.
  std::filesystem::create_directory(folder + "/sub");
  for (const auto& c : cases) {
    std::vector<uint8_t> patched;
    std::string error;
    EXPECT_FALSE(apply_patch_file(c.path, base_image(), patched, nullptr, &error));
    EXPECT_EQ(error, c.error);
  }
  // Cut back to exactly the bound, the file is read. The zero bytes that fill it after the end
  // marker then make the IPS decoder fail, and that different error proves the size check let it
  // through.
  std::filesystem::resize_file(large, kPatchLargestFile);
  std::vector<uint8_t> patched;
  std::string error;
  EXPECT_FALSE(apply_patch_file(large, base_image(), patched, nullptr, &error));
  EXPECT_EQ(error, "IPS: data after the end marker") << "a patch at the bound is read";
}

TEST_F(CodeMods, GameForceInterpHookAloneAddsNoSuffix) {
  // Without any registered mod there is no mod error to append.
  runtime_set_force_interp_hook(game_force_interp);
  // The patch changes 0x102, a code byte, so it is refused in any case; the point is that the text
  // has no suffix.
  const std::string path = write_file("code_mods_hook.ips", cat({text("PATCH"), ips_rec(0x102, {0}), text("EOF")}));
  std::vector<uint8_t> patched;
  std::string error;
  EXPECT_FALSE(apply_patch_file(path, base_image(), patched, nullptr, &error));
  EXPECT_EQ(error, refusal(0x08000102));
  std::string mod_error = "(untouched)";
  // With an empty registry the search returns before it looks at the hook, so the error text is
  // left as it was. With mods registered the same hook yields a reason.
  EXPECT_EQ(find_code_mod(base_image(), patched, &mod_error), nullptr);
  EXPECT_EQ(mod_error, "(untouched)");
}

TEST_F(CodeMods, RomBytesPatchedIsFalseBeforeActivation) {
  // The threadsafe style runs the test binary again for the child instead of continuing from a
  // fork of this process, so activations made by earlier tests do not carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, where nothing has been activated.
  EXPECT_EXIT(
      {
        const bool before = rom_bytes_patched(0x08000000, 0x800) || g_active_patch_name != nullptr;
        std::_Exit(before ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Activation must record the patch name and a map with one flag per byte. A data patch prints
// nothing on either stream and leaves no mod switched in.
TEST_F(CodeMods, ActivatingADataPatchRecordsTheMapQuietly) {
  std::vector<uint8_t> patched = with_changes({{0x600, 0}, {0x601, 0}});
  patched.resize(0x804, 0xEE);  // appended bytes are changed too
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  code_mod_activate("story-fix.ips", base_image(), patched);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(g_active_patch_name, nullptr);
  EXPECT_STREQ(g_active_patch_name, "story-fix.ips");
  // The map is as long as the longer image, 0x804 bytes here against 0x800 in the base.
  ASSERT_EQ(g_patch_changed_bytes.size(), 0x804u);
  EXPECT_EQ(g_patch_changed_bytes[0x600], 1);
  EXPECT_EQ(g_patch_changed_bytes[0x5FF], 0);
  EXPECT_EQ(g_patch_changed_bytes[0x803], 1);
  EXPECT_EQ(g_runtime_code_mod, nullptr);

  struct Case {
    uint32_t address;
    uint32_t count;
    bool patched;
  };
  // Changed bytes are 0x600, 0x601 and 0x800 to 0x803. The range 0x5FE with count 3 ends at 0x600
  // and hits, while 0x602 with count 0x1FE ends at 0x7FF, just before the appended bytes. A count
  // of 0 hits nothing, and a range beyond the map counts as unchanged.
  const Case cases[] = {
      {0x08000600, 1, true}, {0x600, 1, true},   {0x0A000600, 1, true},  // address taken mod 32 MiB
      {0x08000600, 0, false}, {0x5FF, 1, false}, {0x5FE, 3, true},      {0x602, 0x1FE, false},
      {0x08000803, 1, true},  {0x800, 4, true},  {0x804, 100, false},   {0x1FFFFFF, 2, false},
  };
  for (const Case& c : cases) EXPECT_EQ(rom_bytes_patched(c.address, c.count), c.patched) << std::hex << c.address;

  // A later activation replaces name and map.
  code_mod_activate("other.ips", base_image(), base_image());
  EXPECT_STREQ(g_active_patch_name, "other.ips");
  EXPECT_FALSE(rom_bytes_patched(0x600, 1));
  // Two empty images leave an empty map, and a query against it must answer false without reading
  // an element.
  code_mod_activate("empty", {}, {});
  EXPECT_TRUE(g_patch_changed_bytes.empty());
  EXPECT_FALSE(rom_bytes_patched(0, 1));
}

TEST_F(CodeMods, ActivatingACodePatchWithoutModsSwitchesNothingIn) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  code_mod_activate("code.ips", base_image(), with_changes({{0x100, 0}}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The parentheses are empty because no mod was tried, so there is no reason to put in them.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quillon:code-mod] the patch changes code and no compiled-in mod matches it (); nothing switched in\n");
  EXPECT_EQ(g_runtime_code_mod, nullptr);
  // The byte map is recorded even though no mod was switched in.
  EXPECT_TRUE(rom_bytes_patched(0x08000100, 1));
}

}  // namespace
