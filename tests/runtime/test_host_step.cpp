// The host step on a console of its own, fed scripted poll results: the
// keypad, gyro and input record, the assist script, the solar override,
// fast forward, the hot keys (on a real window under the test's own X
// server where the window matters), pause and the pacer, save-state and
// rewind requests in place and between steps, the safe-boundary deferral
// and the loop applying what was deferred, and the assist gate. The slots,
// the rewind history and the posted requests are recording doubles here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/bios_image.h"
#include "console/bus.h"
#include "console/cartridge_devices.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "host/host_input.h"
#include "host/window_controls.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/host_step.h"
#include "runtime/rewind.h"
#include "runtime/runner.h"
#include "runtime/scripted_input.h"
#include "runtime/state_fallback.h"
#include "runtime/state_requests.h"
#include "runtime/state_slots.h"
#include "runtime/view_size.h"
#include "runtime/yield.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

// What the host step asked of the slots and the rewind history.
struct Recorded {
  std::vector<std::pair<int32_t, int32_t>> saves;  // (save, load) per state_save call
  int captures = 0;
  int restores = 0;
  bool configured = true;
  bool capture_due = false;
  int32_t posted_save = 0, posted_load = 0, posted_drain = 0;
};
Recorded g_recorded;

void state_save(quillon::RunState&, int32_t save_slot, int32_t load_slot) {
  g_recorded.saves.emplace_back(save_slot, load_slot);
}
bool rewind_configured(const quillon::RunState&) { return g_recorded.configured; }
bool rewind_capture_due(const quillon::RunState&) { return g_recorded.capture_due; }
void rewind_capture(quillon::RunState&) { ++g_recorded.captures; }
void rewind_restore(quillon::RunState&) { ++g_recorded.restores; }
int32_t take_state_save_request() { return std::exchange(g_recorded.posted_save, 0); }
int32_t take_state_load_request() { return std::exchange(g_recorded.posted_load, 0); }
int32_t take_state_drain_save_request() { return std::exchange(g_recorded.posted_drain, 0); }

namespace {

using env_test::ScopedEnv;
using Saves = std::vector<std::pair<int32_t, int32_t>>;

constexpr uint32_t kIrqMode = 0x92, kSystemMode = 0x1F;

class StepClock final : public PacerClock {
 public:
  int64_t now_ns() override { return now; }
  bool timer_wait_until(int64_t deadline) override {
    if (deadline > now) now = deadline;
    return true;
  }
  void sleep_for(int64_t ns) override { now += ns; }
  void yield() override { now += 100; }
  int64_t now = 1'000'000'000;
};

HostInput none() {
  HostInput in{};
  in.keys = 0x3FF;
  return in;
}

class HostStep : public ::testing::Test {
 protected:
  void SetUp() override {
    run.bus = std::make_unique<gba::GbaBus>();
    run.ppu = std::make_unique<gba::Ppu>();
    run.ppu->reset();
    run.bus->io.bus = run.bus.get();
    run.bus->io.ppu = run.ppu.get();
    run.config.window = 1;
    run.config.frames = -1;
    run.config.quiet = 1;
    run.options = &options;
    g_recorded = Recorded{};
    g_cpu.cpsr = kSystemMode;
    g_runtime_irq_depth = 0;
    g_rewind_disabled = 0;
    g_solar_override = -1;
    g_solar_provider = nullptr;
    runtime_clear_unwind_request();
  }
  void TearDown() override {
    quillon::scripted_input_release(run);
    host_window_close(run.window);
    g_cpu.cpsr = kSystemMode;
    g_runtime_irq_depth = 0;
    g_rewind_disabled = 0;
    g_solar_override = -1;
    g_solar_provider = nullptr;
    runtime_clear_unwind_request();
  }
  void open_window() {
    ScopedEnv renderer("SDL_RENDER_DRIVER", "software");
    ASSERT_TRUE(host_window_open(run.window, 1, 240, 160, "host step test", nullptr, 0, 0, 0, 0));
  }
  void step(const HostInput& in, bool deferred = false) {
    run.loop.host_step_deferred = deferred ? 1 : 0;
    host_step_with_input(run, in);
    run.loop.host_step_deferred = 0;
  }
  // Runs one step with stderr captured.
  std::string step_err(const HostInput& in, bool deferred) {
    testing::internal::CaptureStderr();
    step(in, deferred);
    return testing::internal::GetCapturedStderr();
  }
  uint16_t keypad() { return run.bus->io.reg16(gba::kKeyinput); }

  quillon::RunOptions options{};
  quillon::RunState run;
};

TEST_F(HostStep, SaveInsideAnIrqHandlerWaitsForTheFirstSafeBoundary) {
  HostInput in = none();
  in.save_slot = 3;  // Shift+F3
  g_cpu.cpsr = kIrqMode;
  g_runtime_irq_depth = 1;
  EXPECT_EQ(step_err(in, true),
            "state_defer: save=3 load=0 -> holding, guest is in an exception handler (cpsr=0x00000092 "
            "irq_depth=1)\n");
  EXPECT_EQ(run.loop.save_request, 3);
  EXPECT_EQ(g_runtime_unwind_request, 0) << "an unwind now would stop inside the handler";
  EXPECT_TRUE(g_recorded.saves.empty());

  // Between guest steps still inside the handler: the loop keeps waiting.
  quillon::apply_boundary_requests(run);
  EXPECT_TRUE(g_recorded.saves.empty());
  // The handler returned: the first boundary outside it saves, once.
  g_cpu.cpsr = kSystemMode;
  g_runtime_irq_depth = 0;
  testing::internal::CaptureStderr();
  quillon::apply_boundary_requests(run);
  quillon::apply_boundary_requests(run);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "state_drain: applying save=3 load=0\n");
  EXPECT_EQ(g_recorded.saves, (Saves{{3, 0}}));
  EXPECT_EQ(run.loop.save_request, 0);
}

TEST_F(HostStep, SaveAtASafeBoundaryUnwindsOrSavesAtOnce) {
  HostInput in = none();
  in.load_slot = 5;
  EXPECT_EQ(step_err(in, true), "state_defer: save=0 load=5 -> unwind requested\n");
  EXPECT_EQ(g_runtime_unwind_request, 1);
  EXPECT_EQ(run.loop.load_request, 5);
  EXPECT_TRUE(g_recorded.saves.empty());
  // A later deferred step with nothing new keeps what waits.
  step(none(), true);
  EXPECT_EQ(run.loop.load_request, 5);
  quillon::apply_boundary_requests(run);
  EXPECT_EQ(g_recorded.saves, (Saves{{0, 5}}));
  EXPECT_EQ(g_runtime_unwind_request, 0) << "the loop clears the unwind it acted on";

  // Between guest steps the step saves itself; a posted request wins over
  // the key, the assist script's over the key too.
  g_recorded.saves.clear();
  in = none();
  in.save_slot = 2;
  step(in);
  g_recorded.posted_save = 7;
  step(in);
  EXPECT_EQ(g_recorded.saves, (Saves{{2, 0}, {7, 0}}));
  step(none());
  EXPECT_EQ(g_recorded.saves.size(), 2u) << "nothing asked, nothing saved";

  // A view-size request met in place asks for the unwind that applies it.
  runtime_clear_unwind_request();
  testing::internal::CaptureStderr();
  request_view_size(300, 0);
  step(none(), true);
  EXPECT_EQ(g_runtime_unwind_request, 1);
  quillon::run_view_size_request(run);  // takes it
  testing::internal::GetCapturedStderr();
}

TEST_F(HostStep, RewindStepsAndCaptures) {
  HostInput in = none();
  in.rewind = 1;
  step(in);
  EXPECT_EQ(g_recorded.restores, 1) << "between steps at a safe boundary: at once";
  EXPECT_EQ(g_recorded.captures, 1) << "the step offers the history a capture";

  step(in, true);
  EXPECT_EQ(g_recorded.restores, 1);
  EXPECT_EQ(run.loop.rewind_step_request, 1);
  EXPECT_EQ(g_runtime_unwind_request, 1);
  quillon::apply_boundary_requests(run);
  EXPECT_EQ(g_recorded.restores, 2);
  EXPECT_EQ(run.loop.rewind_step_request, 0);

  // A due capture inside the VBlank unwinds only at a safe boundary.
  runtime_clear_unwind_request();
  g_recorded.capture_due = true;
  g_cpu.cpsr = kIrqMode;
  g_runtime_irq_depth = 1;
  step(none(), true);
  EXPECT_EQ(g_runtime_unwind_request, 0);
  g_cpu.cpsr = kSystemMode;
  g_runtime_irq_depth = 0;
  step(none(), true);
  EXPECT_EQ(g_runtime_unwind_request, 1);
  const int captures = g_recorded.captures;
  quillon::apply_boundary_requests(run);
  EXPECT_EQ(g_recorded.captures, captures + 1);

  // Off while the game layer says so, or without a history.
  g_rewind_disabled = 1;
  step(in);
  g_rewind_disabled = 0;
  g_recorded.configured = false;
  step(in);
  step(in, true);
  EXPECT_EQ(g_recorded.restores, 2);
  EXPECT_EQ(run.loop.rewind_step_request, 0);
}

TEST_F(HostStep, KeypadGyroQuitAndFastForward) {
  HostInput in = none();
  in.keys = 0x3F6;
  step(in);
  EXPECT_EQ(keypad(), 0x3F6);
  EXPECT_EQ(run.loop.quit_requested, 0);

  run.bus->gyro.is_enabled = true;
  run.config.gyro_sensitivity = 0.25f;
  options.gyro_calibration = 2.0f;
  struct Gyro {
    float z;
    uint8_t drag;
    int32_t dx;
    int32_t value;
  };
  const Gyro cases[] = {{1.0f, 0, 0, -64},  {-0.5f, 0, 0, 32},  {0.0f, 1, 10, 125},
                        {5.0f, 1, -3, -37}, {0.0f, 1, 1000, 1536}, {-100.0f, 0, 0, 1536}};
  for (const Gyro& g : cases) {
    in = none();
    in.gyro_z = g.z;
    in.mouse_drag = g.drag;
    in.mouse_dx = g.dx;
    step(in);
    EXPECT_EQ(run.bus->gyro.value, g.value) << "z " << g.z << " dx " << g.dx;
  }

  in = none();
  in.turbo = 1;
  step(in);
  EXPECT_EQ(run.loop.fast_forward, 1);
  EXPECT_EQ(run.loop.ff_multiplier, 4) << "no window: the default multiplier";
  EXPECT_EQ(run.ppu->skip_period, 4u) << "the graphics unit composes one frame in four";
  step(none());
  EXPECT_EQ(run.loop.fast_forward, 0);
  EXPECT_EQ(run.ppu->skip_period, 0u);

  in = none();
  in.quit = 1;
  step(in);
  EXPECT_EQ(run.loop.quit_requested, 1);
}

TEST_F(HostStep, PauseTwiceResumesWithoutCatchingUp) {
  StepClock clock;
  run.pacer.emplace(0, &clock);
  HostInput pause = none();
  pause.toggle_pause = 1;
  step(pause);
  EXPECT_EQ(run.loop.paused, 1);
  clock.now += 5'000'000'000;  // five seconds paused
  step(none());
  step(pause);
  EXPECT_EQ(run.loop.paused, 0);
  EXPECT_EQ(run.pacer->deadline_ns, clock.now + run.pacer->period_ns) << "the next frame is one period away";

  // Paused from inside the VBlank: the guest is sent back to the loop.
  runtime_clear_unwind_request();
  step(pause, true);
  EXPECT_EQ(run.loop.paused, 1);
  EXPECT_EQ(g_runtime_unwind_request, 1);
}

TEST_F(HostStep, SolarOverrideWalksTheLightLevels) {
  run.bus->solar.is_enabled = true;
  struct Press {
    uint8_t brighter, dimmer, live;
    const char* line;
    int32_t index;
  };
  const Press presses[] = {
      {0, 1, 0, "solar_level=9/9 brightness=159 (override; SolarLive releases)\n", 8},
      {0, 1, 0, "solar_level=8/9 brightness=127 (override; SolarLive releases)\n", 7},
      {1, 0, 0, "solar_level=9/9 brightness=159 (override; SolarLive releases)\n", 8},
      {1, 0, 0, "solar_level=9/9 brightness=159 (override; SolarLive releases)\n", 8},
      {1, 1, 0, "", 8},  // both at once: neither
      {0, 0, 1, "solar_override=off (no provider, sensor dark)\n", -1},
      {1, 0, 0, "solar_level=1/9 brightness=0 (override; SolarLive releases)\n", 0},
      {0, 1, 0, "solar_level=1/9 brightness=0 (override; SolarLive releases)\n", 0},
  };
  for (const Press& p : presses) {
    HostInput in = none();
    in.solar_brighter = p.brighter;
    in.solar_dimmer = p.dimmer;
    in.solar_live = p.live;
    testing::internal::CaptureStdout();
    step(in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), p.line);
    EXPECT_EQ(g_solar_override, p.index) << p.line;
  }
  EXPECT_EQ(solar_level_source(), 0) << "override at the darkest level";

  g_solar_provider = [] { return 77; };
  HostInput live = none();
  live.solar_live = 1;
  testing::internal::CaptureStdout();
  step(live);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "solar_override=off (game provider resumes)\n");
  EXPECT_EQ(solar_level_source(), 77);
  HostInput dim = none();
  dim.solar_dimmer = 1;
  step(dim);
  EXPECT_EQ(solar_level_source(), 159);
  g_solar_provider = nullptr;
  g_solar_override = -1;
  EXPECT_EQ(solar_level_source(), 0) << "no provider, no override: dark";

  // A cartridge without the sensor ignores the keys.
  run.bus->solar.is_enabled = false;
  testing::internal::CaptureStdout();
  step(dim);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_solar_override, -1);
}

TEST_F(HostStep, InputRecordWritesOneLinePerChange) {
  TempFolder folder;
  const std::string path = folder.file("keys.txt");
  ScopedEnv record("QUILLON_INPUT_RECORD", path.c_str());
  ASSERT_TRUE(quillon::scripted_input_setup(run));
  const std::pair<uint64_t, uint16_t> steps[] = {{10, 0x3FF}, {11, 0x3FF}, {12, 0x3FE}, {12, 0x3FE},
                                                 {13, 0x3FE}, {14, 0x3FF}, {15, 0x2FF}};
  for (const auto& s : steps) {
    run.ppu->frame = s.first;
    HostInput in = none();
    in.keys = s.second;
    step(in);
  }
  quillon::scripted_input_release(run);
  EXPECT_EQ(folder.read_text("keys.txt"),
            "# quillon-keyinput-v1\n# frame,keyinput_active_low\n10,0x03FF\n12,0x03FE\n14,0x03FF\n15,0x02FF\n");
}

TEST_F(HostStep, ReplayKeepsLiveKeysOutButHotKeysAndStatesWork) {
  TempFolder folder;
  const std::string path = folder.write_text("replay.txt", "0,0x3FD\n");
  ScopedEnv replay("QUILLON_INPUT_REPLAY", path.c_str());
  ASSERT_TRUE(quillon::scripted_input_setup(run));
  ASSERT_EQ(keypad(), 0x3FD);
  HostInput in = none();
  in.keys = 0x3F0;
  in.save_slot = 4;
  in.toggle_pause = 1;
  step(in);
  EXPECT_EQ(keypad(), 0x3FD) << "the replay holds the keypad";
  EXPECT_EQ(g_recorded.saves, (Saves{{4, 0}}));
  EXPECT_EQ(run.loop.paused, 1);
}

TEST_F(HostStep, AssistScriptCountsHostSteps) {
  ScopedEnv script("QUILLON_ASSIST_SCRIPT", "2:fast_on;3:save4;3:load6;4:rewind;6:fast_off;");
  ASSERT_TRUE(quillon::scripted_input_setup(run));
  HostInput key = none();
  key.save_slot = 9;  // the script's save replaces it at step 3
  testing::internal::CaptureStdout();
  step(none());
  const bool off_at_1 = run.loop.fast_forward == 0;
  step(none());
  const bool on_at_2 = run.loop.fast_forward == 1;
  step(key);
  step(none());
  step(none());
  const bool still_on_at_5 = run.loop.fast_forward == 1;
  step(none());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(off_at_1 && on_at_2 && still_on_at_5);
  EXPECT_EQ(run.loop.fast_forward, 0);
  EXPECT_EQ(g_recorded.saves, (Saves{{4, 6}}));
  EXPECT_EQ(g_recorded.restores, 1);
  EXPECT_EQ(out,
            "assist_script_event pump=2 action=fast_on\nassist_script_event pump=3 action=save4\n"
            "assist_script_event pump=3 action=load6\nassist_script_event pump=4 action=rewind\n"
            "assist_script_event pump=6 action=fast_off\n");
}

TEST_F(HostStep, WithTheAssistGateClosedStatesTurboAndRewindDoNothing) {
  open_window();
  ScopedEnv script("QUILLON_ASSIST_SCRIPT", "1:fast_on;2:save3;3:load3;4:rewind");
  ASSERT_TRUE(quillon::scripted_input_setup(run));
  options.assist_gated = 1;
  run.window.window->assist_on = 0;
  HostInput in = none();
  in.load_slot = 4;  // F4
  in.turbo = 1;
  in.rewind = 1;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 4; ++i) step(in);
  g_recorded.capture_due = true;
  step(in, true);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(g_recorded.saves.empty());
  EXPECT_EQ(run.loop.fast_forward, 0);
  EXPECT_EQ(g_recorded.restores, 0);
  EXPECT_EQ(run.loop.rewind_step_request, 0);
  EXPECT_EQ(run.loop.load_request, 0);
  EXPECT_EQ(g_runtime_unwind_request, 0);

  // The switch on: the same keys act.
  run.window.window->assist_on = 1;
  step(in);
  EXPECT_EQ(g_recorded.saves, (Saves{{0, 4}}));
  EXPECT_EQ(run.loop.fast_forward, 1);
  EXPECT_EQ(g_recorded.restores, 1);
}

TEST_F(HostStep, WindowHotKeys) {
  open_window();
  HostWindowHandle& w = run.window;
  HostInput in = none();
  in.toggle_fullscreen = 1;
  step(in);
  EXPECT_EQ(host_window_fullscreen_mode(w), 1) << "fullscreen 0 in the configuration means 1";
  step(in);
  EXPECT_EQ(host_window_fullscreen_mode(w), 0);
  run.config.fullscreen = 2;
  step(in);
  EXPECT_EQ(host_window_fullscreen_mode(w), 2);
  step(in);

  in = none();
  in.window_bigger = 1;
  step(in);
  step(in);
  EXPECT_EQ(host_window_scale(w), 3);
  in = none();
  in.window_smaller = 1;
  step(in);
  EXPECT_EQ(host_window_scale(w), 2);

  host_window_set_volume(w, 95);
  in = none();
  in.volume_up = 1;
  step(in);
  EXPECT_EQ(host_window_volume(w), 100);
  in = none();
  in.volume_down = 1;
  step(in);
  step(in);
  EXPECT_EQ(host_window_volume(w), 80);

  in = none();
  in.toggle_perf_title = 1;
  step(in);
  EXPECT_EQ(host_window_fps_title(w), 1);
  step(in);
  EXPECT_EQ(host_window_fps_title(w), 0);

  // The window's multiplier, with the settings' speed in charge when 2..10.
  w.window->ff_multiplier = 6;
  g_fast_forward_speed = 1;
  step(none());
  EXPECT_EQ(run.loop.ff_multiplier, 6);
  g_fast_forward_speed = 9;
  step(none());
  EXPECT_EQ(run.loop.ff_multiplier, 9);
  g_fast_forward_speed = 4;

  // The housekeeping runs every step: the launcher's fullscreen request.
  g_fullscreen_request = 1;
  step(none());
  EXPECT_EQ(host_window_fullscreen_mode(w), 2);
  EXPECT_EQ(g_fullscreen_request, -1);
}

}  // namespace
