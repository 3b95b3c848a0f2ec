// The ghost unit on synthetic guest memory: a blinking unit drawn steady
// and half transparent, and what the restore puts back.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/guest_state.h"
#include "support/runtime_console.h"
#include "zan/sprites/ghost.h"

namespace {

constexpr uint32_t kDisplay = 0x03001000;
constexpr uint32_t kObject = 0x02010000;
constexpr uint32_t kSprite = 0x02011000;
constexpr uint32_t kControl = 0x03000E1A;
constexpr uint32_t kCoefficients = 0x03000E1C;

class Ghost : public ::testing::Test {
 protected:
  void SetUp() override {
    console_.reset();
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::ghost_reset_for_tests();
    unit(kDisplay, kObject, kSprite);
  }
  void TearDown() override {
    zan::ghost_reset_for_tests();
    console_.reset();
    test_support::reset_runtime_state();
  }
  gba::GbaBus& bus() { return *console_->bus; }
  void unit(uint32_t display, uint32_t object, uint32_t sprite) {
    bus().write32(display + 64, object);
    bus().write32(object + 4, sprite);
  }
  void flip(uint32_t display = kDisplay) {
    GbaCpuState c{};
    c.R[0] = display;
    EXPECT_EQ(zan::ghost_flip_hook(0, 1, &c), 0);
  }
  void draw() {
    GbaCpuState c{};
    EXPECT_EQ(zan::ghost_draw_hook(0, 1, &c), 0);
  }
  uint16_t flags(uint32_t object = kObject) { return bus().read16(object + 120); }

  std::unique_ptr<test_support::RuntimeConsole> console_;
};

TEST_F(Ghost, ABlinkingUnitIsSteadyAndHalfTransparentUntilTheBlinkStops) {
  bus().write8(kSprite + 23, 0x41);
  bus().write16(kControl, 0x0000);
  bus().write16(kCoefficients, 0x1234);
  testing::internal::CaptureStderr();
  flip();
  EXPECT_EQ(bus().read8(kSprite + 23), 0x01u);  // not hidden
  EXPECT_EQ(flags(), 0x100u);
  EXPECT_EQ(bus().read16(kControl), 0x2F00u);
  EXPECT_EQ(bus().read16(kCoefficients), 0x0808u);
  draw();
  bus().write8(kSprite + 23, 0x41);
  flip();  // the next blink: hidden again, shown again
  EXPECT_EQ(bus().read8(kSprite + 23), 0x01u);
  draw();
  EXPECT_EQ(flags(), 0x100u);
  draw();  // a frame without a blink
  EXPECT_EQ(flags(), 0x000u);
  EXPECT_EQ(bus().read16(kControl), 0x0000u);
  EXPECT_EQ(bus().read16(kCoefficients), 0x1234u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ghost: object 02010000 drawn half transparent, not blinking\n"
            "ghost: the blink stopped; object 02010000 put back\n");
}

TEST_F(Ghost, TheGamesOwnValuesStay) {
  struct Case {
    const char* what;
    uint16_t control;      // the game's blend control copy at the blink
    uint16_t object_flags; // the object's halfword +120
    bool game_rewrites;    // the game writes its copies during the ghost
    uint16_t control_after, coefficients_after, flags_after;
  };
  const Case cases[] = {
      {"first targets set: the blend is left alone", 0x0041, 0x0000, false, 0x0041, 0x0555, 0x0000},
      {"the bit was set already: it stays", 0x0000, 0x0102, false, 0x0000, 0x0555, 0x0102},
      {"the game rewrote the copies: they stay", 0x0000, 0x0000, true, 0x3F44, 0x0A06, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    bus().write16(kControl, c.control);
    bus().write16(kCoefficients, 0x0555);
    bus().write16(kObject + 120, c.object_flags);
    testing::internal::CaptureStderr();
    flip();
    EXPECT_EQ(flags() & 0x100, 0x100);  // always drawn half transparent
    if (c.control & 0xFF) {
      EXPECT_EQ(bus().read16(kControl), c.control);
      EXPECT_EQ(bus().read16(kCoefficients), 0x0555u);
    }
    if (c.game_rewrites) {
      bus().write16(kControl, 0x3F44);
      bus().write16(kCoefficients, 0x0A06);
    }
    draw();
    draw();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bus().read16(kControl), c.control_after);
    EXPECT_EQ(bus().read16(kCoefficients), c.coefficients_after);
    EXPECT_EQ(flags(), c.flags_after);
    TearDown();
  }
}

TEST_F(Ghost, AnotherUnitTakesOverAndANewGuestStateDropsTheGhost) {
  constexpr uint32_t kDisplay2 = 0x02012000, kObject2 = 0x02013000, kSprite2 = 0x02014000;
  unit(kDisplay2, kObject2, kSprite2);
  testing::internal::CaptureStderr();
  flip();
  flip(kDisplay2);  // the first unit is put back before the second is ghosted
  EXPECT_EQ(flags(kObject), 0x000u);
  EXPECT_EQ(flags(kObject2), 0x100u);
  EXPECT_EQ(bus().read16(kControl), 0x2F00u);  // the blend stays changed for the second

  ++g_guest_state_epoch;  // a state load: nothing is written back
  draw();
  draw();
  EXPECT_EQ(flags(kObject2), 0x100u);
  EXPECT_EQ(bus().read16(kControl), 0x2F00u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("02013000 put back"), std::string::npos) << err;

  // Records outside the game's ranges are left alone.
  bus().write32(kDisplay + 64, 0x0203FF00);
  flip();
  EXPECT_EQ(bus().read16(0x0203FF00 + 120), 0u);
  GbaCpuState c{};
  c.R[0] = 0x08000000;
  EXPECT_EQ(zan::ghost_flip_hook(0, 1, &c), 0);
}

}  // namespace
