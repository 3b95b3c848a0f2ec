// The hang watchdog in real runs, in windows paced to the console's frame
// rate (about four seconds for 240 frames) with QUILLON_HANG_SECONDS=1: a
// guest that works half of each frame and then halts through HALTCNT is
// never reported, interpreted (the main build's program) or as generated
// code (the cartridge build's); a guest that spins without halting is. The
// runs without generated code end saying so in their coverage line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

TEST(HangPrograms, AGuestThatHaltsEveryFrameIsNeverReportedOneThatSpinsIs) {
  ASSERT_TRUE(env_text("DISPLAY")) << "runs on a virtual display";
  struct Case {
    const char* what;
    const char* program;
    std::string rom;
    bool reported;
    bool interpreted;
    TempFolder work;
    int pid = -1;
  };
  Case cases[] = {
      {"halting, interpreted", ASHGROVE_PROGRAM, test_support::rom_path("halt_each_frame"), false, true, {}},
      {"halting, generated code", CARTRIDGE_PROGRAM, test_support::rom_path("halt_each_frame"), false, false, {}},
      {"spinning, interpreted", ASHGROVE_PROGRAM, test_support::rom_path("runner_busy"), true, true, {}},
  };
  std::vector<std::string> env = {"QUILLON_HANG_SECONDS=1", "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy"};
  for (const char* keep : {"DISPLAY", "XAUTHORITY"})
    if (const char* v = env_text(keep)) env.push_back(std::string(keep) + "=" + v);
  // All three at once: the wall time is one run's.
  for (Case& c : cases)
    c.pid = test_support::start_program({c.program, "--rom", c.rom, "--rom-sha1", test_support::file_sha1_hex(c.rom),
                                         "--no-bios", "--window", "--frames", "240"},
                                        env, c.work.path());
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.pid, 0);
    const test_support::ProgramRun r = test_support::finish_program(c.pid, c.work.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("host_window: open"), std::string::npos) << r.err;
    const bool reported = r.err.find("[hang-watchdog] guest has not HALTed for several seconds") != std::string::npos;
    EXPECT_EQ(reported, c.reported) << r.err;
    if (c.interpreted) {
      // Was: FULLY_STATIC with interpreted_insns=0.
      EXPECT_NE(r.out.find("self_heal_coverage=NOT_STATIC dispatch_misses=0 interpreted_insns="), std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("interpreted_insns=0 "), std::string::npos) << r.out;
    }
  }
}

}  // namespace
