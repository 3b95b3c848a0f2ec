// The platform's folders and files: folders the program makes are the
// user's only whatever the umask, and what already stands is left alone; the
// one way the program writes a file removes whatever stands at the temporary
// name without following it, keeps the temporary the writer's own and the
// user's only, and replaces the real name, never writing through it; a file
// is read only when it is a regular one no larger than its kind's bound.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_plain_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

// A listening-less UNIX socket bound at `path`; false when none could be.
bool make_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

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

// Each kind of entry a crash or another user can leave at the temporary
// name: the write goes on, lands in a regular file of the user's only, and
// nothing outside is created or changed.
TEST(WriteFileDurably, WhateverStandsAtTheTemporaryNameIsRemovedUnfollowed) {
  TempFolder folder;
  fs::create_directories(folder.file("outside"));
  const std::string outside = folder.write_text("outside/kept.txt", "outside\n");
  const std::string nowhere = folder.file("outside/not-there.txt");
  const struct {
    const char* name;
    std::function<bool(const std::string& temp)> plant;
  } cases[] = {
      {"a half-written file", [](const std::string& t) { return bool(std::ofstream(t) << "half"); }},
      {"a link to an outside file", [&](const std::string& t) { return ::symlink(outside.c_str(), t.c_str()) == 0; }},
      {"a link to nowhere", [&](const std::string& t) { return ::symlink(nowhere.c_str(), t.c_str()) == 0; }},
      {"a link to an outside folder",
       [&](const std::string& t) { return ::symlink(folder.file("outside").c_str(), t.c_str()) == 0; }},
      {"a named pipe", [](const std::string& t) { return ::mkfifo(t.c_str(), 0666) == 0; }},
      {"a socket", [](const std::string& t) { return make_socket(t); }},
      {"an empty folder", [](const std::string& t) { return ::mkdir(t.c_str(), 0777) == 0; }},
  };
  const ScopedUmask permissive(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.file("data/settings.cfg");
    const std::string temp = path + ".tmp";
    fs::create_directories(folder.file("data"));
    fs::remove(path);
    ASSERT_TRUE(c.plant(temp));
    std::string reason = "untouched";
    EXPECT_EQ(platform::write_file_durably(path, temp, "new\n", 4, &reason), platform::WriteStage::Done) << reason;
    EXPECT_EQ(reason, "untouched");
    EXPECT_TRUE(is_plain_file(path));
    EXPECT_EQ(read_file(path), "new\n");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    EXPECT_EQ(read_file(outside), "outside\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.file("outside")), fs::directory_iterator()), 1);
  }
}

// What cannot be cleared is refused with the system's reason, and the old
// file stays as it was.
TEST(WriteFileDurably, AFolderWithFilesAtTheTemporaryNameRefusesTheWrite) {
  TempFolder folder;
  const std::string path = folder.write_text("state", "old");
  const std::string temp = path + ".tmp";
  fs::create_directories(temp);
  folder.write_text("state.tmp/inside", "x");
  std::string reason;
  EXPECT_EQ(platform::write_file_durably(path, temp, "new", 3, &reason), platform::WriteStage::Open);
  EXPECT_EQ(reason, std::strerror(ENOTEMPTY));
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(read_file(temp + "/inside"), "x");
}

// The real name a link to an outside file: the link is replaced by the new
// file, the outside file keeps its bytes. An old file of mode 0644 comes
// back 0600, whatever the umask.
TEST(WriteFileDurably, TheRealNameIsReplacedNotWrittenThrough) {
  TempFolder folder;
  fs::create_directories(folder.file("data"));
  const std::string outside = folder.write_text("outside.sav", "outside");
  const std::string linked = folder.file("data/vardun.sav");
  ASSERT_EQ(::symlink(outside.c_str(), linked.c_str()), 0);
  const std::string loose = folder.write_text("data/display.cfg", "mode=0\n");
  ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);
  const ScopedUmask permissive(0);
  for (const std::string& path : {linked, loose}) {
    SCOPED_TRACE(path);
    std::string reason;
    ASSERT_EQ(platform::write_file_durably(path, path + ".tmp", "saved", 5, &reason), platform::WriteStage::Done)
        << reason;
    EXPECT_TRUE(is_plain_file(path));
    EXPECT_EQ(read_file(path), "saved");
    EXPECT_EQ(mode_of(path), 0600u);
  }
  EXPECT_EQ(read_file(outside), "outside");
}

// Only the last part of a name is never followed: a states folder the
// player moved to another disk and linked back keeps working.
TEST(WriteFileDurably, AFolderThatIsALinkStillTakesTheFile) {
  TempFolder folder;
  fs::create_directories(folder.file("other-disk/states"));
  fs::create_directories(folder.file("data"));
  ASSERT_EQ(::symlink(folder.file("other-disk/states").c_str(), folder.file("data/states").c_str()), 0);
  const std::string path = folder.file("data/states/0001.state");
  std::string reason;
  ASSERT_EQ(platform::write_file_durably(path, path + ".tmp", "state", 5, &reason), platform::WriteStage::Done)
      << reason;
  EXPECT_EQ(read_file(folder.file("other-disk/states/0001.state")), "state");
  EXPECT_FALSE(fs::exists(folder.file("other-disk/states/0001.state.tmp")));
}

TEST(RemoveEntry, TakesTheEntryItselfAndFindsNothingFine) {
  TempFolder folder;
  const std::string target = folder.write_text("target", "kept");
  const std::string link = folder.file("link");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string reason;
  EXPECT_TRUE(platform::remove_entry(link, &reason));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(read_file(target), "kept");
  EXPECT_TRUE(platform::remove_entry(folder.file("never-was"), &reason));
  EXPECT_FALSE(platform::remove_entry(folder.file("target/below"), &reason));
  EXPECT_EQ(reason, std::strerror(ENOTDIR));
}

// A file is read only when it is a regular file within its kind's bound:
// one at the bound is read whole, one a byte over is refused by its size
// with the one reason text, before any of it is read; what is no regular
// file is refused as such, at once. Both are refusals, a missing file is not.
TEST(RegularFile, ReadOnlyWhenARegularFileWithinItsBound) {
  TempFolder folder;
  const platform::SizeBound bound{"test file", 1000};
  const std::string at_bound = folder.write_text("at", std::string(1000, 'a'));
  const std::string over = folder.write_text("over", std::string(1001, 'o'));
  const std::string pipe = folder.file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string device = folder.file("zero");
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  const std::string huge = folder.file("huge");
  std::ofstream(huge).put('x');
  fs::resize_file(huge, uint64_t{1} << 32);  // sparse: 4 GiB that take no room
  const struct {
    std::string path;
    bool read;
    std::string reason;
  } cases[] = {
      {at_bound, true, ""},
      {over, false, "larger than any test file (1001 bytes, at most 1000)"},
      {huge, false, "larger than any test file (4294967296 bytes, at most 1000)"},
      {pipe, false, platform::kNotRegularFile},
      {device, false, platform::kNotRegularFile},
      {folder.path(), false, platform::kNotRegularFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<uint8_t> bytes = {1, 2, 3};
    std::string reason;
    EXPECT_EQ(platform::read_regular_file(c.path, bound, &bytes, &reason), c.read);
    if (c.read) {
      EXPECT_EQ(bytes, std::vector<uint8_t>(1000, 'a'));
    } else {
      EXPECT_EQ(reason, c.reason);
      EXPECT_TRUE(platform::is_refusal(reason));
      EXPECT_LE(bytes.size(), 3u) << "nothing of a refused file is read";
    }
    platform::RegularFile file;
    std::string open_reason;
    EXPECT_EQ(file.open(c.path, bound, &open_reason), c.read);
    EXPECT_EQ(open_reason, c.reason);
  }
  // Without a bound a large file opens; a missing one gives the system's
  // reason, which is no refusal.
  platform::RegularFile file;
  EXPECT_TRUE(file.open(over, nullptr));
  std::string reason;
  EXPECT_FALSE(file.open(folder.file("missing"), &reason));
  EXPECT_EQ(reason, std::strerror(ENOENT));
  EXPECT_FALSE(platform::is_refusal(reason));
}

}  // namespace
