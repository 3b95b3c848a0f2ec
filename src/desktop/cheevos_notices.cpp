#include "desktop/cheevos_notices.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "desktop/cheevos.h"
#include "desktop/cheevos_badges.h"
#include "desktop/notice.h"
#include "zan/menu/menu_art.h"
#include "zan/settings/list_settings.h"

namespace zan {

namespace {

constexpr size_t kWelcomeNameLimit = 16;
// A badge still on its way may hold its notice back this many frames.
constexpr uint64_t kBadgeWaitFrames = 180;
constexpr uint64_t kModNoticeDelay = 60;
constexpr uint64_t kModNoticeGiveUp = 600;
constexpr const char* kSampleTitle = "Sample achievement";
constexpr unsigned kSamplePoints = 10;

// Touched only by the emulation thread's per-frame calls.
bool g_mod_notice_done = false;
bool g_mod_seen = false;
uint64_t g_mod_first_frame = 0;
bool g_popup_test_done = false;

// A 32 x 32 icon, or null while the picture is missing.
const uint32_t* icon_of(const std::vector<uint32_t>& picture) {
  return picture.size() == 32u * 32u ? picture.data() : nullptr;
}

bool write_ppm(const char* path, const std::vector<uint32_t>& pixels, int width, int height) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  std::fprintf(file, "P6 %d %d 255\n", width, height);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      unsigned char* out = &row[static_cast<size_t>(x) * 3];
      if ((p >> 24) == 0) {
        out[0] = 255, out[1] = 0, out[2] = 255;
      } else {
        out[0] = static_cast<unsigned char>(p >> 16), out[1] = static_cast<unsigned char>(p >> 8),
        out[2] = static_cast<unsigned char>(p);
      }
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return std::fclose(file) == 0;
}

}  // namespace

void queue_notice(const std::string& title, const std::string& text, const std::string& second_line,
                  const std::string& badge) {
  std::lock_guard<std::mutex> lock(g_cheevos_mutex);
  cheevos_shared().notices.push_back(CheevosNotice{title, second_line, text, badge, 0});
}

void queue_welcome_notice(achievement_client::Client* client, const std::string& text) {
  achievement_client::User user;
  if (!client || !achievement_client::get_user_info(client, user)) return;
  std::string name = user.display_name.empty() ? user.username : user.display_name;
  if (name.size() > kWelcomeNameLimit) name = name.substr(0, kWelcomeNameLimit - 1) + "...";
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
    if (front.first_frame == 0) front.first_frame = frame == 0 ? 1 : frame;
    notice = front;
    sink = shared.popup_sink;
    message = shared.message;
  }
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
    if (badge.empty() && frame - notice.first_frame < kBadgeWaitFrames) return;
  }
  std::vector<uint32_t> card;
  int width = 0, height = 0;
  menu_art_notice_card(card, notice.title.c_str(), notice.second_line.c_str(), notice.text.c_str(), icon_of(badge),
                       width, height);
  // The art is not ready: the next frame tries again.
  if (width <= 0 || height <= 0 || card.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return;
  sink(card.data(), width, height);
  std::fprintf(stderr, "cheevos: %s: %s\n", notice.title.c_str(), notice.text.c_str());
  std::fflush(stderr);
  remove_front();
}

std::string mod_display_name(const std::string& file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

void show_mod_notice(uint64_t frame) {
  if (g_mod_notice_done) return;
  const char* mod = active_mod_name();
  if (!mod) {
    g_mod_notice_done = true;
    return;
  }
  if (!g_mod_seen) {
    g_mod_seen = true;
    g_mod_first_frame = frame;
  }
  const uint64_t since = frame - g_mod_first_frame;
  if (since < kModNoticeDelay) return;
  const std::string name = mod_display_name(mod);
  if (show_notice("Mod Loaded", name.c_str())) {
    g_mod_notice_done = true;
    return;
  }
  if (since > kModNoticeGiveUp) {
    g_mod_notice_done = true;
    std::fprintf(stderr, "mod: playing %s\n", name.c_str());
    std::fflush(stderr);
  }
}

void cheevos_popup_test() {
  if (g_popup_test_done) return;
  const char* path = std::getenv("ZAN_RA_POPUP_PPM");
  if (!path) {
    g_popup_test_done = true;
    return;
  }
  std::vector<uint32_t> badge;
  const char* badge_name = std::getenv("ZAN_RA_POPUP_BADGE");
  if (badge_name && badge_name[0] != '\0') {
    badge = cheevos_badge_pixels(badge_name, 32, false);
    if (badge.empty()) return;  // the first request started the download
  }
  std::vector<uint32_t> card;
  int width = 0, height = 0;
  if (const char* spec = std::getenv("ZAN_RA_POPUP_NOTICE")) {
    const std::string value = spec;
    const size_t bar = value.find('|');
    const std::string heading = bar == std::string::npos ? value : value.substr(0, bar);
    const std::string text = bar == std::string::npos ? std::string() : value.substr(bar + 1);
    menu_art_notice_card(card, heading.c_str(), "", text.c_str(), icon_of(badge), width, height);
  } else if (const char* mod = std::getenv("ZAN_RA_POPUP_MOD")) {
    menu_art_notice_card(card, "Mod Loaded", "", mod, nullptr, width, height);
  } else {
    menu_art_unlock_card(card, kSampleTitle, kSamplePoints, icon_of(badge), width, height);
  }
  if (width <= 0 || height <= 0 || card.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return;
  g_popup_test_done = true;
  if (write_ppm(path, card, width, height)) {
    std::fprintf(stderr, "cheevos: wrote %s\n", path);
    std::fflush(stderr);
  }
}

}  // namespace zan
