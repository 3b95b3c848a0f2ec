// Badges: the request and its queue, the cache folder, downloads through a
// fake web-request function, decoding, the box filter and the grey copy;
// and the menu's achievement list.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <condition_variable>
#include <filesystem>
#include <memory>

#include "console/bus.h"
#include "desktop/cheevos.h"
#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_client_layer.h"
#include "desktop/cheevos_fixture.h"
#include "desktop/game_regions.h"
#include "runtime/memory.h"
#include "support/temp_folder.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/settings_state.h"

// The game layer's settings bring the setup's release table along.
int own_release() { return kRegionUsa; }

namespace {

using namespace cheevos_test;
namespace ac = achievement_client;
namespace fs = std::filesystem;

std::string file_text(const std::string& path) {
  std::string bytes;
  zan::read_file_to_string(path.c_str(), bytes);
  return bytes;
}

// A PNG of the picture (0xAARRGGBB words), written by stb_image_write.
std::string png_of(const std::vector<uint32_t>& pixels, int width, int height) {
  std::vector<uint8_t> rgba;
  // The PNG writer takes bytes in the order red, green, blue, alpha, so each word is taken apart
  // by shifts: 0xFF336699 becomes 33 66 99 FF, whatever the machine's byte order.
  for (uint32_t p : pixels) {
    rgba.push_back(static_cast<uint8_t>(p >> 16));
    rgba.push_back(static_cast<uint8_t>(p >> 8));
    rgba.push_back(static_cast<uint8_t>(p));
    rgba.push_back(static_cast<uint8_t>(p >> 24));
  }
  std::string out;
  // The lambda has no captures because the writer takes a plain function pointer; the output
  // string travels through `context`. Appending also copes with data that comes in several pieces.
  stbi_write_png_to_func([](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  }, &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

std::string solid_png(uint32_t colour, int side) {
  return png_of(std::vector<uint32_t>(static_cast<size_t>(side * side), colour), side, side);
}

// Answers GETs of pictures by the end of their address; holds every answer
// while the gate is shut.
struct PictureServer {
  // The tests add their entries before they request the badge, since the responder reads the map
  // from the thread that downloads.
  std::map<std::string, std::pair<int, std::string>> files;  // address end -> status, body
  std::mutex mutex;
  std::condition_variable changed;
  bool gate_open = true;

  void open_gate() {
    std::lock_guard<std::mutex> lock(mutex);
    gate_open = true;
    changed.notify_all();
  }
  Responder responder() {
    // Every request counts as answered, so the function returns true even when nothing matches;
    // the 404 is what tells the caller that the picture is missing.
    return [this](const SeenRequest& r, int* status, std::string* body) {
      std::unique_lock<std::mutex> lock(mutex);
      // Waiting lets go of the mutex, so open_gate can take it. After five seconds the answer is
      // given even with the gate shut, so a forgotten gate slows a test but cannot hang it.
      changed.wait_for(lock, std::chrono::seconds(5), [this] { return gate_open; });
      for (const auto& [tail, answer] : files) {
        if (r.url.size() >= tail.size() && r.url.compare(r.url.size() - tail.size(), tail.size(), tail) == 0) {
          *status = answer.first;
          *body = answer.second;
          return true;
        }
      }
      *status = 404;
      *body = "not here";
      return true;
    };
  }
};

// Each test uses badge names of its own, so a picture or a failure remembered from one test cannot
// answer a request in another.
class CheevosBadges : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are reset before loading so that the data folder, and with it the badge cache,
    // becomes this test's temporary folder.
    zan::settings_reset_for_tests();
    zan::settings_load(folder_.path().c_str(), 240, 0, 0);
    zan::cheevos_set_http(fake_http);
    FakeService::get().reset(server_.responder());
  }
  // A test that stops early at a failed ASSERT may leave the gate shut; opening it releases a held
  // download at once.
  void TearDown() override { server_.open_gate(); }

  // Requests until the badge is there (the first request starts it).
  std::vector<uint32_t> loaded(const std::string& name, int size, bool grey = false) {
    std::vector<uint32_t> pixels;
    // The condition stores each answer in `pixels` as it polls. If the wait runs out the result is
    // empty, which the caller's comparison then reports.
    wait_until([&] { return !(pixels = zan::cheevos_badge_pixels(name, size, grey)).empty(); });
    return pixels;
  }
  // Requests the badge and waits until the badge thread has dealt with it
  // (it moves the change counter once per badge).
  void request_and_settle(const std::string& name) {
    // The counter is read before the request: if the badge were dealt with in between, a later
    // reading would already include the change and the wait would never end well.
    const int before = zan::cheevos_change_count();
    zan::cheevos_badge_pixels(name, 32, false);
    ASSERT_TRUE(wait_until([before] { return zan::cheevos_change_count() > before; })) << name;
  }
  std::string cache_file(const std::string& name) const { return folder_.path() + "/badges/" + name + ".png"; }
  size_t downloads_of(const std::string& tail) {
    size_t n = 0;
    for (const SeenRequest& r : FakeService::get().seen())
      n += r.url.size() >= tail.size() && r.url.compare(r.url.size() - tail.size(), tail.size(), tail) == 0;
    return n;
  }

  TempFolder folder_;
  PictureServer server_;
};

TEST_F(CheevosBadges, FirstRequestsAreEmptyAndQueueOneDownload) {
  server_.files["/Badge/10001.png"] = {200, solid_png(0xFF336699, 8)};
  // With the gate shut the first download stays pending, so the repeated requests below are
  // certain to meet a badge that is still on its way.
  server_.gate_open = false;
  EXPECT_TRUE(zan::cheevos_badge_pixels("10001", 32, false).empty());
  ASSERT_TRUE(wait_until([this] { return downloads_of("/Badge/10001.png") == 1; }));
  // Other sizes and the grey form are asked for too: they all share the one download, as the count
  // of 1 further down confirms.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(zan::cheevos_badge_pixels("10001", 16, i & 1).empty()) << i;
  server_.open_gate();
  const std::vector<uint32_t> pixels = loaded("10001", 4);
  EXPECT_EQ(pixels, std::vector<uint32_t>(16, 0xFF336699));
  EXPECT_EQ(downloads_of("/Badge/10001.png"), 1u);

  const SeenRequest get = FakeService::get().seen()[0];
  EXPECT_FALSE(get.post);
  EXPECT_FALSE(get.has_content_type);
  EXPECT_TRUE(zan::cheevos_badge_pixels("", 32, false).empty());
  EXPECT_TRUE(zan::cheevos_badge_pixels("10001", 0, false).empty());
}

TEST_F(CheevosBadges, BoxFilterAveragesBlocksAndRepeatsPixelsWhenEnlarging) {
  // 64 x 64: red 16·(x mod 4) + 4·(y mod 4), green x / 4, blue y / 4, half
  // transparent (alpha never counts, the result is opaque).
  std::vector<uint32_t> big;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) big.push_back(0x80000000u | (16 * (x % 4) + 4 * (y % 4)) << 16 | (x / 4) << 8 | y / 4);
  server_.files["/Badge/10002.png"] = {200, png_of(big, 64, 64)};
  // 10 x 10: red 20·x, green 20·y, blue 7.
  std::vector<uint32_t> small;
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 10; ++x) small.push_back(0xFF000000u | (20 * x) << 16 | (20 * y) << 8 | 7);
  server_.files["/Badge/10003.png"] = {200, png_of(small, 10, 10)};
  // 2 x 2 to 1: the means 0.25 and 254.75 round down.
  server_.files["/Badge/10004.png"] = {200, png_of({0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0100FE}, 2, 2)};

  const std::vector<uint32_t> at16 = loaded("10002", 16);
  ASSERT_EQ(at16.size(), 256u);
  for (uint32_t b = 0; b < 16; ++b)
    for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(at16[b * 16 + i], 0xFF000000u | 30u << 16 | i << 8 | b) << i << "," << b;
  const std::vector<uint32_t> at32 = loaded("10002", 32);
  ASSERT_EQ(at32.size(), 1024u);
  // At 32 the blocks are 2 x 2. An even column covers x mod 4 of 0 and 1, giving 16 · 0.5 = 8, and
  // an even row gives 4 · 0.5 = 2, together 10. An odd column covers 2 and 3, which adds 32, and
  // an odd row adds 8.
  for (uint32_t b = 0; b < 32; ++b)
    for (uint32_t i = 0; i < 32; ++i)
      ASSERT_EQ(at32[b * 32 + i], 0xFF000000u | (10 + 32 * (i % 2) + 8 * (b % 2)) << 16 | (i / 2) << 8 | b / 2)
          << i << "," << b;

  const std::vector<uint32_t> enlarged = loaded("10003", 32);
  ASSERT_EQ(enlarged.size(), 1024u);
  // Enlarging picks one source pixel without blending: column i shows source column i · 10 / 32 in
  // whole numbers, so 3 still shows column 0, 4 shows column 1 and 31 shows column 9.
  for (uint32_t b = 0; b < 32; ++b)
    for (uint32_t i = 0; i < 32; ++i)
      ASSERT_EQ(enlarged[b * 32 + i], 0xFF000000u | (20 * (i * 10 / 32)) << 16 | (20 * (b * 10 / 32)) << 8 | 7)
          << i << "," << b;

  // The blue values sum to 1019, and 1019 / 4 drops to 254 (0xFE); rounding to the nearest would
  // give 0xFF.
  EXPECT_EQ(loaded("10004", 1), std::vector<uint32_t>{0xFF0000FE});
  // Asked again, the same picture comes back.
  EXPECT_EQ(zan::cheevos_badge_pixels("10002", 16, false), at16);
}

TEST_F(CheevosBadges, GreyIsSixtyPercentOfTheLuminanceAndKeptApartFromColour) {
  server_.files["/Badge/10005.png"] = {200, solid_png(0xFFFF0000, 4)};
  server_.files["/Badge/10006.png"] = {200, solid_png(0xFFFFFFFF, 4)};
  const std::vector<uint32_t> red_grey = loaded("10005", 16, true);
  // Red 255 has a luminance of about 76 with the weight 0.299, and 60 percent of that is 45 after
  // dropping the fraction, 0x2D. White gives 153, 0x99.
  EXPECT_EQ(red_grey, std::vector<uint32_t>(256, 0xFF2D2D2D));
  // Name and size are the same as in the grey request, so the grey flag has to be part of what
  // tells stored pictures apart.
  EXPECT_EQ(loaded("10005", 16, false), std::vector<uint32_t>(256, 0xFFFF0000)) << "colour at the same size";
  EXPECT_EQ(zan::cheevos_badge_pixels("10005", 16, true), red_grey);
  EXPECT_EQ(loaded("10006", 2, true), std::vector<uint32_t>(4, 0xFF999999));
}

TEST_F(CheevosBadges, DownloadsAreCachedOnlyAfterASuccessAndCacheFilesAreUsed) {
  const std::string good = solid_png(0xFF112233, 4);
  server_.files["/Badge/10007.png"] = {200, good};
  // The two failures are opposites: 10008 sends a good picture with a bad status, 10009 a good
  // status with bytes that do not decode. Either one alone must keep the file out of the cache.
  server_.files["/Badge/10008.png"] = {404, good};
  server_.files["/Badge/10009.png"] = {200, "this is no picture"};
  EXPECT_EQ(loaded("10007", 4), std::vector<uint32_t>(16, 0xFF112233));
  EXPECT_EQ(file_text(cache_file("10007")), good);

  testing::internal::CaptureStderr();
  request_and_settle("10008");
  request_and_settle("10009");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("cheevos: badge 10008 not loaded\n"), std::string::npos) << log;
  EXPECT_NE(log.find("cheevos: badge 10009 not loaded\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(cache_file("10008")));
  EXPECT_FALSE(fs::exists(cache_file("10009")));
  EXPECT_TRUE(zan::cheevos_badge_pixels("10008", 32, false).empty());
  EXPECT_EQ(downloads_of("/Badge/10008.png"), 1u) << "a failed badge is not tried again";

  // A file already in the cache is used without a download.
  fs::create_directories(folder_.path() + "/badges");
  // The server has no entry for 10010 and would answer 404, so the picture can only come from this
  // file.
  folder_.write_text("badges/10010.png", solid_png(0xFF445566, 2));
  EXPECT_EQ(loaded("10010", 2), std::vector<uint32_t>(4, 0xFF445566));
  EXPECT_EQ(downloads_of("/Badge/10010.png"), 0u);
  // No temporary file may be left beside the finished ones, after failed downloads as well as good
  // ones.
  for (const fs::directory_entry& e : fs::directory_iterator(folder_.path() + "/badges"))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(CheevosBadges, DamagedCacheFileIsFetchedAfresh) {
  const std::string good = solid_png(0xFF778899, 4);
  fs::create_directories(folder_.path() + "/badges");
  // Half a PNG can be read but not decoded, so a file that merely exists is not enough: the badge
  // must still be downloaded and the damaged file replaced by the whole one.
  folder_.write_text("badges/10011.png", good.substr(0, good.size() / 2));
  server_.files["/Badge/10011.png"] = {200, good};
  EXPECT_EQ(loaded("10011", 4), std::vector<uint32_t>(16, 0xFF778899));
  EXPECT_EQ(downloads_of("/Badge/10011.png"), 1u);
  EXPECT_EQ(file_text(cache_file("10011")), good);
  EXPECT_FALSE(fs::exists(cache_file("10011") + ".tmp"));
}

TEST_F(CheevosBadges, NamesThatAreNoFileNamesNeverTouchTheDisk) {
  // A name with a separator is downloaded but never read from or written to
  // the folder.
  fs::create_directories(folder_.path() + "/badges/a");
  // A file is planted exactly where joining the name to the folder would lead. Its colour differs
  // from the server's, so the pixels tell which of the two was used.
  folder_.write_text("badges/a/b.png", solid_png(0xFF000001, 2));
  server_.files["/Badge/a/b.png"] = {200, solid_png(0xFF00FF00, 2)};
  EXPECT_EQ(loaded("a/b", 2), std::vector<uint32_t>(4, 0xFF00FF00)) << "the file was not read";
  EXPECT_EQ(file_text(folder_.path() + "/badges/a/b.png"), solid_png(0xFF000001, 2));
  size_t files = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder_.path() + "/badges"))
    files += e.is_regular_file();
  // The one file is the planted one, so the download left nothing anywhere below the folder.
  EXPECT_EQ(files, 1u);
}

TEST_F(CheevosBadges, AvatarsNeedTheirRecordedAddress) {
  server_.files["/UserPic/Alice.png"] = {200, solid_png(0xFFABCDEF, 2)};
  testing::internal::CaptureStderr();
  // No address is recorded for this user, so the badge fails without any web request; the empty
  // list of seen requests below checks that.
  request_and_settle("user-x");
  EXPECT_TRUE(zan::cheevos_badge_pixels("user-x", 32, false).empty());
  // The second request and this short wait give a repeated attempt time to log again, so the exact
  // comparison shows that the failure is reported once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "cheevos: badge user-x not loaded\n") << "once";
  EXPECT_TRUE(FakeService::get().seen().empty());

  // A new name is used here because a failed badge is not tried again. The address must be
  // recorded before the first request for it.
  zan::cheevos_record_avatar_url("user-alice", "https://example.test/UserPic/Alice.png");
  EXPECT_EQ(loaded("user-alice", 2), std::vector<uint32_t>(4, 0xFFABCDEF));
  ASSERT_EQ(FakeService::get().seen().size(), 1u);
  EXPECT_EQ(FakeService::get().seen()[0].url, "https://example.test/UserPic/Alice.png");
  EXPECT_TRUE(fs::exists(cache_file("user-alice")));
}

TEST_F(CheevosBadges, WithoutAWebRequestFunctionABadgeFails) {
  zan::cheevos_set_http(nullptr);
  testing::internal::CaptureStderr();
  request_and_settle("10012");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cheevos: badge 10012 not loaded\n");
  EXPECT_TRUE(zan::cheevos_badge_pixels("10012", 32, false).empty());
  // The folder is missing because this test never created it and nothing was downloaded to put
  // there.
  EXPECT_FALSE(fs::exists(folder_.path() + "/badges"));
}

TEST(CheevosBadgeFolder, FollowsTheDataFolder) {
  zan::settings_reset_for_tests();
  // With no data folder the badges go below the current directory.
  zan::settings_load(nullptr, 240, 0, 0);
  EXPECT_EQ(zan::badges_folder(), "./badges");
  TempFolder folder;
  zan::settings_reset_for_tests();
  zan::settings_load(folder.path().c_str(), 240, 0, 0);
  EXPECT_EQ(zan::badges_folder(), folder.path() + "/badges");

  std::string bytes = "old";
  EXPECT_FALSE(zan::read_file_to_string(folder.file("absent").c_str(), bytes));
  folder.write_text("empty", "");
  // An empty file counts as a failed read, just like an absent one.
  EXPECT_FALSE(zan::read_file_to_string(folder.file("empty").c_str(), bytes));
  std::string large(20000, 'x');
  // The marks sit on the last byte before 8192 and on the very last byte, so a read that loses or
  // repeats data at such a block edge, or stops short, changes the text.
  large[8191] = 'y';
  large[19999] = 'z';
  folder.write_text("large", large);
  EXPECT_TRUE(zan::read_file_to_string(folder.file("large").c_str(), bytes));
  EXPECT_EQ(bytes, large);
}

TEST(CheevosAchievementList, UnlockedFirstInTheLibrarysOrderWithoutServiceEvents) {
  auto bus = std::make_unique<gba::GbaBus>();
  set_current_bus(bus.get());
  ServiceScript script;
  // Each condition compares one byte: 0xH0010=1 holds when the byte at address 0x10 is 1. Ten
  // achievements are given but eight are listed: the service event with id 101000001 and the
  // unofficial one are left out.
  script.achievements = {{71, "L1", 1, "0xH0010=1", "00071"}, {72, "U1", 2, "0xH0011=1", "00072"},
                         {73, "L2", 3, "0xH0012=1", "00073"}, {74, "U2", 4, "0xH0013=1", "00074"},
                         {75, "L3", 5, "0xH0014=1", "00075"}, {76, "L4", 6, "0xH0015=1", "00076"},
                         {77, "U3", 7, "0xH0016=1", "00077"}, {78, "L5", 8, "0xH0017=1", "00078"},
                         {101000001, "Event", 9, "0xH0018=1", "00079"}, {80, "Unofficial", 1, "0xH0019=1", "00080", 5}};
  script.unlocked = {72, 74, 77};
  ac::Client* client = fresh_client(script);
  EXPECT_TRUE(zan::cheevos_achievement_list().empty()) << "no game";
  ASSERT_TRUE(login_and_load(client));

  const std::vector<zan::CheevosRow> rows = zan::cheevos_achievement_list();
  std::vector<std::string> titles;
  for (const zan::CheevosRow& r : rows) titles.push_back(r.title);
  // Both groups keep the script's order; only the split into unlocked and locked moves rows.
  EXPECT_EQ(titles, (std::vector<std::string>{"U1", "U2", "U3", "L1", "L2", "L3", "L4", "L5"}));
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_TRUE(rows[0].unlocked);
  EXPECT_FALSE(rows[3].unlocked);
  EXPECT_EQ(rows[1].badge, "00074");
  EXPECT_EQ(rows[1].points, 4u);
  EXPECT_EQ(rows[1].description, "About U2");

  // The list follows unlocks.
  ac::do_frame(client);
  bus->iwram[0x10] = 1;
  ac::do_frame(client);
  const std::vector<zan::CheevosRow> after = zan::cheevos_achievement_list();
  ASSERT_EQ(after.size(), 8u);
  titles.clear();
  for (const zan::CheevosRow& r : after) titles.push_back(r.title);
  // L1 now leads the unlocked group, ahead of U1, because the script lists it first; it is not
  // added at the end as the newest.
  EXPECT_EQ(titles, (std::vector<std::string>{"L1", "U1", "U2", "U3", "L2", "L3", "L4", "L5"}));
  EXPECT_TRUE(after[0].unlocked);
  EXPECT_FALSE(after[4].unlocked);
  // The award is sent from another thread, so the test waits for the request before it logs out.
  ASSERT_TRUE(wait_until([] { return FakeService::get().seen("awardachievement").size() == 1; }));

  ac::logout(client);
  {
    // The flag is shared with other threads and changes under the mutex; the block lets go of it
    // before the list is asked for again.
    std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
    zan::cheevos_shared().game_loaded = false;
  }
  EXPECT_TRUE(zan::cheevos_achievement_list().empty());
  set_current_bus(nullptr);
}

TEST(CheevosAchievementList, MeasuredProgressReachesTheRow) {
  auto bus = std::make_unique<gba::GbaBus>();
  set_current_bus(bus.get());
  ServiceScript script;
  // The M: prefix marks the condition as measured, so the byte's value counts towards the target:
  // 3 with a target of 10 shows as "3/10" while the achievement stays locked.
  script.achievements = {{81, "Collector", 5, "M:0xH0010=10", "00081"}};
  ac::Client* client = fresh_client(script);
  ASSERT_TRUE(login_and_load(client));
  bus->iwram[0x10] = 3;
  ac::do_frame(client);
  ac::do_frame(client);
  const std::vector<zan::CheevosRow> rows = zan::cheevos_achievement_list();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].measured, "3/10");
  ac::logout(client);
  // The bus is freed when the test returns, so the global pointer to it is cleared first.
  set_current_bus(nullptr);
}

}  // namespace
