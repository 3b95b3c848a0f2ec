// Numbered save states on a guest program run in this process: the slot
// files' names, a save and a later load that goes on to the same pictures,
// the game layer's path and saved hooks, a missing slot, and saves that meet
// an exception handler (deferred, then drained at the first safe boundary,
// also from inside the program's own long interrupt handler).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/clock.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/guest_state.h"
#include "runtime/interrupt.h"
#include "runtime/runner.h"
#include "runtime/state_slots.h"
#include "runtime/yield.h"
#include "support/booted_run.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "tools/code_mods.h"
#include "tools/snapshot.h"

namespace {

using test_support::BootedRun;
namespace fs = std::filesystem;

// Key bits are active low: all ten set means nothing is held. Clearing bit 0 gives 0x3FE for A,
// and clearing bit 1 gives the 0x3FD used for B below.
constexpr uint16_t kNoKeys = 0x3FF;
constexpr uint16_t kA = 0x3FE;

// Guest steps to the frame, recording the picture composed at each frame
// (frame number -> hash of the composed picture).
std::vector<uint64_t> pictures_until(BootedRun& b, uint64_t last) {
  std::vector<uint64_t> hashes;
  // The loop tests the frame counter, not the number of pictures, so a run already at the wanted
  // frame returns an empty list. From frame 30 to 50 it gathers 20 hashes.
  while (b.run.ppu->frame < last) {
    const uint64_t before = b.run.ppu->compose_count;
    quillon::run_step(b.run);
    // A changed compose count means this step finished a picture. It is hashed at once, before a
    // later step composes over it.
    if (b.run.ppu->compose_count != before) {
      const std::vector<uint8_t> p = b.picture();
      hashes.push_back(test_support::fnv1a64(p.data(), p.size()));
    }
  }
  return hashes;
}

// Each test boots its own machine and has its own folder, but the hooks, the patch name and the
// interrupt depth are process-wide globals that outlive the fixture.
class StateSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    // Slot names are built from this path, so pointing it into the temporary folder puts the slot
    // files there, under the names that slot() spells out.
    booted.run.config.rom_path = folder.file("keypad_frames.gba");
    booted.run.bus->io.set_keys(kNoKeys);
  }
  // A hook left set would be called by the next test's saves, and an interrupt depth above 0 would
  // make those saves wait.
  void TearDown() override {
    g_savestate_path_hook = nullptr;
    g_savestate_saved_hook = nullptr;
    g_savestate_failed_hook = nullptr;
    g_active_patch_name = nullptr;
    g_runtime_irq_depth = 0;
  }
  std::string slot(int n) { return folder.file("keypad_frames.state" + std::to_string(n)); }

  // The folder is declared before the machine, so it is built first and destroyed last.
  TempFolder folder;
  BootedRun booted{"keypad_frames"};
};

TEST_F(StateSlots, SlotPaths) {
  struct Case {
    const char* rom;
    int slot;
    const char* patch;
    const char* path;
  };
  // Only the first eight digits, 1f2e3d4c, appear in a path, and only while a patch name is set.
  g_rom_sha1 = "1f2e3d4c5b6a79880123456789abcdef01234567";
  // The last extension is replaced by ".state" and the slot number, so "my.game.gba" keeps its
  // inner dot and a name without an extension just gains one. An active patch puts a dash and the
  // hash prefix before it, which keeps patched and unpatched states of one ROM apart.
  for (const Case& c : {Case{"games/vardun.gba", 3, nullptr, "games/vardun.state3"},
                        Case{"games/vardun.gba", 10, nullptr, "games/vardun.state10"},
                        Case{"games/vardun", 3, nullptr, "games/vardun.state3"},
                        Case{"/data/my.game.gba", 1, nullptr, "/data/my.game.state1"},
                        Case{"games/vardun.gba", 3, "fix.ips", "games/vardun-1f2e3d4c.state3"},
                        Case{"games/vardun", 2, "fix.ips", "games/vardun-1f2e3d4c.state2"}}) {
    g_active_patch_name = c.patch;
    EXPECT_EQ(quillon::savestate_slot_path(c.rom, c.slot), c.path) << c.rom << " " << c.slot;
  }
}

// The run is saved at frame 30 and its pictures up to frame 50 are hashed. It then goes on to
// frame 70 with other keys, loads the slot and replays with the same keys: equal hashes show that
// the state was restored whole.
TEST_F(StateSlots, LoadGoesOnToTheSamePictures) {
  booted.run_to_frame(30);
  booted.run.bus->io.set_keys(0x3FD);  // B held from here on
  // The hook is a plain function pointer, so its lambda cannot capture a local. The list is static
  // for that reason, and cleared because a static keeps its contents if the test is repeated in
  // one process.
  static std::vector<std::string> saved;
  saved.clear();
  g_savestate_saved_hook = [](const char* path) { saved.push_back(path); };
  testing::internal::CaptureStdout();
  // The second argument is the slot to save and the third the slot to load; 0 means neither.
  state_save(booted.run, 1, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "savestate_saved slot=1 path=\"" + slot(1) + "\"\n");
  EXPECT_EQ(saved, std::vector<std::string>{slot(1)});
  // The program counter at the moment of saving, which the load line below has to report.
  const uint32_t pc = g_cpu.R[15];
  const std::vector<uint64_t> first = pictures_until(booted, 50);
  ASSERT_EQ(first.size(), 20u);

  // Different input from here to frame 70 moves the machine away from the saved run, so a load
  // that restored too little would show.
  booted.run.bus->io.set_keys(kNoKeys);
  booted.run_to_frame(70);
  // A history entry taken at frame 70 lies in the future of the state about to be loaded; the load
  // must drop it.
  rewind_capture(booted.run);
  ASSERT_FALSE(booted.run.rewind.entries.empty());
  const uint64_t epoch = g_guest_state_epoch;
  // A clock value that is not 0 makes the reset by the load visible.
  g_runtime_clock = 12345;
  testing::internal::CaptureStdout();
  state_save(booted.run, 0, 1);
  char line[300];
  std::snprintf(line, sizeof line, "savestate_loaded slot=1 path=\"%s\" pc=0x%08x frame=30\n", slot(1).c_str(), pc);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
  EXPECT_EQ(booted.run.ppu->frame, 30u);
  EXPECT_EQ(booted.iwram_word(0), 30u) << "the program's own frame count";
  // A load raises the epoch by exactly one.
  EXPECT_EQ(g_guest_state_epoch, epoch + 1);
  EXPECT_EQ(g_runtime_clock, 0u);
  EXPECT_EQ(booted.run.loop.frame_after_step, 30u);
  // The next present sees a new frame although the counter went back.
  EXPECT_EQ(booted.run.loop.last_presented_frame, 29u);
  // The VBlank counter is set one behind in the same way as the presented frame, 30 - 1 = 29.
  EXPECT_EQ(booted.run.loop.last_vblank_count, g_vblank_starts - 1);
  EXPECT_TRUE(booted.run.rewind.entries.empty());
  // With the old history gone, the next capture is due at the loaded frame itself and not at a
  // frame after 70.
  EXPECT_EQ(booted.run.rewind.next_capture_frame, 30u);

  // Both passes need the same input for their pictures to match, so B is held again before the
  // replay starts.
  booted.run.bus->io.set_keys(0x3FD);
  EXPECT_EQ(pictures_until(booted, 50), first);
  const test_support::KeypadPicture shown = test_support::read_keypad_picture(booted.picture().data());
  // Frame 50's picture shows 50 frames, B seen held in frames 31 to 50.
  EXPECT_EQ(shown.frames, 50);
  EXPECT_EQ(shown.b_held, 20);
  // The mask of pressed keys has B's bit set: 0x3FF ^ 0x3FD = 2.
  EXPECT_EQ(shown.pressed, 2);
}

// When one call names both slots, the save is applied first. Slot 2 therefore holds frame 20, the
// machine as it was before slot 1 took it back to frame 10, and the last load proves it.
TEST_F(StateSlots, SaveThenLoadInOneCall) {
  booted.run_to_frame(10);
  state_save(booted.run, 1, 0);
  booted.run_to_frame(20);
  testing::internal::CaptureStdout();
  state_save(booted.run, 2, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("savestate_saved slot=2"), 0u) << out;
  EXPECT_NE(out.find("savestate_loaded slot=1"), std::string::npos) << out;
  EXPECT_EQ(booted.run.ppu->frame, 10u);
  state_save(booted.run, 0, 2);
  EXPECT_EQ(booted.run.ppu->frame, 20u);
}

TEST_F(StateSlots, PathHookAndItsEmptyAnswer) {
  // The hook hands out a pointer into this string, so the string has to outlive the call; a static
  // does.
  static std::string custom;
  static std::vector<std::string> asked;
  custom = folder.file("custom_state");
  asked.clear();
  g_savestate_path_hook = [](int n, int saving) -> const char* {
    asked.push_back(std::to_string(n) + (saving ? " save" : " load"));
    return n == 7 ? custom.c_str() : "";
  };
  booted.run_to_frame(5);
  state_save(booted.run, 7, 0);
  state_save(booted.run, 3, 0);
  EXPECT_TRUE(fs::exists(custom));
  EXPECT_FALSE(fs::exists(slot(7)));
  EXPECT_TRUE(fs::exists(slot(3))) << "an empty answer means the default path";
  booted.run_to_frame(9);
  // Loads ask the hook as well, so slot 7 is found at the custom path and the run goes back from
  // frame 9 to frame 5.
  state_save(booted.run, 0, 7);
  EXPECT_EQ(booted.run.ppu->frame, 5u);
  // The hook is asked once for each operation, with the direction it is needed for.
  EXPECT_EQ(asked, (std::vector<std::string>{"7 save", "3 save", "7 load"}));
}

// A successful load clears the rewind history, so a failed one must find out that the file is
// missing before it touches the history or the machine.
TEST_F(StateSlots, MissingSlotLeavesHistoryAndMachine) {
  booted.run_to_frame(40);
  // Captures at frames 40, 55 and 70 give the three entries expected below.
  for (uint64_t f = 40; f <= 70; f += 15) {
    booted.run_to_frame(f);
    rewind_capture(booted.run);
  }
  ASSERT_EQ(booted.run.rewind.entries.size(), 3u);
  const uint64_t next = booted.run.rewind.next_capture_frame;
  // The image is taken after the last capture, so the comparison at the end sees only what the
  // failed load did.
  const std::vector<uint8_t> before = booted.image();
  testing::internal::CaptureStderr();
  state_save(booted.run, 0, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quillon:runtime] savestate load (slot 4) failed: snapshot: cannot open for read: " + slot(4) + "\n");
  EXPECT_EQ(booted.run.rewind.entries.size(), 3u);
  EXPECT_EQ(booted.run.rewind.next_capture_frame, next);
  EXPECT_TRUE(booted.image() == before);
}

// A failed save and a refused load reach the failed hook (the game layer
// shows them), after their log lines.
TEST_F(StateSlots, FailuresReachTheFailedHook) {
  booted.run_to_frame(10);
  static std::vector<std::string> told;
  told.clear();
  g_savestate_failed_hook = [](int slot, int saving, const char* path, const char* error) {
    told.push_back(std::to_string(slot) + (saving ? " save " : " load ") + path + " | " + error);
  };
  // The parent folders do not exist, so opening this path fails for writing and for reading alike.
  const std::string nowhere = folder.file("no/such/folder/x.state");
  static std::string answer;
  answer = nowhere;
  g_savestate_path_hook = [](int, int) { return answer.c_str(); };
  testing::internal::CaptureStderr();
  // One call makes both failures: the failed save of slot 2 does not stop the load of slot 5 from
  // being tried.
  state_save(booted.run, 2, 5);
  testing::internal::GetCapturedStderr();
  // The write message ends with the system's error text and the read message does not; the save is
  // reported first.
  EXPECT_EQ(told, (std::vector<std::string>{"2 save " + nowhere + " | snapshot: cannot open for write: " + nowhere +
                                                ": No such file or directory",
                                            "5 load " + nowhere + " | snapshot: cannot open for read: " + nowhere}));
}

TEST_F(StateSlots, SaveInAHandlerIsDeferredToTheNextSafeBoundary) {
  booted.run_to_frame(12);
  const uint32_t cpsr = g_cpu.cpsr;
  // Only the five mode bits change and the flags stay. The interrupt depth is still 0, as the log
  // line shows, so the mode alone is enough to defer a save.
  g_cpu.cpsr = (cpsr & ~0x1Fu) | 0x12;  // IRQ mode
  testing::internal::CaptureStderr();
  state_save(booted.run, 3, 0);
  char line[160];
  std::snprintf(line, sizeof line,
                "state_save: deferred, guest is in an exception handler (cpsr=0x%08X irq_depth=0)\n", g_cpu.cpsr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  EXPECT_FALSE(fs::exists(slot(3)));
  // The slot number is parked in the loop state, where state_drain_step picks it up.
  EXPECT_EQ(booted.run.loop.save_request, 3);

  quillon::state_drain_step(booted.run);  // still unsafe: waits
  EXPECT_FALSE(fs::exists(slot(3)));
  // Putting the old mode back makes the next boundary a safe one.
  g_cpu.cpsr = cpsr;
  testing::internal::CaptureStderr();
  quillon::state_drain_step(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "state_drain: applying save=3 load=0\n");
  EXPECT_TRUE(fs::exists(slot(3)));
  // The request is cleared once applied, so later boundaries do not write the file again.
  EXPECT_EQ(booted.run.loop.save_request, 0);
}

TEST_F(StateSlots, DrainWaitsAndReportsEvery4096Boundaries) {
  booted.run_to_frame(3);
  // Slot 0 and negative slots are dropped by the request calls: nothing is left to take, and the
  // guest is not asked to unwind.
  request_state_save(0);
  request_state_save(-2);
  request_state_load(0);
  request_state_drain_save(0);
  EXPECT_EQ(take_state_save_request(), 0);
  EXPECT_EQ(take_state_load_request(), 0);
  EXPECT_EQ(take_state_drain_save_request(), 0);
  EXPECT_EQ(g_runtime_unwind_request, 0);
  request_state_save(2);
  request_state_load(4);
  EXPECT_EQ(take_state_save_request(), 2);
  // Taking a request also clears it, so a second take returns 0.
  EXPECT_EQ(take_state_save_request(), 0);
  EXPECT_EQ(take_state_load_request(), 4);

  request_state_drain_save(5);
  EXPECT_EQ(g_runtime_unwind_request, 1) << "the guest returns to the loop";
  // The other reason to wait: an interrupt depth above 0 holds the save back even though the mode
  // bits were not touched.
  g_runtime_irq_depth = 1;
  testing::internal::CaptureStderr();
  // One boundary short of the report, so the log has to stay empty.
  for (int i = 0; i < 4095; ++i) quillon::state_drain_step(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  // The first of these is wait number 4096 and prints the line. The last is number 8191, one short
  // of a second report, so exactly one line is expected.
  for (int i = 0; i < 4096; ++i) quillon::state_drain_step(booted.run);
  char line[160];
  std::snprintf(line, sizeof line, "state_drain: still waiting after 4096 boundaries (cpsr=0x%08X irq_depth=1)\n",
                g_cpu.cpsr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  EXPECT_FALSE(fs::exists(slot(5)));

  // A single safe boundary is enough to write the file, and it also resets the unwind request and
  // the wait count.
  g_runtime_irq_depth = 0;
  quillon::state_drain_step(booted.run);
  EXPECT_TRUE(fs::exists(slot(5)));
  EXPECT_EQ(g_runtime_unwind_request, 0);
  EXPECT_EQ(booted.run.loop.drain_waits, 0u);
}

// The program's VBlank handler runs across the line wrap while A is held, so
// the frame hook, called at the wrap, asks for a drain save from inside it.
struct HandlerProbe {
  bool asked = false;
  uint32_t depth_when_asked = 0;
  // Starts as true, so the check that no file existed can pass only if the hook really looked.
  bool file_existed = true;
  std::string path;
};
HandlerProbe g_probe;

void ask_from_the_hook(const FrameInfo*) {
  // Asks once only, and only when the frame hook is called inside an interrupt handler; calls at
  // depth 0 are ignored.
  if (g_probe.asked || g_runtime_irq_depth == 0) return;
  g_probe.asked = true;
  g_probe.depth_when_asked = g_runtime_irq_depth;
  g_probe.file_existed = fs::exists(g_probe.path);
  request_state_drain_save(6);
}

TEST_F(StateSlots, DrainSaveAskedInsideTheHandlerWaitsForItsEnd) {
  // The probe is a global that the hook function can reach, so it is reset before the hook is
  // installed.
  g_probe = HandlerProbe{};
  g_probe.path = slot(6);
  booted.options.on_frame = ask_from_the_hook;
  quillon::RunState* r = &booted.run;
  // The runtime's frame callback calls the frame hook on this run. The lambda copies the pointer,
  // not the local variable that holds it.
  runtime_set_frame_callback([r] { quillon::call_frame_hook(*r); });
  booted.run_to_frame(4);
  // A is pressed only after a few ordinary frames; from here the handler lasts long enough for the
  // hook to meet it.
  booted.run.bus->io.set_keys(kA);
  testing::internal::CaptureStderr();
  uint64_t steps = 0;
  // The step limit ends the loop if the file never appears, so the test fails on the assertions
  // below and does not hang.
  while (!fs::exists(slot(6)) && steps < 2000000) {
    quillon::run_step(booted.run);
    // The drain follows each guest step because a boundary between steps is where a waiting save
    // may be applied.
    quillon::state_drain_step(booted.run);
    ++steps;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(g_probe.asked);
  EXPECT_GE(g_probe.depth_when_asked, 1u);
  EXPECT_FALSE(g_probe.file_existed);
  ASSERT_TRUE(fs::exists(slot(6)));
  EXPECT_EQ(g_runtime_irq_depth, 0u) << "written at a boundary outside the handler";
  EXPECT_NE(err.find("state_drain: applying save=6 load=0\n"), std::string::npos) << err;

  // The state loads again and resumes in system mode, outside the handler.
  std::string error;
  // Supervisor mode is set on purpose: the system mode bits, 0x1F, checked after the load can then
  // only come from the file.
  g_cpu.cpsr = 0x13;
  ASSERT_TRUE(snapshot_load_file(slot(6).c_str(), quillon::run_snapshot_context(booted.run), &error)) << error;
  EXPECT_EQ(g_cpu.cpsr & 0x1Fu, 0x1Fu);
}

#ifdef ASHGROVE_PROGRAM
// A slot file starts a headless run of the release program with
// "--load-state", which goes on from the saved frame to the picture this
// process reaches from the same state.
TEST_F(StateSlots, SlotFileStartsAHeadlessRun) {
  booted.run_to_frame(20);
  booted.run.bus->io.set_keys(0x3FD);  // B held in frames 21 to 30
  booted.run_to_frame(30);
  // Keys are released before the save, so this process and the headless run both go on from frame
  // 30 without B held.
  booted.run.bus->io.set_keys(kNoKeys);
  state_save(booted.run, 1, 0);
  ASSERT_TRUE(fs::exists(slot(1)));
  booted.run_to_frame(50);
  const std::vector<uint8_t> expected = booted.picture();
  const test_support::KeypadPicture shown = test_support::read_keypad_picture(expected.data());
  // The reference picture is checked first: 50 frames shown, B held in 10 of them. Those 10 lie
  // before the save, so the program started below can show them only if the slot file carries
  // them.
  ASSERT_EQ(shown.frames, 50);
  ASSERT_EQ(shown.b_held, 10);

  const std::string final_png = folder.file("final.png");
  // The new process is asked for 20 frames on top of the loaded 30, to end at the frame 50 reached
  // above.
  const test_support::ProgramRun run = test_support::run_program(
      {ASHGROVE_PROGRAM, "--rom", test_support::rom_path("keypad_frames"), "--rom-sha1", booted.sha1, "--no-bios",
       "--load-state", slot(1), "--no-window", "--frames", "20", "--dump-png", final_png},
      {"RECOMP_RTC_EPOCH=1000000000"}, folder.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("savestate_loaded path=\"" + slot(1) + "\" pc=0x"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" frame=30\n"), std::string::npos) << run.out;
  const std::string raw = folder.write("expected.rgb", expected);
  // The script's exit code is the verdict on the PNG against the raw expected picture; 240 and 160
  // are the screen's width and height.
  const test_support::ProgramRun check = test_support::run_program(
      {"/usr/bin/python3", std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/png_check.py", final_png, raw, "240",
       "160"},
      {}, folder.path());
  EXPECT_EQ(check.exit_code, 0) << check.err;
}
#endif

}  // namespace
