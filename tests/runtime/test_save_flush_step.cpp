// The run loop's periodic save flush on a guest program that writes its
// SRAM: a failing flush is retried and told to the failed hook once, and
// told again only after a flush in between succeeded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/file_io.h"
#include "runtime/save_flush_step.h"
#include "support/booted_run.h"
#include "support/temp_folder.h"

namespace {

std::vector<std::string>& told() {
  static std::vector<std::string> list;
  return list;
}

struct HookInPlace {
  HookInPlace() {
    told().clear();
    g_save_flush_failed_hook = [](const char* error) { told().push_back(error); };
  }
  ~HookInPlace() { g_save_flush_failed_hook = nullptr; }
};

TEST(SaveFlushStep, AFailureIsToldOnceUntilAFlushSucceeds) {
  TempFolder folder;
  test_support::BootedRun b("save_sram");
  HookInPlace hook;
  b.run.bus->backup.configure_sram(0x8000);
  b.run.config.quiet = 1;
  // A file where the save's folder should be: no flush can create it.
  const std::string blocker = folder.write_text("blocker", "not a folder");
  const std::string blocked = blocker + "/vardun.sav";
  const std::string good = folder.file("vardun.sav");
  const std::string why = "could not create save directory " + blocker + ": ";

  b.run_to_frame(60);
  ASSERT_TRUE(b.run.bus->backup.dirty);  // the program wrote its pattern
  const struct {
    const char* name;
    const std::string& path;
    uint64_t frame;
    bool game_saves;  // the guest changes its save memory before the step
    size_t told;
    bool dirty_after;
  } steps[] = {
      {"first failure", blocked, 60, false, 1, true},
      {"a retry that fails too", blocked, 120, false, 1, true},
      {"too soon for another retry", good, 150, false, 1, true},
      {"the retry that succeeds", good, 180, false, 1, false},
      {"a new failure", blocked, 240, true, 2, true},
  };
  for (const auto& s : steps) {
    b.run_to_frame(s.frame);
    if (s.game_saves) b.run.bus->backup.dirty = true;
    b.run.config.save_path = s.path;
    testing::internal::CaptureStderr();
    quillon::save_flush_step(b.run);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(told().size(), s.told) << s.name;
    EXPECT_EQ(b.run.bus->backup.dirty, s.dirty_after) << s.name;
  }
  for (const std::string& error : told()) EXPECT_EQ(error.rfind(why, 0), 0u) << error;

  std::vector<uint8_t> saved;
  std::string error;
  ASSERT_TRUE(read_whole_file(good, saved, error)) << error;
  ASSERT_GE(saved.size(), 256u);
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(saved[i], static_cast<uint8_t>(7 * i + 0x35)) << i;
}

}  // namespace
