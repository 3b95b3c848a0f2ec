// The client evaluated once a frame against a guest program run by the
// runner on the real bus: cheevos_frames.gba writes 1 to 0x03000010 on
// line 0 of frame 100, and "0xH0010=1" must unlock at the end of that
// frame, once, with its award reaching the service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "console/bus.h"
#include "desktop/cheevos.h"
#include "desktop/cheevos_client_layer.h"
#include "desktop/cheevos_fixture.h"
#include "runtime/memory.h"
#include "runtime/run_options.h"
#include "runtime/runner.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "desktop/game_regions.h"

// The game layer the glue asks for its data folder brings the setup's
// release table along.
int own_release() { return kRegionUsa; }

namespace {

using test_support::file_sha1_hex;

using namespace cheevos_test;
namespace ac = achievement_client;

// Written by the frame hook on the emulation thread only.
uint64_t g_frame = 0;
std::map<uint64_t, uint8_t>* g_byte_at_frame = new std::map<uint64_t, uint8_t>;
std::vector<std::pair<uint64_t, uint32_t>>* g_unlocks = new std::vector<std::pair<uint64_t, uint32_t>>;

void frame_hook(const FrameInfo* info) {
  g_frame = info->frame;
  (*g_byte_at_frame)[info->frame] = current_bus()->iwram[0x10];
  ac::do_frame(zan::cheevos_client());
}

void on_event(const ac::Event* event, ac::Client* client) {
  if (event->type == ac::kEventAchievementTriggered) g_unlocks->emplace_back(g_frame, event->achievement->id);
  record_event(event, client);
}

TEST(CheevosFrames, GuestWriteAtFrame100UnlocksAtTheEndOfThatFrameOnce) {
  ServiceScript script;
  script.achievements = {{61, "Frame one hundred", 10, "0xH0010=1", "00061"},
                         {62, "Never", 10, "0xH0011=1", "00062"}};
  ac::Client* client = fresh_client(script);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(login_and_load(client));
  ac::set_event_handler(client, on_event);

  // The runner keeps a few files in the current folder.
  TempFolder folder;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  const std::string rom = test_support::rom_path("cheevos_frames");
  std::vector<std::string> args = {"cheevos-frames", "--rom", rom,          "--rom-sha1", file_sha1_hex(rom),
                                   "--no-bios",      "--no-window", "--frames", "120"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  quillon::RunOptions options{};
  options.title = "cheevos-frames";
  options.max_view_width = 240;
  options.on_frame = frame_hook;
  const int status = quillon::run_game(static_cast<int>(args.size()), argv.data(), options);
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(status, 0);

  // The hook with FrameInfo.frame 101 (frames completed) closes frame 100.
  ASSERT_TRUE(g_byte_at_frame->count(100) && g_byte_at_frame->count(101));
  EXPECT_EQ(g_byte_at_frame->at(100), 0) << "the program writes during frame 100, not before";
  EXPECT_EQ(g_byte_at_frame->at(101), 1);
  EXPECT_GE(g_byte_at_frame->rbegin()->first, 119u) << "the run went on well past the unlock";
  EXPECT_EQ(*g_unlocks, (std::vector<std::pair<uint64_t, uint32_t>>{{101, 61}}));

  ASSERT_TRUE(wait_until([] { return FakeService::get().seen("awardachievement").size() == 1; }));
  EXPECT_EQ(FakeService::get().seen("awardachievement")[0].param("a"), "61");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(FakeService::get().seen("awardachievement").size(), 1u);
  ac::logout(client);
}

}  // namespace
