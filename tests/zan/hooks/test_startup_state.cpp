// What holds before the first frame: each case runs this binary again as a
// child with the switches set, since they are read once before main.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/host_globals.h"
#include "runtime/env.h"
#include "zan/hooks/battle_view.h"
#include "zan/staging/cutscene_staging_state.h"

namespace {

// The child's side: prints what it started with.
TEST(StartupChild, Report) {
  // In a normal run of the whole binary this case skips itself; only child() sets the variable
  // that lets it report.
  if (!env_text("STARTUP_TEST_CHILD")) GTEST_SKIP() << "runs as a child only";
  std::printf("state: battle=%d clear=%06X scene89=%d\n", zan::ws_battle_view() ? 1 : 0, g_host_clear_color,
              zan::gulls::switches().scene89_fixes ? 1 : 0);
}

// The env text goes into the shell command unquoted on purpose of splitting: one string can hold
// several -u options and assignments for the env tool.
std::string child(const std::string& env) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      "env " + env + " STARTUP_TEST_CHILD=1 '" + self + "' --gtest_filter=StartupChild.Report 2>/dev/null";
  std::string out;
  // If the pipe cannot be opened, out stays empty and the caller's comparison fails.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  const size_t at = out.find("state: ");
  // Cuts the report out of the test runner's own output, up to the line's end. Without the marker
  // the full output is returned, so the failure message shows what the child printed.
  return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
}

TEST(StartupState, SwitchesAndClearColourBeforeTheFirstFrame) {
  // ZAN_WS_WAS_BATTLE counts by being set, even to 0 or to nothing, whereas ZAN_SCENE89_POPS turns
  // the fixes off for 1 but not for 0 or nothing.
  struct Case {
    const char* env;
    const char* want;
  } cases[] = {
      {"-u ZAN_WS_WAS_BATTLE -u ZAN_SCENE89_POPS", "state: battle=0 clear=000000 scene89=1"},
      {"ZAN_WS_WAS_BATTLE=0", "state: battle=1 clear=000000 scene89=1"},
      {"ZAN_WS_WAS_BATTLE=", "state: battle=1 clear=000000 scene89=1"},
      {"-u ZAN_WS_WAS_BATTLE ZAN_SCENE89_POPS=1", "state: battle=0 clear=000000 scene89=0"},
      {"-u ZAN_WS_WAS_BATTLE ZAN_SCENE89_POPS=0", "state: battle=0 clear=000000 scene89=1"},
      {"-u ZAN_WS_WAS_BATTLE ZAN_SCENE89_POPS=", "state: battle=0 clear=000000 scene89=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(child(c.env), c.want) << c.env;
}

}  // namespace
