// A game played with achievements, end to end: the runner plays
// cheevos_frames.gba (it writes 1 to 0x03000010 on line 0 of frame 100),
// a frame hook makes the frame driver's achievement calls, the platform
// set-up logs in from ZAN_RA_USER and ZAN_RA_PASSWORD with the real web
// requests against the loopback HTTPS service, and the unlock's card must
// reach the popup sink in the hook that first sees the byte set.
#include <gtest/gtest.h>
#include <rcheevos/rc_api_request.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "console/bus.h"
#include "desktop/cheevos.h"
#include "desktop/cheevos_fixture.h"
#include "desktop/cheevos_login.h"
#include "desktop/cheevos_notices.h"
#include "desktop/cheevos_platform.h"
#include "desktop/mod_notice.h"
#include "desktop/cheevos_platform.h"
#include "desktop/game_regions.h"
#include "desktop/menu_art_double.h"
#include "platform/web_request.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "runtime/run_options.h"
#include "runtime/runner.h"
#include "support/guest_run.h"
#include "support/https_server.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "zan/settings/enhancements.h"

int own_release() { return kRegionUsa; }

namespace {

using test_support::file_sha1_hex;

using cheevos_test::kGameHash;
using cheevos_test::wait_until;
using menu_art_double::record;

constexpr const char* kPassword = "e2e-Pw-4471";
constexpr const char* kToken = "e2e-tok-0930";
// How long the loopback service may take on a loaded machine before the
// run counts as broken.
constexpr int kServiceSeconds = 120;

// The emulation thread's.
uint64_t g_frame = 0;
std::map<uint64_t, uint8_t>* g_byte_at_frame = new std::map<uint64_t, uint8_t>;
std::mutex* g_sink_mutex = new std::mutex;
std::vector<std::pair<uint64_t, std::string>>* g_cards = new std::vector<std::pair<uint64_t, std::string>>;

// Records each picture with the frame it came in and the body of the card
// asked for last.
void frame_sink(const uint32_t* pixels, int width, int height) {
  menu_art_double::sink(pixels, width, height);
  std::lock_guard<std::mutex> lock(*g_sink_mutex);
  g_cards->emplace_back(g_frame, record().card_calls().back().body);
}

// The frame driver's achievement calls, in its order.
void frame_hook(const FrameInfo* info) {
  g_frame = info->frame;
  (*g_byte_at_frame)[info->frame] = current_bus()->iwram[0x10];
  zan::cheevos_platform_init();
  zan::cheevos_popup_test();
  if (zan::cheevos_take_login_request()) std::fprintf(stderr, "[RetroAchievements] log in with ZAN_RA_USER\n");
  zan::cheevos_frame(info->frame);
  show_mod_notice(info->frame);
  // The service answers in its own time: the first frame waits for the
  // login and the game's load to end, however long the machine takes, so
  // the guest's frame 100 finds the game loaded. A load that fails leaves
  // its reason in the status message; while logging in the message only
  // says so.
  if (info->frame == 1) {
    wait_until(
        [] {
          const zan::CheevosStatus s = zan::cheevos_status();
          const bool failed = !s.message.empty() && s.state != zan::kLoggingIn;
          return s.game_loaded || s.state == zan::kLoginFailed || failed;
        },
        kServiceSeconds);
  }
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

TEST(CheevosPlay, AnUnlockInPlayReachesTheSinkInItsFrame) {
  TempFolder root;
  HttpsServer server;
  std::string why;
  ASSERT_TRUE(server.start(root.path(), &why)) << why;
  root.write_text(
      "service.json", std::string("{\"password\": \"") + kPassword + "\", \"token\": \"" + kToken +
                          "\", \"display\": \"Ally\", \"hash\": \"" + kGameHash +
                          "\", \"game_id\": 4321, \"achievements\": [{\"id\": 61, \"title\": \"Frame one hundred\", "
                          "\"points\": 10, \"memaddr\": \"0xH0010=1\", \"badge\": \"00061\"}]}");
  rc_api_set_host(server.url("").c_str());
  rc_api_set_image_host(server.url("").c_str());
  platform::web_request_trust_only(server.ca_file());
  zan::settings_load(root.path().c_str(), 240, 0, 0);
  {
    std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
    zan::cheevos_shared().game_identity = kGameHash;
  }
  zan::cheevos_set_popup_sink(frame_sink);
  env_test::ScopedEnv user("ZAN_RA_USER", "alice");
  env_test::ScopedEnv password("ZAN_RA_PASSWORD", kPassword);

  // The runner keeps a few files in the current folder.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(root.path().c_str()), 0);
  const std::string rom = test_support::rom_path("cheevos_frames");
  std::vector<std::string> args = {"cheevos-play", "--rom",       rom,        "--rom-sha1", file_sha1_hex(rom),
                                   "--no-bios",    "--no-window", "--frames", "300"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  quillon::RunOptions options{};
  options.title = "cheevos-play";
  options.max_view_width = 240;
  options.on_frame = frame_hook;
  testing::internal::CaptureStderr();
  const int status = quillon::run_game(static_cast<int>(args.size()), argv.data(), options);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(status, 0) << err;

  const zan::CheevosStatus after = zan::cheevos_status();
  EXPECT_EQ(after.state, zan::kLoggedIn) << after.message;
  EXPECT_TRUE(after.game_loaded) << after.message;
  EXPECT_EQ(after.unlocked, 1u);

  // The first hook that sees the byte set is the one the card comes in.
  uint64_t set_at = 0;
  for (const auto& [frame, byte] : *g_byte_at_frame) {
    if (byte == 1) {
      set_at = frame;
      break;
    }
  }
  ASSERT_EQ(set_at, 101u) << "the hook with frame 101 closes the guest's frame 100";
  std::vector<std::pair<uint64_t, std::string>> cards;
  {
    std::lock_guard<std::mutex> lock(*g_sink_mutex);
    cards = *g_cards;
  }
  std::vector<std::pair<uint64_t, std::string>> unlocks;
  for (const auto& card : cards)
    if (card.second == "Frame one hundred") unlocks.push_back(card);
  EXPECT_EQ(unlocks, (std::vector<std::pair<uint64_t, std::string>>{{set_at, "Frame one hundred"}}));
  EXPECT_EQ(record().sounds.load(), 1);
  EXPECT_EQ(count_of(err, "cheevos: unlocked Frame one hundred (10)\n"), 1u) << err;

  // The welcome card came too, one notice at a time: its avatar never
  // arrives (the service has no pictures), so 180 frames after it reached
  // the front.
  bool welcomed = false;
  for (const auto& card : cards) welcomed |= card.second == "0 of 1 unlocked, 0 pts";
  EXPECT_TRUE(welcomed);

  ASSERT_TRUE(wait_until([&] { return count_of(root.read_text("requests.log"), "awardachievement") == 1; },
                         kServiceSeconds));
  EXPECT_NE(root.read_text("requests.log").find("\"a\": \"61\""), std::string::npos);
  EXPECT_EQ(err.find(kPassword), std::string::npos);
  EXPECT_EQ(err.find(kToken), std::string::npos);
  EXPECT_EQ(env_text("ZAN_RA_PASSWORD"), nullptr) << "the set-up took it";
  platform::web_request_trust_only("");
  zan::cheevos_set_popup_sink(nullptr);
}

}  // namespace
