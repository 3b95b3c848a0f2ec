// The one way the program writes a file: whatever stands at the temporary
// name is removed without being followed, the temporary is the writer's own
// and the user's only, and the real name is replaced, never written through.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t mode_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mode & 0777) : 0xFFFFFFFFu;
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

class UmaskFor {
 public:
  explicit UmaskFor(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskFor() { ::umask(old_); }

 private:
  mode_t old_;
};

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
  const UmaskFor permissive(0);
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
  const UmaskFor permissive(0);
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

}  // namespace
