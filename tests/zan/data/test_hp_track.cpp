// The HP change tracker, frame by frame over a scripted battle: when a
// change is attributed, predicted, tweened or simply taken as the new value.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sheet_fixture.h"

namespace {

using namespace sheet_test;
using zan::g_hp_tracks;

class HpTrack : public SheetTest {
 protected:
  // One tracked frame; the tracker frame it was.
  int frame() {
    zan::track_hp_changes();
    return zan::g_hp_frame.load();
  }
  void frames(int n) {
    for (int k = 0; k < n; ++k) frame();
  }
  // The battle with slots 0 and 1 present, slot 1 acting; the first frame
  // baselines.
  void battle(int hp0 = 50, int max0 = 80) {
    g_script.hp(0, hp0, max0);
    g_script.hp(1, 30, 30);
    g_script.acting = unit(1);
    frame();
  }
  // The acting unit's action turns to slot 0 (a new action record each time).
  void act_on_slot0() {
    g_script.action += 0x10;
    if (g_script.action < 0x02029000) g_script.action = 0x02029000;
    g_script.action_target = entry(0);
  }
  static bool no_tween(const zan::HpTrack& t) { return t.tween_start < 0 && t.pending_since < 0; }
};

TEST_F(HpTrack, TweenHoldsEasesAndEnds) {
  const zan::HpTrack loss{80, 40, 80, -1, 100};
  zan::HpTween tw;
  zan::hp_tween(&tw, loss, 114);
  EXPECT_EQ(tw.shown, 80);
  EXPECT_EQ(tw.bar_high, 80);
  EXPECT_EQ(tw.busy, 1);
  EXPECT_EQ(tw.fresh, 0);
  zan::hp_tween(&tw, loss, 105);
  EXPECT_EQ(tw.fresh, 1);
  zan::hp_tween(&tw, loss, 130);
  EXPECT_EQ(tw.shown, 50);  // 80 - 40 * 0.75
  EXPECT_EQ(tw.bar_low, 40);
  EXPECT_EQ(tw.bar_high, 50);
  EXPECT_EQ(tw.gain, 0);
  zan::hp_tween(&tw, loss, 145);
  EXPECT_EQ(tw.shown, 40);
  EXPECT_EQ(tw.bar_high, -1);
  EXPECT_EQ(tw.busy, 0);

  const zan::HpTrack gain{80, 60, 20, 3, 0};
  zan::hp_tween(&tw, gain, 30);
  EXPECT_EQ(tw.shown, 50);  // 20 + 40 * 0.75
  EXPECT_EQ(tw.bar_low, 50);
  EXPECT_EQ(tw.bar_high, 60);
  EXPECT_EQ(tw.gain, 1);
  zan::hp_tween(&tw, gain, 99);
  EXPECT_EQ(tw.busy, 1);  // still waiting for attribution
  EXPECT_EQ(tw.bar_high, -1);
}

TEST_F(HpTrack, ChangedMaximumBaselinesWithoutTween) {
  battle();
  g_script.hp(0, 60, 90);
  act_on_slot0();
  frame();
  EXPECT_EQ(g_hp_tracks[0].hp, 60);
  EXPECT_EQ(g_hp_tracks[0].hp_max, 90);
  EXPECT_TRUE(no_tween(g_hp_tracks[0]));
}

TEST_F(HpTrack, PredictionsFromTheShownNumber) {
  struct Case {
    const char* name;
    int hp, max;
    bool heal;
    uint32_t number;
    int expect;  // -1: nothing starts
  };
  const Case cases[] = {
      {"heal capped at the maximum", 50, 80, true, 50, 80},
      {"damage floored at 0", 50, 80, false, 70, 0},
      {"plain damage", 50, 80, false, 15, 35},
      {"prediction equal to the HP", 80, 80, true, 10, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    battle(c.hp, c.max);
    g_script.numbers = {{entry(1), true, false, 99}, {entry(0), false, false, 5}, {entry(0), true, c.heal, c.number}};
    act_on_slot0();
    const int f = frame();
    if (c.expect < 0) {
      EXPECT_TRUE(no_tween(g_hp_tracks[0]));
      EXPECT_EQ(zan::g_hp_predicted[0], 0);
      continue;
    }
    EXPECT_EQ(g_hp_tracks[0].hp, c.expect);
    EXPECT_EQ(g_hp_tracks[0].hp_from, c.hp);
    EXPECT_EQ(g_hp_tracks[0].tween_start, f);
    EXPECT_EQ(zan::g_hp_predicted[0], 1);
    EXPECT_EQ(zan::g_last_target, unit(0));
    EXPECT_EQ(zan::g_last_target_by, unit(1));
    // The game applying the predicted value ends the wait; nothing restarts.
    g_script.hp(0, c.expect, c.max);
    frame();
    EXPECT_EQ(zan::g_hp_predicted[0], 0);
    EXPECT_EQ(g_hp_tracks[0].tween_start, f);
  }
}

TEST_F(HpTrack, SecondActionInOneTurnTweensAtOnceFromTheShownValue) {
  battle();
  g_script.hp(0, 40, 80);  // applied before the action is known: waits
  const int seen = frame();
  EXPECT_EQ(g_hp_tracks[0].pending_since, seen);
  EXPECT_EQ(g_hp_tracks[0].tween_start, -1);
  act_on_slot0();
  const int start = frame();
  EXPECT_EQ(g_hp_tracks[0].tween_start, start);
  EXPECT_EQ(g_hp_tracks[0].hp_from, 50);
  EXPECT_EQ(g_hp_tracks[0].hp, 40);
  frames(29);
  g_script.hp(0, 30, 80);  // tween frame 30 shows 50 - 10 * 0.75 = 42.5
  const int again = frame();
  EXPECT_EQ(again - start, 30);
  EXPECT_EQ(g_hp_tracks[0].tween_start, again);
  EXPECT_EQ(g_hp_tracks[0].hp_from, 43);
  EXPECT_EQ(g_hp_tracks[0].hp, 30);
}

TEST_F(HpTrack, TargetListedTwiceGivesItsSecondNumberNextTime) {
  for (bool every : {false, true}) {
    SCOPED_TRACE(every);
    if (every) setenv("ZAN_RESULT_EVERY_NUMBER", "1", 1);
    SetUp();
    battle();
    g_script.numbers = {{entry(0), true, false, 10}, {entry(0), true, false, 20}};
    act_on_slot0();
    frame();
    EXPECT_EQ(g_hp_tracks[0].hp, 40);
    g_script.hp(0, 40, 80);
    frame();
    act_on_slot0();
    frame();
    EXPECT_EQ(g_hp_tracks[0].hp_from, 50);  // the first tween still holds 50
    EXPECT_EQ(g_hp_tracks[0].hp, every ? 30 : 20);
    unsetenv("ZAN_RESULT_EVERY_NUMBER");
  }
}

TEST_F(HpTrack, ChangesWithoutAnActionAreTakenAsTheyAre) {
  // Nobody acting: the new value at once.
  battle();
  g_script.acting = 0;
  frame();
  g_script.hp(0, 20, 80);
  frame();
  EXPECT_EQ(g_hp_tracks[0].hp, 20);
  EXPECT_TRUE(no_tween(g_hp_tracks[0]));

  // A change that waits 720 frames for its action is taken without a tween.
  SetUp();
  battle();
  g_script.hp(0, 20, 80);
  const int seen = frame();
  frames(719);
  EXPECT_EQ(g_hp_tracks[0].pending_since, seen);
  EXPECT_EQ(g_hp_tracks[0].hp, 50);
  frame();  // 720 frames after it was seen
  EXPECT_EQ(g_hp_tracks[0].hp, 20);
  EXPECT_TRUE(no_tween(g_hp_tracks[0]));

  // Outside the battle view every frame baselines, so nothing ever waits.
  SetUp();
  battle();
  g_script.battle_view = false;
  g_script.hp(0, 20, 80);
  act_on_slot0();
  frame();
  EXPECT_EQ(g_hp_tracks[0].hp, 20);
  EXPECT_EQ(g_hp_tracks[0].pending_since, -1);
  EXPECT_EQ(g_hp_tracks[0].tween_start, -1);
}

TEST_F(HpTrack, CursorFramesCountWithoutEwramAndCap) {
  g_script.has_ewram = false;
  g_script.cursor_shown = true;
  frames(3);
  EXPECT_EQ(zan::g_hp_frame.load(), 0);  // frames without EWRAM are not tracked
  EXPECT_EQ(zan::g_cursor_frames, 3);
  frames(1100);
  EXPECT_EQ(zan::g_cursor_frames, 1000);
  g_script.cursor_shown = false;
  frame();
  EXPECT_EQ(zan::g_cursor_frames, 0);
}

}  // namespace
