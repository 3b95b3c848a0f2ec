// Look-ahead excursions: the requests, the invariant walker on synthetic
// image pairs, excursions of every mode on a guest program run in this
// process (what the observed frame shows, the machine and picture after the
// rewind), a shadow that does not load, a rewind that fails once or for good
// (the run then ends without its save flush), and the release program's
// forced excursion.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "console/sha1.h"
#include "runtime/excursion.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/guest_state.h"
#include "runtime/runner.h"
#include "runtime/yield.h"
#include "support/booted_run.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/snapshot_fixture.h"
#include "support/temp_folder.h"
#include "tools/mod_state.h"
#include "tools/state_bytes.h"

namespace {

using env_test::ScopedEnv;
using test_support::BootedRun;
namespace fs = std::filesystem;

// A mod-state provider whose loads can be refused a number of times.
int g_refusals = 0;        // loads still to refuse
bool g_refuse_in_excursion = false;  // the frame hook arms refusals while an excursion runs
// Registers the provider during static initialisation, before a test can take a snapshot. The
// provider is static because its address is handed over; SetUp asserts the result.
const bool g_registered = [] {
  static ModStateProvider p;
  p.id = "excursion-test";
  p.schema = 1;
  // One byte goes into each image; validate and load each consume it again.
  p.save = [](void*, std::vector<uint8_t>* out, std::string*) {
    out->push_back(1);
    return true;
  };
  // Refusing happens here because load has no way to report a failure. Each refusal uses up one of
  // g_refusals, so 1 makes a single load fail and a large number makes retries fail too.
  p.validate = [](void*, ByteReader* in, std::string* error) {
    in->u8();
    if (g_refusals <= 0) return true;
    --g_refusals;
    *error = "excursion-test: refused";
    return false;
  };
  p.load = [](void*, ByteReader* in) { in->u8(); };
  std::string error;
  return register_mod_state_provider(&p, &error);
}();

// Arms the refusals on a frame inside the excursion, so they hit the rewind and not a load made
// earlier. 1000 is far more than the retries a rewind could be expected to make.
void arm_refusals(const FrameInfo*) {
  if (g_refuse_in_excursion && excursion_active()) g_refusals = 1000;
}

// A file that is missing gives an empty vector and no error.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The variables that steer a forced excursion, unset for a test.
struct QuietExcursionEnv {
  ScopedEnv frames{"QUILLON_EXCURSION_FRAMES", nullptr};
  ScopedEnv hold{"QUILLON_EXCURSION_HOLD", nullptr};
  ScopedEnv key{"QUILLON_EXCURSION_KEY", nullptr};
  ScopedEnv at{"QUILLON_EXCURSION_AT", nullptr};
  ScopedEnv debug{"QUILLON_EXCURSION_DEBUG", nullptr};
};

// Boots a small guest program in this process and lets the tests call the excursion code on it
// directly.
class Excursion : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_registered);
    g_refusals = 0;
    g_refuse_in_excursion = false;
    // The key register is active low with ten keys, so 0x3FF means that nothing is pressed.
    booted.run.bus->io.set_keys(0x3FF);
  }
  // These are process globals; left set, they would reach into the tests that follow.
  void TearDown() override {
    g_refusals = 0;
    g_refuse_in_excursion = false;
    g_ppu_pillarbox = 0;
    g_ppu_blank_left = 0;
    g_ppu_blank_right = 0;
  }
  // Runs the excursion straight away, without the main loop or a queued request. If no request was
  // made, the parameters come from the environment or the defaults.
  std::string run_excursion_quietly() {
    testing::internal::CaptureStderr();
    quillon::run_excursion(booted.run);
    return testing::internal::GetCapturedStderr();
  }

  // Declared before booted, so the variables are already unset when the run is set up and are
  // restored only after it is gone.
  QuietExcursionEnv env;
  TempFolder folder;
  BootedRun booted{"keypad_frames"};
};

// Drives the three request calls through accepted and refused cases. A request is refused while an
// excursion is active, and a resume also when no shadow is kept. Accepted values are clamped: hold
// -3 becomes 0, and limits 0 and -1 become 1.
TEST_F(Excursion, Requests) {
  struct Case {
    int which;  // 0 request, 1 keep, 2 resume
    uint8_t active, shadow;
    int hold, limit;
    // The last three are compared only when the request is accepted; the -1 and zeros in the
    // refused rows are fillers.
    int result, mode, hold_after, limit_after;
  };
  const Case cases[] = {
      {0, 0, 0, 6, 90, 1, 0, 6, 90}, {0, 0, 0, 0, 0, 1, 0, 1, 1},  {0, 0, 0, -3, -1, 1, 0, 1, 1},
      {1, 0, 0, 2, 30, 1, 1, 2, 30}, {2, 0, 1, 4, 20, 1, 2, 4, 20}, {2, 0, 0, 4, 20, 0, -1, 0, 0},
      {0, 1, 0, 6, 90, 0, -1, 0, 0}, {1, 1, 1, 6, 90, 0, -1, 0, 0}, {2, 1, 1, 6, 90, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.which) + " active " + std::to_string(c.active));
    // Start from an empty record and no pending request, so a refused case cannot pass or fail on
    // what the case before it left.
    g_excursion = ExcursionRecord{};
    runtime_set_excursion_request(0);
    g_excursion.active = c.active;
    g_excursion.shadow_kept = c.shadow;
    // Resume takes its arguments in another order than the other two: limit, key, hold.
    const int r = c.which == 0   ? excursion_request(0x3FE, c.hold, c.limit)
                  : c.which == 1 ? excursion_request_keep(0x3FE, c.hold, c.limit)
                                 : excursion_request_resume(c.limit, 0x3FE, c.hold);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(g_excursion_request, c.result);
    EXPECT_EQ(g_excursion.requested, c.result);
    if (c.result) {
      EXPECT_EQ(g_excursion.mode, c.mode);
      EXPECT_EQ(g_excursion.key, 0x3FE);
      EXPECT_EQ(g_excursion.hold_frames, c.hold_after);
      EXPECT_EQ(g_excursion.frame_limit, c.limit_after);
    }
  }
  g_excursion = ExcursionRecord{};
  runtime_set_excursion_request(0);
  {
    ScopedEnv debug("QUILLON_EXCURSION_DEBUG", "1");
    testing::internal::CaptureStderr();
    // The limit of 0 is raised to 1 before the line is written, hence max=1.
    excursion_request(0x3FD, 6, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "excursion: request queued (key=03FD max=1)\n");
  }
  // Dropping the shadow clears the flag and the contents but keeps the allocation, so the next one
  // of this size need not allocate again. The returned pointer is that same storage.
  g_excursion.shadow.assign(1000, 7);
  g_excursion.shadow_kept = 1;
  EXPECT_EQ(excursion_shadow_ready(), 1);
  const size_t capacity = g_excursion.shadow.capacity();
  EXPECT_EQ(excursion_shadow_drop(), g_excursion.shadow.data());
  EXPECT_EQ(excursion_shadow_ready(), 0);
  EXPECT_TRUE(g_excursion.shadow.empty());
  EXPECT_EQ(g_excursion.shadow.capacity(), capacity) << "the storage stays";
  runtime_set_excursion_request(0);
}

// Two images of the given sections; `change` flips one byte of the second
// (section, offset).
struct Pair {
  // Both images have the same size and layout and differ just in the flipped bytes.
  std::vector<uint8_t> before, after;
};
// XOR with 0xFF changes a byte whatever its value, so each listed offset counts as exactly one
// difference, provided it is listed once. A tag that no section has would change nothing.
Pair image_pair(const std::vector<std::pair<std::string, size_t>>& changes) {
  std::vector<test_support::ImageSection> sections = {
      {"CPU0", std::vector<uint8_t>(192, 1)},
      {"BUS0", std::vector<uint8_t>(395300, 2)},
      {"PPU0", std::vector<uint8_t>(40, 3)},
  };
  Pair p;
  // Built before the flips below, since both images come from the same section list.
  p.before = test_support::build_image(2, "abc", sections);
  for (const auto& [tag, offset] : changes) {
    for (auto& s : sections)
      if (s.tag == tag) s.payload[offset] ^= 0xFF;
  }
  p.after = test_support::build_image(2, "abc", sections);
  return p;
}

// Pins where guest state ends and present-time state begins: in BUS0 byte 395263 is guest state
// and 395264 is not, in PPU0 byte 21 is and 22 is not. The last case mixes them: PPU0 21 and CPU0
// 0 are the 2 guest bytes, PPU0 30 and BUS0 395270 the 2 present-time bytes, 4 in total.
TEST(ExcursionInvariant, SectionsAndVerdicts) {
  // The verdict for no counted difference. The truncated images at the end of the test expect it
  // as well, since bytes outside a complete section are not counted.
  const std::string held0 =
      "excursion: INVARIANT HELD - no guest state crossed the rewind (0 present-time bytes differ: RTC clock and, in "
      "extended view, the discarded presentation latch)\n";
  struct Case {
    std::vector<std::pair<std::string, size_t>> changes;
    std::string lines;
    size_t guest, present;
  };
  const std::vector<Case> cases = {
      {{}, held0, 0, 0},
      {{{"BUS0", 100}},
       "excursion:   section BUS0  1/395300 bytes differ  <== GUEST STATE\n"
       "excursion: INVARIANT FAILED - 1 bytes of GUEST STATE differ (1 total, 0 present-time)\n",
       1, 0},
      {{{"BUS0", 395264}, {"BUS0", 395299}},
       "excursion:   section BUS0  2/395300 bytes differ  (present-time only)\n"
       "excursion: INVARIANT HELD - no guest state crossed the rewind (2 present-time bytes differ: RTC clock and, in "
       "extended view, the discarded presentation latch)\n",
       0, 2},
      {{{"BUS0", 395263}}, "excursion:   section BUS0  1/395300 bytes differ  <== GUEST STATE\n"
                           "excursion: INVARIANT FAILED - 1 bytes of GUEST STATE differ (1 total, 0 present-time)\n",
       1, 0},
      {{{"PPU0", 22}, {"PPU0", 39}},
       "excursion:   section PPU0  2/40 bytes differ  (present-time only)\n"
       "excursion: INVARIANT HELD - no guest state crossed the rewind (2 present-time bytes differ: RTC clock and, in "
       "extended view, the discarded presentation latch)\n",
       0, 2},
      {{{"PPU0", 21}, {"PPU0", 30}, {"CPU0", 0}, {"BUS0", 395270}},
       "excursion:   section CPU0  1/192 bytes differ  <== GUEST STATE\n"
       "excursion:   section BUS0  1/395300 bytes differ  (present-time only)\n"
       "excursion:   section PPU0  2/40 bytes differ  <== GUEST STATE\n"
       "excursion: INVARIANT FAILED - 2 bytes of GUEST STATE differ (4 total, 2 present-time)\n",
       2, 2},
  };
  for (const Case& c : cases) {
    const Pair p = image_pair(c.changes);
    std::string lines;
    const quillon::ExcursionInvariant r = quillon::excursion_invariant_check(p.before, p.after, &lines);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(r.guest_bytes, c.guest);
    EXPECT_EQ(r.present_bytes, c.present);
    // Only guest bytes break the invariant; present-time bytes are reported and tolerated.
    EXPECT_EQ(r.held(), c.guest == 0);
  }

  // Sizes that differ; images too short for a section; a section that runs
  // past the end stops the walk.
  Pair p = image_pair({});
  // One extra byte at the end is enough to fail: with unequal sizes there is a size line and no
  // section lines.
  std::vector<uint8_t> longer = p.after;
  longer.push_back(0);
  std::string lines;
  EXPECT_FALSE(quillon::excursion_invariant_check(p.before, longer, &lines).held());
  EXPECT_EQ(lines, "excursion: INVARIANT FAILED size " + std::to_string(p.before.size()) + " -> " +
                       std::to_string(longer.size()) + "\n");
  lines.clear();
  // A 52-byte image header and an 8-byte section header need 60 bytes, so 59 is one short. Every
  // byte differs, yet no section can be read and nothing is counted.
  const std::vector<uint8_t> a(59, 0), b(59, 1);
  EXPECT_TRUE(quillon::excursion_invariant_check(a, b, &lines).held());
  EXPECT_EQ(lines, held0);
  std::vector<uint8_t> cut_a = p.before, cut_b = p.after;
  // Keeps CPU0 whole, then BUS0's header with 1000 of its 395300 payload bytes, so the length in
  // that header points past the end.
  cut_a.resize(52 + 8 + 192 + 8 + 1000);
  cut_b.resize(cut_a.size());
  cut_b.back() ^= 1;  // inside BUS0, which would run past the end
  lines.clear();
  EXPECT_TRUE(quillon::excursion_invariant_check(cut_a, cut_b, &lines).held());
  EXPECT_EQ(lines, held0);
}

// One excursion with the default parameters: 90 frames ahead from frame 20, with the dumped
// picture as witness of the future and the saved image, picture and globals as witness of the
// return.
TEST_F(Excursion, LooksAheadAndComesBack) {
  const std::string dump = folder.file("observed.png");
  ScopedEnv dump_env("QUILLON_EXCURSION_DUMP", dump.c_str());
  booted.run_to_frame(20);
  const std::vector<uint8_t> picture = booted.picture();
  const std::vector<uint8_t> image = booted.image();
  const uint32_t pc = g_cpu.R[15];
  const uint64_t steps = booted.run.loop.steps;
  int vblank_calls = 0;
  // Counts presents. The excursion has to take this callback out while it runs and put it back,
  // which the checks at the end confirm.
  runtime_set_vblank_callback([&vblank_calls] {
    ++vblank_calls;
    return false;
  });
  // Values other than the defaults, so that a reset to zero cannot pass for a restore.
  g_ppu_pillarbox = 1;
  g_ppu_blank_left = 3;
  g_ppu_blank_right = 4;
  // The epoch counts forward even though the machine goes back; a rewound epoch would hide the
  // state change from code that compares it.
  const uint64_t epoch = g_guest_state_epoch;

  const std::string err = run_excursion_quietly();
  // The timing line: the ping-pong cost is twice a save and a restore.
  const size_t timing = err.find("excursion: snapshot save ");
  ASSERT_NE(timing, std::string::npos) << err;
  double save_ms = -1, restore_ms = -1, pingpong_ms = -1;
  // The result 3 means that all three figures were parsed, so the literal text between them
  // matched too.
  ASSERT_EQ(std::sscanf(err.c_str() + timing,
                        "excursion: snapshot save %lf ms, restore %lf ms -> a ping-pong shadow frame (2 saves + 2 "
                        "restores) costs %lf ms\n",
                        &save_ms, &restore_ms, &pingpong_ms),
            3)
      << err;
  EXPECT_GE(save_ms, 0);
  EXPECT_GE(restore_ms, 0);
  // Save and restore may each be off by 0.005, which doubled makes 0.02, and the total by another
  // 0.005: 0.025 at most, just under the tolerance.
  EXPECT_NEAR(pingpong_ms, 2 * (save_ms + restore_ms), 0.03);  // each figure rounded to 0.01
  // The same pc is expected twice: the rewind must land exactly where the excursion began.
  char ran[160];
  std::snprintf(ran, sizeof ran, "excursion: ran 90 guest frames (pc %08X -> rewound to %08X), snapshot %zu bytes\n",
                pc, pc, image.size());
  EXPECT_NE(err.find(ran), std::string::npos) << err;
  EXPECT_NE(err.find("excursion: observed frame -> " + dump + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("excursion: INVARIANT HELD - no guest state crossed the rewind (0 present-time bytes differ"),
            std::string::npos)
      << err;

  // The observed frame, 90 frames on, with B held for the first 6; a BMP
  // whatever the name says.
  const std::vector<uint8_t> bmp = read_bytes(dump);
  ASSERT_GE(bmp.size(), 2u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  const test_support::KeypadPicture observed = test_support::read_keypad_bmp(dump);
  // 20 frames before the excursion plus 90 inside it. B was down for the first 6 of those only, so
  // no key is pressed in the last frame.
  EXPECT_EQ(observed.frames, 110);
  EXPECT_EQ(observed.b_held, 6);
  EXPECT_EQ(observed.pressed, 0);

  // The machine and the picture are as before; nothing was presented.
  EXPECT_EQ(booted.run.ppu->frame, 20u);
  EXPECT_EQ(booted.run.loop.steps, steps);
  // Compared inside EXPECT_TRUE, so that a failure does not print two whole images.
  EXPECT_TRUE(booted.image() == image);
  EXPECT_TRUE(booted.picture() == picture) << "the next present shows the picture from before";
  EXPECT_EQ(booted.run.ppu->out_valid, 1);
  EXPECT_EQ(g_ppu_pillarbox, 1);
  EXPECT_EQ(g_ppu_blank_left, 3);
  EXPECT_EQ(g_ppu_blank_right, 4);
  EXPECT_EQ(vblank_calls, 0);
  ASSERT_TRUE(static_cast<bool>(g_runtime_vblank_callback)) << "the present is back";
  // Called by hand to show that it is the test's own callback that came back and not merely some
  // callback.
  g_runtime_vblank_callback();
  EXPECT_EQ(vblank_calls, 1);
  EXPECT_EQ(g_excursion.active, 0);
  EXPECT_GT(g_guest_state_epoch, epoch);
  // The lambda refers to a local of this test and must be gone before the test returns.
  runtime_set_vblank_callback({});
}

// A kept shadow is the machine state at the end of an excursion. A resume continues from there
// while the real machine stays at frame 20 throughout.
TEST_F(Excursion, KeepsAndResumesTheShadow) {
  const std::string dump = folder.file("observed.bmp");
  ScopedEnv dump_env("QUILLON_EXCURSION_DUMP", dump.c_str());
  booted.run_to_frame(20);
  const std::vector<uint8_t> image = booted.image();
  ASSERT_EQ(excursion_request_resume(10, 0x3FF, 1), 0) << "no shadow yet";
  // 0x3FD has bit 1 clear, which is B. Ten frames from frame 20 with B down for three give the 30
  // and 3 read back below.
  ASSERT_EQ(excursion_request_keep(0x3FD, 3, 10), 1);
  run_excursion_quietly();
  EXPECT_EQ(excursion_shadow_ready(), 1);
  EXPECT_EQ(test_support::read_keypad_bmp(dump).frames, 30);
  EXPECT_EQ(test_support::read_keypad_bmp(dump).b_held, 3);
  EXPECT_TRUE(booted.image() == image);

  // The resume starts where the shadow ended and keeps its new end.
  ASSERT_EQ(excursion_request_resume(10, 0x3FD, 2), 1);
  run_excursion_quietly();
  EXPECT_EQ(excursion_shadow_ready(), 1);
  // 30 + 10 frames, and 3 + 2 frames of B. A resume that began at the real machine's frame 20
  // would show 30 and 2.
  EXPECT_EQ(test_support::read_keypad_bmp(dump).frames, 40);
  EXPECT_EQ(test_support::read_keypad_bmp(dump).b_held, 5);
  EXPECT_TRUE(booted.image() == image);
  // A copy, because the shadow is compared again after the next excursion.
  std::vector<uint8_t> shadow = g_excursion.shadow;
  std::string error;
  // Loads the shadow into the real machine, which moves it to frame 40; this shows that the resume
  // replaced the old end at frame 30.
  ASSERT_TRUE(snapshot_load(shadow.data(), shadow.size(), quillon::run_snapshot_context(booted.run), &error)) << error;
  EXPECT_EQ(booted.run.ppu->frame, 40u);

  // A plain look-ahead leaves the shadow alone.
  booted.run_to_frame(45);
  ASSERT_EQ(excursion_request(0x3FF, 1, 5), 1);
  run_excursion_quietly();
  EXPECT_TRUE(g_excursion.shadow == shadow);
}

TEST_F(Excursion, ShadowThatDoesNotLoadLeavesTheMachine) {
  booted.run_to_frame(20);
  const std::vector<uint8_t> image = booted.image();
  // Three bytes cannot be a snapshot, but the flag is what the request looks at, so it is accepted
  // and the failure comes only when the shadow is loaded.
  g_excursion.shadow = {1, 2, 3};
  g_excursion.shadow_kept = 1;
  runtime_set_vblank_callback([] { return false; });
  ASSERT_EQ(excursion_request_resume(10, 0x3FF, 1), 1);
  const std::string err = run_excursion_quietly();
  // rfind with position 0 tests that the text starts with this line.
  EXPECT_EQ(err.rfind("excursion: shadow resume failed: snapshot: ", 0), 0u) << err;
  EXPECT_EQ(err.find("INVARIANT"), std::string::npos) << "the excursion stopped there";
  // The flag is withdrawn, so a later resume is refused at the request and does not fail on the
  // same bytes again.
  EXPECT_EQ(g_excursion.shadow_kept, 0);
  EXPECT_EQ(g_excursion.active, 0);
  // The early way out has to put the present callback back too.
  EXPECT_TRUE(static_cast<bool>(g_runtime_vblank_callback));
  EXPECT_TRUE(booted.image() == image);
  runtime_set_vblank_callback({});
}

// 0x10 is 16 frames, so 10 + 16 = 26, and the hex prefix shows that both notations are read. The
// hold is as long as the excursion, so Select, bit 2, is still down in the last frame and the mask
// reads 4.
TEST_F(Excursion, EnvironmentParameters) {
  booted.run_to_frame(10);
  ScopedEnv frames("QUILLON_EXCURSION_FRAMES", "0x10");
  ScopedEnv hold("QUILLON_EXCURSION_HOLD", "16");
  ScopedEnv key("QUILLON_EXCURSION_KEY", "0x3FB");  // Select
  const std::string dump = folder.file("x.bmp");
  ScopedEnv dump_env("QUILLON_EXCURSION_DUMP", dump.c_str());
  EXPECT_NE(run_excursion_quietly().find("excursion: ran 16 guest frames"), std::string::npos);
  const test_support::KeypadPicture observed = test_support::read_keypad_bmp(dump);
  EXPECT_EQ(observed.frames, 26);
  EXPECT_EQ(observed.b_held, 0);
  EXPECT_EQ(observed.pressed, 4) << "held for all 16 frames";

  // Zero frames are allowed here, whereas a request raises its limit to at least 1.
  ScopedEnv none("QUILLON_EXCURSION_FRAMES", "0");
  EXPECT_NE(run_excursion_quietly().find("excursion: ran 0 guest frames"), std::string::npos);
}

TEST_F(Excursion, RewindThatFailsOnceIsTriedAgain) {
  booted.run_to_frame(20);
  const std::vector<uint8_t> image = booted.image();
  // Set again on each frame of the excursion, so exactly one refusal is waiting when the rewind
  // begins: the first load fails and the second goes through.
  booted.options.on_frame = [](const FrameInfo*) {
    if (excursion_active()) g_refusals = 1;
  };
  quillon::RunState* r = &booted.run;
  // Leads the runtime's frame callback to the hook in the options, without which the refusal would
  // not be armed.
  runtime_set_frame_callback([r] { quillon::call_frame_hook(*r); });
  const std::string err = run_excursion_quietly();
  EXPECT_NE(err.find("excursion: rewind failed, loading the saved state again: excursion-test: refused\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("INVARIANT HELD"), std::string::npos) << err;
  EXPECT_TRUE(booted.image() == image);
  // The retry restored the real state, so the save may still be flushed at the end of the run.
  EXPECT_EQ(booted.run.loop.skip_final_flush, 0);
}

// A rewind that fails for good ends the run: no more excursions, and the
// save file keeps what it had before the excursion.
class ExcursionRewindFails : public ::testing::TestWithParam<bool> {};

// The false case is the control: the same set-up without refusals does write the save file. Only
// this gives the unchanged file of the true case its meaning.
TEST_P(ExcursionRewindFails, RunEndsWithoutTheSaveFlush) {
  ASSERT_TRUE(g_registered);
  const bool fails = GetParam();
  QuietExcursionEnv env;
  TempFolder folder;
  ScopedEnv frag("QUILLON_MISS_FRAG", folder.file("misses.frag").c_str());
  ScopedEnv coverage("QUILLON_COVERAGE_JSON", folder.file("coverage.json").c_str());
  // Well below the iteration limit set further down, so the loop is certain to have room for the
  // excursion and for stopping early after it.
  ScopedEnv at("QUILLON_EXCURSION_AT", "20000");
  ScopedEnv frames("QUILLON_EXCURSION_FRAMES", "5");
  g_refusals = 0;
  g_refuse_in_excursion = fails;
  BootedRun booted("save_sram");
  booted.run.bus->backup.configure_sram(0x8000);
  // The filler differs from what the program writes, so the file itself tells whether a flush took
  // place.
  const std::string save = folder.write("game.sav", std::vector<uint8_t>(0x8000, 0xEE));
  booted.run.config.save_path = save;
  booted.run.config.frames = -1;
  booted.run.config.quiet = 1;
  booted.run.loop.iteration_limit = 200000;
  booted.options.on_frame = arm_refusals;
  quillon::RunState* r = &booted.run;
  runtime_set_frame_callback([r] { quillon::call_frame_hook(*r); });

  testing::internal::CaptureStderr();
  quillon::run_main_loop(booted.run);
  const std::string err = testing::internal::GetCapturedStderr();
  // With clean SRAM there would be nothing to flush, and an untouched file would prove nothing.
  ASSERT_TRUE(booted.run.bus->backup.dirty) << "the program wrote its SRAM";
  // A request after the failure is not run.
  excursion_request(0x3FF, 1, 1);
  // After a failed rewind the step must discard the request and not run it, since the machine
  // still holds look-ahead state.
  quillon::excursion_loop_step(booted.run);
  EXPECT_EQ(g_excursion_request, 0);
  testing::internal::CaptureStdout();
  // The flush belongs to this call, so the save file is read only after it.
  const int status = quillon::run_end(booted.run);
  testing::internal::GetCapturedStdout();
  // Many refusals may still be armed, and this suite does not use the fixture whose TearDown
  // clears them.
  g_refusals = 0;
  const std::vector<uint8_t> file = read_bytes(save);
  if (fails) {
    EXPECT_NE(err.find("excursion: REWIND FAILED: excursion-test: refused\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[quillon:runtime] excursion could not rewind; run ended without saving the look-ahead "
                       "state\n"),
              std::string::npos);
    EXPECT_EQ(err.find("INVARIANT"), std::string::npos);
    EXPECT_LT(booted.run.loop.iterations, 200000u) << "the loop ended at once";
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(file == std::vector<uint8_t>(0x8000, 0xEE));
  } else {
    EXPECT_NE(err.find("INVARIANT HELD"), std::string::npos) << err;
    EXPECT_EQ(status, 0);
    ASSERT_EQ(file.size(), 0x8000u);
    // The pattern the guest stores, cut to a byte: index 0 gives 0x35, and index 29 gives 203 + 53
    // = 256, which wraps to 0.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(file[i], (7 * i + 0x35) & 0xFF) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(FailsOrNot, ExcursionRewindFails, ::testing::Bool());

TEST_F(Excursion, ForcedExcursionRunsOnceAtItsIteration) {
  ScopedEnv at("QUILLON_EXCURSION_AT", "3");
  ScopedEnv frames("QUILLON_EXCURSION_FRAMES", "2");
  testing::internal::CaptureStderr();
  // Iterations before the configured one must write nothing at all.
  for (int i = 0; i < 3; ++i) booted.loop_iteration();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Not while the guest is outside a safe boundary.
  const uint32_t cpsr = g_cpu.cpsr;
  // Switches the mode bits to Supervisor, which is no safe boundary. The step must put the
  // excursion off and not drop it: it still has to run in the loop below, once the old mode is
  // back.
  g_cpu.cpsr = (cpsr & ~0x1Fu) | 0x13;
  testing::internal::CaptureStderr();
  quillon::excursion_loop_step(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  g_cpu.cpsr = cpsr;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2000; ++i) booted.loop_iteration();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("excursion: ran 2 guest frames"), std::string::npos) << err;
  // The first and the last match are the same position, so the line occurs once in 2000
  // iterations.
  EXPECT_EQ(err.find("excursion: ran"), err.rfind("excursion: ran")) << "once only";
}

TEST_F(Excursion, QueuedRequestRunsAtTheNextSafeBoundary) {
  booted.run_to_frame(5);
  ASSERT_EQ(excursion_request(0x3FF, 1, 3), 1);
  EXPECT_EQ(g_excursion_request, 1);
  testing::internal::CaptureStderr();
  // One iteration is enough from frame 5, and afterwards both the global request flag and the one
  // in the record must be cleared, or the excursion would repeat.
  booted.loop_iteration();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("excursion: ran 3 guest frames"), std::string::npos) << err;
  EXPECT_EQ(g_excursion_request, 0);
  EXPECT_EQ(g_excursion.requested, 0);
}

#ifdef ASHGROVE_PROGRAM
// The release program, headless: QUILLON_EXCURSION_AT=0 runs one excursion
// after the first step, with the defaults (90 frames, B for 6).
TEST(ExcursionProgram, ForcedExcursionAfterTheFirstStep) {
  TempFolder folder;
  const std::string rom = test_support::rom_path("keypad_frames");
  const std::vector<uint8_t> bytes = read_bytes(rom);
  const std::string sha = sha1_hex(sha1(bytes.data(), bytes.size()));
  // Runs the program with identical arguments apart from the name of the picture, and adds the
  // excursion only through the environment.
  auto run = [&](bool excursion, const std::string& png) {
    // A fixed clock start, so that the two runs do not differ by the time at which they were
    // launched.
    std::vector<std::string> env = {"RECOMP_RTC_EPOCH=1000000000"};
    if (excursion) {
      env.push_back("QUILLON_EXCURSION_AT=0");
      env.push_back("QUILLON_EXCURSION_DUMP=" + folder.file("x.png"));
    }
    return test_support::run_program({ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", sha, "--no-bios", "--no-window",
                                      "--frames", "30", "--dump-png", folder.file(png)},
                                     env, folder.path());
  };
  // The run without an excursion is the reference for the picture and the final line.
  const test_support::ProgramRun plain = run(false, "plain.png");
  const test_support::ProgramRun with = run(true, "with.png");
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  ASSERT_EQ(with.exit_code, 0) << with.err;
  EXPECT_EQ(plain.err.find("excursion:"), std::string::npos);
  EXPECT_NE(with.err.find("excursion: snapshot save "), std::string::npos) << with.err;
  EXPECT_NE(with.err.find("excursion: ran 90 guest frames"), std::string::npos) << with.err;
  EXPECT_NE(with.err.find("excursion: INVARIANT HELD - no guest state crossed the rewind ("), std::string::npos);
  EXPECT_EQ(with.err.find("excursion: ran"), with.err.rfind("excursion: ran")) << "once only";
  const test_support::KeypadPicture observed = test_support::read_keypad_bmp(folder.file("x.png"));
  // The excursion starts right after the first step, before a frame is complete, so the count is
  // the 90 frames of the look-ahead alone.
  EXPECT_EQ(observed.frames, 90);
  EXPECT_EQ(observed.b_held, 6);
  // The run went on as if nothing had happened.
  EXPECT_TRUE(read_bytes(folder.file("with.png")) == read_bytes(folder.file("plain.png")));
  // The coverage line after them counts the interpreter's instructions,
  // the excursion's too: it is the run's work, not guest state.
  const auto final_line = [](const std::string& out) {
    // Takes the text from "final_pc=" up to the coverage figure, which is left out. If "final_pc="
    // is missing, substr throws and the test fails, so two empty strings are not compared by
    // mistake.
    const size_t start = out.find("final_pc=");
    return out.substr(start, out.find("self_heal_coverage=", start) - start);
  };
  EXPECT_EQ(final_line(with.out), final_line(plain.out));
}
#endif

}  // namespace
