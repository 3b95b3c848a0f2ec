// The client's events as the player sees them.
#include <cstdio>

#include "desktop/cheevos.h"

namespace zan {

namespace {
// Ids above this are the service's own event achievements, not the game's.
constexpr uint32_t kLastGameAchievementId = 101000000;
}  // namespace

void on_client_event(const achievement_client::Event* event, achievement_client::Client*) {
  if (event && event->type == achievement_client::kEventAchievementTriggered && event->achievement &&
      event->achievement->id <= kLastGameAchievementId) {
    const achievement_client::Achievement& a = *event->achievement;
    CheevosMessageFn message = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_cheevos_mutex);
      message = cheevos_shared().message;
    }
    char text[256];
    std::snprintf(text, sizeof text, "Achievement unlocked: %s (%u)", a.title.c_str(), a.points);
    std::fprintf(stderr, "cheevos: %s\n", text);
    std::fflush(stderr);
    if (message) message(text);
  }
  cheevos_note_change();
}

}  // namespace zan
