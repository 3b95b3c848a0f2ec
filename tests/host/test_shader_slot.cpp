// The per-screen slots without GL: requests, failures, parameters and
// releases as the menu side and the present side see them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "host/shader_draw.h"
#include "host/shader_slot.h"
#include "support/scoped_env.h"

namespace {

// The request comes before the locks for the sake of the non-recursive mutexes, and before
// request_pending is cleared because it sets that flag. It also empties published_params, which
// therefore has no line here. The chain goes too, since some tests put one in by hand.
void clear_slot(ShaderSlot& slot) {
  slot.request(nullptr);
  std::lock_guard<std::mutex> requests(slot.request_lock);
  std::lock_guard<std::mutex> params(slot.param_lock);
  slot.request_pending = false;
  slot.overrides.clear();
  slot.params_changed = false;
  slot.chain.reset();
  slot.loaded_path.clear();
}

// Default value, step and label stay as ShaderParam initialises them; these tests do not depend on
// them.
ShaderParam param(const char* name, float minimum, float maximum, float value) {
  ShaderParam p;
  p.name = name;
  p.minimum = minimum;
  p.maximum = maximum;
  p.value = value;
  return p;
}

class ShaderSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_slot(g_shader_main);
    clear_slot(g_shader_second);
  }
  // Clearing afterwards as well keeps hand-made chains and fake renderer pointers from outliving
  // the test that made them.
  void TearDown() override { SetUp(); }
};

TEST_F(ShaderSlots, RequestsSetStatusAtOnce) {
  struct Case {
    const char* path;
    ShaderStatus status;
    const char* stored;
  };
  const Case cases[] = {{nullptr, kShaderNone, ""}, {"", kShaderNone, ""}, {"a/b.glslp", kShaderRequested, "a/b.glslp"}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // A failure and a parameter list are put in place first, so the checks below show that the
    // request removed them, even for a null path.
    g_shader_main.fail("old failure");
    testing::internal::GetCapturedStderr();
    g_shader_main.published_params = {param("X", 0, 1, 0)};
    shader_request_main(c.path);
    EXPECT_EQ(shader_status_main(), c.status);
    EXPECT_STREQ(shader_error_main(), "");
    EXPECT_EQ(g_shader_main.requested_path, c.stored);
    // Asking for no preset is a request like the others and is also left pending.
    EXPECT_TRUE(g_shader_main.request_pending);
    EXPECT_TRUE(g_shader_main.published_params.empty());
  }
}

TEST_F(ShaderSlots, ActiveMeansRequestedOrActive) {
  shader_main_active();  // the environment's one-time request is taken first
  const std::pair<ShaderStatus, bool> cases[] = {
      {kShaderNone, false}, {kShaderFailed, false}, {kShaderActive, true}, {kShaderRequested, true}};
  for (auto [status, active] : cases) {
    // Written straight into both slots, so each status is tested without a chain behind it.
    g_shader_main.status = status;
    g_shader_second.status = status;
    EXPECT_EQ(shader_main_active(), active) << status;
    EXPECT_EQ(shader_second_active(), active) << status;
  }
}

TEST_F(ShaderSlots, FailureLogsWithTheSlotsSuffix) {
  testing::internal::CaptureStderr();
  g_shader_second.fail("first");
  // A new request between the two failures does not remove the suffix. It belongs to the slot and
  // goes between "shader" and the colon; the main slot has none.
  shader_request_second("x.glslp");
  g_shader_second.fail("second");
  g_shader_main.fail("third");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "shader: first\nshader (second screen): second\nshader: third\n");
  EXPECT_EQ(shader_status_second(), kShaderFailed);
  EXPECT_STREQ(shader_error_second(), "second");
  EXPECT_EQ(g_shader_second.requested_path, "x.glslp");  // kept: tried again only when asked again
}

TEST_F(ShaderSlots, ErrorTextStaysWithItsThread) {
  testing::internal::CaptureStderr();
  g_shader_main.fail("main broke");
  g_shader_second.fail("second broke");
  testing::internal::GetCapturedStderr();
  // The pointer is kept across the other thread's call to show that the call there does not
  // overwrite this thread's text.
  const char* mine = shader_error_main();
  std::string theirs;
  // Joined at once, so theirs is complete before it is read.
  std::thread([&] { theirs = shader_error_second(); }).join();
  EXPECT_EQ(theirs, "second broke");
  EXPECT_STREQ(mine, "main broke");
  const char* again = shader_error_second();  // the same thread's string serves both screens
  // A caller that needs both messages must copy the first, because asking for the second changes
  // the text behind the same pointer.
  EXPECT_EQ(again, mine);
  EXPECT_STREQ(again, "second broke");
}

TEST_F(ShaderSlots, SetParamClampsAndKeepsOverrides) {
  // Gain ranges from 0.5 to 2, so 5 is stored as 2 and -1 as 0.5. The override gets the limited
  // value too, not the one asked for. For an unknown name the stored column is not checked.
  struct Case {
    const char* name;
    float value;
    float stored;
    bool changed;
  };
  const Case cases[] = {{"Gain", 5.0f, 2.0f, true},   {"Gain", -1.0f, 0.5f, true},
                        {"Gain", 1.25f, 1.25f, true}, {"Missing", 1.0f, 1.0f, false}};
  for (const Case& c : cases) {
    // Each case starts from a Gain of 1 with no overrides, so a change left by the case before
    // cannot pass for its own.
    g_shader_main.published_params = {param("Gain", 0.5f, 2.0f, 1.0f), param("Other", 0, 1, 0)};
    g_shader_main.overrides.clear();
    g_shader_main.params_changed = false;
    shader_set_param_main(c.name, c.value);
    EXPECT_EQ(g_shader_main.params_changed, c.changed) << c.name;
    if (c.changed) {
      EXPECT_EQ(g_shader_main.published_params[0].value, c.stored);
      EXPECT_EQ(g_shader_main.overrides.at(c.name), c.stored);
    } else {
      EXPECT_TRUE(g_shader_main.overrides.empty());
      EXPECT_EQ(g_shader_main.published_params[0].value, 1.0f);
    }
  }
  // Nothing published (no active chain): no change and no override.
  g_shader_second.published_params.clear();
  shader_set_param_second("Gain", 1.0f);
  EXPECT_TRUE(g_shader_second.overrides.empty());
  EXPECT_FALSE(g_shader_second.params_changed);
}

TEST_F(ShaderSlots, SetOverridesReplacesAndTheLaterNameWins) {
  g_shader_main.overrides["Old"] = 1.0f;
  g_shader_main.published_params = {param("A", 0, 1, 0.25f)};
  // The whole map is replaced, so "Old" disappears, and A ends at 0.75 from the later entry. B is
  // kept though no parameter of that name is published. The published value and params_changed
  // stay as they were: unlike shader_set_param_main, this call does not alter a running chain.
  shader_set_overrides_main({{"A", 0.5f}, {"B", 2.0f}, {"A", 0.75f}});
  EXPECT_EQ(g_shader_main.overrides, (std::map<std::string, float>{{"A", 0.75f}, {"B", 2.0f}}));
  EXPECT_EQ(g_shader_main.published_params[0].value, 0.25f);
  EXPECT_FALSE(g_shader_main.params_changed);
}

TEST_F(ShaderSlots, ParamsCopyOnlyWhileActive) {
  g_shader_second.published_params = {param("A", 0, 1, 0.5f)};
  g_shader_second.status = kShaderActive;
  ASSERT_EQ(shader_params_copy(g_shader_second).size(), 1u);
  EXPECT_EQ(shader_params_copy(g_shader_second)[0].value, 0.5f);
  // The list is still in the slot; the status alone makes the copy empty.
  g_shader_second.status = kShaderRequested;
  EXPECT_TRUE(shader_params_copy(g_shader_second).empty());
}

TEST_F(ShaderSlots, ReleaseRendererDropsOnlyItsOwnChainWithoutGl) {
  // Made-up addresses that serve only to be told apart. Reading through either would crash.
  auto* mine = reinterpret_cast<SDL_Renderer*>(0x10);
  auto* other = reinterpret_cast<SDL_Renderer*>(0x20);
  shader_request_main("p.glslp");
  g_shader_main.overrides["A"] = 1.0f;
  g_shader_main.chain = std::make_unique<ShaderChain>();  // its GL table is empty: any GL call would crash
  g_shader_main.chain->renderer = mine;
  g_shader_main.chain->passes.resize(1);
  // A non-zero program gives the release something to delete, so a GL call made for it would show.
  g_shader_main.chain->passes[0].program = 5;
  g_shader_main.loaded_path = "p.glslp";
  g_shader_main.status = kShaderActive;

  shader_release_renderer(other);
  EXPECT_NE(g_shader_main.chain, nullptr);
  shader_release_renderer(mine);
  // The chain and its loaded path go, while the request, the overrides and the status stay, which
  // is what building the chain again needs.
  EXPECT_EQ(g_shader_main.chain, nullptr);
  EXPECT_EQ(g_shader_main.loaded_path, "");
  EXPECT_EQ(shader_status_main(), kShaderActive);
  EXPECT_EQ(g_shader_main.requested_path, "p.glslp");
  EXPECT_TRUE(g_shader_main.request_pending);
  EXPECT_EQ(g_shader_main.overrides.size(), 1u);
}

TEST_F(ShaderSlots, SecondReleaseMakesTheRequestPendingAgain) {
  for (const char* path : {"s.glslp", ""}) {
    shader_request_second(path);
    // Puts the slot in the state after a request was taken, so a pending flag seen below was set
    // by the release.
    g_shader_second.request_pending = false;
    g_shader_second.chain = std::make_unique<ShaderChain>();
    g_shader_second.chain->passes.resize(1);
    g_shader_second.chain->passes[0].texture = 9;
    g_shader_second.loaded_path = path;
    shader_second_release();
    EXPECT_EQ(g_shader_second.chain, nullptr);
    EXPECT_EQ(g_shader_second.loaded_path, "");
    // Only a preset that can be loaded again is made pending: true for "s.glslp", false for the
    // empty path.
    EXPECT_EQ(g_shader_second.request_pending, *path != 0) << path;
  }
}

// The environment's preset is read once per process: each case runs in a
// fresh process of its own.
TEST(ShaderSlotEnvironment, ReadOncePerProcess) {
  // This style runs the test program again for each death test. A plain fork would inherit the
  // memory of this process, where an earlier test may already have used up the one-time read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, 0 only if all conditions hold. The variable replaces
  // the preset requested before it; after that preset is cleared, a new value of the variable is
  // no longer looked at.
  EXPECT_EXIT(
      {
        env_test::ScopedEnv preset("QUILLON_SHADER", "chosen.glslp");
        shader_request_main("settings.glslp");
        const bool first = shader_main_active();
        const bool took = g_shader_main.requested_path == "chosen.glslp" && shader_status_main() == kShaderRequested;
        shader_request_main(nullptr);
        env_test::ScopedEnv later("QUILLON_SHADER", "later.glslp");
        const bool second = shader_main_active();
        std::exit(first && took && !second && g_shader_main.requested_path.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // An empty variable counts as no preset, and no request is made for it.
  EXPECT_EXIT(
      {
        env_test::ScopedEnv preset("QUILLON_SHADER", "");
        const bool active = shader_main_active();
        std::exit(!active && !g_shader_main.request_pending ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
