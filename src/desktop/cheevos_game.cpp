// Loading the game on the service after a login (or refusing to).
#include <cstdio>
#include <vector>

#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_login.h"
#include "desktop/cheevos_notices.h"
#include "desktop/game_regions.h"
#include "zan/settings/list_settings.h"

namespace zan {

namespace {

constexpr const char* kCouldNotLoad = "the game could not be loaded";

}  // namespace

// Both on_login_done and cheevos_frame call this. Testing and setting game_load_started under one
// lock lets a single caller through per login; the other gets false and carries on.
bool cheevos_begin_game_load(achievement_client::Client* client) {
  std::string identity;
  const char* refusal = nullptr;
  const char* welcome = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    CheevosShared& shared = cheevos_shared();
    if (shared.login_state != kLoggedIn || shared.game_load_started) return false;
    // Set before the refusals are looked at, so a refused load counts as done too and the frame
    // pump does not repeat it. A completed login or a logout clears the flag again.
    shared.game_load_started = true;
    // The first matching reason wins: release, then mod, then missing identity. With the Japanese
    // release and a mod together, the player reads about the release.
    if (own_release() == kRegionJapan) {
      // Achievements are offered for the USA release only.
      refusal = "Only for the USA version of the game.";
      welcome = "Achievements are for the USA version.";
    } else if (active_mod_name()) {
      refusal = "Not available with a mod loaded.";
      welcome = "Achievements are off with a mod.";
    } else if (shared.game_identity.empty()) {
      // No welcome text is set here, so this refusal goes to standard error below instead of
      // becoming a notice.
      refusal = kCouldNotLoad;
    } else {
      identity = shared.game_identity;
    }
    if (refusal) shared.status = refusal;
  }
  // Handled after the lock is released, because queue_welcome_notice ends in queue_notice, which
  // takes the same mutex.
  if (refusal) {
    if (!welcome) {
      std::fprintf(stderr, "cheevos: load failed: %s\n", refusal);
      std::fflush(stderr);
    }
    cheevos_note_change();
    if (welcome) queue_welcome_notice(client, welcome);
    return true;
  }
  // Started without the mutex held, since on_game_loaded takes it itself and would deadlock if it
  // ran inside this call.
  achievement_client::begin_load_game(client, identity.c_str(), on_game_loaded, nullptr);
  return true;
}

void on_game_loaded(int result, const char* error_message, achievement_client::Client* client, void*) {
  // An unload or a newer load replaced this one: nothing of it is left.
  if (result == achievement_client::kAborted) {
    cheevos_note_change();
    return;
  }
  if (result != achievement_client::kOk) {
    // A null or empty message from the client is replaced by the fixed text, so the status is not
    // left blank after a failure.
    std::string status = error_message && *error_message ? error_message : kCouldNotLoad;
    {
      std::lock_guard<std::mutex> lock(g_cheevos_mutex);
      cheevos_shared().game_loaded = false;
      cheevos_shared().status = status;
    }
    std::fprintf(stderr, "cheevos: load failed: %s\n", status.c_str());
    std::fflush(stderr);
    cheevos_note_change();
    return;
  }
  // The client is asked before the lock is taken, which keeps the locked part down to two
  // assignments.
  achievement_client::UserGameSummary summary;
  achievement_client::get_user_game_summary(client, summary);
  {
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    cheevos_shared().game_loaded = true;
    cheevos_shared().status.clear();
  }
  // Queues the badges' downloads, so the list and the unlock cards find them.
  for (const CheevosRow& row : cheevos_achievement_list()) cheevos_badge_pixels(row.badge, 32, false);
  // With 12 of 40 achievements unlocked for 150 points this reads "12 of 40 unlocked, 150 pts".
  char text[160];
  std::snprintf(text, sizeof text, "%u of %u unlocked, %u pts", summary.num_unlocked_achievements,
                summary.num_core_achievements, summary.points_unlocked);
  queue_welcome_notice(client, text);
  cheevos_note_change();
}

}  // namespace zan
