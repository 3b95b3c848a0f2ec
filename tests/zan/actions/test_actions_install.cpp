// Registration of the action and ghost hooks, recorded at the registry's
// gate for tests (set_function_hook_gate_for_tests): names and PCs in
// order, each failure's line, and the switches that leave hooks out.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/host_globals.h"
#include "support/scoped_env.h"
#include "tools/function_hooks.h"
#include "zan/actions/actions.h"
#include "zan/sprites/ghost.h"

namespace {

// One registration attempt as the gate saw it. The defaulted equality lets the tests compare whole
// vectors, so a wrong name, PC, thumb flag or position fails them.
struct Registered {
  std::string name;
  uint32_t pc;
  uint32_t thumb;
  bool operator==(const Registered&) const = default;
};
std::vector<Registered> g_registered;
std::set<std::string> g_refused;

}  // namespace

// The registry's gate records every registration of this program.
int gate_registration(const char* name, uint32_t pc, uint32_t thumb, FunctionHookFn) {
  // The attempt is recorded before the refusal is looked up, so a refused hook still appears in
  // g_registered. That is why most failure cases below expect the full list.
  g_registered.push_back({name, pc, thumb});
  if (g_refused.count(name)) return 0;
  return 1;
}
// The comma expression sets the gate during static initialization. It stands below g_registered
// and g_refused because objects of one source file are constructed in order of definition, and the
// gate uses both.
const bool g_gate_set = (set_function_hook_gate_for_tests(gate_registration), true);

namespace {

// The order is part of the check, since vectors compare element by element. A hook added to the
// install code needs its row at the same position here.
const std::vector<Registered> kAll = {
    {"zan.next-unit", 0x080745A4, 1},          {"zan.status-unit", 0x0803A0D0, 1},
    {"zan.day-palette", 0x080286EC, 1},        {"zan.roster-status-unit", 0x08034498, 1},
    {"zan.profile-roam", 0x08128D9C, 1},       {"zan.profile-command", 0x08128220, 1},
    {"zan.profile-command-draw", 0x08127F7C, 1}, {"zan.profile-sound", 0x0814506C, 1},
    {"zan.profile-key-read", 0x0803AD4C, 1},   {"zan.rmenu-draw", 0x080414C0, 1},
    {"zan.no-random-battles", 0x08021A40, 1},  {"zan.debug-battle-map", 0x08118B4C, 1},
    {"zan.debug-scene-map", 0x0811C77C, 1},    {"zan.map-loads", 0x08021B68, 1},
    {"zan.debug-scene-walk", 0x0811978C, 1},   {"zan.prep-navi", 0x0807EC78, 1},
    {"zan.skip-move-navi", 0x0801670C, 1},     {"zan.text-fetch-seen", 0x08015D50, 1},
    {"zan.prep-warning-window", 0x08019088, 1},
};

std::vector<Registered> without(std::initializer_list<const char*> names) {
  std::vector<Registered> out;
  for (const Registered& r : kAll) {
    bool drop = false;
    // The name is a std::string, so this compares text and not pointers. A name that is not in
    // kAll drops nothing and gives no error.
    for (const char* n : names) drop |= r.name == n;
    if (!drop) out.push_back(r);
  }
  return out;
}

class ActionsInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    g_registered.clear();
    g_refused.clear();
    // Installing works once per process, so both modules have to be reset before another install
    // can register anything. Tests with several cases call SetUp themselves for this reason.
    zan::actions_reset_for_tests();
    zan::ghost_reset_for_tests();
  }
  void TearDown() override { SetUp(); }
  std::string install() {
    testing::internal::CaptureStderr();
    zan::actions_install();
    zan::actions_install();  // once per process
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(ActionsInstall, RegistersTheNineteenHooksInOrderAndEnablesThem) {
  EXPECT_EQ(install(), "");
  EXPECT_EQ(g_registered, kAll);
  for (const Registered& r : kAll) EXPECT_EQ(function_hook_enabled(r.name.c_str()), 1) << r.name;
  EXPECT_EQ(g_input_event_hook, &zan::on_input_event);
}

TEST_F(ActionsInstall, EachFailureSaysWhichHookAndTheRestGoOn) {
  struct Case {
    const char* refused;
    const char* line;
    std::vector<Registered> registered;  // tried, in order
  };
  // Hooks that belong together stop at the first refusal. With zan.profile-roam refused the four
  // later profile hooks are not tried; with zan.profile-sound refused only zan.profile-key-read is
  // missing. In the same way zan.text-fetch-seen is not tried after a refused zan.skip-move-navi,
  // but zan.prep-warning-window still is.
  const std::vector<Case> cases = {
      {"zan.next-unit", "actions: next-unit hook NOT installed\n", kAll},
      {"zan.status-unit", "actions: status-unit hook NOT installed\n", kAll},
      {"zan.day-palette", "actions: day-palette hook NOT installed\n", kAll},
      {"zan.roster-status-unit", "actions: roster-status-unit hook NOT installed\n", kAll},
      {"zan.profile-roam", "actions: world-map profile hooks NOT installed\n",
       without({"zan.profile-command", "zan.profile-command-draw", "zan.profile-sound", "zan.profile-key-read"})},
      {"zan.profile-sound", "actions: world-map profile hooks NOT installed\n", without({"zan.profile-key-read"})},
      {"zan.rmenu-draw", "actions: R menu draw hook NOT installed\n", kAll},
      {"zan.no-random-battles", "actions: no-random-battles hook NOT installed\n", kAll},
      {"zan.debug-battle-map", "actions: battle-map hook NOT installed\n", kAll},
      {"zan.debug-scene-map", "actions: scene-map hook NOT installed\n", kAll},
      {"zan.map-loads", "actions: map-load hook NOT installed\n", kAll},
      {"zan.debug-scene-walk", "actions: scene-walk hook NOT installed\n", kAll},
      {"zan.prep-navi", "actions: prep-NAVI hook NOT installed\n", kAll},
      {"zan.skip-move-navi", "actions: move-NAVI hooks NOT installed\n", without({"zan.text-fetch-seen"})},
      {"zan.text-fetch-seen", "actions: move-NAVI hooks NOT installed\n", kAll},
      {"zan.prep-warning-window", "actions: prep-warning hook NOT installed\n", kAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    SetUp();
    g_refused = {c.refused};
    EXPECT_EQ(install(), c.line);
    EXPECT_EQ(g_registered, c.registered);
  }
}

TEST_F(ActionsInstall, SwitchesLeaveHooksOut) {
  struct Case {
    const char* variable;
    std::vector<Registered> registered;
  };
  const std::vector<Case> cases = {
      {"ZAN_NO_DAY_PALETTE", without({"zan.day-palette"})},
      {"ZAN_NO_SKIP_MOVE_NAVI",
       without({"zan.prep-navi", "zan.skip-move-navi", "zan.text-fetch-seen", "zan.prep-warning-window"})},
      {"ZAN_NO_ACTIONS", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    for (const char* value : {"1", "0", ""}) {
      SetUp();
      // SetUp leaves this pointer alone, so one set by an earlier pass would hide that the current
      // install did not set it.
      g_input_event_hook = nullptr;
      env_test::ScopedEnv v(c.variable, value);
      EXPECT_EQ(install(), "");
      // Of the three values just 1 turns the switch on. For the empty string this reads the
      // terminating zero, so it counts as off.
      const bool on = *value == '1';
      EXPECT_EQ(g_registered, on ? c.registered : kAll) << value;
      // An empty expected list marks ZAN_NO_ACTIONS, the one switch here that also keeps the input
      // event hook from being set.
      EXPECT_EQ(g_input_event_hook != nullptr, !(on && c.registered.empty()));
    }
  }
}

TEST_F(ActionsInstall, GhostRegistersItsTwoHooksOnce) {
  testing::internal::CaptureStderr();
  zan::ghost_install();
  zan::ghost_install();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_registered, (std::vector<Registered>{{"zan.ghost-flip", 0x080676EC, 1}, {"zan.ghost-draw", 0x0805A77C, 1}}));

  for (const char* refused : {"zan.ghost-flip", "zan.ghost-draw"}) {
    SetUp();
    g_refused = {refused};
    testing::internal::CaptureStderr();
    zan::ghost_install();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ghost: blinking-unit hooks NOT installed\n");
  }
  // Without this reset the earlier install could be the reason that nothing is registered, and the
  // check would not test the switch.
  SetUp();
  env_test::ScopedEnv off("ZAN_NO_GHOST", "1");
  zan::ghost_install();
  EXPECT_TRUE(g_registered.empty());
}

}  // namespace
