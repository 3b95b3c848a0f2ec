// What the scene strip, actions, fast loading, fast actions, ghost and
// cutscene staging installers register, recorded at the registry's door:
// each program registers its own release's routines and none of the other
// release's, and a refused registration prints the same line in both.
// test_registrations_jp.cpp runs the same cases in the Japanese program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "tools/function_hooks.h"
#include "zan/actions/actions.h"
#include "zan/speed/fast_actions.h"
#include "zan/speed/fast_load.h"
#include "zan/sprites/ghost.h"
#include "zan/staging/cutscene_staging.h"
#include "zan/wide/scene_strip.h"

namespace {

// While true, the gate answers 0 to each registration, which sends the installers down their
// failure paths. The test raises it for its second run only and lowers it straight after.
bool g_refuse = false;
// Pairs of hook name and address. A set makes the order of registration irrelevant and folds
// repeats, yet one name registered at two addresses still leaves two entries and fails the
// comparison.
std::set<std::pair<std::string, uint32_t>> g_recorded;

}  // namespace

// The installers' registrations pass the registry's gate, set for the
// whole program.
int gate_registration(const char* name, uint32_t pc, uint32_t thumb, FunctionHookFn) {
  // Refusing before the recording step keeps the second run from changing g_recorded.
  if (g_refuse) return 0;
  // The null check must come first, since building a std::string from null is undefined. rfind
  // with position 0 can match only at the start, so it is a prefix test. Hooks with another
  // prefix, or without the Thumb flag, are accepted but not recorded.
  if (name && std::string(name).rfind("zan.", 0) == 0 && thumb == 1) g_recorded.insert({name, pc});
  return 1;
}
// The comma expression calls the setter while this variable is initialised, so the gate is in
// place before the test body runs; the stored true has no use of its own.
const bool g_gate_set = (set_function_hook_gate_for_tests(gate_registration), true);

namespace {

#if defined(ASHGROVE_RELEASE_JP)
constexpr bool kJp = true;
#else
constexpr bool kJp = false;
#endif

// One hook with its address in both releases; kJp picks the column that this program must
// register, and the other column becomes the forbidden set.
struct Expected {
  const char* name;
  uint32_t usa;
  uint32_t jp;
};

// Hook names with each release's routine (Thumb entries).
constexpr Expected kExpected[] = {
    {"zan.raster-params-seen", 0x0800CAEC, 0x0800CDE4},
    {"zan.next-unit", 0x080745A4, 0x08074490},
    {"zan.status-unit", 0x0803A0D0, 0x0803A110},
    {"zan.day-palette", 0x080286EC, 0x08028724},
    {"zan.roster-status-unit", 0x08034498, 0x080342FC},
    {"zan.profile-roam", 0x08128D9C, 0x0812A680},
    {"zan.profile-command", 0x08128220, 0x08129E84},
    {"zan.profile-command-draw", 0x08127F7C, 0x08129C30},
    {"zan.profile-sound", 0x0814506C, 0x08145F94},
    {"zan.profile-key-read", 0x0803AD4C, 0x0803ADEC},
    {"zan.rmenu-draw", 0x080414C0, 0x0804102C},
    {"zan.no-random-battles", 0x08021A40, 0x08021A58},
    {"zan.debug-battle-map", 0x08118B4C, 0x0811ADAC},
    {"zan.debug-scene-map", 0x0811C77C, 0x0811ED34},
    {"zan.map-loads", 0x08021B68, 0x08021BA0},
    {"zan.debug-scene-walk", 0x0811978C, 0x0811BD24},
    {"zan.prep-navi", 0x0807EC78, 0x0807F018},
    {"zan.skip-move-navi", 0x0801670C, 0x080196D0},
    {"zan.text-fetch-seen", 0x08015D50, 0x0801769C},
    {"zan.prep-warning-window", 0x08019088, 0x0801AA70},
    {"zan.fast-load-a7", 0x08004990, 0x080049BC},
    {"zan.fast-load-memset", 0x08002F92, 0x08002FE6},
    {"zan.fast-load-memo-composer", 0x080221B4, 0x080221EC},
    {"zan.fast-load-memo-grid", 0x0802714C, 0x08027184},
    {"zan.fast-load-memo-units", 0x0805D6E4, 0x0805D0C4},
    {"zan.fast-load-memo-ret-0", 0x0804862C, 0x0804800C},
    {"zan.fast-load-memo-ret-1", 0x08048198, 0x08047B78},
    {"zan.fast-load-memo-ret-2", 0x08048552, 0x08047F32},
    {"zan.fast-load-memo-ret-3", 0x08048152, 0x08047B32},
    {"zan.fast-load-memo-ret-4", 0x08048658, 0x08048038},
    {"zan.fast-load-memo-ret-5", 0x08047D0A, 0x080476EA},
    {"zan.fast-load-memo-ret-6", 0x08047D1C, 0x080476FC},
    {"zan.fast-load-memo-ret-7", 0x0805FE3A, 0x0805F692},
    {"zan.quick-enemy", 0x0806B7A2, 0x0806B506},
    {"zan.fast-walk", 0x0806B7B2, 0x0806B516},
    {"zan.fast-attack", 0x0815BE18, 0x0815EA3C},
    {"zan.ghost-flip", 0x080676EC, 0x08067078},
    {"zan.ghost-draw", 0x0805A77C, 0x0805A15C},
    {"zan.walker-blob", 0x080598DC, 0x080592BC},
    {"zan.walk-in-occlusion", 0x03005DE0, 0x03005970},
    {"zan.quay-early", 0x0811A248, 0x0811B3F0},
    {"zan.gull-mover", 0x08124B94, 0x0812680C},
};

// Runs before both installer passes: the second pass has to attempt its registrations afresh, or
// the failure lines it looks for would not be printed.
void reset_installers() {
  zan::scene_strip_reset_for_tests();
  zan::actions_reset_for_tests();
  zan::fast_load_reset_for_test();
  zan::fast_actions_reset_for_test();
  zan::ghost_reset_for_tests();
  zan::gulls_reset_for_tests();
}

void run_installers() {
  zan::scene_strip_install();
  zan::actions_install();
  zan::fast_load_install();
  zan::fast_actions_install();
  zan::ghost_install();
  zan::gulls_install();
}

// Both cases in one: the registry keeps its entries for the process.
TEST(Registrations, EachProgramHooksItsOwnReleaseAndFailsAlikeInBoth) {
  reset_installers();
  // Drops whatever the gate recorded before this test, so the comparison sees this run alone.
  g_recorded.clear();
  testing::internal::CaptureStderr();
  run_installers();
  const std::string quiet = testing::internal::GetCapturedStderr();
  // These two phrases cover all the failure messages listed further down: seven say "NOT
  // installed" and six say "could not hook".
  EXPECT_EQ(quiet.find("NOT installed"), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("could not hook"), std::string::npos) << quiet;

  std::set<std::pair<std::string, uint32_t>> expected;
  std::set<uint32_t> other;
  for (const Expected& e : kExpected) {
    // In the USA program zan.next-unit is expected at 0x080745A4 while 0x08074490 goes into the
    // other set; in the Japanese program the two swap.
    expected.insert({e.name, kJp ? e.jp : e.usa});
    other.insert(kJp ? e.usa : e.jp);
  }
  // Whole-set equality catches a missing hook, an extra one and a wrong address alike, so a new
  // "zan." Thumb hook in these installers needs a row in kExpected.
  EXPECT_EQ(g_recorded, expected);
  for (const auto& [name, pc] : g_recorded) EXPECT_EQ(other.count(pc), 0u) << name << " at the other release's routine";

  // Every registration refused: the failure lines, PCs those of this program.
  reset_installers();
  g_refuse = true;
  testing::internal::CaptureStderr();
  run_installers();
  const std::string log = testing::internal::GetCapturedStderr();
  g_refuse = false;
  // An unlisted name gives 0, which would format as 00000000 and make the search for its line
  // fail.
  auto pc_of = [](const char* name) {
    for (const Expected& e : kExpected)
      if (std::string(name) == e.name) return kJp ? e.jp : e.usa;
    return 0u;
  };
  char line[96];
  std::string lines[] = {
      "scene_strip: raster-params hook NOT installed\n",
      "actions: next-unit hook NOT installed\n",
      "actions: world-map profile hooks NOT installed\n",
      "actions: move-NAVI hooks NOT installed\n",
      "actions: prep-warning hook NOT installed\n",
      "fast_load: hooks NOT installed\n",
      "ghost: blinking-unit hooks NOT installed\n",
  };
  // A substring search: the order of the lines and other output between them do not matter.
  for (const std::string& l : lines) EXPECT_NE(log.find(l), std::string::npos) << l << "in\n" << log;
  const std::pair<const char*, const char*> with_pc[] = {
      {"fast_actions: could not hook %08X (SoundVSync)\n", "zan.fast-attack"},
      {"fast_actions: could not hook %08X (walk)\n", "zan.fast-walk"},
      {"gulls: could not hook the blob %08X\n", "zan.walker-blob"},
      {"gulls: could not hook the occlusion %08X\n", "zan.walk-in-occlusion"},
      {"gulls: could not hook the scene step %08X\n", "zan.quay-early"},
      {"gulls: could not hook the mover %08X\n", "zan.gull-mover"},
  };
  for (const auto& [format, hook] : with_pc) {
    // %08X keeps the leading zero, so the USA line for zan.walk-in-occlusion ends in 03005DE0. The
    // longest result here is 51 characters, well within the buffer.
    std::snprintf(line, sizeof line, format, pc_of(hook));
    EXPECT_NE(log.find(line), std::string::npos) << line << "in\n" << log;
  }
}

}  // namespace
