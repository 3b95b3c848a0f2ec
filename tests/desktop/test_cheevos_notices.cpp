// Notices: the queue shown one card a frame, the wait for a badge, cards
// the art cannot paint yet, the text form without a sink, the direct card,
// the "Mod Loaded" card's timing, the card of a failed save flush and the
// picture-file test hook.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "desktop/cheevos.h"
#include "desktop/cheevos_fixture.h"
#include "desktop/cheevos_notices.h"
#include "desktop/cheevos_platform.h"
#include "desktop/mod_notice.h"
#include "desktop/game_regions.h"
#include "desktop/menu_art_double.h"
#include "desktop/notice.h"
#include "runtime/save_flush_step.h"
#include "support/booted_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "tools/code_mods.h"
#include "zan/settings/enhancements.h"

// Gives the linked program one fixed release. It stands outside the unnamed namespace because a
// function inside it would have internal linkage and other translation units could not link to it.
int own_release() { return kRegionUsa; }

namespace {

using namespace cheevos_test;
using menu_art_double::record;

// Allocated on the heap and never freed, so no destructor runs at exit and a late call to
// record_message still finds a live mutex and list. The list is touched only while this mutex is
// held.
std::mutex* g_messages_mutex = new std::mutex;
std::vector<std::string>* g_messages = new std::vector<std::string>;

void record_message(const char* text) {
  std::lock_guard<std::mutex> lock(*g_messages_mutex);
  g_messages->push_back(text);
}

// Returns a copy made under the lock, so a test can compare it at leisure while other threads go
// on adding.
std::vector<std::string> messages() {
  std::lock_guard<std::mutex> lock(*g_messages_mutex);
  return *g_messages;
}

// Takes the state's mutex itself. A std::mutex is not recursive, so the caller must not already
// hold it.
size_t queued() {
  std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
  return zan::cheevos_shared().notices.size();
}

// Encodes a solid square of side x side pixels as PNG bytes in memory. The colour is read as
// 0xRRGGBB; its top byte is ignored and alpha is fixed at 0xFF, so 0xFF336699 becomes the bytes 33
// 66 99 FF.
std::string png_of(uint32_t colour, int side) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < side * side; ++i) {
    rgba.insert(rgba.end(), {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                             static_cast<uint8_t>(colour), 0xFF});
  }
  std::string out;
  // The encoder hands its output to the callback, which appends to the string passed as context,
  // so it works however many pieces arrive. The last argument is the row stride in bytes: 4 per
  // pixel.
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
      },
      &out, side, side, 4, rgba.data(), side * 4);
  return out;
}

// Puts the process-wide notice state into a known condition for each test: an empty queue, the
// recording sink, the recording text callback and a fake badge server. Tests that need other
// settings change them after SetUp has run.
class CheevosNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the child of an EXPECT_EXIT starts the test program afresh and runs the test
    // from its beginning, SetUp included, rather than going on from a fork that holds only the
    // calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    process_data_folder();
    record().clear();
    {
      std::lock_guard<std::mutex> lock(*g_messages_mutex);
      g_messages->clear();
    }
    // Badge pictures: one solid 32 x 32 badge; nothing else is there.
    zan::cheevos_set_http(fake_http);
    FakeService::get().reset([](const SeenRequest& r, int* status, std::string* body) {
      const std::string tail = "/Badge/00123.png";
      // Only the end of the address is compared. The length test has to come first: with a shorter
      // address the unsigned subtraction would wrap round and compare would throw.
      const bool found = r.url.size() >= tail.size() && r.url.compare(r.url.size() - tail.size(), tail.size(), tail) == 0;
      *status = found ? 200 : 404;
      *body = found ? png_of(0xFF336699, 32) : "not here";
      return true;
    });
    // Held to the end of SetUp, so the queue, the sink and the text callback change together under
    // the lock that guards the shared state.
    std::lock_guard<std::mutex> lock(zan::g_cheevos_mutex);
    zan::cheevos_shared().notices.clear();
    zan::cheevos_shared().popup_sink = menu_art_double::sink;
    zan::cheevos_shared().message = record_message;
  }
  // Sink and mod name are globals that outlive the fixture, so both are put back for the next
  // test.
  void TearDown() override {
    zan::cheevos_set_popup_sink(nullptr);
    g_active_patch_name = nullptr;
  }
  TempFolder folder_;
};

// The server answers 404 for this badge. The wait counts from the first frame that sees the
// notice: first seen at 100, it is held through 279 and painted without an icon at 100 + 180 =
// 280. The second notice needs no badge but must not overtake the first.
TEST_F(CheevosNotices, AMissingBadgeHoldsItsNoticeExactly180Frames) {
  zan::queue_notice("Welcome, Nobody!", "0 of 3 unlocked, 0 pts", "", "user-nobody");
  zan::queue_notice("RetroAchievements", "Back online.", "", "");
  for (uint64_t frame = 100; frame < 280; ++frame) {
    zan::show_next_notice(frame);
    ASSERT_TRUE(record().shown_pictures().empty()) << "frame " << frame;
  }
  zan::show_next_notice(280);
  ASSERT_EQ(record().shown_pictures().size(), 1u);
  const menu_art_double::CardCall card = record().card_calls().back();
  EXPECT_EQ(card.heading, "Welcome, Nobody!");
  EXPECT_EQ(card.body, "0 of 3 unlocked, 0 pts");
  EXPECT_FALSE(card.icon);
  // The next notice, one frame later.
  zan::show_next_notice(281);
  EXPECT_EQ(record().shown_pictures().size(), 2u);
  EXPECT_EQ(record().card_calls().back().body, "Back online.");
  EXPECT_EQ(queued(), 0u);
}

TEST_F(CheevosNotices, ABadgeThatArrivesBecomesTheIcon) {
  zan::queue_notice("Game Mastered!", "Every achievement unlocked.", "", "00123");
  // Frames pass at the console's pace, so the badge's download has real
  // time to arrive on a loaded machine (100 frames: about 1.7 s).
  const auto start = std::chrono::steady_clock::now();
  uint64_t frame = 1;
  ASSERT_TRUE(wait_until([&] {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Turns elapsed time into a frame number at 17 ms a frame: 850 ms gives 1 + 50 = 51. The cap
    // of 100 stays below the 180-frame limit, so a card can't appear merely because the wait ran
    // out.
    frame = std::min<uint64_t>(1 + static_cast<uint64_t>(ms) / 17, 100);
    zan::show_next_notice(frame);
    return !record().shown_pictures().empty();
  }));
  EXPECT_LT(frame, 100u) << "shown while the badge could still arrive, so with it";
  const menu_art_double::Shown shown = record().shown_pictures().at(0);
  EXPECT_TRUE(record().card_calls().back().icon);
  // Index 7 is the last pixel of the 4 x 2 picture, where the double puts the icon's colour.
  EXPECT_EQ(shown.pixels.at(7), 0xFF336699u) << "the icon is the 32-pixel colour badge";
  EXPECT_EQ(shown.width, menu_art_double::kWidth);
  EXPECT_EQ(shown.height, menu_art_double::kHeight);
}

TEST_F(CheevosNotices, ACardTheArtCannotPaintWaitsAtTheFront) {
  record().art_ready = false;
  zan::queue_notice("RetroAchievements", "Offline: unlocks sent later.", "", "");
  zan::queue_notice("RetroAchievements", "Back online.", "", "");
  // Three calls with unready art must neither drop the front notice nor let the second one past
  // it, so both are still queued.
  for (uint64_t frame = 1; frame <= 3; ++frame) zan::show_next_notice(frame);
  EXPECT_TRUE(record().shown_pictures().empty());
  EXPECT_EQ(queued(), 2u);
  record().art_ready = true;
  // The capture spans frame 4 alone, which shows that the text line is printed by the call that
  // shows the card, not when the notice is queued.
  testing::internal::CaptureStderr();
  zan::show_next_notice(4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cheevos: RetroAchievements: Offline: unlocks sent later.\n");
  EXPECT_EQ(record().shown_pictures().size(), 1u) << "one per frame";
  zan::show_next_notice(5);
  ASSERT_EQ(record().shown_pictures().size(), 2u);
  EXPECT_EQ(record().card_calls().back().body, "Back online.");
}

// With no sink there is nothing to paint, so the badge is not waited for: the very first call, at
// frame 0, empties the queue. The standard error line has the "cheevos: " prefix, the text given
// to the callback has not.
TEST_F(CheevosNotices, WithoutASinkANoticeIsATextLine) {
  zan::cheevos_set_popup_sink(nullptr);
  zan::queue_notice("RetroAchievements", "Logged out.", "", "user-nobody");
  testing::internal::CaptureStderr();
  zan::show_next_notice(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cheevos: RetroAchievements: Logged out.\n");
  EXPECT_EQ(messages(), std::vector<std::string>{"RetroAchievements: Logged out."});
  EXPECT_TRUE(record().card_calls().empty());
  EXPECT_EQ(queued(), 0u);
}

TEST_F(CheevosNotices, ShowNoticeHandsACardOverAtOnceOrSaysItCannot) {
  struct Case {
    const char* name;
    bool sink;
    bool art_ready;
    bool shown;
  } cases[] = {
      {"shown", true, true, true},
      {"no sink", false, true, false},
      {"art not ready", true, false, false},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the picture count below is 0 or 1 for this case alone.
    record().clear();
    record().art_ready = c.art_ready;
    zan::cheevos_set_popup_sink(c.sink ? menu_art_double::sink : nullptr);
    EXPECT_EQ(show_notice("VS Mode", "Waiting for the other player"), c.shown) << c.name;
    EXPECT_EQ(record().shown_pictures().size(), c.shown ? 1u : 0u) << c.name;
    if (c.shown) {
      const menu_art_double::CardCall card = record().card_calls().back();
      EXPECT_EQ(card.heading, "VS Mode");
      EXPECT_EQ(card.right_text, "");
      EXPECT_EQ(card.body, "Waiting for the other player");
      EXPECT_FALSE(card.icon);
    }
  }
}

// The front end's notice of a save flush that failed in the run: the card
// carries the flush's own reason.
TEST_F(CheevosNotices, AFailedSaveFlushIsShownWithItsReason) {
  record().clear();
  TempFolder folder;
  test_support::BootedRun b("save_sram");
  b.run.bus->backup.configure_sram(0x8000);
  b.run.config.quiet = 1;
  // A plain file stands where the save path needs a folder, so creating the directory fails
  // whatever rights the test runs with.
  const std::string blocker = folder.write_text("blocker", "not a folder");
  b.run.config.save_path = blocker + "/vardun.sav";
  g_save_flush_failed_hook = save_flush_failed_notice;
  b.run_to_frame(60);
  testing::internal::CaptureStderr();
  quillon::save_flush_step(b.run);
  const std::string err = testing::internal::GetCapturedStderr();
  // The hook is global and is taken down before the first ASSERT, which would otherwise return
  // early and leave it set for later tests.
  g_save_flush_failed_hook = nullptr;
  const std::vector<menu_art_double::CardCall> cards = record().card_calls();
  ASSERT_EQ(cards.size(), 1u) << err;
  EXPECT_EQ(cards[0].heading, "The game could not be saved");
  // rfind with position 0 can match only at the start, so this is a "begins with" test. The
  // system's own words after the prefix differ between platforms and are not compared.
  EXPECT_EQ(cards[0].body.rfind("could not create save directory " + blocker + ": ", 0), 0u) << cards[0].body;
  // The reason the system gave follows the folder's name.
  EXPECT_GT(cards[0].body.size(), ("could not create save directory " + blocker + ": ").size()) << cards[0].body;
  // The card and the log must carry the same reason, word for word.
  EXPECT_NE(err.find(cards[0].body), std::string::npos) << err;
  EXPECT_EQ(record().shown_pictures().size(), 1u);
}

// The name is cut at its last dot, unless that dot is the first character: "a.b.c" gives "a.b" and
// "x." gives "x", but ".hidden" stays whole.
TEST(CheevosModNotice, NamesLoseTheirLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hard Mode.bps", "Hard Mode"}, {"a.b.c", "a.b"}, {".hidden", ".hidden"}, {"no dot", "no dot"}, {"x.", "x"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(mod_display_name(name), shown) << name;
}


// The frames in which the "Mod Loaded" card was asked for.
std::vector<uint64_t> mod_card_frames(uint64_t first, uint64_t last, const std::function<void(uint64_t)>& before) {
  std::vector<uint64_t> frames;
  // Both ends are included.
  for (uint64_t frame = first; frame <= last; ++frame) {
    // An empty function means no preparation; calling it would throw std::bad_function_call.
    if (before) before(frame);
    // A request is noticed by the growth of the card call list, not by a shown picture, so tries
    // that fail because the art is not ready count as well.
    const size_t calls = record().card_calls().size();
    show_mod_notice(frame);
    const std::vector<menu_art_double::CardCall> cards = record().card_calls();
    if (cards.size() > calls) {
      CHILD_CHECK(cards.back().heading == "Mod Loaded" && cards.back().body == "Hard Mode");
      frames.push_back(frame);
    }
  }
  return frames;
}

// Runs in a child process, so nothing show_mod_notice remembers from other tests can shift the
// count. With the first call at frame 1000, tries run from 1060 to 1601, one a frame, 542 in all;
// the calls up to 1700 ask for nothing more. The log line comes exactly once although no card was
// ever shown.
TEST_F(CheevosNotices, ModNoticeIsTriedFromSixtyFramesOnAndGivenUpAfterSixHundred) {
  EXPECT_EXIT(
      {
        g_active_patch_name = "Hard Mode.bps";
        record().art_ready = false;
        testing::internal::CaptureStderr();
        const std::vector<uint64_t> frames = mod_card_frames(1000, 1700, {});
        const std::string err = testing::internal::GetCapturedStderr();
        CHILD_CHECK(frames.size() == 1601 - 1060 + 1);
        CHILD_CHECK(frames.front() == 1060 && frames.back() == 1601);
        CHILD_CHECK(err == "mod: playing Hard Mode\n");
        CHILD_CHECK(record().shown_pictures().empty());
        child_done();
      },
      testing::ExitedWithCode(0), "");
}

// Tries fail from 1060 to 1099 and the one at 1100 succeeds. The 200 further calls must ask for no
// second card.
TEST_F(CheevosNotices, ModNoticeShowsOnceWhenTheArtIsReady) {
  EXPECT_EXIT(
      {
        g_active_patch_name = "Hard Mode.bps";
        record().art_ready = false;
        // The art comes in frame 1100.
        const std::vector<uint64_t> frames =
            mod_card_frames(1000, 1300, [](uint64_t frame) { record().art_ready = frame >= 1100; });
        CHILD_CHECK(frames.front() == 1060 && frames.back() == 1100);
        CHILD_CHECK(record().shown_pictures().size() == 1);
        child_done();
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(CheevosNotices, NoModNoModNotice) {
  // Both loops run past the 60 and 600 frame marks, so a card that was merely late would still be
  // caught.
  g_active_patch_name = nullptr;
  for (uint64_t frame = 0; frame < 700; ++frame) show_mod_notice(frame);
  g_active_patch_name = "Late.ips";  // the run's mod never changes; a later one is not looked at
  for (uint64_t frame = 700; frame < 1400; ++frame) show_mod_notice(frame);
  g_active_patch_name = nullptr;
  EXPECT_TRUE(record().card_calls().empty());
}

// ---- The picture-file test hook, once per process: each case in a process
// of its own.

struct PopupCase {
  const char* name;
  const char* notice;  // ZAN_RA_POPUP_NOTICE, or null
  const char* mod;     // ZAN_RA_POPUP_MOD, or null
  // What the card must say. The name above only labels a failing case.
  const char* heading;
  const char* right_text;
  const char* body;
};

// One case, in the child process.
void popup_case(const PopupCase& c, const std::string& path) {
  env_test::ScopedEnv ppm("ZAN_RA_POPUP_PPM", path.c_str());
  env_test::ScopedEnv notice("ZAN_RA_POPUP_NOTICE", c.notice);
  env_test::ScopedEnv mod("ZAN_RA_POPUP_MOD", c.mod);
  // Cleared explicitly, so a value inherited from the shell can't make the hook wait for a badge.
  env_test::ScopedEnv badge("ZAN_RA_POPUP_BADGE", nullptr);
  // The art is not there at first: the hook waits for it.
  record().art_ready = false;
  zan::cheevos_popup_test();
  // A call that finds the art unready writes no file and does not use up the hook's single go.
  CHILD_CHECK(!std::ifstream(path).good());
  record().art_ready = true;
  testing::internal::CaptureStderr();
  zan::cheevos_popup_test();
  CHILD_CHECK(testing::internal::GetCapturedStderr() == "cheevos: wrote " + path + "\n");
  const menu_art_double::CardCall card = record().card_calls().back();
  CHILD_CHECK(card.heading == c.heading && card.right_text == c.right_text && card.body == c.body);
  CHILD_CHECK(!card.icon);
  // Binary mode, since pixel bytes may have any value and must not be translated as line ends.
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // 4 x 2: transparent -> magenta, half transparent -> its colour
  // unblended, the rest opaque 0xFF000000 + the card's number.
  const char n = static_cast<char>(record().card_calls().size());
  std::string expected = "P6 4 2 255\n";
  // The length is given because the zero byte in the middle would otherwise end the string.
  expected += std::string("\xFF\x00\xFF", 3) + "\xAA\xBB\xCC";
  for (int i = 2; i < 8; ++i) expected += std::string(2, '\0') + n;
  CHILD_CHECK(bytes == expected);
  // Done: a later call writes nothing again.
  std::remove(path.c_str());
  zan::cheevos_popup_test();
  CHILD_CHECK(!std::ifstream(path).good());
  child_done();
}

// The notice text is split at its first bar only, so "A|B|C" gives heading "A" and body "B|C";
// without a bar all of it is the heading.
TEST_F(CheevosNotices, PopupTestWritesTheCardAsAPicture) {
  const PopupCase cases[] = {
      {"sample unlock", nullptr, nullptr, "Achievement Unlocked!", "10 pts", "Sample achievement"},
      {"notice", "Title|Body text", nullptr, "Title", "", "Body text"},
      {"notice with two bars", "A|B|C", nullptr, "A", "", "B|C"},
      {"notice without a bar", "Only a heading", nullptr, "Only a heading", "", ""},
      {"mod", nullptr, "Hard Mode", "Mod Loaded", "", "Hard Mode"},
  };
  for (const PopupCase& c : cases) {
    // The cases share one path. That works because each child deletes its picture before it ends,
    // and the next one begins by checking that no file is there.
    const std::string path = folder_.file("popup.ppm");
    EXPECT_EXIT(popup_case(c, path), testing::ExitedWithCode(0), "") << c.name;
  }
}

TEST_F(CheevosNotices, PopupTestWaitsForItsBadge) {
  const std::string path = folder_.file("badge.ppm");
  // The first call must paint nothing, as the badge is not there yet; repeated calls then write
  // the file once it has arrived. The header "P6 4 2 255" with its newline is 11 bytes and 8
  // pixels take 24, so the file has 35 bytes and the last pixel, the icon's colour, starts at 11 +
  // 21 = 32.
  EXPECT_EXIT(
      {
        env_test::ScopedEnv ppm("ZAN_RA_POPUP_PPM", path.c_str());
        env_test::ScopedEnv badge("ZAN_RA_POPUP_BADGE", "00123");
        env_test::ScopedEnv notice("ZAN_RA_POPUP_NOTICE", nullptr);
        env_test::ScopedEnv mod("ZAN_RA_POPUP_MOD", nullptr);
        zan::cheevos_popup_test();
        CHILD_CHECK(record().card_calls().empty());  // the first request started the download
        CHILD_CHECK(wait_until([&] {
          zan::cheevos_popup_test();
          return std::ifstream(path).good();
        }));
        CHILD_CHECK(record().card_calls().back().icon);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        CHILD_CHECK(bytes.size() == 11 + 8 * 3 && bytes.substr(11 + 7 * 3) == "\x33\x66\x99");
        child_done();
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(CheevosNotices, PopupTestDoesNothingWithoutItsFile) {
  // Without a path the hook must not even ask for a card, so the call list is checked rather than
  // a file.
  env_test::ScopedEnv ppm("ZAN_RA_POPUP_PPM", nullptr);
  zan::cheevos_popup_test();
  EXPECT_TRUE(record().card_calls().empty());
}

}  // namespace
