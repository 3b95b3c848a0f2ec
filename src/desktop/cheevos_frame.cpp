// The per-frame pump of the achievements, on the emulation thread.
#include "desktop/cheevos_login.h"
#include "desktop/cheevos_notices.h"
#include "desktop/cheevos_platform.h"

namespace zan {

namespace {
// The last frame number the pump ran the client for; the emulation thread's.
int64_t g_last_frame = -1;
}  // namespace

void cheevos_frame(uint64_t frame) {
  show_next_notice(frame);
  achievement_client::Client* client = nullptr;
  CheevosLoginState state = kLoggedOut;
  {
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    client = cheevos_shared().client;
    state = cheevos_shared().login_state;
  }
  if (!client || state != kLoggedIn) return;
  const auto now = static_cast<int64_t>(frame);
  if (cheevos_begin_game_load(client)) {
    g_last_frame = now;
    return;
  }
  if (now == g_last_frame) return;
  // Skipped frames, or time going back (a state load, a rewind): the
  // conditions' hit counts no longer follow the guest.
  if (g_last_frame != -1 && now != g_last_frame + 1) achievement_client::reset(client);
  g_last_frame = now;
  achievement_client::do_frame(client);
}

}  // namespace zan
