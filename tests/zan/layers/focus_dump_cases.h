// The focus layer dump, for the program of either release: the files, their
// sizes and the information text with the release's map cell table.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "focus_fixture.h"
#include "support/scoped_env.h"
#include "zan/release.h"

namespace layers_test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class FocusDumpTest : public FocusTest {
 protected:
  void SetUp() override {
    FocusTest::SetUp();
    dir_ = "/tmp/zan_focus_dump_" + std::to_string(::getpid());
    ::mkdir(dir_.c_str(), 0700);
    prefix_ = dir_ + "/d";
  }
  void TearDown() override {
    for (const char* s : kSuffixes) {
      std::remove((prefix_ + s).c_str());
      std::remove((prefix_ + s + ".pgm").c_str());
      std::remove((prefix_ + s + ".ppm").c_str());
    }
    ::rmdir(dir_.c_str());
    FocusTest::TearDown();
  }
  static constexpr const char* kSuffixes[] = {".layers", ".blur", ".wx", ".wz",  ".y",    ".face",  ".model", ".lift",
                                              ".back",   ".bxz",  ".by", ".xz",  ".ao",   ".glow",  ".rgb",   ".under",
                                              ".info"};
  std::string dir_, prefix_;
};

// The layers a later pass would leave: world x and z, glow, model and lift
// marks (without lifting), the frame copy.
inline void dump_scene(zan::zan_focus_detail::SceneBuild& b) {
  const size_t n = pixels(b);
  zan::g_layer_wx.assign(n, 7);
  zan::g_layer_wz.assign(n, -9);
  zan::g_layer_glow.assign(n, 3);
  zan::g_layer_model.assign(n, 0);
  zan::g_layer_lift.assign(n, 0);
  zan::g_layer_rgb.assign(3 * n, 0x40);
}

TEST_F(FocusDumpTest, WritesEveryWholeLayerAndTheInformation) {
  env_test::ScopedEnv dump("ZAN_FOCUS_DUMP", prefix_.c_str());
  env_test::ScopedEnv at("ZAN_FOCUS_DUMP_AT", "2");
  env_test::ScopedEnv dir("ZAN_PERSP_SHADOW_DIR", "1,0");
  env_test::ScopedEnv elev("ZAN_PERSP_SHADOW_ELEV", "45");
  env_reset_for_tests();
  g_scene_script = dump_scene;
  frame_.unit(0, 100, 8, 50);
  frame_.unit(1, -20, 16, 30);
  frame_.set_cell(0, 0, 0x12, 3, 0x80);
  frame_.set_cell(5, 2, 0x05, 200, 0xFF);
  frame_.set_cell(31, 31, 0xAB, 7, 0x01);
  // The cell table lies where this release keeps it.
  const size_t cells = zan::rel::kJapanese ? 0x163C0 : 0x16440;
  EXPECT_EQ(frame_.ewram()[cells + 4 * (32 * 2 + 5) + 1], 200);
  // A sprite over BG1 beside BG2 over BG3, on a red and blue picture.
  frame_.codes_from_art({"41", "23"}, 10, 20, {{'4', 0x14}, {'1', 0x51}, {'2', 0x32}, {'3', 0x53}});
  frame_.picture_from_art({"rb"}, 10, 20, {{'r', {255, 0, 0}}, {'b', {0, 0, 255}}});
  zan::g_frame_capture.view_scroll[0] = 291;
  zan::g_frame_capture.view_scroll[1] = 69;

  ASSERT_TRUE(focus());  // call 1: no dump yet
  EXPECT_FALSE(exists(prefix_ + ".info"));
  frame_.next_frame();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(focus());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("zan_focus: dumped 240x160 to " + prefix_ + ".{layers,blur,wx,wz,y,face}\n"), std::string::npos);

  const size_t n = 240 * 160;
  struct File {
    const char* suffix;
    size_t size;  // 0: not written
  };
  for (const File& f : {File{".layers", n}, File{".blur", n}, File{".wx", 2 * n}, File{".wz", 2 * n}, File{".y", 4 * n},
                        File{".face", n}, File{".model", n}, File{".lift", n}, File{".xz", 4 * n}, File{".glow", n},
                        File{".rgb", 3 * n}, File{".under", 3 * n}, File{".back", 0}, File{".bxz", 0}, File{".by", 0},
                        File{".ao", n}}) {
    SCOPED_TRACE(f.suffix);
    const std::string path = prefix_ + f.suffix;
    if (f.size == 0) {
      EXPECT_FALSE(exists(path));
    } else {
      EXPECT_EQ(read_file(path).size(), f.size);
    }
  }
  EXPECT_EQ(read_file(prefix_ + ".blur"), std::string(mask_.begin(), mask_.end()));
  const std::string layers = read_file(prefix_ + ".layers");
  ASSERT_EQ(layers.size(), n);
  EXPECT_EQ(static_cast<uint8_t>(layers[20 * 240 + 10]), 0x14);
  EXPECT_EQ(static_cast<uint8_t>(layers[21 * 240 + 11]), 0x53);
  EXPECT_EQ(static_cast<uint8_t>(layers[0]), 0x05);
  const std::string under = read_file(prefix_ + ".under");
  ASSERT_EQ(under.size(), 3 * n);
  EXPECT_EQ(under.substr(3 * (20 * 240 + 10), 6), std::string("\xff\x00\x00\x00\x00\xff", 6));
  // Row 2, column 0 of the depth layer (little-endian) shows the +X wall of
  // cell (0, 0), level 3, whose +X neighbour has no ground: its diamond's
  // apex on row -24, the wall from row -8 down, so y = 48 - 2 x 10 = 28 and
  // the depth code 4 x 2 + 2 x 28. Nothing is drawn at column 239, which
  // keeps the empty ground's code 4 x 2.
  const std::string xz = read_file(prefix_ + ".xz");
  ASSERT_EQ(xz.size(), 4 * n);
  EXPECT_EQ(static_cast<uint8_t>(xz[4 * 240 * 2]), 64);
  EXPECT_EQ(static_cast<uint8_t>(xz[4 * (240 * 2 + 239)]), 8);

  std::ostringstream info;
  info << "w 240 h 160 ox 0 oy 0 kx 0 ky 0 vx 0 vy 0 vw 240 vh 160 hofs 291 vofs 69\n"
       << "sun 1.000 1.000 0.000\n"
       << "unit 100 8 50\nunit -20 16 30\n";
  for (int i = 0; i < 1024; ++i) {
    const int x = i % 32, y = i / 32;
    char line[64];
    if (x == 0 && y == 0)
      std::snprintf(line, sizeof line, "cell 0 0 12 3 80\n");
    else if (x == 5 && y == 2)
      std::snprintf(line, sizeof line, "cell 5 2 05 200 ff\n");
    else if (x == 31 && y == 31)
      std::snprintf(line, sizeof line, "cell 31 31 ab 7 01\n");
    else
      std::snprintf(line, sizeof line, "cell %d %d 00 0 00\n", x, y);
    info << line;
  }
  EXPECT_EQ(read_file(prefix_ + ".info"), info.str());

  // The picture script renders the dump: byte layers as they are.
  const std::string command = std::string(ASHGROVE_PYTHON) + " " ASHGROVE_SOURCE_DIR "/scripts/focus_dump_pgm.py " +
                              prefix_ + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(prefix_ + ".blur.pgm"), "P5\n240 160\n255\n" + std::string(mask_.begin(), mask_.end()));
  EXPECT_EQ(read_file(prefix_ + ".xz.pgm").size(), 15 + n);
  EXPECT_EQ(read_file(prefix_ + ".rgb.ppm").size(), 15 + 3 * n);

  // Once per process: the counter passes the trigger.
  std::remove((prefix_ + ".info").c_str());
  frame_.next_frame();
  ASSERT_TRUE(focus());
  EXPECT_FALSE(exists(prefix_ + ".info"));
}

TEST_F(FocusDumpTest, ZeroOrNegativeTriggerNeverDumps) {
  env_test::ScopedEnv dump("ZAN_FOCUS_DUMP", prefix_.c_str());
  for (const char* at : {"0", "-3"}) {
    env_test::ScopedEnv trigger("ZAN_FOCUS_DUMP_AT", at);
    env_reset_for_tests();
    zan::focus_hook_detail::reset_for_tests();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
      frame_.next_frame();
      ASSERT_TRUE(focus());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("zan_focus: dumped"), std::string::npos) << at;
    EXPECT_FALSE(exists(prefix_ + ".info")) << at;
    EXPECT_FALSE(exists(prefix_ + ".blur")) << at;
  }
}

TEST_F(FocusDumpTest, UnwritablePrefixOnlyPrintsTheLine) {
  const std::string prefix = dir_ + "/missing/d";
  env_test::ScopedEnv dump("ZAN_FOCUS_DUMP", prefix.c_str());
  env_test::ScopedEnv at("ZAN_FOCUS_DUMP_AT", "1");
  env_reset_for_tests();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(focus());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("zan_focus: dumped 240x160 to " + prefix + "."),
            std::string::npos);
  EXPECT_FALSE(exists(dir_ + "/missing"));
}

}  // namespace layers_test
