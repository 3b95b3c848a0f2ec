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
#include "desktop/cheevos_login.h"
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

// Logins that complete on request threads while the frame pump runs: each
// login starts exactly one game load, whichever of the two gets there
// first; the menu reads the status and the list meanwhile.
TEST(CheevosThreads, LoginsLoadTheGameOnceWhileFramesAndTheMenuRun) {
  TempFolder folder;
  zan::settings_reset_for_tests();
  zan::settings_load(folder.path().c_str(), 240, 0, 0);
  auto bus = std::make_unique<gba::GbaBus>();
  set_current_bus(bus.get());
  ServiceScript script;
  script.achievements = {{95, "Flicker", 1, "0xH0010=1", "00095"}};
  const Responder game = script.responder();
  ac::Client* client = fresh_client(script);
  ASSERT_NE(client, nullptr);
  FakeService::get().reset([game](const SeenRequest& r, int* status, std::string* body) {
    if (r.url.find("/Badge/") != std::string::npos || r.url.find("/UserPic/") != std::string::npos) return false;
    return game(r, status, body);
  });
  ac::set_event_handler(client, zan::on_client_event);
  {
    std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
    zan::cheevos_shared().game_identity = kGameHash;
    zan::cheevos_shared().login_state = zan::kLoggedOut;
    zan::cheevos_shared().game_load_started = false;
  }

  constexpr int kLogins = 25;
  std::atomic<bool> stop{false};
  std::thread emulation([&] {
    for (uint64_t frame = 1; !stop; ++frame) {
      bus->iwram[0x10] = (frame / 3) & 1;
      zan::cheevos_frame(frame);
    }
  });
  std::thread menu([&] {
    while (!stop) {
      const zan::CheevosStatus status = zan::cheevos_status();
      (void)status;
      zan::cheevos_achievement_list();
      zan::cheevos_request_login();
      zan::cheevos_take_login_request();
    }
  });
  int loaded = 0;
  for (int i = 0; i < kLogins; ++i) {
    zan::cheevos_login("alice", "pw");
    if (wait_until([] { return zan::cheevos_status().game_loaded; })) ++loaded;
    zan::cheevos_logout();
  }
  stop = true;
  emulation.join();
  menu.join();
  EXPECT_EQ(loaded, kLogins);
  EXPECT_EQ(FakeService::get().seen("gameid").size(), static_cast<size_t>(kLogins));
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
