// The numbered save states of the USA build: the path hook's numbering and
// routing, the saved hook's picture and caption, the list, deletes,
// thumbnails and the test script.
#include <filesystem>
#include <regex>

#include "states_fixture.h"
#include "runtime/runner.h"
#include "zan/release.h"
#include "zan/versus/state_picture.h"

namespace {

using states_test::answers;
using states_test::StatesTest;

TEST_F(StatesTest, SaveNumbering) {
  // The first save creates the folder, answers number 1 and leaves "next" 2.
  std::string said;
  EXPECT_EQ(ask(1, 1, &said), path("0001.state"));
  EXPECT_EQ(said, "states: save " + path("0001.state") + "\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir_));
  EXPECT_EQ(read("next"), "2\n");
}

TEST_F(StatesTest, SaveAndLoadNumbersFromTheFolderAndNext) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    const char* next;  // null: no numbering file
    const char* save;
    const char* next_after;
    const char* load;
  } cases[] = {
      {"3 and 10, no next", {"0003.state", "0010.state"}, nullptr, "0011.state", "12\n", "0010.state"},
      {"next behind", {"0010.state"}, "7\n", "0011.state", "12\n", "0010.state"},
      {"next ahead", {"0010.state"}, "20\n", "0020.state", "21\n", "0010.state"},
      {"next not a number", {"0002.state"}, "abc", "0003.state", "4\n", "0002.state"},
      {"odd names",
       {"0000.state", "123.state", "12ab.state", "0005.png", "00007.state"},
       nullptr,
       "0013.state",
       "14\n",
       "0012.state"},
      // Past 9999 the names take five digits and stay in the series.
      {"past 9999", {"9999.state", "10000.state"}, nullptr, "10001.state", "10002\n", "10000.state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    for (const std::string& f : c.files) touch(f);
    if (c.next) touch("next", c.next);
    EXPECT_EQ(ask(1, 0), path(c.load));
    EXPECT_EQ(ask(1, 1), path(c.save));
    EXPECT_EQ(read("next"), c.next_after);
  }
}

TEST_F(StatesTest, ListNamesAndTheNewestAfter9999) {
  for (const char* f : {"0000.state", "123.state", "12ab.state", "0004.state", "9999.state"}) touch(f);
  EXPECT_EQ(zan::state_numbers(), (std::vector<int>{4, 12, 9999}));
  // A save past 9999, then the list and the load see it as the newest.
  const std::string p = ask(1, 1);
  EXPECT_EQ(p, path("10000.state"));
  std::ofstream(p) << "state";
  zan::states_saved_hook(p.c_str());
  const std::vector<zan::StateInfo> list = zan::states_list();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].number, 10000);
  EXPECT_EQ(list[3].number, 4);
  EXPECT_EQ(ask(1, 0), path("10000.state"));
}

TEST_F(StatesTest, LoadWithoutStatesEndsTheMenuHold) {
  std::string said;
  EXPECT_EQ(ask(1, 0, &said), path("none.state"));
  EXPECT_EQ(said, "states: load " + path("none.state") + "\n");
  EXPECT_EQ(answers().hold_cancels, 1);
  // A save does not end it.
  ask(1, 1);
  EXPECT_EQ(answers().hold_cancels, 1);
}

TEST_F(StatesTest, RoutingOfTheOtherSlots) {
  answers().vs_path = "/tmp/session/vs.state";
  answers().hold_path = "/tmp/hold.tmp";
  EXPECT_EQ(ask(22099, 1), "/tmp/session/vs.state");
  EXPECT_EQ(ask(22099, 0), "/tmp/session/vs.state");
  EXPECT_EQ(ask(91, 0), "/tmp/hold.tmp");
  EXPECT_EQ(ask(2, 1), "(null)");
  EXPECT_EQ(ask(2, 0), "(null)");
  // Slot 90 before any pick: the empty text (the runner's own path).
  EXPECT_EQ(ask(90, 0), "");
  EXPECT_EQ(ask(90, 1), "(null)");
  testing::internal::CaptureStderr();
  zan::states_load_number(7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "states: load 0007 picked\n");
  EXPECT_EQ(take_state_load_request(), 90);
  EXPECT_EQ(ask(90, 0), path("0007.state"));
  EXPECT_EQ(ask(90, 0), path("0007.state"));  // the pick stays

  // In a network match every load but the hold state's and the snapshot's
  // is refused.
  zan::settings_set_vs_net_match(true);
  std::string said;
  for (int slot : {1, 2, 90}) {
    EXPECT_EQ(ask(slot, 0, &said), "/nonexistent/zan-vs-network-match") << slot;
    EXPECT_EQ(said, "states: no loading in a VS match over the network\n");
  }
  EXPECT_EQ(ask(91, 0), "/tmp/hold.tmp");
  EXPECT_EQ(ask(22099, 0), "/tmp/session/vs.state");
  EXPECT_EQ(ask(1, 1), path("0001.state"));  // saving goes on
}

TEST_F(StatesTest, WithoutAStatesFolder) {
  env_test::ScopedEnv none("ZAN_STATES_DIR", nullptr);
  env_reset_for_tests();
  ASSERT_EQ(zan::states_folder(), "");  // no data folder in the tests
  EXPECT_EQ(ask(1, 1), "(null)");
  EXPECT_EQ(ask(1, 0), "(null)");
  EXPECT_EQ(ask(90, 0), "(null)");
  EXPECT_TRUE(zan::states_list().empty());
  EXPECT_FALSE(zan::states_delete(1));
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  EXPECT_FALSE(zan::states_thumbnail(1, 72, 40, px, w, h));
  zan::states_saved_hook("/x/0001.state");
}

TEST_F(StatesTest, SavedHookWritesPictureAndCaption) {
  gba::GbaBus& bus = console();
  bus.ewram[zan::rel::kCaptionLevelEwram] = 17;
  bus.ewram[zan::rel::kMapNumberEwram] = 0x2C;
  bus.ewram[zan::rel::kMapNumberEwram + 1] = 0x01;
  // A, b, space, z, Z, then a dropped code, then the end.
  const uint8_t name[] = {0, 27, 0x89, 51, 25, 60, 0xFF, 2};
  std::memcpy(bus.ewram + zan::rel::kCaptionNameEwram, name, sizeof name);
  auto ppu = std::make_unique<gba::Ppu>();
  ppu->reset();
  ppu->frame = 4321;
  for (size_t i = 0; i < 240 * 160 * 3; ++i) ppu->out_rgb[i] = static_cast<uint8_t>(i % 251);
  ppu->out_valid = 1;
  set_current_ppu(ppu.get());

  const std::string p = ask(1, 1);
  std::ofstream(p) << "state";
  testing::internal::CaptureStderr();
  zan::states_saved_hook(p.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "states: saved " + p + " (+ .png, .txt)\n");
  const std::string caption = read("0001.txt");
  EXPECT_TRUE(std::regex_match(caption, std::regex("level=17\nname=Ab zZ\nmap=300\n"
                                                   "time=\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\nframe=4321\n")))
      << caption;
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(zan::png_read_rgb(path("0001.png"), rgb, w, h));
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 160);
  EXPECT_EQ(0, std::memcmp(rgb.data(), ppu->out_rgb, rgb.size()));

  // Sixteen letters without an end byte are taken whole.
  for (int i = 0; i < 16; ++i) bus.ewram[zan::rel::kCaptionNameEwram + i] = static_cast<uint8_t>(i);
  bus.ewram[zan::rel::kCaptionNameEwram + 16] = 3;
  EXPECT_EQ(zan::caption_name(bus.ewram), "ABCDEFGHIJKLMNOP");

  // Without a console (and a graphics unit): only the time and frame 0;
  // without a latched frame no picture.
  set_current_bus(nullptr);
  ppu->out_valid = 0;
  const std::string q = ask(1, 1);
  zan::states_saved_hook(q.c_str());
  EXPECT_FALSE(exists("0002.png"));
  EXPECT_TRUE(std::regex_match(read("0002.txt"), std::regex("time=[-0-9 :]{19}\nframe=4321\n"))) << read("0002.txt");
  set_current_ppu(nullptr);
}

// Links planted at the numbering file's, the caption's and the picture's
// names and at their temporaries': each is written whole in a regular
// file of its own and no outside file is created or changed.
TEST_F(StatesTest, LinksAtTheStatesFilesAreNeverWrittenThrough) {
  auto ppu = std::make_unique<gba::Ppu>();
  ppu->reset();
  ppu->out_valid = 1;
  set_current_ppu(ppu.get());
  const std::string outside = folder_.file("outside.txt");
  std::ofstream(outside) << "outside";
  const std::string nowhere = folder_.file("nowhere.txt");
  const char* const names[] = {"next.tmp", "0001.png", "0001.txt", "0001.png.tmp", "0001.txt.tmp"};
  std::filesystem::create_directories(dir_);
  for (size_t i = 0; i < std::size(names); ++i)
    std::filesystem::create_symlink(i % 2 ? nowhere : outside, path(names[i]));
  const std::string p = ask(1, 1);
  ASSERT_EQ(p, path("0001.state"));
  std::ofstream(p) << "state";
  testing::internal::CaptureStderr();
  zan::states_saved_hook(p.c_str());
  testing::internal::GetCapturedStderr();
  for (const char* name : {"next", "0001.png", "0001.txt"})
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path(name)))) << name;
  EXPECT_EQ(read("next"), "2\n");
  EXPECT_TRUE(read("0001.txt").starts_with("time=")) << read("0001.txt");
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  EXPECT_TRUE(zan::png_read_rgb(path("0001.png"), rgb, w, h));
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(nowhere)));
  set_current_ppu(nullptr);
}

TEST_F(StatesTest, SavedHookLeavesOtherFilesAlone) {
  touch("0001.state");
  std::string q = path("0001.state");
  const struct {
    const char* name;
    bool vs, hold;
    std::string path;
  } cases[] = {
      {"the versus snapshot", true, false, q},
      {"the menu's hold state", false, true, q},
      {"outside the folder", false, false, folder_.file("0001.state")},
      {"a folder of a longer name", false, false, dir_ + "x/0001.state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers().vs_takes = c.vs;
    answers().hold_takes = c.hold;
    testing::internal::CaptureStderr();
    zan::states_saved_hook(c.path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(exists("0001.txt"));
  }
}

TEST_F(StatesTest, ListReadsCaptionsNewestFirst) {
  touch("0002.state");
  touch("0002.txt", "level=12\r\nname=Ab\r\nmap=7\r\ntime=2026-12-27 07:40:12\r\nframe=9\r\n");
  touch("0005.state");
  touch("0005.txt", "time=2026-01-02 03:04\nmap=-\n");
  touch("0009.state");  // no caption
  const std::vector<zan::StateInfo> list = zan::states_list();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].number, 9);
  EXPECT_EQ(list[0].level, -1);
  EXPECT_EQ(list[0].map, -1);
  EXPECT_EQ(list[0].time, "");
  EXPECT_EQ(list[1].number, 5);
  EXPECT_EQ(list[1].level, -1);
  EXPECT_EQ(list[1].map, 0);
  EXPECT_EQ(list[1].time, "2026-01-02 03:04");
  EXPECT_EQ(list[2].level, 12);
  EXPECT_EQ(list[2].map, 7);
  EXPECT_EQ(list[2].time, "2026-12-27 07:40");

  // The list is kept until a numbered save or a delete.
  touch("0011.state");
  EXPECT_EQ(zan::states_list().size(), 3u);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(zan::states_delete(9));
  EXPECT_FALSE(zan::states_delete(9));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "states: deleted 0009\nstates: deleted 0009 (no .state)\n");
  const std::vector<zan::StateInfo> after = zan::states_list();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].number, 11);
  EXPECT_FALSE(zan::states_delete(0));

  // Deleting the newest and saving again gives a new number.
  touch("next", "12\n");
  touch("0011.png");
  touch("0011.txt");
  EXPECT_TRUE(zan::states_delete(11));
  EXPECT_FALSE(exists("0011.png"));
  EXPECT_FALSE(exists("0011.txt"));
  EXPECT_EQ(ask(1, 1), path("0012.state"));
}

// A picture in the states folder whose pixel (x, y) is given.
template <class Pixel>
void write_picture(const std::string& file, int w, int h, Pixel pixel) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = pixel(x, y);
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
    }
  const std::vector<uint8_t> png = zan::state_png_bytes(rgb.data(), w, h);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
}

TEST_F(StatesTest, Thumbnails) {
  std::filesystem::create_directories(dir_);
  // 240 x 160 into 72 x 40: 60 x 40 of 4 x 4 averages. Red varies inside
  // each block (its mean is 24 + 6), green and blue name the block.
  write_picture(path("0001.png"), 240, 160, [](int x, int y) {
    return static_cast<uint32_t>(((x & 3) * 16 + (y & 3) * 4) << 16 | (x / 4) << 8 | (y / 4));
  });
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(zan::states_thumbnail(1, 72, 40, px, w, h));
  ASSERT_EQ(w, 60);
  ASSERT_EQ(h, 40);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(px[y * w + x], 0xFF000000u | 30u << 16 | uint32_t(x) << 8 | uint32_t(y)) << x << "," << y;

  // Enlarged: 60 x 30 into 72 x 36, each pixel its block's first source pixel.
  write_picture(path("0002.png"), 60, 30, [](int x, int y) { return static_cast<uint32_t>(x << 8 | y); });
  ASSERT_TRUE(zan::states_thumbnail(2, 72, 40, px, w, h));
  ASSERT_EQ(w, 72);
  ASSERT_EQ(h, 36);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(px[y * w + x], 0xFF000000u | uint32_t(x * 60 / 72) << 8 | uint32_t(y * 30 / 36));

  const struct {
    int number, sw, sh, w, h;
  } sizes[] = {{3, 320, 160, 72, 36}, {4, 480, 280, 68, 40}, {5, 240, 220, 43, 40}, {6, 1440, 1, 72, 1}};
  for (const auto& c : sizes) {
    write_picture(path(std::string(c.number < 10 ? "000" : "00") + std::to_string(c.number) + ".png"), c.sw, c.sh,
                  [](int, int) { return 0x102030u; });
    ASSERT_TRUE(zan::states_thumbnail(c.number, 72, 40, px, w, h)) << c.sw << "x" << c.sh;
    EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh;
    EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh;
    EXPECT_EQ(px.size(), size_t(w) * h);
    EXPECT_EQ(px[0], 0xFF102030u);
  }

  // An unreadable picture leaves the outputs as they were.
  touch("0007.png", "not a picture");
  px.assign(3, 7);
  w = h = 5;
  EXPECT_FALSE(zan::states_thumbnail(7, 72, 40, px, w, h));
  EXPECT_FALSE(zan::states_thumbnail(8, 72, 40, px, w, h));
  EXPECT_EQ(px, std::vector<uint32_t>(3, 7));
  EXPECT_EQ(w, 5);
}

TEST_F(StatesTest, TestScriptActsOnItsFrames) {
  env_test::ScopedEnv script("ZAN_STATES_TEST", "s5,l9,p1@12,x3");
  env_reset_for_tests();
  std::vector<std::string> acts;
  testing::internal::CaptureStderr();
  for (int frame = 1; frame <= 14; ++frame) {
    zan::states_test_frame();
    if (const int s = take_state_save_request())
      acts.push_back("save " + std::to_string(s) + " @" + std::to_string(frame));
    if (const int l = take_state_load_request())
      acts.push_back("load " + std::to_string(l) + " @" + std::to_string(frame));
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(acts, (std::vector<std::string>{"save 1 @5", "load 1 @9", "load 90 @12"}));
  EXPECT_EQ(ask(90, 0), path("0001.state"));
}

TEST_F(StatesTest, InstallFillsTheRunnersHooksOnce) {
  g_savestate_path_hook = nullptr;
  g_savestate_saved_hook = nullptr;
  g_savestate_failed_hook = nullptr;
  zan::states_install();
  EXPECT_EQ(g_savestate_path_hook, &zan::states_path_hook);
  EXPECT_EQ(g_savestate_saved_hook, &zan::states_saved_hook);
  EXPECT_EQ(g_savestate_failed_hook, &zan::states_failed_hook);
  g_savestate_failed_hook = nullptr;
  g_savestate_path_hook = nullptr;
  zan::states_install();
  EXPECT_EQ(g_savestate_path_hook, nullptr);
  zan::states_save_new();
  EXPECT_EQ(take_state_save_request(), 1);
  zan::states_load_latest();
  EXPECT_EQ(take_state_load_request(), 1);
  g_savestate_saved_hook = nullptr;
}

// Numbering files no save may trust: each still gives a state that the
// list shows and "load the newest" answers (run under UBSan too).
TEST_F(StatesTest, NumberingFileBounds) {
  const struct {
    const char* next;
    const char* save;
    const char* next_after;
  } cases[] = {
      {"2147483647\n", "0001.state", "2\n"},
      {"999999999\n", "999999999.state", "1000000000\n"},
      {"4294967296\n", "0001.state", "2\n"},
      {"99999999999999999999999\n", "0001.state", "2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    std::filesystem::remove_all(dir_);
    touch("next", c.next);
    const std::string saved = ask(1, 1);
    EXPECT_EQ(saved, path(c.save));
    EXPECT_EQ(read("next"), c.next_after);
    std::ofstream(saved) << "state";
    testing::internal::CaptureStderr();
    zan::states_saved_hook(saved.c_str());
    testing::internal::GetCapturedStderr();
    const std::vector<zan::StateInfo> list = zan::states_list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(path(c.save), zan::state_file_path(list[0].number, "state"));
    EXPECT_EQ(ask(1, 0), saved);
  }
  // Past the largest number a name holds, the next save takes the lowest
  // number free.
  std::filesystem::remove_all(dir_);
  touch("0001.state");
  touch("999999999.state");
  touch("next", "1000000000\n");
  EXPECT_EQ(ask(1, 1), path("0002.state"));
}

// A save-state header (all a folder scan reads) recorded for `digest`.
void write_state_header(const std::string& file, const std::string& digest) {
  std::string header = "GBAS";
  header += std::string("\x02\0\0\0", 4);
  header += digest;
  header.resize(48, '\0');
  header += std::string("\x07\0\0\0", 4);
  std::ofstream(file, std::ios::binary) << header;
}

// One states folder, two cartridges: each lists and loads only its own.
TEST_F(StatesTest, EachCartridgeSeesItsOwnStates) {
  const std::string a(40, 'a'), b(40, 'b');
  std::filesystem::create_directories(dir_);
  write_state_header(path("0001.state"), a);
  write_state_header(path("0002.state"), b);
  write_state_header(path("0003.state"), a);
  write_state_header(path("0004.state"), b);
  touch("0005.state", "not a state");
  const struct {
    const std::string* digest;
    std::vector<int> listed;
    const char* newest;
  } cases[] = {{&a, {3, 1}, "0003.state"}, {&b, {4, 2}, "0004.state"}};
  for (const auto& c : cases) {
    zan::states_reset_for_tests();
    g_rom_sha1 = c.digest->c_str();
    std::vector<int> listed;
    for (const zan::StateInfo& info : zan::states_list()) listed.push_back(info.number);
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(ask(1, 0), path(c.newest));
    // A new save never takes another cartridge's number.
    EXPECT_EQ(ask(1, 1), path(c.digest == &a ? "0006.state" : "0007.state"));
  }
  g_rom_sha1 = nullptr;
}

TEST(StatesNotices, FailuresAreToldInWords) {
  const struct {
    int slot, saving;
    const char* error;
    const char* text;
  } cases[] = {
      {1, 1, "snapshot: cannot open for write: /ro/0001.state", "The state could not be saved: its folder cannot be written to."},
      {1, 1, "snapshot: write failed: /full/0001.state", "The state could not be saved. Is the disk full?"},
      {1, 0, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)",
       "The state could not be loaded: it belongs to another cartridge."},
      {1, 0, "snapshot: cannot open for read: /s/none.state", "There is no state to load."},
      {90, 0, "snapshot: bad magic (not a GBAS file)",
       "The state could not be loaded: the file is damaged or of another version."},
      {91, 0, "snapshot: bad magic (not a GBAS file)", ""},
      {22099, 1, "snapshot: write failed: x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(zan::states_failure_text(c.slot, c.saving, c.error), c.text) << c.error;
}

}  // namespace
