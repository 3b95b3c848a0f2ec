/*
 * Runs save_file_flush on real files in temporary folders and checks what ends up on disk, what is
 * printed and what becomes of the dirty flag. The flag is the shared state: a flush that succeeds
 * clears it, one that fails leaves it set so that the next call tries again, and a clean memory is
 * skipped. The last test forks a child that flushes without pause and kills it, to show that the
 * save path still holds one whole image.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "console/backup.h"
#include "runtime/file_io.h"
#include "runtime/run_config.h"
#include "runtime/save_file.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The read error is dropped, so a failed read reaches the caller only through the bytes that come
// back.
std::vector<uint8_t> file_bytes(const fs::path& p) {
  std::string err;
  std::vector<uint8_t> b;
  read_whole_file(p.string(), b, err);
  return b;
}

}  // namespace

TEST(SaveFlush, NoSaveMemoryNeverCreatesAFile) {
  TempFolder folder;
  const fs::path dir = folder.path();
  BackupMemory save;
  save.dirty = true;
  RunConfig c;
  c.save_path = (dir / "game.sav").string();
  EXPECT_TRUE(save_file_flush(save, c, nullptr));
  EXPECT_FALSE(fs::exists(dir / "game.sav"));
}

TEST(SaveFlush, CreatesFolderWritesOnceAndClearsDirty) {
  TempFolder folder;
  const fs::path dir = folder.path();
  BackupMemory save;
  save.configure_sram(0x8000);
  std::vector<uint8_t> bytes(0x8000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(save.load_sram(bytes.data(), bytes.size()));
  // Set by hand after the load, so the flush below does not depend on load_sram marking the
  // memory.
  save.dirty = true;
  RunConfig c;
  c.save_path = (dir / "deeper/still/game.sav").string();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(save_file_flush(save, c, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "save_flushed path=\"" + c.save_path + "\" size=32768\n");
  EXPECT_FALSE(save.dirty);
  EXPECT_EQ(file_bytes(c.save_path), bytes);
  EXPECT_FALSE(fs::exists(c.save_path + ".tmp"));
  // Nothing written and nothing printed without guest writes in between.
  fs::remove(c.save_path);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(save_file_flush(save, c, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(c.save_path));
}

TEST(SaveFlush, FailedRenameKeepsOldSaveAndDirtyFlag) {
  TempFolder folder;
  const fs::path dir = folder.path();
  BackupMemory save;
  save.configure_sram(0x8000);
  save.dirty = true;
  RunConfig c;
  c.quiet = 1;
  // A folder in the way makes the rename fail, as a read-only save would.
  c.save_path = (dir / "game.sav").string();
  // The entry inside also proves later that the failed flush left alone what stood at the save
  // path.
  fs::create_directories(fs::path(c.save_path) / "keep");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(save_file_flush(save, c, nullptr));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[quillon:runtime] save rename failed: "), std::string::npos);
  EXPECT_TRUE(save.dirty);
  EXPECT_TRUE(fs::exists(fs::path(c.save_path) / "keep"));
  EXPECT_FALSE(fs::exists(c.save_path + ".tmp"));
  fs::remove_all(c.save_path);
  EXPECT_TRUE(save_file_flush(save, c, nullptr));  // the next flush tries again
  EXPECT_FALSE(save.dirty);
}

// A child rewrites the save every few microseconds with a new complete image;
// killed at random moments, it must leave either a previous or a new
// complete image, never a torn or missing file.
TEST(SaveFlush, KilledMidFlushLeavesACompleteImage) {
  TempFolder folder;
  const fs::path dir = folder.path();
  RunConfig c;
  c.quiet = 1;
  c.save_path = (dir / "game.sav").string();
  {
    BackupMemory first;
    first.configure_sram(0x8000);
    first.dirty = true;
    ASSERT_TRUE(save_file_flush(first, c, nullptr));
  }
  std::mt19937 rng(99);
  for (int round = 0; round < 200; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      BackupMemory save;
      save.configure_sram(0x8000);
      std::vector<uint8_t> bytes(0x8000);
      // The loop has no exit, so the child cannot fall back into the test runner's code; the
      // signal ends it.
      for (uint32_t gen = 1;; ++gen) {
        std::fill(bytes.begin(), bytes.end(), static_cast<uint8_t>(gen));
        save.load_sram(bytes.data(), bytes.size());
        save.dirty = true;
        save_file_flush(save, c, nullptr);
      }
    }
    ::usleep(200 + rng() % 3000);
    ::kill(pid, SIGKILL);
    // The child is reaped before the file is read, so no write of its own can race the check.
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto b = file_bytes(c.save_path);
    ASSERT_EQ(b.size(), 0x8000u) << "round " << round;
    // Each generation fills the image with one byte value, so a mix of two generations shows up as
    // unequal bytes even at the full size.
    ASSERT_TRUE(std::all_of(b.begin(), b.end(), [&](uint8_t x) { return x == b[0]; })) << "round " << round;
  }
}
