// The versus roles as the release program takes them, the player's option
// lookup, the child record's kill and reaping, the notice and the
// whole-file helpers, and the USA build's game values.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "desktop/notice.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "vs_fixture.h"
#include "vs_game_values.h"
#include "zan/versus/vs_spawn.h"

namespace {

using test_support::file_sha1_hex;

std::mutex g_notice_mutex;
std::vector<std::string> g_notices;

}  // namespace

// The front end's popup sink, recorded.
bool show_notice(const char* heading, const char* text) {
  std::lock_guard<std::mutex> lock(g_notice_mutex);
  g_notices.push_back(std::string(heading) + "|" + text);
  return true;
}

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Only the player's game loads its own settings ("settings: view=" on
// standard error, weather on by default); a second process of versus play
// passes its arguments through, and a mirror copy loads only the folder
// ZAN_VS_MIRROR_CFG names.
TEST(VsRoles, SecondProcessWhenASwitchBeginsWithOne) {
  const std::string rom = test_support::rom_path("smoke");
  const struct {
    const char* setting;
    bool second;
  } cases[] = {
      {"ZAN_VS_OPPONENT=10", true}, {"ZAN_VS_OPPONENT=1", true}, {"ZAN_VS_OPPONENT=0", false},
      {"ZAN_VS_OPPONENT=", false},  {"ZAN_VS_MIRROR=1x", true},  {"ZAN_VS_MIRROR=01", false},
      {"ZAN_VS_MIRROR=", false},    {"ZAN_VS_OTHER=1", false},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    // The player's game loads its own settings (defaults here: weather on);
    // the opponent's copy loads none, the mirror copy the folder it is told.
    std::filesystem::create_directories(folder.file("mirror"));
    folder.write_text("mirror/enhancements.cfg", "weather_repeat=0\nsettings_version=2\n");
    const test_support::ProgramRun r = test_support::run_program(
        {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios", "--no-window", "--frames", "1"},
        {c.setting, "ZAN_VS_MIRROR_CFG=" + folder.file("mirror")}, folder.path());
    ASSERT_EQ(r.exit_code, 0) << c.setting << "\n" << r.err;
    const size_t line = r.err.find("settings: view=");
    const bool players_game = line != std::string::npos && r.err.find(" weather=1 ", line) != std::string::npos;
    EXPECT_EQ(!players_game, c.second) << c.setting << "\n" << r.err;
  }
}

TEST(VsRoles, ThisProcessIsThePlayersGame) {
  EXPECT_FALSE(zan::vs_is_opponent());
  EXPECT_FALSE(zan::vsnet::is_mirror());
}

class VsState : public vs_test::VersusTest {};

TEST_F(VsState, ProgramOptionIsTheNextElementMadeAbsolute) {
  const std::string cwd = fs::current_path().string();
  const struct {
    Strings args;
    const char* option;
    std::string value;
  } cases[] = {
      {{"prog", "--rom", "game.gba"}, "--rom", cwd + "/game.gba"},
      {{"prog", "--rom", "/data/game.gba"}, "--rom", "/data/game.gba"},
      {{"prog", "--rom", "a.gba", "--rom", "b.gba"}, "--rom", cwd + "/a.gba"},
      {{"prog", "--bios", "x", "--rom"}, "--rom", ""},  // the last element is no option's value
      {{"prog", "--rom"}, "--rom", ""},
      {{"--rom"}, "--rom", ""},
      {{}, "--rom", ""},
      {{"prog", "--bios", "b.bin"}, "--rom", ""},
      {{"prog", "--rom", ""}, "--rom", ""},
  };
  for (const auto& c : cases) {
    zan::vs_set_program_args(c.args);
    EXPECT_EQ(zan::vs_program_option(c.option), c.value) << testing::PrintToString(c.args);
  }
  zan::vs_set_program_args({"prog", "--rom-sha1", "ABCdef", "--no-bios"});
  EXPECT_EQ(zan::vs_program_option_raw("--rom-sha1"), "ABCdef");
  EXPECT_TRUE(zan::vs_program_flag("--no-bios"));
  EXPECT_FALSE(zan::vs_program_flag("--no-bio"));
  // A later call replaces the list.
  zan::vs_set_program_args({"prog"});
  EXPECT_EQ(zan::g_vs_program_args, Strings{"prog"});
}

TEST_F(VsState, WholeFiles) {
  TempFolder folder;
  EXPECT_TRUE(zan::read_whole_file(folder.file("missing")).empty());
  const uint8_t bytes[] = {0, 1, 2, 0xFF, '\n', '\r', 0};
  const std::string path = folder.file("f.bin");
  ASSERT_TRUE(zan::write_whole_file(path, bytes, sizeof bytes));
  EXPECT_EQ(zan::read_whole_file(path), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
  ASSERT_TRUE(zan::write_whole_file(path, bytes, 2));  // truncates
  EXPECT_EQ(zan::read_whole_file(path), std::vector<uint8_t>(bytes, bytes + 2));
  ASSERT_TRUE(zan::write_whole_file(path, nullptr, 0));
  EXPECT_TRUE(zan::read_whole_file(path).empty());
  EXPECT_FALSE(zan::write_whole_file(folder.file("no/such/folder/f.bin"), bytes, sizeof bytes));
}

TEST_F(VsState, KillEndsTheRecordedChildAndOnlyIt) {
  zan::vs_kill_child();  // nothing recorded: nothing happens
  int code = 0;
  EXPECT_TRUE(zan::vs_child_ended(&code));
  EXPECT_EQ(code, -1);

  TempFolder folder;
  zan::g_vs_session_dir = folder.path();
  const int pid = zan::vs_spawn_process({"/bin/sleep", "30"}, {}, folder.file("sleep.log"));
  ASSERT_GT(pid, 0);
  zan::vs_child_set_pid(pid);
  EXPECT_EQ(zan::g_vs_child_pid_shared.load(), pid);
  EXPECT_FALSE(zan::vs_child_ended(&code));
  zan::vs_kill_child();
  ASSERT_TRUE(vs_test::eventually([&] { return zan::vs_child_ended(&code); }, std::chrono::seconds(10)));
  EXPECT_EQ(code, -1);  // ended by a signal
  EXPECT_EQ(zan::g_vs_child_pid, -1);
  EXPECT_EQ(zan::g_vs_child_pid_shared.load(), -1);
  EXPECT_EQ(zan::g_vs_child_process, -1);
  zan::vs_kill_child();  // the reaped child's id is not signalled again

  // A child that ends by itself reports its exit code.
  ASSERT_GT(zan::vs_spawn_process({"/bin/sh", "-c", "exit 7"}, {}, folder.file("sh.log")), 0);
  ASSERT_TRUE(vs_test::eventually([&] { return zan::vs_child_ended(&code); }, std::chrono::seconds(10)));
  EXPECT_EQ(code, 7);
}

TEST_F(VsState, NoticeIsLoggedAndShownUnderTheSessionsKind) {
  {
    std::lock_guard<std::mutex> lock(g_notice_mutex);
    g_notices.clear();
  }
  testing::internal::CaptureStderr();
  zan::vs_notice("the computer's game could not be started");
  zan::g_vs_exchange = true;
  zan::vs_notice("the other player left");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vs-cpu: notice: the computer's game could not be started\nvs-cpu: notice: the other player left\n");
  std::lock_guard<std::mutex> lock(g_notice_mutex);
  EXPECT_EQ(g_notices, (Strings{"VS Mode|the computer's game could not be started", "Exchange|the other player left"}));
}

TEST(VsGameValues, ReadFromTheUsaReleasesAddresses) {
  vs_test::check_game_values({0x02029B80, 0x03000ED1, 0x020012E0, 0x02029BD0, 0x03000EF0, 0x02002830, 0x02002836,
                              0x03002A11, 0x08246C18});
}

}  // namespace
