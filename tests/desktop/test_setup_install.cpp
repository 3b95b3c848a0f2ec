// Picked and dropped files entering the data folder, as the USA program sees
// it when it stands alone (this test program plays the USA release).
#include "desktop/setup_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/setup_fixture.h"

// Checks how a picked or dropped file is recognised and copied into the data folder when
// own_release() answers USA; it is defined outside the anonymous namespace so that the setup code
// can link to it. accept_setup_file takes the expected kind from state_.pick_kind, while
// accept_dropped_file works the kind out and returns it, or -1. Both report through the state's
// message, which stays empty on success. Tests that place files by hand and then use the state
// call refresh_setup_status first, so that its fields match the disk.
int own_release() { return kRegionUsa; }

namespace {

namespace fs = std::filesystem;
using setup_test::Bytes;

class SetupInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    releases_.install_digests();
    state_.data_folder = data_.path() + "/data";  // made by the first install
    refresh_setup_status(state_);
  }

  std::string source(const std::string& name, const Bytes& bytes) { return downloads_.write(name, bytes); }
  std::string in_data(const std::string& relative) const { return state_.data_folder + "/" + relative; }
  const std::string& files() const { return state_.data_folder; }
  // Writes past the install code, to prepare a folder or an obstacle in it. Parents are created,
  // so "vardun.gba/inside" turns vardun.gba itself into a folder. The stream is a temporary,
  // closed at the end of the statement, so the bytes are written out before the next step.
  void put(const std::string& relative, const Bytes& bytes) {
    fs::create_directories(fs::path(in_data(relative)).parent_path());
    std::ofstream(in_data(relative), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes read(const std::string& path) const {
    Bytes bytes;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // Bytes can't do.
    EXPECT_TRUE(read_whole_file(path, bytes)) << path;
    return bytes;
  }
  // The kind has to be set first, since accept_setup_file has no parameter for it.
  void pick(int kind, const std::string& path) {
    state_.pick_kind = kind;
    accept_setup_file(state_, path);
  }
  void expect_no_part_files() const { EXPECT_EQ(setup_test::part_files(data_.path()), std::vector<std::string>{}); }

  setup_test::Releases releases_;
  TempFolder data_;
  TempFolder downloads_;
  SetupState state_;
};

TEST_F(SetupInstall, WriteReplacingLeavesNoPartFile) {
  fs::create_directories(files());
  const std::string target = in_data("file.bin");
  ASSERT_TRUE(write_file_replacing(target, {1, 2, 3}));
  // Shorter than the content before it, so a write that didn't truncate would leave 2 and 3
  // behind.
  ASSERT_TRUE(write_file_replacing(target, {4}));
  EXPECT_EQ(read(target), (Bytes{4}));
  ASSERT_TRUE(write_file_replacing(in_data("empty.bin"), {}));
  EXPECT_TRUE(read(in_data("empty.bin")).empty());
  // Over a folder the move fails: the folder stays and the ".part" goes.
  fs::create_directories(in_data("folder/inside"));
  EXPECT_FALSE(write_file_replacing(in_data("folder"), {1}));
  EXPECT_TRUE(fs::is_directory(in_data("folder/inside")));
  // Missing parent folders are not created here; the caller has to make them, as this test does at
  // its start.
  EXPECT_FALSE(write_file_replacing(in_data("no/such/folder/file.bin"), {1}));
  expect_no_part_files();
}

TEST_F(SetupInstall, PickedRomIsCopiedUnderItsFixedName) {
  pick(kSetupRom, source("My Game (USA).gba", releases_.usa_rom));
  EXPECT_EQ(state_.message, "");
  EXPECT_EQ(state_.pick_kind, -1);
  EXPECT_EQ(state_.region, kRegionUsa);
  EXPECT_TRUE(state_.rom_ready) << "the status is refreshed";
  EXPECT_EQ(read(in_data("vardun.gba")), releases_.usa_rom);
  expect_no_part_files();
}

TEST_F(SetupInstall, PickedFileRefusals) {
  struct Case {
    int kind;
    Bytes bytes;
    const char* message;
  };
  // The picked kind decides what a file is checked against: a genuine BIOS offered as the ROM is
  // refused, not installed as the BIOS. The Japanese image gets a message of its own, unlike when
  // it is dropped.
  const Case cases[] = {
      {kSetupRom, releases_.other_rom, "Wrong file: not this game's ROM (the USA version is needed)."},
      {kSetupRom, releases_.japan_rom,
       "That is Orvanne Merrow: The Ashgrove (Japan): this download plays only the USA version."},
      {kSetupRom, releases_.bios, "Wrong file: not this game's ROM (the USA version is needed)."},
      {kSetupBios, releases_.usa_rom, "Not the GBA BIOS: the HLE BIOS will be used."},
  };
  for (const Case& c : cases) {
    // All cases share state_, so a message left from the case before could pass for this one's.
    state_.message.clear();
    pick(c.kind, source("file.bin", c.bytes));
    EXPECT_EQ(state_.message, c.message);
    EXPECT_EQ(state_.pick_kind, c.kind) << "a refusal leaves the kind to the caller";
    EXPECT_EQ(state_.region, kRegionUsa);
  }
  EXPECT_EQ(setup_test::names_in(data_.path() + "/data"), std::vector<std::string>{}) << "nothing was installed";
}

TEST_F(SetupInstall, UnreadableFilesAreRefusedUnread) {
  const std::string big = downloads_.write("big.gba", {});
  // One byte past the limit is the smallest size that must be refused.
  fs::resize_file(big, kSetupReadLimit + 1);
  pick(kSetupRom, big);
  EXPECT_EQ(state_.message, "Cannot read that file.");
  pick(kSetupMod, downloads_.file("missing.ips"));
  EXPECT_EQ(state_.message, "Cannot read that file.");
  EXPECT_EQ(accept_dropped_file(state_, big), -1);
  EXPECT_EQ(state_.message, "Cannot read big.gba.");
  // Only the last part of the path appears in a drop's message, while a picked file's message
  // names no file.
  EXPECT_EQ(accept_dropped_file(state_, downloads_.path() + "/gone/missing.bps"), -1);
  EXPECT_EQ(state_.message, "Cannot read missing.bps.");
}

TEST_F(SetupInstall, BiosInstallsUnderItsNameWhateverItWasCalled) {
  pick(kSetupBios, source("bios_dump.rom", releases_.bios));
  EXPECT_EQ(state_.message, "");
  EXPECT_TRUE(state_.bios_ready);
  EXPECT_EQ(read(in_data("gba_bios.bin")), releases_.bios);

  // Removed so that the next read proves the drop installed it, not the pick above.
  fs::remove(in_data("gba_bios.bin"));
  state_.pick_kind = -1;
  // Dropped with a mod's extension, the BIOS digest wins.
  EXPECT_EQ(accept_dropped_file(state_, source("notes.ips", releases_.bios)), kSetupBios);
  EXPECT_EQ(read(in_data("gba_bios.bin")), releases_.bios);
  EXPECT_FALSE(setup_test::exists(in_data("mod")));
  EXPECT_EQ(state_.pick_kind, -1);
  expect_no_part_files();
}

TEST_F(SetupInstall, DroppedFilesAreClassified) {
  struct Case {
    const char* name;
    Bytes bytes;
    int kind;
    const char* installed;  // relative to the data folder, or the message
  };
  // A mod is known by its last extension in either letter case, so "x.ips.txt" fails, and ".ips"
  // fails for having no name before it. IPS bytes pass as .Bps and .ups because no ROM is
  // installed to try them on.
  const Case cases[] = {
      {"game.gba", releases_.usa_rom, kSetupRom, "vardun.gba"},
      {"X.IPS", setup_test::ips_patch(), kSetupMod, "mod/X.IPS"},
      {"story.Bps", setup_test::ips_patch(), kSetupMod, "mod/story.Bps"},
      {"fix.ups", setup_test::ips_patch(), kSetupMod, "mod/fix.ups"},
      {"x.ips.txt", setup_test::ips_patch(), -1,
       "x.ips.txt is not this game's ROM (the USA version), the GBA BIOS or a mod (.ips, .ups, .bps)."},
      {".ips", setup_test::ips_patch(), -1,
       ".ips is not this game's ROM (the USA version), the GBA BIOS or a mod (.ips, .ups, .bps)."},
      // The other release's image is no ROM here: its program is missing.
      {"japan.gba", releases_.japan_rom, -1,
       "japan.gba is not this game's ROM (the USA version), the GBA BIOS or a mod (.ips, .ups, .bps)."},
  };
  for (const Case& c : cases) {
    // A fresh folder and state per case: a ROM left by the first one would make the mods after it
    // subject to the patch test.
    TempFolder data;
    SetupState state;
    state.data_folder = data.path();
    refresh_setup_status(state);
    const int kind = accept_dropped_file(state, source(c.name, c.bytes));
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(state.pick_kind, -1) << c.name;
    if (c.kind < 0) {
      EXPECT_EQ(state.message, c.installed);
      EXPECT_EQ(setup_test::names_in(data.path()), std::vector<std::string>{}) << c.name;
    } else {
      EXPECT_EQ(state.message, "") << c.name;
      EXPECT_EQ(read(data.path() + "/" + c.installed), c.bytes) << c.name;
    }
  }
}

TEST_F(SetupInstall, ModsMustApplyToTheInstalledUsaRom) {
  // The patch test needs an installed USA image; without one the broken patch would be accepted.
  put("vardun.gba", releases_.usa_rom);
  refresh_setup_status(state_);
  pick(kSetupMod, source("broken.ips", setup_test::broken_ips_patch()));
  const std::string prefix = "That mod can't be played: ";
  // Demands at least one character of reason between the prefix and the closing full stop.
  ASSERT_GT(state_.message.size(), prefix.size() + 1);
  EXPECT_EQ(state_.message.substr(0, prefix.size()), prefix);
  EXPECT_EQ(state_.message.back(), '.');
  EXPECT_FALSE(setup_test::exists(in_data("mod/broken.ips")));

  // A dropped mod that is refused still moves the focus to the mod card,
  // and the pick kind goes back to what it was.
  EXPECT_EQ(accept_dropped_file(state_, source("broken.ips", setup_test::broken_ips_patch())), kSetupMod);
  EXPECT_EQ(state_.pick_kind, kSetupMod) << "it was the mod kind before the drop";
  // Starting from -1 tells a restored kind apart from one that was merely left at the mod kind.
  state_.pick_kind = -1;
  EXPECT_EQ(accept_dropped_file(state_, source("broken.ips", setup_test::broken_ips_patch())), kSetupMod);
  EXPECT_EQ(state_.pick_kind, -1);

  pick(kSetupMod, source("good.ips", setup_test::ips_patch()));
  EXPECT_EQ(state_.message, "");
  EXPECT_EQ(state_.mod_name, "good.ips");
}

TEST_F(SetupInstall, TheJapaneseReleaseTakesModsUntested) {
  // The USA image in the Japanese folder would refuse the broken patch if
  // the patch test ran there.
  put("japan/vardun.gba", releases_.usa_rom);
  state_.region = kRegionJapan;
  refresh_setup_status(state_);
  pick(kSetupMod, source("broken.ips", setup_test::broken_ips_patch()));
  EXPECT_EQ(state_.message, "");
  EXPECT_EQ(read(in_data("japan/mod/broken.ips")), setup_test::broken_ips_patch());
  EXPECT_EQ(state_.mod_name, "broken.ips");
  EXPECT_FALSE(setup_test::exists(in_data("mod")));

  // Without a USA image to test against, the USA release skips the test too.
  std::string message = "kept";
  // The last argument asks for the patch test, yet it is skipped: the only image lies under
  // japan/, not in files(). Success leaves the message alone.
  EXPECT_TRUE(install_mod(files(), source("broken.ips", setup_test::broken_ips_patch()), message, true));
  EXPECT_EQ(message, "kept");
}

TEST_F(SetupInstall, InstallingAModReplacesTheOneBefore) {
  std::string message;
  ASSERT_TRUE(install_mod(files(), source("A.ips", setup_test::ips_patch()), message, false));
  put("mod/notes.txt", {1});
  put("mod/empty_folder/.keep", {});
  // put() can only make a folder by writing a file in it, so the file is taken out again to leave
  // the folder empty.
  fs::remove(in_data("mod/empty_folder/.keep"));
  ASSERT_TRUE(install_mod(files(), source("B.ips", setup_test::ips_patch()), message, false));
  // The old mod, the stray file and the empty folder are all gone; only the new mod remains.
  EXPECT_EQ(setup_test::names_in(in_data("mod")), std::vector<std::string>{"B.ips"});
  EXPECT_EQ(installed_mod_path(files()), in_data("mod/B.ips"));
  expect_no_part_files();
}

TEST_F(SetupInstall, AFailedModCopyKeepsThePreviousMod) {
  std::string message;
  ASSERT_TRUE(install_mod(files(), source("A.ips", setup_test::ips_patch()), message, false));
  // A folder with something in it where the new mod must go: the move fails.
  put("mod/B.ips/inside", {1});
  // The old mod may be removed only once the new one is in place. Clearing the folder first would
  // lose A.ips when the move fails.
  EXPECT_FALSE(install_mod(files(), source("B.ips", setup_test::ips_patch()), message, false));
  EXPECT_EQ(message, "Copy failed.");
  EXPECT_EQ(installed_mod_path(files()), in_data("mod/A.ips"));
  EXPECT_EQ(read(in_data("mod/A.ips")), setup_test::ips_patch());
  expect_no_part_files();

  // Through the setup the failure is the message and the old mod stays shown.
  refresh_setup_status(state_);
  pick(kSetupMod, source("B.ips", setup_test::ips_patch()));
  EXPECT_EQ(state_.message, "Copy failed.");
  EXPECT_EQ(state_.mod_name, "A.ips");
  expect_no_part_files();
}

TEST_F(SetupInstall, AFailedRomCopyLeavesNoPartFile) {
  put("vardun.gba/inside", {1});
  refresh_setup_status(state_);
  pick(kSetupRom, source("game.gba", releases_.usa_rom));
  EXPECT_EQ(state_.message, "Copy failed.");
  // The kind is kept on a failed copy as on a refusal; it returns to -1 only after a successful
  // pick.
  EXPECT_EQ(state_.pick_kind, kSetupRom);
  // A folder bearing the ROM's name doesn't count as a ROM.
  EXPECT_FALSE(state_.rom_ready);
  expect_no_part_files();
}

TEST_F(SetupInstall, RemovingTheModEmptiesItsFolder) {
  remove_installed_mod(files());  // no folder: nothing happens
  put("mod/A.ips", {1});
  put("mod/.hidden", {1});
  put("mod/full/inside", {1});
  fs::create_directories(in_data("mod/empty"));
  // The link points at a file that is removed too, so it must go whether or not its target still
  // exists.
  fs::create_symlink(in_data("mod/A.ips"), in_data("mod/link.ips"));
  remove_installed_mod(files());
  // Removal doesn't descend into folders: an empty one goes, one with something inside stays, and
  // hidden files go like the others.
  EXPECT_EQ(setup_test::names_in(in_data("mod")), std::vector<std::string>{"full"});
  // The folder that stayed behind is not taken for a mod; an empty path means none is installed.
  EXPECT_EQ(installed_mod_path(files()), "");
}

}  // namespace
