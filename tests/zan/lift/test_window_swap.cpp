// The window-light swap on its own: what comes back when the scope ends,
// with no pairs, with a layer registered in two pairs, with a layer set
// aside, and when the guarded code throws.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "zan/lift/window_light.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"

namespace {

using namespace zan;
using Bytes = std::vector<uint8_t>;

// The tests give the scene's light and the units' light different keys, 1 and 2, arm a swap and
// write over the shared globals inside its scope. The two states are expected to trade places, so
// the run's writes end up in units while the scene's light returns. SetUp resets the globals
// before each test because they outlive the fixture.
struct WindowSwap : testing::Test {
  WindowLightState units;
  // 9 is neither the flag's start (0) nor the run's value (1), so finding 1 in target proves it
  // was written.
  uint8_t flag = 0, target = 9;
  void SetUp() override {
    g_window_light = WindowLightState{};
    g_window_light.key = 1;
    g_window_light.light = {1.0f, 2.0f};
    units = WindowLightState{};
    units.key = 2;
    units.light = {5.0f};
    g_window_haze = 0.05f;
    g_own_light_pass = 0;
    g_godray_shafts.assign(3, GodrayShaft{});
  }
  // The units' run: it writes its own light, the flag and the haze.
  static void units_run(uint8_t& f) {
    EXPECT_EQ(g_own_light_pass, 1);
    EXPECT_TRUE(g_godray_shafts.empty()) << "the scope starts without shafts";
    g_window_light.key = 7;
    // Four values, against the scene's two and the units' one, so the size alone shows whose light
    // it is.
    g_window_light.light.assign(4, 3.0f);
    g_window_haze = 0.04f;
    f = 1;
  }
  // Holds only after keep_flag and units_run, once the scope has ended or restore() was called.
  void expect_restored() {
    EXPECT_EQ(g_own_light_pass, 0);
    EXPECT_EQ(g_window_light.key, 1u) << "the scene's light is back";
    EXPECT_EQ(g_window_light.light, (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(units.key, 7u) << "the units keep their run's light";
    EXPECT_EQ(units.light.size(), 4u);
    EXPECT_EQ(target, 1) << "the flag as the run left it";
    EXPECT_EQ(flag, 0) << "the flag as it was";
    EXPECT_FLOAT_EQ(g_window_haze, 0.05f);
    EXPECT_EQ(g_godray_shafts.size(), 3u);
  }
};

TEST_F(WindowSwap, WithoutPairsTheStateFlagUnitsFlagAndHazeComeBack) {
  {
    WindowLightSwap swap;
    swap.arm(units);
    swap.keep_flag(&flag, &target);
    EXPECT_EQ(g_window_light.key, 2u);
    units_run(flag);
  }
  expect_restored();
}

TEST_F(WindowSwap, ALayerInTwoPairsEndsWhereItStarted) {
  Bytes a{1}, b{2}, c{3};
  {
    WindowLightSwap swap;
    swap.arm(units);
    swap.keep_flag(&flag, &target);
    swap.swap_pair(a, b);
    // Now a is 3, b is 1 and c is 2. Undoing must go last pair first: a and c, then a and b, give
    // 1, 2 and the run's 8 in c. The other order would leave a at 2.
    swap.swap_pair(a, c);
    EXPECT_EQ(a, Bytes{3});
    units_run(flag);
    a = {8};  // what the run writes into the layer
    // The destructor still runs after this, and the checks below the scope show that it must not
    // swap again.
    swap.restore();
    expect_restored();
  }
  EXPECT_EQ(a, Bytes{1});
  EXPECT_EQ(b, Bytes{2});
  EXPECT_EQ(c, Bytes{8}) << "the last pair's copy holds the run's layer";
}

TEST_F(WindowSwap, ALayerSetAsideIsEmptyInTheScopeAndGetsItsStorageBack) {
  Bytes glow(16, 5);
  // Taken before the scope, so the comparison at the end tells the original buffer from an equal
  // copy.
  const uint8_t* storage = glow.data();
  {
    WindowLightSwap swap;
    swap.arm(units);
    swap.set_aside(glow);
    EXPECT_TRUE(glow.empty());
    glow.assign(2, 6);
  }
  EXPECT_EQ(glow.size(), 16u);
  EXPECT_EQ(glow.data(), storage);
}

TEST_F(WindowSwap, AThrowFromTheGuardedCodeLeavesEverythingRestored) {
  Bytes pool{1, 1}, copy{2, 2}, glow{4};
  // Unwinding destroys the swap before the exception is caught, so only its destructor can have
  // restored the state.
  EXPECT_THROW(
      {
        WindowLightSwap swap;
        swap.arm(units);
        swap.keep_flag(&flag, &target);
        swap.swap_pair(pool, copy);
        swap.set_aside(glow);
        units_run(flag);
        pool = {9};
        throw std::runtime_error("units' light");
      },
      std::runtime_error);
  expect_restored();
  EXPECT_EQ(pool, (Bytes{1, 1}));
  EXPECT_EQ(copy, Bytes{9});
  EXPECT_EQ(glow, Bytes{4});
}

}  // namespace
