// The host window's small routines that need no window: touch hit test, key
// binding names, percentiles, controller bindings on a virtual joystick, the
// picture placement, the present-dump pattern, the cadence report and CSV,
// and the present pipeline's job statistics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_window.h"
#include "host/present_pipeline.h"
#include "support/temp_folder.h"

namespace {

TEST(TouchButtonBits, HitTestOfTheOnScreenControls) {
  struct Case {
    float x, y;
    uint16_t bits;
  };
  const Case cases[] = {
      {0.17f, 0.70f, 0},          // d-pad dead zone
      {0.25f, 0.70f, 1u << 4},    // Right
      {0.09f, 0.70f, 1u << 5},    // Left
      {0.17f, 0.60f, 1u << 6},    // Up
      {0.17f, 0.80f, 1u << 7},    // Down
      {0.22f, 0.74f, 1u << 4},    // |dx| > |dy|: Right, though dy is past the dead zone too
      {0.10f, 0.10f, 1u << 9},    // L
      {0.28f, 0.10f, 0},          // left of the d-pad column, right of L
      {0.87f, 0.62f, 1u << 0},    // A
      {0.80f, 0.69f, 1u << 1},    // B only: 0.0098 from A's centre
      {0.74f, 0.76f, 1u << 1},    // B
      {0.43f, 0.90f, 1u << 2},    // Select
      {0.55f, 0.90f, 1u << 3},    // Start
      {0.50f, 0.90f, 0},          // between Select and Start
      {0.90f, 0.10f, 1u << 8},    // R
      {0.50f, 0.50f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(touch_button_bits(c.x, c.y), c.bits) << c.x << "," << c.y;
}

TEST(Percentile, SelectsTheSortedIndexFloorOfPTimesNMinusOne) {
  struct Case {
    std::vector<uint32_t> values;
    double p;
    uint32_t expected;
  };
  const Case cases[] = {
      {{5, 1, 4}, 0.5, 4}, {{5, 1, 4}, 0.95, 4}, {{5, 1, 4}, 1.0, 5}, {{5, 1, 4}, 0.0, 1},
      {{}, 0.5, 0},        {{7}, 0.95, 7},       {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0.5, 4},
  };
  for (Case c : cases) EXPECT_EQ(percentile_u32(c.values, c.p), c.expected);
}

class WithSdl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Key names need SDL's keyboard map; no display is needed for it.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
};

TEST_F(WithSdl, KeyBindingsTakeModifierPrefixesInAnyOrder) {
  struct Case {
    const char* text;
    SDL_Keycode key;
    uint32_t modifiers;
  };
  const Case cases[] = {
      {"Shift+Ctrl+F5", SDLK_F5, 0xC3},
      {"Ctrl+Alt+P", SDLK_p, 0x3C0},
      {"Alt+Return", SDLK_RETURN, 0x300},
      {"Tab", SDLK_TAB, 0},
      {"F", SDLK_f, 0},
      {"Ctrl+", SDLK_UNKNOWN, 0},
      {"ctrl+F5", SDLK_UNKNOWN, 0},  // the prefix is case-sensitive; the whole text is no key name
      {"", SDLK_UNKNOWN, 0},
      {"NoSuchKey", SDLK_UNKNOWN, 0},
  };
  for (const Case& c : cases) {
    const uint64_t b = parse_key_binding(c.text);
    if (c.key == SDLK_UNKNOWN) {
      EXPECT_EQ(b, 0u) << c.text;
    } else {
      EXPECT_EQ(static_cast<SDL_Keycode>(b & 0xFFFFFFFFu), c.key) << c.text;
      EXPECT_EQ(static_cast<uint32_t>(b >> 32), c.modifiers) << c.text;
    }
  }
  EXPECT_EQ(parse_key_binding(nullptr), 0u);
}

TEST_F(WithSdl, ControllerBindingsOnAVirtualJoystick) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "ashgrove test pad";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  ASSERT_TRUE(SDL_IsGameController(index));
  SDL_GameController* pad = SDL_GameControllerOpen(index);
  ASSERT_NE(pad, nullptr) << SDL_GetError();
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);

  const auto state = [&](int axis, int16_t value, int button, bool down) {
    SDL_JoystickSetVirtualAxis(joystick, axis, value);
    SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
    SDL_GameControllerUpdate();
  };
  struct Case {
    int axis;
    int16_t value;
    int button;
    bool pressed;
    int32_t code;
    bool active;
  };
  const Case cases[] = {
      {SDL_CONTROLLER_AXIS_LEFTY, 16000, 0, false, 103, true},    // left stick down past 15,999
      {SDL_CONTROLLER_AXIS_LEFTY, 15999, 0, false, 103, false},
      {SDL_CONTROLLER_AXIS_LEFTY, -16000, 0, false, 102, true},   // left stick up
      {SDL_CONTROLLER_AXIS_LEFTY, -16000, 0, false, 103, false},
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 0, false, 109, true},
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767, 0, false, 108, false},  // a trigger never goes negative
      {SDL_CONTROLLER_AXIS_RIGHTX, 20000, 0, false, 105, true},
      {SDL_CONTROLLER_AXIS_LEFTX, 0, SDL_CONTROLLER_BUTTON_A, true, 1, true},
      {SDL_CONTROLLER_AXIS_LEFTX, 0, SDL_CONTROLLER_BUTTON_A, false, 1, false},
      {SDL_CONTROLLER_AXIS_LEFTX, 0, SDL_CONTROLLER_BUTTON_START, true, 7, true},
      {SDL_CONTROLLER_AXIS_LEFTX, 0, SDL_CONTROLLER_BUTTON_START, true, 0, false},
      {SDL_CONTROLLER_AXIS_LEFTX, 0, SDL_CONTROLLER_BUTTON_START, true, 99, false},
  };
  for (const Case& c : cases) {
    state(c.axis, c.value, c.button, c.pressed);
    EXPECT_EQ(controller_binding_down(pad, c.code), c.active) << "code " << c.code;
  }
  EXPECT_FALSE(controller_binding_down(nullptr, 1));
  SDL_GameControllerClose(pad);
  SDL_JoystickDetachVirtual(index);
}

TEST(PicturePlacement, AspectIntegerAndSmoothRectangles) {
  struct Case {
    int32_t W, H, w, h;
    int scaling;
    bool sharp_option;
    HostRect rect;
    int32_t factor;
    bool sharp;
  };
  const Case cases[] = {
      {1000, 700, 240, 160, 0, false, {0, 17, 999, 666}, 0, false},    // 333 is no multiple of 80
      {1000, 700, 240, 160, 1, false, {20, 30, 960, 640}, 4, false},   // integer scaling
      {1000, 700, 240, 160, 2, false, {0, 17, 999, 666}, 0, true},     // smooth: through the sharp scaler
      {480, 320, 240, 160, 2, false, {0, 0, 480, 320}, 2, true},       // factor 2: no sharp scaler needed
      {1000, 700, 240, 160, -1, true, {0, 17, 999, 666}, 0, true},     // no setting: the window's option
      {1000, 700, 240, 160, -1, false, {0, 17, 999, 666}, 0, false},
      {200, 150, 240, 160, 1, true, {1, 9, 198, 132}, 0, false},       // smaller than the frame: aspect, unsharp
      {2, 1, 240, 160, 0, false, {0, 0, 0, 0}, 0, false},              // too small for one unit
      {0, 700, 240, 160, 0, false, {0, 0, 0, 0}, 0, false},
      {720, 480, 240, 160, 1, false, {0, 0, 720, 480}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " scaling " + std::to_string(c.scaling));
    const PicturePlacement p = place_picture(c.W, c.H, c.w, c.h, c.scaling, c.sharp_option);
    EXPECT_EQ(p.rect.x, c.rect.x);
    EXPECT_EQ(p.rect.y, c.rect.y);
    EXPECT_EQ(p.rect.width, c.rect.width);
    EXPECT_EQ(p.rect.height, c.rect.height);
    EXPECT_EQ(p.factor, c.factor);
    EXPECT_EQ(p.sharp, c.sharp);
  }
}

TEST(PresentDumpPattern, OnlyOneIntegerConversionIsAFormat) {
  struct Case {
    const char* pattern;
    bool valid;
    bool is_long;
  };
  const Case cases[] = {
      {"d_%d.bmp", true, false}, {"/tmp/p%05ld.bmp", true, true}, {"%-4d.bmp", true, false},
      {"100%%_%d.bmp", true, false}, {"%ld", true, true},        {"%s", false, false},
      {"%n", false, false},     {"%d%d", false, false},          {"%x.bmp", false, false},
      {"%.3d", false, false},   {"%+d", false, false},           {"%lld", false, false},
      {"%", false, false},      {"plain.bmp", false, false},     {"%%d", false, false},
      {"%d%s", false, false},   {"%0-5d", false, false},         {"%*d", false, false},
  };
  for (const Case& c : cases) {
    bool is_long = !c.is_long;
    EXPECT_EQ(present_dump_pattern_valid(c.pattern, &is_long), c.valid) << c.pattern;
    if (c.valid) {
      EXPECT_EQ(is_long, c.is_long) << c.pattern;
    }
  }
}

std::vector<PresentSample> ring_of(uint64_t presents, uint64_t (*refresh)(uint64_t)) {
  std::vector<PresentSample> ring(kPresentSampleRing);
  for (uint64_t i = 0; i < presents; ++i) {
    PresentSample& s = ring[i % kPresentSampleRing];
    s.start = 1000 + i * 16742;
    s.block_us = static_cast<uint32_t>(100 + i % 10);
    s.gap_us = i == 0 ? 0 : 16742;
    s.refresh = refresh(i);
    s.fullscreen = i % 4 == 0;
  }
  return ring;
}

TEST(PresentCadence, ReportCountsRefreshDeltasAndBreaksTheChainWithoutACount) {
  // The compositor's count steps by 1 per present, except: present 5 has no
  // count (na, the chain breaks), present 6 starts again, present 10 skips 2
  // and present 20 jumps by 9 (bucket 5+).
  const auto refresh = [](uint64_t i) -> uint64_t {
    if (i == 5) return 0;
    uint64_t r = 100 + i;
    if (i >= 10) r += 1;
    if (i >= 20) r += 8;
    return r;
  };
  const std::vector<PresentSample> ring = ring_of(360, refresh);
  const std::string line = present_cadence_report(ring, 360, 0.0);
  // 360 samples: 359 deltas minus the two that touch present 5 = 357; of
  // them 355 are 1, one is 2 and one is 9.
  EXPECT_EQ(line,
            "[present-cadence] n=360 fps=59.73 block_us p50=104 p95=109 max=109 gap_us p50=16742 "
            "rdel{0:0 1:355 2:1 3:0 4:0 5+:1 na:1} dwm_hz=0.00 fs=90/360\n");

  // With more presents than the window only the last 360 count; without any
  // compositor count every sample is na.
  const std::vector<PresentSample> plain = ring_of(1000, [](uint64_t) -> uint64_t { return 0; });
  EXPECT_EQ(present_cadence_report(plain, 720, 59.94),
            "[present-cadence] n=720 fps=59.73 block_us p50=104 p95=109 max=109 gap_us p50=16742 "
            "rdel{0:0 1:0 2:0 3:0 4:0 5+:0 na:360} dwm_hz=59.94 fs=90/360\n");
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PresentCadence, CsvListsTheLastSamplesOldestFirst) {
  TempFolder folder;
  const auto refresh = [](uint64_t i) -> uint64_t { return i == 3 ? 0 : 50 + 2 * i; };
  const std::vector<PresentSample> ring = ring_of(5, refresh);
  const std::string path = folder.file("cadence.csv");
  ASSERT_TRUE(write_present_cadence_csv(path, ring, 5, 1000000));  // 1 MHz counter: ticks are microseconds
  const std::vector<std::string> lines = lines_of(path);
  const std::vector<std::string> expected = {
      "idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen",
      "0,0.000,0,100,50,-1,1",
      "1,16.742,16742,101,52,2,0",
      "2,33.484,16742,102,54,2,0",
      "3,50.226,16742,103,0,-1,0",
      "4,66.968,16742,104,58,4,1",  // against the last non-zero count
  };
  EXPECT_EQ(lines, expected);

  // 20,000 presents keep the last 16,384, the oldest first.
  const std::vector<PresentSample> full = ring_of(20000, [](uint64_t) -> uint64_t { return 0; });
  ASSERT_TRUE(write_present_cadence_csv(path, full, 20000, 0));
  const std::vector<std::string> many = lines_of(path);
  ASSERT_EQ(many.size(), 16385u);
  EXPECT_EQ(many[1], "3616,0.000,16742,106,0,-1,1");
  EXPECT_EQ(many.back().substr(0, 6), "19999,");

  EXPECT_FALSE(write_present_cadence_csv(folder.file("missing/cadence.csv"), ring, 5, 0));
}

TEST(PipelineJobReport, SpreadLabelsComeFromTheHistogram) {
  quillon::Pipeline pipeline;
  EXPECT_EQ(quillon::pipeline_job_report(pipeline), "");
  // 10 jobs: 5 in bucket 1 (0.5-1 ms), 4 in bucket 3, 1 of 33 ms in bucket 64.
  pipeline.jobs_done = 10;
  pipeline.histogram[1] = 5;
  pipeline.histogram[3] = 4;
  pipeline.histogram[64] = 1;
  pipeline.job_time_total_ns = 50000000;
  pipeline.job_time_max_ns = 33000000;
  EXPECT_EQ(quillon::pipeline_job_report(pipeline),
            "[present-pipeline] jobs=10 compute mean=5.000 ms max=33.000 ms\n"
            "[present-pipeline] job spread: half under 1.0 ms, 90% under 2.0, 99% under 32.5; 1 over 8 ms\n");
}

}  // namespace
