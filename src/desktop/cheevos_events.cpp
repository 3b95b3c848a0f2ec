// The client's events as the player sees them: an unlock becomes a card at
// once (or a text line), the others become queued notices.
#include <cstdio>
#include <cstring>
#include <vector>

#include "desktop/cheevos.h"
#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_notices.h"
#include "zan/menu/menu_art.h"

namespace zan {

namespace {

// Ids above this are the service's own event achievements, not the game's.
constexpr uint32_t kLastGameAchievementId = 101000000;

// Copies the sink and the message function under g_cheevos_mutex and calls them after the lock is
// released, so neither runs while this thread holds that non-recursive mutex. The card goes
// straight to the sink without passing through the notice queue.
void show_unlock(const achievement_client::Achievement& a) {
  PopupSink sink = nullptr;
  CheevosMessageFn message = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    sink = cheevos_shared().popup_sink;
    message = cheevos_shared().message;
  }
  if (sink) {
    // strnlen stops at the array's size, so a name that fills the array without a terminating zero
    // is still read within bounds.
    const std::string badge_name(a.badge_name, strnlen(a.badge_name, sizeof a.badge_name));
    const std::vector<uint32_t> badge = cheevos_badge_pixels(badge_name, 32, false);
    std::vector<uint32_t> card;
    int width = 0, height = 0;
    // A badge that is not yet a full 32 x 32 picture is passed as null. The card does not wait for
    // it, unlike the queued notices, which hold back for theirs.
    cheevos_menu_calls().menu_art_unlock_card(card, a.title.c_str(), a.points,
                                              badge.size() == 32u * 32u ? badge.data() : nullptr, width, height);
    // The sink gets a bare pointer and two sizes, so the buffer must hold width * height pixels
    // first. A card that fails this test falls through to the text line below.
    if (width > 0 && height > 0 && card.size() >= static_cast<size_t>(width) * static_cast<size_t>(height)) {
      std::fprintf(stderr, "cheevos: unlocked %s (%u)\n", a.title.c_str(), a.points);
      std::fflush(stderr);
      cheevos_menu_calls().menu_sound_select();
      sink(card.data(), width, height);
      return;
    }
  }
  // snprintf cuts a long title so that the text and its terminating zero fit the 256 bytes.
  char text[256];
  std::snprintf(text, sizeof text, "Achievement unlocked: %s (%u)", a.title.c_str(), a.points);
  std::fprintf(stderr, "cheevos: %s\n", text);
  std::fflush(stderr);
  if (message) message(text);
}

}  // namespace

// Events without a case, and even a null event, still reach cheevos_note_change at the end.
void on_client_event(const achievement_client::Event* event, achievement_client::Client*) {
  if (event) {
    switch (event->type) {
      case achievement_client::kEventAchievementTriggered:
        // The limit itself still counts as a game achievement; an id one higher shows nothing.
        if (event->achievement && event->achievement->id <= kLastGameAchievementId) show_unlock(*event->achievement);
        break;
      case achievement_client::kEventGameCompleted:
        queue_notice("Game Mastered!", "Every achievement unlocked.", "", "");
        break;
      case achievement_client::kEventServerError:
        // The server's text becomes a std::string in queue_notice, which must not be built from
        // null, so both pointers are tested first.
        if (event->server_error && event->server_error->error_message)
          queue_notice("RetroAchievements", event->server_error->error_message, "", "");
        break;
      case achievement_client::kEventDisconnected:
        queue_notice("RetroAchievements", "Offline: unlocks sent later.", "", "");
        break;
      case achievement_client::kEventReconnected:
        queue_notice("RetroAchievements", "Back online.", "", "");
        break;
      default:
        break;
    }
  }
  cheevos_note_change();
}

}  // namespace zan
