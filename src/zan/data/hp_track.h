// The HP change tracker: once a frame it watches the HP of the 16
// battle-roster units, attributes each change to the acting unit's action
// (or predicts it from the number the game shows over the target) and
// starts the sheet's HP tween for it.
#pragma once
#include <atomic>
#include <cstdint>

namespace zan {

// One battle-roster slot as the tracker last saw it.
struct HpTrack {
  int32_t hp_max;
  int32_t hp;             // the value the sheet animates towards; -1 no unit
  int32_t hp_from;        // where the running tween starts
  int32_t pending_since;  // tracker frame an unattributed change was seen, -1 none
  int32_t tween_start;    // tracker frame the running tween began, -1 none
};

// What a slot shows at a given tracker frame.
struct HpTween {
  int32_t shown;
  int32_t bar_low;
  int32_t bar_high;  // -1 when no change is shown
  uint8_t fresh;     // the tween began at most 5 frames ago
  uint8_t busy;
  uint8_t gain;
};

inline constexpr int kHpSlots = 16;

extern HpTrack g_hp_tracks[kHpSlots];
// Tracker frames so far; readers on any thread load it atomically.
extern std::atomic<int> g_hp_frame;
extern uint8_t g_hp_predicted[kHpSlots];
extern int32_t g_hp_turn[kHpSlots];
extern int32_t g_acting_turn;
extern int32_t g_hp_hit_count[kHpSlots];
extern uint32_t g_last_acting;
extern uint32_t g_acting_target_memo;
extern uint32_t g_last_target, g_last_target_by;
extern uint32_t g_last_action, g_last_action_target;
extern uint32_t g_epoch_seen;
extern int32_t g_cursor_frames;

// The tween of one slot at tracker frame `frame`: holds the old value for
// 15 frames, eases to the new one over the next 30, ends after 45.
HpTween* hp_tween(HpTween* out, const HpTrack& track, int32_t frame);

// One tracked frame (the sheet probe runs it outside excursions).
void track_hp_changes();

// Back to the start state, ZAN_RESULT_EVERY_NUMBER read again.
void hp_track_reset_for_tests();

}  // namespace zan
