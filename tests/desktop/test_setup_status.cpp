// The setup's status as the USA program sees it when it stands alone (this
// test program plays the USA release; no Japanese program lies beside it).
#include "desktop/setup_status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/setup_fixture.h"

// Checks the setup status functions against real files written to a temporary data folder. Most
// tests use one fixture, which installs the releases' digests before each test; the test then lays
// out ROM, BIOS, mod or game.cfg files and asks the functions what they see. For the cards, a
// fresh SetupState goes through refresh_setup_status and its fields are compared. Since
// own_release answers USA and no Japanese program is found, choose_region can only end in USA or
// -1 here.
int own_release() { return kRegionUsa; }

namespace {

namespace fs = std::filesystem;
using setup_test::Bytes;

class SetupStatus : public ::testing::Test {
 protected:
  // Runs before each test body, so the digests are in place before a ROM or BIOS is judged against
  // them.
  void SetUp() override { releases_.install_digests(); }

  // Creates the parent folders first, so a nested name such as "japan/mod/Other.ips" needs no
  // make_folder call before it.
  void write(const std::string& relative, const Bytes& bytes) {
    const fs::path path = fs::path(data_.path()) / relative;
    fs::create_directories(path.parent_path());
    data_.write(relative, bytes);
  }
  void make_folder(const std::string& relative) { fs::create_directories(fs::path(data_.path()) / relative); }

  // Starts from a new SetupState on each call, so what a test sees comes from the files on disk
  // and not from an earlier refresh. The message is set before the refresh because the refresh may
  // clear it.
  SetupState refreshed(int region = kRegionUsa, const std::string& message = "") {
    SetupState state;
    state.data_folder = data_.path();
    state.region = region;
    state.message = message;
    refresh_setup_status(state);
    return state;
  }

  setup_test::Releases releases_;
  // googletest builds a new fixture object for each test, so files written by one test are not
  // there in the next.
  TempFolder data_;
};

TEST(SetupRect, HoldsItsLeftAndTopEdgesOnly) {
  // Left 10, top 20, width 5, height 3: the columns held are 10 to 14 and the rows 20 to 22. So
  // (14, 22) is the last point inside, while x = 10 + 5 = 15 and y = 20 + 3 = 23 are already
  // outside.
  const SetupRect r{10, 20, 5, 3};
  struct Case {
    int x, y;
    bool inside;
  };
  const Case cases[] = {{10, 20, true}, {14, 22, true}, {15, 20, false}, {10, 23, false}, {9, 21, false},
                        {12, 19, false}};
  for (const Case& c : cases) EXPECT_EQ(setup_rect_contains(r, c.x, c.y), c.inside) << c.x << "," << c.y;
  EXPECT_FALSE(setup_rect_contains(SetupRect{}, 0, 0)) << "the hidden selector's zero rectangle holds nothing";
}

TEST_F(SetupStatus, ReadsUpTo64MiBAndRefusesMore) {
  const std::string exact = data_.file("exact.bin");
  const std::string over = data_.file("over.bin");
  data_.write("exact.bin", {});
  data_.write("over.bin", {});
  // Growing an empty file sets its size without the test having to build 64 MiB of content; the
  // added bytes read as zeros. The pair sits on both sides of the limit, which itself is still
  // allowed.
  fs::resize_file(exact, kSetupReadLimit);
  fs::resize_file(over, kSetupReadLimit + 1);

  Bytes bytes;
  EXPECT_TRUE(read_whole_file(exact, bytes));
  EXPECT_EQ(bytes.size(), kSetupReadLimit);
  // A refused read must leave the caller's bytes as they were, so the vector starts with content
  // that would show a change.
  Bytes untouched{1, 2, 3};
  EXPECT_FALSE(read_whole_file(over, untouched));
  EXPECT_EQ(untouched, (Bytes{1, 2, 3}));

  data_.write("empty.bin", {});
  // The same vector still holds three bytes, so finding it empty afterwards proves that a
  // successful read replaces the content instead of adding to it.
  EXPECT_TRUE(read_whole_file(data_.file("empty.bin"), untouched));
  EXPECT_TRUE(untouched.empty());
  EXPECT_FALSE(read_whole_file(data_.file("missing.bin"), bytes));
  EXPECT_FALSE(read_whole_file(data_.path(), bytes));  // a folder
}

TEST_F(SetupStatus, DigestsCompareIgnoringCase) {
  struct Case {
    const char* bytes;
    const char* text;
    bool equal;
  };
  // Length counts as well as letters: "abc" against "abcd" fails although one is a prefix of the
  // other, and an empty text equals only another empty one.
  const Case cases[] = {{"abc", "ABC", true}, {"a1F", "A1f", true}, {"abc", "abcd", false},
                        {"abc", "abd", false}, {"", "", true},        {"", "a", false}};
  for (const Case& c : cases) EXPECT_EQ(ci_equals(c.bytes, c.text), c.equal) << c.bytes << " / " << c.text;

  const std::string rom = data_.write("rom.gba", releases_.usa_rom);
  EXPECT_TRUE(file_has_sha1(rom, setup_test::upper(setup_test::digest(releases_.usa_rom)).c_str()));
  EXPECT_TRUE(file_has_sha1(rom, setup_test::digest(releases_.usa_rom).c_str()));
  EXPECT_FALSE(file_has_sha1(rom, setup_test::digest(releases_.japan_rom).c_str()));
  // An unknown digest matches nothing, not even an empty file.
  data_.write("empty.gba", {});
  EXPECT_FALSE(file_has_sha1(data_.file("empty.gba"), ""));
  // The digest given is that of zero bytes, so a missing file taken for an empty one would match
  // here.
  EXPECT_FALSE(file_has_sha1(data_.file("missing.gba"), setup_test::digest({}).c_str()));
}

TEST_F(SetupStatus, ReleaseFoldersAndPrograms) {
  EXPECT_EQ(region_files_folder("/d", kRegionUsa), "/d");
  EXPECT_EQ(region_files_folder("/d", kRegionJapan), "/d/japan");
  // An unknown region falls back to the data folder itself, whereas region_program_path answers it
  // with an empty path.
  EXPECT_EQ(region_files_folder("/d", 2), "/d");
  EXPECT_EQ(region_files_folder("/d", -1), "/d");

  const std::string own = own_program_path();
  ASSERT_FALSE(own.empty());
  EXPECT_TRUE(fs::is_regular_file(own));
  // Tied to the name of this test's executable: renaming the build target means changing this line
  // too.
  EXPECT_EQ(fs::path(own).filename(), "test_desktop_setup_status");
  EXPECT_EQ(region_program_path(kRegionUsa), own);
  EXPECT_EQ(region_program_path(kRegionJapan), "") << "no AshgroveRecomp-jp beside this program";
  EXPECT_EQ(region_program_path(2), "");
  EXPECT_EQ(region_program_path(-1), "");
  EXPECT_EQ(setup_dialog_title(kSetupRom), "Select the game's ROM (Orvanne: The Ashgrove, USA)");
  EXPECT_EQ(setup_dialog_title(kSetupBios), "Select the GBA BIOS");
  EXPECT_EQ(setup_dialog_title(kSetupMod), "Select a mod (.ips, .ups or .bps)");
}

TEST_F(SetupStatus, RomPresenceNeedsTheReleasesDigestInItsFolder) {
  EXPECT_FALSE(region_rom_present(data_.path(), kRegionUsa));
  write("vardun.gba", releases_.usa_rom);
  write("japan/vardun.gba", releases_.usa_rom);  // the wrong release's image
  // The same USA image lies in both folders and counts only in the USA one, so presence depends on
  // folder and digest together.
  EXPECT_TRUE(region_rom_present(data_.path(), kRegionUsa));
  EXPECT_FALSE(region_rom_present(data_.path(), kRegionJapan));
  write("japan/vardun.gba", releases_.japan_rom);
  EXPECT_TRUE(region_rom_present(data_.path(), kRegionJapan));
  EXPECT_FALSE(region_rom_present(data_.path(), 2));
}

TEST_F(SetupStatus, GameCfgPicksAUsableRelease) {
  struct Case {
    const char* cfg;  // null: no game.cfg
    bool usa_rom;
    int region;
  };
  // With USA the sole release that can run, the ROM decides each row: 0 with the USA image, -1
  // without it, whatever the word says. "japan" with the USA image therefore still gives 0, and
  // "usa" without it gives -1.
  const Case cases[] = {
      {"usa\n", true, 0},   {"usa  \r\n", true, 0}, {"usa\r", true, 0},    {" usa", true, 0},
      {"USA", true, 0},     {"japan\n", true, 0},   {"japan\n", false, -1}, {nullptr, true, 0},
      {nullptr, false, -1}, {"", false, -1},        {"usa", false, -1},
  };
  for (const Case& c : cases) {
    // A folder for each row, so no game.cfg or ROM is left over from the row before.
    TempFolder data;
    if (c.cfg) data.write_text("game.cfg", c.cfg);
    if (c.usa_rom) data.write("vardun.gba", releases_.usa_rom);
    // The Japanese image alone makes no release usable: its program is missing.
    fs::create_directories(data.file("japan"));
    data.write("japan/vardun.gba", releases_.japan_rom);
    EXPECT_EQ(choose_region(data.path()), c.region) << (c.cfg ? c.cfg : "(none)") << " usa rom " << c.usa_rom;
  }
}

// A game.cfg that is no file is never waited on or read: a named pipe (a
// writer holds a word in it, which a blocking read would take) or a link to
// a device reads as no word, and one line names it the first time.
TEST_F(SetupStatus, GameCfgThatIsNoFileReadsAsNoWordAndIsNamedOnce) {
  write("vardun.gba", releases_.usa_rom);
  const std::string cfg = data_.file("game.cfg");
  ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
  // Opened for reading and writing because a non-blocking open for writing alone fails on a pipe
  // that has no reader yet. It stays open during the checks so the word remains in the pipe.
  const int writer = ::open(cfg.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "japan\n", 6), 6);
  Bytes bytes;
  EXPECT_FALSE(read_whole_file(cfg, bytes));

  testing::internal::CaptureStderr();
  EXPECT_EQ(choose_region(data_.path()), kRegionUsa);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "setup: " + cfg + " is not a regular file; the release played last is not read\n");
  ::close(writer);
  fs::remove(cfg);
  // /dev/zero never reports an end, so reading it as a file could stop only at a size limit.
  fs::create_symlink("/dev/zero", cfg);
  testing::internal::CaptureStderr();
  EXPECT_EQ(choose_region(data_.path()), kRegionUsa);
  EXPECT_FALSE(read_whole_file(cfg, bytes));
  // The entry changed from a pipe to a link, but the path is the same and has been named already,
  // so nothing more is printed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once";
}

// Replaced whole: links planted at its name and at its temporary's are
// replaced, never written through.
TEST_F(SetupStatus, RegionFileIsReplacedWhole) {
  const std::string outside = data_.write("outside.txt", {'o'});
  fs::create_symlink(outside, data_.file("game.cfg"));
  fs::create_symlink(outside, data_.file("game.cfg.tmp"));
  write_region_file(data_.path(), kRegionJapan);
  // symlink_status looks at the name itself; following the link would accept game.cfg even if it
  // still pointed to outside.txt.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data_.file("game.cfg"))));
  EXPECT_EQ(data_.read_text("outside.txt"), "o");
  EXPECT_EQ(data_.read_text("game.cfg"), "japan\n");
  write_region_file(data_.path(), kRegionUsa);
  EXPECT_EQ(data_.read_text("game.cfg"), "usa\n");
  // An unknown region writes nothing, so the word from the call before stays.
  write_region_file(data_.path(), 2);
  EXPECT_EQ(data_.read_text("game.cfg"), "usa\n");
  EXPECT_FALSE(setup_test::exists(data_.file("game.cfg.part")));
  EXPECT_FALSE(setup_test::exists(data_.file("game.cfg.tmp")));
}

TEST_F(SetupStatus, InstalledModIsTheFirstRegularFileByByteOrder) {
  EXPECT_EQ(installed_mod_path(data_.path()), "") << "no mod folder";
  make_folder("mod");
  EXPECT_EQ(installed_mod_path(data_.path()), "");
  write("mod/b.ips", {1});
  write("mod/A.ips", {1});
  // '.' sorts before 'A', so this file would be picked first if hidden names counted.
  write("mod/.x.ips", {1});
  make_folder("mod/0folder");
  // '0' sorts before 'A' too: the folder and the dangling link both come ahead of A.ips and must
  // be passed over.
  fs::create_symlink(data_.file("nowhere"), data_.file("mod/0dangling.ips"));
  EXPECT_EQ(installed_mod_path(data_.path()), data_.path() + "/mod/A.ips");
  // A name that is a prefix of another comes first; a link to a file counts.
  write("mod/A.ipsx", {1});
  EXPECT_EQ(installed_mod_path(data_.path()), data_.path() + "/mod/A.ips");
  fs::create_symlink(data_.file("mod/b.ips"), data_.file("mod/0link.ips"));
  EXPECT_EQ(installed_mod_path(data_.path()), data_.path() + "/mod/0link.ips");
  // What is no file is never the mod; the caller is told which entries
  // those are, to name them.
  ASSERT_EQ(mkfifo(data_.file("mod/0pipe.ips").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", data_.file("mod/0zero.ips"));
  std::vector<std::string> not_files;
  EXPECT_EQ(installed_mod_path(data_.path(), &not_files), data_.path() + "/mod/0link.ips");
  const std::string mod = data_.path() + "/mod/";
  // In byte order, and complete: 0pipe.ips and 0zero.ips sort after the chosen 0link.ips, so the
  // search for entries that are no files goes on past the mod it found. The hidden file is not
  // named.
  EXPECT_EQ(not_files, (std::vector<std::string>{mod + "0dangling.ips", mod + "0folder", mod + "0pipe.ips",
                                                 mod + "0zero.ips"}));
}

TEST_F(SetupStatus, CardsSayWhatIsInstalled) {
  SetupState state = refreshed();
  EXPECT_EQ(state.program_count, 1);
  EXPECT_TRUE(state.program_available[kRegionUsa]);
  EXPECT_FALSE(state.program_available[kRegionJapan]);
  EXPECT_FALSE(state.rom_file_exists);
  EXPECT_FALSE(state.rom_ready);
  EXPECT_FALSE(state.bios_file_exists);
  struct Expect {
    char symbol;
    uint8_t red;
    const char* text;
  };
  // Compares the ROM, BIOS and mod cards in that order. Of the colour only red is checked, which
  // is enough to tell the three looks apart: 211 with '!', 158 with '?' and 46 with 'v'.
  auto check = [](const SetupState& s, const Expect (&cards)[3]) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.cards[i].symbol, cards[i].symbol) << "card " << i;
      EXPECT_EQ(s.cards[i].colour.r, cards[i].red) << "card " << i;
      EXPECT_EQ(s.cards[i].text, cards[i].text) << "card " << i;
    }
  };
  check(state, {{'!', 211, "Required: select the game's ROM"},
                {'?', 158, "Optional: HLE BIOS used"},
                {'?', 158, "Optional: an .ips, .ups or .bps patch"}});

  // Same sizes, other bytes: present but wrong.
  write("vardun.gba", releases_.other_rom);
  write("gba_bios.bin", releases_.other_rom);
  state = refreshed();
  EXPECT_TRUE(state.rom_file_exists);
  EXPECT_FALSE(state.rom_ready);
  EXPECT_TRUE(state.bios_file_exists);
  EXPECT_FALSE(state.bios_ready);
  check(state, {{'!', 211, "Wrong file: not this game's ROM"},
                {'!', 211, "Not the GBA BIOS: HLE BIOS used"},
                {'?', 158, "Optional: an .ips, .ups or .bps patch"}});

  write("vardun.gba", releases_.usa_rom);
  write("gba_bios.bin", releases_.bios);
  write("mod/Story.ips", setup_test::ips_patch());
  // Both releases have a mod at once, so each refresh must pick the one in its own region's
  // folder.
  write("japan/mod/Other.ips", setup_test::ips_patch());
  state = refreshed();
  EXPECT_TRUE(state.rom_ready);
  EXPECT_TRUE(state.rom_present[kRegionUsa]);
  EXPECT_TRUE(state.bios_ready);
  EXPECT_EQ(state.mod_name, "Story.ips");
  check(state, {{'v', 46, "Loaded"}, {'v', 46, "Loaded"}, {'v', 46, "Story.ips"}});

  // The Japanese release's own folder: its ROM and its mod, the shared BIOS.
  state = refreshed(kRegionJapan);
  // The USA image is still in the data folder, but it does not count for the Japanese region.
  EXPECT_FALSE(state.rom_file_exists);
  EXPECT_EQ(state.mod_name, "Other.ips");
  EXPECT_TRUE(state.bios_ready);
  write("japan/vardun.gba", releases_.japan_rom);
  state = refreshed(kRegionJapan);
  EXPECT_TRUE(state.rom_ready);
  EXPECT_TRUE(state.rom_present[kRegionJapan]);
}

TEST_F(SetupStatus, AFolderNamedLikeTheRomIsAWrongFile) {
  make_folder("vardun.gba");
  const SetupState state = refreshed();
  // Anything at the ROM's name counts as existing, so the card reports a wrong file instead of
  // asking for a missing one.
  EXPECT_TRUE(state.rom_file_exists);
  EXPECT_FALSE(state.rom_ready);
  EXPECT_EQ(state.cards[kSetupRom].symbol, '!');
  EXPECT_EQ(state.cards[kSetupRom].text, "Wrong file: not this game's ROM");
}

TEST_F(SetupStatus, OnlyTheRomFirstMessageClearsOnceReady) {
  // Without a ROM the message still holds and stays. Once the ROM is ready this text is cleared,
  // while another one, such as "Copy failed.", survives the same refresh.
  EXPECT_EQ(refreshed(kRegionUsa, "Select the game's ROM first.").message, "Select the game's ROM first.");
  write("vardun.gba", releases_.usa_rom);
  EXPECT_EQ(refreshed(kRegionUsa, "Select the game's ROM first.").message, "");
  EXPECT_EQ(refreshed(kRegionUsa, "Copy failed.").message, "Copy failed.");
}

}  // namespace
