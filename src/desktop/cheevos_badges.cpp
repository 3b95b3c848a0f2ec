/*
 * Serves badge pictures from a process-wide cache that a background thread fills, and builds the
 * menu's achievement rows. The first request for a name marks its entry, queues the name and
 * returns nothing. The thread then tries the kept file and after it the web, stores pixels or a
 * failure, and moves the change counter so that the menu can ask again. An avatar without a kept
 * file needs its address recorded before the thread reaches its name, because a missing address
 * counts as a failed load.
 */
#include "desktop/cheevos_badges.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>
#include <thread>

#include "desktop/cheevos.h"
#include "platform/files.h"
#include "platform/web_request.h"
#include "runtime/file_io.h"
#include "zan/settings/data_folder.h"

namespace zan {

namespace {

// Ids above this are the service's own event achievements, not the game's.
constexpr uint32_t kLastGameAchievementId = 101000000;

// Used with `g_badge_mutex` held, which is also the mutex that `wake` waits on.
struct BadgeShared {
  std::map<std::string, BadgeEntry> cache;
  // Keyed by the whole badge name, "user-" included.
  std::map<std::string, std::string> avatar_urls;
  std::deque<std::string> queue;
  bool thread_started = false;
  std::condition_variable wake;
};

std::mutex& make_badge_mutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Never freed, because the detached badge thread may still wait on `wake` or write to the cache
// while static objects are being destroyed.
BadgeShared& badges() {
  static BadgeShared* shared = new BadgeShared;
  return *shared;
}

// Only such names become file names: anything else could leave the folder.
bool cacheable_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Dots and slashes fail here, so "../x" never becomes a path. A refused name is still
    // downloaded and shown; it is just not kept as a file.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Area average over the source block of each output pixel; an enlarged
// picture repeats source pixels, since every block holds at least one.
std::vector<uint32_t> scale_badge(const BadgeEntry& entry, int size, bool grey) {
  const int64_t w = entry.width, h = entry.height, n = size;
  std::vector<uint32_t> out(static_cast<size_t>(size) * static_cast<size_t>(size));
  for (int64_t b = 0; b < n; ++b) {
    // For a height of 64 and a size of 48, output row 1 covers source row 1 alone (64/48 to
    // 128/48), while row 2 covers rows 2 and 3 (128/48 to 192/48). Enlarging 2 to 4, row 1 would
    // span 0 to 1 and row 0 would be empty (0 to 0) without the max.
    const int64_t y0 = b * h / n;
    const int64_t y1 = std::max(y0 + 1, (b + 1) * h / n);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t x0 = i * w / n;
      const int64_t x1 = std::max(x0 + 1, (i + 1) * w / n);
      uint64_t red = 0, green = 0, blue = 0;
      for (int64_t y = y0; y < y1; ++y) {
        const uint32_t* row = entry.pixels.data() + y * w;
        for (int64_t x = x0; x < x1; ++x) {
          red += (row[x] >> 16) & 0xFF;
          green += (row[x] >> 8) & 0xFF;
          blue += row[x] & 0xFF;
        }
      }
      // At least 1, since both spans hold at least one pixel, so the divisions below cannot be by
      // zero.
      const uint64_t count = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
      const uint32_t r = static_cast<uint32_t>(red / count);
      const uint32_t g = static_cast<uint32_t>(green / count);
      const uint32_t bl = static_cast<uint32_t>(blue / count);
      // The source's alpha is dropped, not blended.
      uint32_t word = 0xFF000000u | r << 16 | g << 8 | bl;
      if (grey) {
        // The weights add up to 256, so white gives 255 again; the next step takes it down to 153.
        uint32_t v = (77 * r + 150 * g + 29 * bl) >> 8;
        v = v * 3 / 5;
        word = 0xFF000000u | v << 16 | v << 8 | v;
      }
      out[static_cast<size_t>(b * n + i)] = word;
    }
  }
  return out;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG only: stb_image's other probes (TGA above all) take almost any bytes.
bool decode_png(const std::string& bytes, int32_t& width, int32_t& height, std::vector<uint32_t>& pixels) {
  if (bytes.size() < sizeof kPngSignature || std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0)
    return false;
  // stb_image takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                        &w, &h, &channels, 4);
  if (!rgba) return false;
  if (w <= 0 || h <= 0) {
    stbi_image_free(rgba);
    return false;
  }
  pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const stbi_uc* p = rgba + i * 4;
    // Turns the bytes R, G, B, A into one word: 12 34 56 FF becomes 0xFF123456.
    pixels[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  stbi_image_free(rgba);
  width = w;
  height = h;
  return true;
}

// Takes `g_badge_mutex` itself for avatars, so it must be called without it. An empty result means
// there is no address, which download_badge treats as a failure.
std::string badge_url(const std::string& name) {
  if (name.size() > 4 && name.compare(0, 5, "user-") == 0) {
    std::lock_guard<std::mutex> lock(g_badge_mutex);
    auto it = badges().avatar_urls.find(name);
    return it == badges().avatar_urls.end() ? std::string() : it->second;
  }
  achievement_client::Achievement achievement{};
  std::snprintf(achievement.badge_name, sizeof achievement.badge_name, "%s", name.c_str());
  char url[256] = {};
  // The unlocked picture is requested for locked achievements too; the grey look is made here by
  // scale_badge.
  if (achievement_client::achievement_get_image_url(&achievement, achievement_client::kAchievementStateUnlocked, url,
                                                    sizeof url) != achievement_client::kOk)
    return {};
  return url;
}

// Downloads and decodes one badge; with `path`, a decodable download is
// kept there.
bool download_badge(const std::string& name, const std::string* path, int32_t& width, int32_t& height,
                    std::vector<uint32_t>& pixels) {
  CheevosHttpFn http = nullptr;
  std::string user_agent;
  {
    // Copied out so that the lock is gone before badge_url takes the badge mutex and before the
    // slow web request runs.
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    http = cheevos_shared().http;
    user_agent = cheevos_shared().user_agent;
  }
  const std::string url = badge_url(name);
  if (!http || url.empty()) return false;
  int status = 0;
  std::string body;
  if (!http(url.c_str(), nullptr, nullptr, user_agent.c_str(), &status, &body) || status != 200) return false;
  // Decoding comes before keeping, so an error page sent with status 200 never ends up as a badge
  // file.
  if (!decode_png(body, width, height, pixels)) return false;
  if (path) {
    platform::make_private_folders(badges_folder());
    replace_file_atomically(*path, body.data(), body.size(), nullptr);
  }
  return true;
}

// Reads, downloads and decodes without a lock, so the menu can go on asking for other badges
// meanwhile; the mutex is taken only to publish the result.
void load_badge(const std::string& name) {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool loaded = false;
  const bool cacheable = cacheable_name(name);
  const std::string path = cacheable ? badges_folder() + "/" + name + ".png" : std::string();
  if (cacheable) {
    std::string bytes;
    if (read_file_to_string(path.c_str(), bytes)) {
      loaded = decode_png(bytes, width, height, pixels);
      // A damaged file would fail in every later run: fetch it afresh.
      if (!loaded) std::remove(path.c_str());
    }
  }
  if (!loaded) loaded = download_badge(name, cacheable ? &path : nullptr, width, height, pixels);
  if (!loaded) {
    std::fprintf(stderr, "cheevos: badge %s not loaded\n", name.c_str());
    std::fflush(stderr);
  }
  {
    std::lock_guard<std::mutex> lock(g_badge_mutex);
    // All fields change under one lock, so a reader sees either an entry without pixels or a
    // complete picture with its matching size.
    BadgeEntry& entry = badges().cache[name];
    entry.requested = true;
    entry.failed = !loaded;
    entry.width = loaded ? width : 0;
    entry.height = loaded ? height : 0;
    entry.pixels = loaded ? std::move(pixels) : std::vector<uint32_t>();
    entry.scaled.clear();
  }
  // Also moved after a failure, and called only once the badge mutex has been released.
  cheevos_note_change();
}

}  // namespace

std::mutex& g_badge_mutex = make_badge_mutex();

std::string badges_folder() {
  const std::string folder = settings_data_folder();
  return (folder.empty() ? std::string(".") : folder) + "/badges";
}

bool read_file_to_string(const char* path, std::string& bytes) {
  bytes.clear();
  if (!path) return false;
  // A kept badge is a download, and no download is larger than a request
  // accepts. Opened without blocking and read only when it is a regular
  // file within that.
  return platform::read_regular_text(path, {"badge", platform::kWebBodyLimit}, &bytes, nullptr) && !bytes.empty();
}

void badge_thread_main() {
  for (;;) {
    std::string name;
    {
      std::unique_lock<std::mutex> lock(g_badge_mutex);
      // The condition is checked before sleeping and after each wake-up, so a notify sent before
      // the thread got here is not lost and a spurious one does no harm.
      badges().wake.wait(lock, [] { return !badges().queue.empty(); });
      // The name is taken out because the lock must end before load_badge, which locks the same
      // mutex again.
      name = std::move(badges().queue.front());
      badges().queue.pop_front();
    }
    load_badge(name);
  }
}

// Never waits for a load. The result is a copy, so the caller may keep it after the lock is gone;
// a size asked for the first time is scaled on the caller's thread.
std::vector<uint32_t> cheevos_badge_pixels(const std::string& name, int size, bool grey) {
  if (name.empty() || size <= 0) return {};
  std::lock_guard<std::mutex> lock(g_badge_mutex);
  BadgeShared& shared = badges();
  // Creates the entry on first sight, with `requested` still false; that is how a new name is
  // recognised.
  BadgeEntry& entry = shared.cache[name];
  if (!entry.requested) {
    entry.requested = true;
    shared.queue.push_back(name);
    if (!shared.thread_started) {
      try {
        std::thread(badge_thread_main).detach();
        shared.thread_started = true;
      } catch (const std::system_error&) {
        // The request stays queued; the next new badge tries to start it again.
      }
    }
    shared.wake.notify_one();
    return {};
  }
  // Empty pixels without a failure mean that the load is still queued or running.
  if (entry.failed || entry.pixels.empty()) return {};
  // Size 48 gives key 96 in colour and 97 in grey, so no two variants share a key.
  const uint32_t key = static_cast<uint32_t>(size) * 2 + (grey ? 1 : 0);
  auto it = entry.scaled.find(key);
  if (it != entry.scaled.end()) return it->second;
  return entry.scaled.emplace(key, scale_badge(entry, size, grey)).first->second;
}

// A later address replaces the earlier one, but a picture already loaded or failed under this name
// stays as it is.
void cheevos_record_avatar_url(const std::string& badge, const std::string& url) {
  std::lock_guard<std::mutex> lock(g_badge_mutex);
  badges().avatar_urls[badge] = url;
}

std::vector<CheevosRow> cheevos_achievement_list() {
  achievement_client::Client* client = nullptr;
  bool loaded = false;
  {
    std::lock_guard<std::mutex> lock(g_cheevos_mutex);
    client = cheevos_shared().client;
    loaded = cheevos_shared().game_loaded;
  }
  if (!loaded || !client) return {};
  achievement_client::AchievementList* list = achievement_client::create_achievement_list(
      client, achievement_client::kAchievementCategoryCore, achievement_client::kAchievementListGroupingLockState);
  // The game may have been unloaded since the flag was read; the client then gives no list.
  if (!list) return {};
  std::vector<CheevosRow> rows;
  // Two passes over the same buckets put unlocked rows first, whatever order the buckets come in,
  // and keep the client's order within each half.
  for (int pass = 0; pass < 2; ++pass) {
    const bool want_unlocked = pass == 0;
    for (const achievement_client::AchievementBucket& bucket : list->buckets) {
      for (const achievement_client::Achievement& a : bucket.achievements) {
        if (a.id > kLastGameAchievementId || (a.unlocked != 0) != want_unlocked) continue;
        CheevosRow row;
        row.title = a.title;
        row.description = a.description;
        row.measured = a.measured_progress;
        row.badge = a.badge_name;
        row.points = a.points;
        row.unlocked = a.unlocked != 0;
        rows.push_back(std::move(row));
      }
    }
  }
  // The rows hold their own copies of the texts, so the list can go.
  achievement_client::destroy_achievement_list(list);
  return rows;
}

}  // namespace zan
