/*
 * Holds messages for the player in a shared queue and shows them one by one, as a painted card
 * when a popup sink is set and as a text line otherwise. queue_notice appends from any thread
 * under g_cheevos_mutex, and queue_welcome_notice builds its greeting on top of it.
 * show_next_notice copies the front entry, paints it with the lock released and removes it once it
 * was shown. An entry that is not ready stays at the front, so the later ones wait behind it and
 * the order is kept.
 */
#include "desktop/cheevos_notices.h"

#include <cstdio>
#include <vector>

#include "desktop/cheevos.h"
#include "desktop/cheevos_badges.h"
#include "zan/menu/menu_art.h"

namespace zan {

namespace {

constexpr size_t kWelcomeNameLimit = 16;
// A badge still on its way may hold its notice back this many frames.
constexpr uint64_t kBadgeWaitFrames = 180;

// A 32 x 32 icon, or null while the picture is missing.
const uint32_t* icon_of(const std::vector<uint32_t>& picture) {
  return picture.size() == 32u * 32u ? picture.data() : nullptr;
}

}  // namespace

void queue_notice(const std::string& title, const std::string& text, const std::string& second_line,
                  const std::string& badge) {
  std::lock_guard<std::mutex> lock(g_cheevos_mutex);
  // CheevosNotice takes the second line before the text, the reverse of the parameters here. The
  // closing 0 means that show_next_notice has not seen the entry yet.
  cheevos_shared().notices.push_back(CheevosNotice{title, second_line, text, badge, 0});
}

void queue_welcome_notice(achievement_client::Client* client, const std::string& text) {
  achievement_client::User user;
  if (!client || !achievement_client::get_user_info(client, user)) return;
  std::string name = user.display_name.empty() ? user.username : user.display_name;
  // A 20-byte name keeps 15 bytes and grows to 18 with the dots; a name of exactly 16 bytes is
  // left whole.
  if (name.size() > kWelcomeNameLimit) name = name.substr(0, kWelcomeNameLimit - 1) + "...";
  // The prefix keeps avatars apart from achievement badges, which are looked up through the same
  // function. The address is recorded before the notice is queued, because the emulation thread
  // may ask for this picture right after that.
  const std::string badge = "user-" + user.username;
  char url[256] = {};
  if (achievement_client::user_get_image_url(&user, url, sizeof url) == achievement_client::kOk && url[0] != '\0')
    cheevos_record_avatar_url(badge, url);
  queue_notice("Welcome, " + name + "!", text, "", badge);
}

void show_next_notice(uint64_t frame) {
  CheevosNotice notice;
  PopupSink sink = nullptr;
  CheevosMessageFn message = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    CheevosShared& shared = cheevos_shared();
    if (shared.notices.empty()) return;
    CheevosNotice& front = shared.notices.front();
    // Zero stands for "not seen yet", so a notice first met in frame 0 is stamped with 1. Later
    // calls leave the stamp alone, which makes the wait count from the first try.
    if (front.first_frame == 0) front.first_frame = frame == 0 ? 1 : frame;
    // A copy, since the lock is given up while the card is painted and other threads may append in
    // the meantime.
    notice = front;
    sink = shared.popup_sink;
    message = shared.message;
  }
  // Takes the lock again for itself, so it must be called with the mutex free. queue_notice adds
  // at the back, which leaves the shown entry in front until this runs.
  auto remove_front = [] {
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    if (!cheevos_shared().notices.empty()) cheevos_shared().notices.pop_front();
  };
  if (!sink) {
    const std::string line = notice.title + ": " + notice.text;
    std::fprintf(stderr, "cheevos: %s\n", line.c_str());
    std::fflush(stderr);
    if (message) message(line.c_str());
    remove_front();
    return;
  }
  std::vector<uint32_t> badge;
  if (!notice.badge.empty()) {
    badge = cheevos_badge_pixels(notice.badge, 32, false);
    // A notice first seen in frame 1000 is held through frame 1179; in frame 1180 the difference
    // is 180 and the card is painted without its icon.
    if (badge.empty() && frame - notice.first_frame < kBadgeWaitFrames) return;
  }
  std::vector<uint32_t> card;
  int width = 0, height = 0;
  cheevos_menu_calls().menu_art_notice_card(card, notice.title.c_str(), notice.second_line.c_str(),
                                            notice.text.c_str(), icon_of(badge), width, height);
  // The art is not ready: the next frame tries again.
  if (width <= 0 || height <= 0 || card.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return;
  sink(card.data(), width, height);
  std::fprintf(stderr, "cheevos: %s: %s\n", notice.title.c_str(), notice.text.c_str());
  std::fflush(stderr);
  remove_front();
}

// One table for the process, built on first use. It is returned by reference, so replacing an
// entry changes the call for all users of the table.
CheevosMenuCalls& cheevos_menu_calls() {
  static CheevosMenuCalls calls{.menu_art_notice_card = zan::menu_art_notice_card,
                                .menu_art_unlock_card = zan::menu_art_unlock_card,
                                .menu_sound_select = zan::menu_sound_select};
  return calls;
}

}  // namespace zan
