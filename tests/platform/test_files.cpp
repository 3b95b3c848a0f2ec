// The platform's folders and files: folders the program makes are the
// user's only whatever the umask, and what already stands is left alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

uint32_t mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & 07777) : 0xFFFFFFFFu;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST(PrivateFolders, EveryFolderMadeIs0700WhateverTheUmask) {
  // 0277 also takes the user's own write bit: the folders must still be
  // usable, and exactly 0700.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    TempFolder folder;
    const std::string deepest = folder.file("data/states/deep");
    {
      ScopedUmask scoped(mask);
      ASSERT_TRUE(platform::make_private_folders(deepest));
    }
    for (const char* part : {"data", "data/states", "data/states/deep"})
      EXPECT_EQ(mode_of(folder.file(part)), 0700u) << part;
    std::ofstream(deepest + "/file") << "x";
    EXPECT_TRUE(fs::exists(deepest + "/file"));
  }
}

// A folder of the player's (another mode, or a link to one on another disk)
// is used as it stands: nothing of it changes, only what is made inside.
TEST(PrivateFolders, WhatAlreadyStandsIsUsedAsItIs) {
  TempFolder folder;
  const ScopedUmask scoped(0);
  const std::string own = folder.file("own");
  const std::string disk = folder.file("disk");
  fs::create_directories(own);
  fs::create_directories(disk);
  ::chmod(own.c_str(), 0755);
  ::chmod(disk.c_str(), 0750);
  fs::create_symlink(disk, own + "/states");
  ASSERT_TRUE(platform::make_private_folders(own + "/states/new"));
  EXPECT_EQ(mode_of(own), 0755u);
  EXPECT_EQ(mode_of(disk), 0750u);
  EXPECT_TRUE(fs::is_symlink(own + "/states"));
  EXPECT_EQ(mode_of(disk + "/new"), 0700u);
  // Made again: nothing to do, and true.
  EXPECT_TRUE(platform::make_private_folders(own + "/states/new"));
  // Doubled and trailing slashes name no part of their own.
  EXPECT_TRUE(platform::make_private_folders(own + "//two///parts/"));
  EXPECT_EQ(mode_of(own + "/two/parts"), 0700u);
}

TEST(PrivateFolders, APartThatIsNoFolderIsRefusedWithTheReason) {
  TempFolder folder;
  const std::string file = folder.write_text("file", "x");
  const std::string missing = folder.file("missing");
  fs::create_symlink(missing, folder.file("dangling"));
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {file + "/below", "Not a directory"},
      {file, "Not a directory"},
      {folder.file("dangling/below"), "File exists"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string reason;
    EXPECT_FALSE(platform::make_private_folders(c.path, &reason));
    EXPECT_EQ(reason, c.reason);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(missing))) << "a dangling link's target was made";
}

}  // namespace
