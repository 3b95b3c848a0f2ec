// A process that ends while achievement threads are still alive: a server
// request asleep in its web-request function and the badge thread waiting
// for work. It must end with status 0 all the same.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "desktop/cheevos.h"
#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_client_layer.h"
#include "desktop/game_regions.h"
#include "zan/settings/enhancements.h"

int own_release() { return kRegionUsa; }

namespace {

std::atomic<bool> g_request_asleep{false};

// Logins sleep far longer than the process lives; pictures fail at once.
bool sleepy_http(const char* url, const char* post_data, const char*, const char*, int*, std::string*) {
  if (post_data && std::strstr(post_data, "r=login")) {
    g_request_asleep = true;
    std::this_thread::sleep_for(std::chrono::seconds(60));
  }
  (void)url;
  return false;
}

bool wait_for(const std::atomic<bool>& flag) {
  for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

}  // namespace

int main() {
  zan::settings_load(nullptr, 240, 0, 0);
  zan::cheevos_set_http(sleepy_http);
  achievement_client::Client* client = zan::cheevos_client();
  if (!client) return 2;
  achievement_client::begin_login_with_password(client, "alice", "secret", nullptr, nullptr);
  const int before = zan::cheevos_change_count();
  zan::cheevos_badge_pixels("10001", 32, false);
  for (int i = 0; i < 5000 && zan::cheevos_change_count() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (zan::cheevos_change_count() == before || !wait_for(g_request_asleep)) return 3;
  std::puts("threads alive");
  return 0;
}
