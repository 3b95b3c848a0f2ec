// The achievements from several threads at once (built with ThreadSanitizer
// as well): frames on an emulation thread, the menu's reads and badge
// requests on another, logins and game loads from a third with their
// completions on the request threads. And a process that ends while
// request and badge threads are still alive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "console/bus.h"
#include "desktop/cheevos.h"
#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_client_layer.h"
#include "desktop/cheevos_fixture.h"
#include "desktop/game_regions.h"
#include "runtime/memory.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/settings_state.h"

int own_release() { return kRegionUsa; }

namespace {

using namespace cheevos_test;
namespace ac = achievement_client;

TEST(CheevosThreads, FramesCompletionsAndBadgeRequestsRunTogether) {
  TempFolder folder;
  zan::settings_reset_for_tests();
  zan::settings_load(folder.path().c_str(), 240, 0, 0);
  auto bus = std::make_unique<gba::GbaBus>();
  set_current_bus(bus.get());

  ServiceScript script;
  for (uint32_t i = 0; i < 8; ++i) {
    static char conditions[8][16];
    std::snprintf(conditions[i], sizeof conditions[i], "0xH%04X=1", 0x10 + i);
    script.achievements.push_back({90 + i, "Busy", 1, conditions[i], "00090"});
  }
  const Responder game = script.responder();
  ac::Client* client = fresh_client(script);
  FakeService::get().reset([game](const SeenRequest& r, int* status, std::string* body) {
    if (r.url.find("/Badge/") != std::string::npos) return false;  // pictures never arrive
    return game(r, status, body);
  });
  ASSERT_TRUE(login_and_load(client));

  std::atomic<bool> stop{false};
  std::atomic<int> reloads{0};
  std::thread emulation([&] {
    // Frames go on until the loader has finished enough loads; the bound is
    // time, not frames, since a frame costs far less than a load under load.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int frame = 0; frame < 3000 || (reloads < 30 && std::chrono::steady_clock::now() < give_up); ++frame) {
      // Each condition turns true, then false again, at its own pace.
      for (uint32_t i = 0; i < 8; ++i) bus->iwram[0x10 + i] = ((frame / (7 + i)) & 1) ? 1 : 0;
      ac::do_frame(client);
      if (frame % 500 == 499) ac::reset(client);
    }
    stop = true;
  });
  std::thread menu([&] {
    while (!stop) {
      for (const zan::CheevosRow& row : zan::cheevos_achievement_list())
        zan::cheevos_badge_pixels(row.badge, 16, !row.unlocked);
      ac::UserGameSummary summary;
      ac::get_user_game_summary(client, summary);
      ac::User user;
      ac::get_user_info(client, user);
      zan::cheevos_change_count();
    }
  });
  std::thread loads([&] {
    while (!stop) {
      Completion load;
      ac::begin_load_game(client, kGameHash, Completion::callback, &load);
      if (load.wait() == ac::kOk) ++reloads;
    }
  });
  emulation.join();
  menu.join();
  loads.join();
  EXPECT_GE(reloads.load(), 30);

  // Every unlock sent exactly one award.
  const size_t unlocks = EventLog::get().count(ac::kEventAchievementTriggered);
  EXPECT_GT(unlocks, 0u);
  EXPECT_TRUE(wait_until([unlocks] { return FakeService::get().seen("awardachievement").size() == unlocks; }))
      << FakeService::get().seen("awardachievement").size() << " awards for " << unlocks << " unlocks";
  ac::logout(client);
  set_current_bus(nullptr);
}

TEST(CheevosThreads, ProcessEndsCleanlyWhileItsThreadsWait) {
  TempFolder folder;
  for (int run = 0; run < 20; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const test_support::ProgramRun result = test_support::run_program({CHEEVOS_EXIT_PROBE}, {}, folder.path());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(result.exit_code, 0) << "run " << run << ": " << result.err;
    EXPECT_EQ(result.out, "threads alive\n") << "run " << run;
    EXPECT_LT(took, std::chrono::seconds(30)) << "the sleeping request did not hold the process";
  }
}

}  // namespace
