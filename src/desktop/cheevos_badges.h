// Achievement badges and user avatars: fetched one by one on a badge thread
// of their own, kept as files in the data folder's "badges", decoded once
// and handed out as square pictures of any size, in colour or in grey,
// each size made once. And the loaded game's achievements as the menu's
// list shows them.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zan {

// One badge by name: an achievement's badge name, or "user-" and a user
// name for that user's avatar.
struct BadgeEntry {
  bool requested = false;  // a load has been queued
  bool failed = false;     // and it failed; not tried again in this process
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;                         // 0xAARRGGBB, row by row
  std::map<uint32_t, std::vector<uint32_t>> scaled;  // key: size * 2 + 1 for grey
};

// One row of the menu's achievement list.
struct CheevosRow {
  std::string title;
  std::string description;
  std::string measured;  // how far the player has come, e.g. "3/10"; may be empty
  std::string badge;
  uint32_t points = 0;
  bool unlocked = false;
};

// Guards the badge cache, the avatar addresses, the request queue and the
// badge thread's start; never held together with `g_cheevos_mutex`. On the
// heap, never destroyed (the badge thread outlives everything).
extern std::mutex& g_badge_mutex;

// The badge at size x size, opaque; grey is 60 % of the luminance. Empty
// while it is not loaded (the first request queues the load) and for a
// badge that failed. Any thread.
std::vector<uint32_t> cheevos_badge_pixels(const std::string& name, int size, bool grey);

// Records where a user's avatar ("user-" + name) is fetched from.
void cheevos_record_avatar_url(const std::string& badge, const std::string& url);

// The loaded game's core achievements, unlocked ones first, the service's
// event achievements left out; empty without a game.
std::vector<CheevosRow> cheevos_achievement_list();

// The data folder's "badges" ("./badges" without a data folder).
std::string badges_folder();
// True when the file opened and was not empty, with its whole content.
bool read_file_to_string(const char* path, std::string& bytes);

// The badge thread: loads queued badges one by one, forever.
void badge_thread_main();

}  // namespace zan
