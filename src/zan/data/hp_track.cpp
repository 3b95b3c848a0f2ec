// The HP change tracker over the battle roster's unit records.
#include "zan/data/hp_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/le_bytes.h"
#include "runtime/env.h"
#include "zan/data/sheet_inputs.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {

// Compares the HP in the roster records with a remembered value per slot and turns differences
// into tweens that hp_tween later evaluates by frame number. A difference seen while a unit acts
// is first held as pending. A new action or target then releases it or, with nothing pending, HP
// is guessed from the numbers on screen and marked as predicted. Outside battle view, or on a new
// state epoch, the records are copied straight into the slots. The globals carry this state from
// frame to frame, so the order of steps inside track_frame matters.
HpTrack g_hp_tracks[kHpSlots];
std::atomic<int> g_hp_frame{0};
// 1 while the slot's hp is a guess the record has not confirmed yet.
uint8_t g_hp_predicted[kHpSlots];
// Turn number of the slot's last attributed hit; while it equals g_acting_turn, further changes
// tween at once instead of waiting.
int32_t g_hp_turn[kHpSlots];
int32_t g_acting_turn = 0;
int32_t g_hp_hit_count[kHpSlots];
uint32_t g_last_acting = 0;
// Last non-zero target of the current acting unit, still usable after the input has gone back to
// 0.
uint32_t g_acting_target_memo = 0;
uint32_t g_last_target = 0, g_last_target_by = 0;
uint32_t g_last_action = 0, g_last_action_target = 0;
uint32_t g_epoch_seen = 0xFFFFFFFFu;
int32_t g_cursor_frames = 0;

namespace {

constexpr uint32_t kEwramBase = 0x02000000;

// Zero-filled tracks would mean a unit with 0 HP and a tween begun at frame 0, so the -1 markers
// are written during static initialisation.
struct StartTracks {
  StartTracks() {
    for (HpTrack& t : g_hp_tracks) t = {-1, -1, -1, -1, -1};
  }
} g_start_tracks;

bool probe_on() {
  static EnvOnce<bool> on;
  return on.get([] { return env_text("ZAN_SHEET_PROBE") != nullptr; });
}
bool every_number() {
  static EnvOnce<bool> on;
  return on.get([] { return env_text("ZAN_RESULT_EVERY_NUMBER") != nullptr; });
}

uint32_t slot_record(int k) { return rel::kUnitBattleRoster + UnitRecord::kSize * static_cast<uint32_t>(k); }

// The slot of a battle-roster record, -1 for anything else.
int roster_slot(uint32_t a) {
  if (a < rel::kUnitBattleRoster) return -1;
  const uint32_t d = a - rel::kUnitBattleRoster;
  return d % UnitRecord::kSize == 0 && d / UnitRecord::kSize < kHpSlots ? static_cast<int>(d / UnitRecord::kSize) : -1;
}

bool record_inside(uint32_t size, uint32_t a) {
  // The 64-bit sum keeps a high address from wrapping round and passing the size test.
  return a >= kEwramBase && uint64_t{a - kEwramBase} + UnitRecord::kSize <= size;
}

int32_t shown_value(const HpTrack& t, int32_t frame) {
  HpTween tw;
  return hp_tween(&tw, t, frame)->shown;
}

void start_tween(int k, int32_t frame, int32_t value) {
  HpTrack& t = g_hp_tracks[k];
  // Has to run before hp and tween_start are overwritten, because it evaluates the old tween. A
  // change from 100 to 60 shows 70 at its frame 30, so a new hit there continues from 70 without a
  // jump.
  t.hp_from = shown_value(t, frame);
  t.hp = value;
  t.pending_since = -1;
  t.tween_start = frame;
}

void baseline(int k, int32_t hp, int32_t max) {
  HpTrack& t = g_hp_tracks[k];
  t.hp_max = max;
  t.hp = max != 0 ? hp : -1;
  t.pending_since = -1;
  t.tween_start = -1;
}

void predict(int k, uint32_t unit, int32_t frame) {
  TargetNumber numbers[8];
  const int n = std::clamp(g_sheet_inputs.action_target_numbers(numbers, 8), 0, 8);
  const uint32_t entry = g_sheet_inputs.battle_entry_for_unit(unit);
  int skip = 0;
  // The count picks the number for repeated hits: on the third call in a turn skip is 2, so two
  // matching numbers are passed over and the third is used. With the variable set, skip stays 0
  // and the first match is taken.
  if (!every_number()) skip = g_hp_hit_count[k]++;
  const TargetNumber* use = nullptr;
  for (int i = 0; i < n; ++i) {
    if (!numbers[i].shown || numbers[i].entry != entry) continue;
    if (skip-- > 0) continue;
    use = &numbers[i];
    break;
  }
  HpTrack& t = g_hp_tracks[k];
  if (!use || t.hp < 0) return;
  const int64_t number = use->number;
  // With 30 of 50 HP and a number of 80, second_mode gives 50 and the other mode gives 0.
  const int64_t next = use->second_mode ? std::min<int64_t>(t.hp + number, t.hp_max) : std::max<int64_t>(t.hp - number, 0);
  if (next == t.hp) return;
  start_tween(k, frame, static_cast<int32_t>(next));
  g_hp_predicted[k] = 1;
}

void track_frame(const uint8_t* ewram, uint32_t size) {
  const int32_t frame = g_hp_frame.fetch_add(1) + 1;
  const uint32_t epoch = static_cast<uint32_t>(g_sheet_inputs.state_epoch());
  const bool epoch_changed = epoch != g_epoch_seen;
  g_epoch_seen = epoch;

  const bool view = g_sheet_inputs.battle_view();
  const uint32_t acting = g_sheet_inputs.acting_unit_record();
  const uint32_t last = g_last_acting;
  if (acting != last) {
    // A new acting unit, or none, opens a new turn, which ends the immediate tweening of slots hit
    // earlier and restarts the number count.
    ++g_acting_turn;
    g_last_acting = acting;
    g_acting_target_memo = 0;
    g_last_target = 0;
    std::fill(std::begin(g_hp_hit_count), std::end(g_hp_hit_count), 0);
  }
  if (const uint32_t t = g_sheet_inputs.acting_target_record()) g_acting_target_memo = t;
  const int32_t turn = g_acting_turn;

  const uint32_t action = g_sheet_inputs.action_record();
  const uint32_t target = action ? g_sheet_inputs.action_target_unit() : 0;
  // An action counts as new when its record or its target differs from the previous frame;
  // otherwise the attribution below is skipped.
  bool quiet = !(view && !epoch_changed && action != 0 &&
                 (action != g_last_action || target != g_last_action_target));
  g_last_action = action;
  g_last_action_target = target;

  const auto hp_of = [&](uint32_t a) { return static_cast<int32_t>(gba::le16(ewram + (a - kEwramBase) + UnitRecord::kHp)); };
  const auto max_of = [&](uint32_t a) {
    return static_cast<int32_t>(gba::le16(ewram + (a - kEwramBase) + UnitRecord::kHpMax));
  };

  if (!view || epoch_changed) {
    for (int k = 0; k < kHpSlots; ++k) {
      const uint32_t a = slot_record(k);
      if (!record_inside(size, a)) continue;
      HpTrack& t = g_hp_tracks[k];
      g_hp_predicted[k] = 0;
      t.hp_max = max_of(a);
      t.hp = t.hp_max != 0 ? hp_of(a) : -1;
      t.hp_from = -1;
      t.pending_since = -1;
    }
    return;
  }

  for (int k = 0; k < kHpSlots; ++k) {
    const uint32_t a = slot_record(k);
    if (!record_inside(size, a)) break;
    const int32_t hp = hp_of(a), max = max_of(a);
    HpTrack& t = g_hp_tracks[k];
    // An empty slot or a changed maximum suggests a different unit, so its HP is adopted without a
    // tween.
    if (t.hp < 0 || max == 0 || t.hp_max != max) {
      g_hp_predicted[k] = 0;
      baseline(k, hp, max);
    } else if (t.hp == hp) {
      t.pending_since = -1;
      g_hp_predicted[k] = 0;
    } else if (g_hp_predicted[k]) {
      // The guess is held against the differing record while the same unit acts, then the record
      // wins.
      if (acting == 0 || acting != last) {
        g_hp_predicted[k] = 0;
        baseline(k, hp, max);
      }
    } else {
      if (probe_on() && t.pending_since < 0)
        std::fprintf(stderr, "hp-change: %ld %08X %d -> %d acting=%d\n", static_cast<long>(frame), a, t.hp, hp,
                     acting != 0 ? 1 : 0);
      if (g_hp_turn[k] == turn) {
        start_tween(k, frame, hp);
      } else if (t.pending_since < 0) {
        if (acting != 0)
          t.pending_since = frame;
        else
          baseline(k, hp, max);
      } else if (acting == 0 || acting != last || frame - t.pending_since > 719) {
        // A pending change that no action claims within 719 frames, or before the acting unit
        // changes, is adopted without a tween.
        baseline(k, hp, max);
      }
    }
  }

  if (quiet) return;
  int hit = -1;
  // The first word at the target address is taken as the address of the unit's record.
  if (target >= kEwramBase && uint64_t{target - kEwramBase} + 4 <= size) {
    hit = roster_slot(gba::le32(ewram + (target - kEwramBase)));
  }
  // The fallbacks accept a slot only if it has a pending change: first the remembered target, then
  // the acting unit itself.
  if (hit < 0) {
    const int s = roster_slot(g_acting_target_memo);
    if (s >= 0 && g_hp_tracks[s].pending_since >= 0) hit = s;
  }
  if (hit < 0) {
    const int s = roster_slot(acting);
    if (s >= 0 && g_hp_tracks[s].pending_since >= 0) hit = s;
  }
  // With no better candidate, the first pending slot becomes the hit and the other pending slots
  // start their tweens right here.
  if (hit < 0) {
    for (int k = 0; k < kHpSlots; ++k) {
      if (g_hp_tracks[k].pending_since < 0) continue;
      if (hit < 0) {
        hit = k;
        continue;
      }
      const uint32_t a = slot_record(k);
      g_hp_turn[k] = turn;
      start_tween(k, frame, record_inside(size, a) ? hp_of(a) : g_hp_tracks[k].hp);
    }
    if (hit < 0) return;
  }
  const uint32_t unit = slot_record(hit);
  if (acting != unit) {
    g_last_target_by = acting;
    g_last_target = unit;
  }
  g_hp_turn[hit] = turn;
  // A change already in the record gives the exact value; otherwise the on-screen number has to
  // predict it.
  if (g_hp_tracks[hit].pending_since >= 0) {
    start_tween(hit, frame, record_inside(size, unit) ? hp_of(unit) : g_hp_tracks[hit].hp);
  } else {
    predict(hit, unit, frame);
  }
}

}  // namespace

HpTween* hp_tween(HpTween* out, const HpTrack& track, int32_t frame) {
  out->shown = out->bar_low = track.hp;
  out->bar_high = -1;
  out->fresh = 0;
  out->gain = 0;
  out->busy = track.pending_since >= 0 ? 1 : 0;
  const int32_t t = frame - track.tween_start;
  if (track.tween_start < 0 || t < 0 || t > 44) return out;
  double k = 0.0;
  if (t > 14) {
    // Ease-out: at t = 30, u is 0.5 and k is 0.75, so three quarters of the change is shown.
    const double u = 1.0 - (t - 15) / 30.0;
    k = 1.0 - u * u;
  }
  out->shown = static_cast<int32_t>(std::lround((track.hp - track.hp_from) * k + track.hp_from));
  out->busy = 1;
  out->fresh = t <= 5 ? 1 : 0;
  if (track.hp < track.hp_from) {
    out->bar_high = out->shown;
  } else {
    out->bar_low = out->shown;
    out->bar_high = track.hp;
    out->gain = 1;
  }
  return out;
}

void track_hp_changes() {
  uint32_t size = 0;
  if (const uint8_t* ewram = g_sheet_inputs.ewram(&size)) track_frame(ewram, size);
  g_cursor_frames = g_sheet_inputs.map_cursor_shown() ? std::min(g_cursor_frames + 1, 1000) : 0;
}

void hp_track_reset_for_tests() {
  for (int k = 0; k < kHpSlots; ++k) {
    g_hp_tracks[k] = {-1, -1, -1, -1, -1};
    g_hp_predicted[k] = 0;
    g_hp_turn[k] = 0;
    g_hp_hit_count[k] = 0;
  }
  g_hp_frame.store(0);
  g_acting_turn = 0;
  g_last_acting = g_acting_target_memo = 0;
  g_last_target = g_last_target_by = 0;
  g_last_action = g_last_action_target = 0;
  g_epoch_seen = 0xFFFFFFFFu;
  g_cursor_frames = 0;
  env_reset_for_tests();
}

}  // namespace zan
