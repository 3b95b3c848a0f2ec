// Controller rumble: the built-in patterns, the player that turns a pattern
// into controller commands, the song-start hook and the two per-frame event
// detectors (the final boss's light effects and units being hit or killed).
#include "zan/controller/rumble.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "console/io_registers.h"
#include "host/host_globals.h"
#include "host/host_input.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "tools/function_hooks.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"
#include "zan/settings/list_settings.h"

namespace zan {
namespace {

constexpr RumbleLinks kGameLinks = {action_record, action_target_unit, action_target_numbers, host_rumble};
const RumbleLinks* g_links = &kGameLinks;
const RumbleLinks& links() { return *g_links; }

}  // namespace

// Keeps the pointer, not a copy, so the links must outlive their use; null brings back the game's
// own.
void set_rumble_links(const RumbleLinks* l) { g_links = l ? l : &kGameLinks; }
namespace {

constexpr RumbleStep kThunder[] = {{30, 0, 1.0f},   {50, 0, 0.5f},   {80, 0, 0.85f},  {120, 0, 0.6f},
                                   {150, 0, 0.7f},  {200, 0, 0.45f}, {250, 0, 0.3f},  {300, 0, 0.15f}};
constexpr RumbleStep kMorvekFlash[] = {{40, 0, 1.0f}, {60, 0, 0.55f}, {100, 0, 0.3f}, {80, 0, 0.12f}};
constexpr RumbleStep kMorvekWhite[] = {{250, 0, 1.0f}, {200, 0, 0.6f}, {250, 0, 0.3f}, {300, 0, 0.12f}};
constexpr RumbleStep kHit[] = {{40, 0, 0.9f}, {80, 0, 0.45f}, {70, 0, 0.15f}};
constexpr RumbleStep kKill[] = {{80, 0, 1.0f}, {90, 0, 0.6f}, {120, 0, 0.3f}, {120, 0, 0.1f}};
constexpr RumbleStep kTest[] = {{120, 0, 1.0f}};

constexpr int kRosterSlots = 16;
constexpr uint32_t kRecordStride = 104;
constexpr int kMaxDropAge = 600;
constexpr int kActionQuietFrames = 90;

uint64_t steady_now() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

RumbleClockFn g_clock = steady_now;
uint64_t now_ns() { return g_clock(); }

// Shared between rumble_play and rumble_tick.
struct Player {
  std::mutex mutex;
  std::vector<RumbleStep> pattern;
  bool playing = false;
  uint64_t start = 0;
  // Below any real level, so the first step of a pattern is sent even when its level is 0.
  float last_sent = -1.0f;
};
Player g_player;

// What boss_light remembers between frames: the last level played and when, the last EVY so a rise
// can be told from a fall, and whether the white flash has played in this fight.
struct BossLight {
  float last_level = 0.0f;
  uint64_t last_play = 0;
  bool last_play_set = false;
  int last_evy = 0;
  int bg1_frames = 0;
  bool white_done = false;
};

struct HitState {
  // -1 means no usable earlier reading, so the next one can't count as a drop.
  int last_hp[kRosterSlots];
  // Frames since an HP drop that has not been played yet; -1 when none is waiting.
  int drop_age[kRosterSlots];
  bool killed[kRosterSlots];
  bool initialised = false;
  uint32_t last_action = 0;
  uint32_t last_target = 0;
  // Starts at the limit, so drops are not held back before the first action.
  int since_action = kActionQuietFrames;
};

struct State {
  uint64_t planned_end = 0;
  RumbleSinkFn sink = nullptr;
  uint32_t songs[1024] = {};
  BossLight boss;
  HitState hit;
  bool installed = false;
  // The arrays have no initialisers of their own, and a drop_age of 0 would mean a waiting drop.
  State() {
    std::fill(std::begin(hit.last_hp), std::end(hit.last_hp), -1);
    std::fill(std::begin(hit.drop_age), std::end(hit.drop_age), -1);
    std::fill(std::begin(hit.killed), std::end(hit.killed), false);
  }
};
State g_state;

uint32_t start_delay_ms() {
  static const uint32_t delay = [] {
    const float d = static_cast<float>(env_double("ZAN_RUMBLE_DELAY", 40.0));
    // Only a positive value is cast, since converting a negative float to unsigned is undefined.
    return d > 0.0f ? static_cast<uint32_t>(d) : 0u;
  }();
  return delay;
}
bool log_on() {
  static const bool on = env_switch("ZAN_RUMBLE_LOG", EnvSwitch::OnUnlessLeadingZero);
  return on;
}
bool song_log_on() {
  static const bool on = env_switch("ZAN_SONG_LOG", EnvSwitch::OnWhenSet);
  return on;
}
bool no_death_rumble() {
  static const bool on = env_switch("ZAN_NO_DEATH_RUMBLE", EnvSwitch::OnWhenSet);
  return on;
}
bool no_hit_rumble() {
  static const bool on = env_switch("ZAN_NO_HIT_RUMBLE", EnvSwitch::OnWhenSet);
  return on;
}
bool hit_late_while_up() {
  static const bool on = env_switch("ZAN_HIT_LATE_WHILE_UP", EnvSwitch::OnWhenSet);
  return on;
}

template <size_t N>
void play(const RumbleStep (&steps)[N], const char* name) {
  rumble_play(steps, static_cast<int>(N), name);
}

uint32_t ewram_u16(const uint8_t* ewram, uint32_t offset) { return ewram[offset] | (ewram[offset + 1] << 8); }

// The factor 0.0625 is 1/16, turning a 0 to 16 blend coefficient into a fraction: 16 with scale
// 0.35 and base 0.15 gives 0.5.
float blend_level(int numerator, float scale, float base) { return numerator * scale * 0.0625f + base; }

// Runs once per frame and reads the blend registers as the strength of the light on screen. Each
// recognised effect sets a level, and anything else clears it so that the next effect plays at
// once.
void boss_light(const uint8_t* io) {
  BossLight& b = g_state.boss;
  // The replay interval counts from the first frame ever seen.
  if (!b.last_play_set) {
    b.last_play = now_ns();
    b.last_play_set = true;
  }
  if (!io || !boss_fight_on()) {
    b.white_done = false;
    b.last_evy = 0;
    b.bg1_frames = 0;
    b.last_level = 0.0f;
    return;
  }
  const uint32_t bldcnt = io[gba::kBldcnt] | (io[gba::kBldcnt + 1] << 8);
  const uint32_t mode = (bldcnt >> 6) & 3, targets = bldcnt & 0x3F;
  const int eva = (io[gba::kBldalpha] & 0x10) ? 16 : (io[gba::kBldalpha] & 0x1F);
  const int evy = (io[gba::kBldy] & 0x10) ? 16 : (io[gba::kBldy] & 0x1F);
  float level = 0.0f;
  bool other = true;
  // Alpha blending with BG2 and BG3 as first targets.
  if (mode == 1 && targets == 0x0C && eva != 0) {
    level = blend_level(eva, 0.35f, 0.15f);
    b.last_evy = evy;
    other = false;
  } else if (mode == 1 && targets == 0x02) {
    // Here BG1 is the only first target, and the level climbs from about 0.3 to 0.7 over 107
    // frames, counted by calls rather than by the clock.
    b.bg1_frames += 1;
    level = 0.4f * std::min(static_cast<float>(b.bg1_frames) / 107.0f, 1.0f) + 0.3f;
    b.last_evy = evy;
    other = false;
  } else if (mode == 2 && targets == 0x3F && !b.white_done) {
    // The brightening has just reached full white from below. The long pattern plays once, and
    // white_done keeps this branch shut until the fight's state is cleared.
    if (evy == 16 && b.last_evy <= 15) {
      play(kMorvekWhite, "morvek white");
      b.white_done = true;
      b.last_level = 0.0f;
      b.last_evy = 16;
      return;
    }
    if (evy == 0) {
      b.last_evy = 0;
      b.last_level = 0.0f;
      return;
    }
    // Only a steady or rising EVY rumbles; a falling one ends in the reset below.
    if (evy >= b.last_evy) {
      level = blend_level(evy, 0.3f, 0.7f);
      b.last_evy = evy;
      other = false;
    }
  }
  if (other) {
    b.last_evy = evy;
    b.last_level = 0.0f;
    return;
  }
  const uint64_t now = now_ns();
  // Played again on a change of at least 0.05 or after about 100 ms. Each pattern lasts 140 ms, so
  // at a normal frame rate the next one starts before the last has ended and a held light feels
  // continuous.
  if (std::fabs(level - b.last_level) >= 0.05f || now - b.last_play > 99999999ull) {
    const RumbleStep death[] = {{140, 0, level}};
    play(death, "morvek death");
    b.last_play = now;
    b.last_level = level;
  }
}

// Works in two halves: HP drops are noted per roster slot as they happen, and the rumble waits
// until an action with a new target appears, then plays as a hit or a kill.
void hit_rumble() {
  if (no_hit_rumble()) return;
  uint32_t ewram_size = 0;
  const uint8_t* ewram = bus_ewram(&ewram_size);
  if (!ewram || ewram_size <= rel::kHitRumbleEwramSize) return;
  HitState& h = g_state.hit;
  // The first pass only records HP values, as there is nothing to compare them with.
  const bool first = !h.initialised;
  if (first) std::fill(std::begin(h.drop_age), std::end(h.drop_age), -1);
  h.initialised = true;

  const uint32_t action = links().action_record();
  uint32_t target = 0;
  if (action != 0) {
    target = links().action_target_unit();
    h.since_action = 0;
  } else if (h.since_action < kActionQuietFrames) {
    h.since_action += 1;
  }
  // Without an action, drops are ignored for the first 89 frames after the last one. last_hp is
  // still updated then, so an ignored drop is forgotten, not put off.
  const bool suppress = action != 0 ? hit_late_while_up() : h.since_action < kActionQuietFrames;

  for (int i = 0; i < kRosterSlots; ++i) {
    const uint32_t offset = rel::kRosterHpEwram + kRecordStride * static_cast<uint32_t>(i);
    const int hp = static_cast<int>(ewram_u16(ewram, offset));
    const int max_hp = static_cast<int>(ewram_u16(ewram, offset + 2));
    // A slot with no maximum or with HP above it holds no usable unit. Forgetting its HP keeps a
    // unit that appears there later from looking hurt.
    if (max_hp == 0 || hp > max_hp) {
      h.last_hp[i] = -1;
      continue;
    }
    if (!first && h.last_hp[i] >= 0 && hp < h.last_hp[i] && !suppress) {
      h.drop_age[i] = 0;
      h.killed[i] = hp == 0;
    } else if (h.drop_age[i] >= 0) {
      // A drop that no action claims expires after 600 frames.
      h.drop_age[i] = h.drop_age[i] + 1 > kMaxDropAge ? -1 : h.drop_age[i] + 1;
    }
    h.last_hp[i] = hp;
  }

  if (action == 0) {
    // Forgotten so that the same action and target count as new when they come back.
    h.last_action = h.last_target = 0;
    return;
  }
  // Each action and target pair is handled on its first frame only.
  if (action == h.last_action && target == h.last_target) return;
  h.last_action = action;
  h.last_target = target;

  int slot = -1;
  if (target >= 0x02000000u && target - 0x02000000u + 4 <= ewram_size) {
    const uint32_t at = target - 0x02000000u;
    const uint32_t record = ewram[at] | (ewram[at + 1] << 8) | (ewram[at + 2] << 16) |
                            (static_cast<uint32_t>(ewram[at + 3]) << 24);
    // Signed 64-bit, so a record below the roster gives a negative distance instead of wrapping to
    // a huge one. Records are 104 bytes and 16 of them end at 1663: a distance of 208 is slot 2,
    // while 210 matches none.
    const int64_t delta = static_cast<int64_t>(record) - static_cast<int64_t>(rel::kRosterRecord0);
    if (delta >= 0 && delta <= 1663 && delta % kRecordStride == 0) slot = static_cast<int>(delta / kRecordStride);
  }
  if (slot < 0) {
    // With no roster match, the drop that has waited longest is taken. Starting from -1 passes
    // over slots with nothing waiting, so slot stays -1 if there are none.
    int oldest = -1;
    for (int i = 0; i < kRosterSlots; ++i)
      if (h.drop_age[i] > oldest) {
        oldest = h.drop_age[i];
        slot = i;
      }
  }
  const bool waiting = slot >= 0 && h.drop_age[slot] >= 0;
  if (log_on()) {
    std::fprintf(stderr, "rumble: number over slot %d (its drop %s)\n", slot, waiting ? "waiting" : "none");
    std::fflush(stderr);
  }
  if (waiting) {
    // Used up, so one drop gives one rumble.
    h.drop_age[slot] = -1;
    if (h.killed[slot])
      play(kKill, "kill");
    else
      play(kHit, "hit");
    return;
  }
  TargetNumber numbers[8];
  // No drop was seen, so a positive number shown over this target counts as a hit instead. The min
  // keeps the loop inside the array whatever count comes back.
  const int count = std::min(links().action_target_numbers(numbers, 8), 8);
  for (int i = 0; i < count; ++i) {
    const TargetNumber& n = numbers[i];
    if (n.shown && n.entry == target && !n.second_mode && n.number > 0) {
      play(kHit, "hit");
      return;
    }
  }
}

}  // namespace

void set_rumble_clock(RumbleClockFn clock) { g_clock = clock ? clock : steady_now; }

// Replaces the pattern being played. A start from rest has its first milliseconds silenced, the
// steps are scaled by the strength setting, and the result goes to the sink if one is set,
// otherwise to the player that rumble_tick runs.
void rumble_play(const RumbleStep* steps, int count, const char* name) {
  if (!steps || count < 1) return;
  const uint64_t now = now_ns();
  const uint32_t delay = start_delay_ms();
  std::vector<RumbleStep> pattern;
  pattern.reserve(static_cast<size_t>(count) + 1);
  uint64_t total_ms = 0;
  for (int i = 0; i < count; ++i) total_ms += steps[i].duration_ms;
  // Skipped while an earlier pattern is still due to run, so repeats such as the boss light get no
  // silent gap.
  if (delay > 0 && g_state.planned_end <= now) {
    pattern.push_back({static_cast<uint16_t>(std::min<uint32_t>(delay, 0xFFFF)), 0, 0.0f});
    uint32_t left = delay;
    for (int i = 0; i < count; ++i) {
      RumbleStep s = steps[i];
      // The delay eats into the steps instead of pushing them back, which keeps the end time. With
      // 40 ms, a hit of 40, 80 and 70 ms becomes 40 silent, then 80 and 70; a first step of 120 ms
      // would keep 80.
      if (left >= s.duration_ms) {
        left -= s.duration_ms;
        continue;
      }
      s.duration_ms = static_cast<uint16_t>(s.duration_ms - left);
      left = 0;
      pattern.push_back(s);
    }
  } else {
    pattern.assign(steps, steps + count);
  }
  g_state.planned_end = now + total_ms * 1000000ull;

  const float f = settings_rumble_strength();
  if (log_on()) {
    std::fprintf(stderr, "rumble: %s x%.2f (%s) level %.2f frame %llu\n", name ? name : "?", f,
                 f <= 0.0f ? "off" : g_state.sink ? "device" : "controller", steps[0].level,
                 static_cast<unsigned long long>(g_run_frame));
    std::fflush(stderr);
  }
  if (f <= 0.0f) return;
  for (RumbleStep& s : pattern) s.level = std::clamp(s.level * f, 0.0f, 1.0f);
  if (g_state.sink) {
    std::vector<uint32_t> durations(pattern.size());
    std::vector<float> levels(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
      durations[i] = pattern[i].duration_ms;
      levels[i] = pattern[i].level;
    }
    const int n = static_cast<int>(pattern.size());
    // The arrays are local and live only until the sink returns.
    g_state.sink(durations.data(), levels.data(), n, n);
    return;
  }
  std::lock_guard<std::mutex> lock(g_player.mutex);
  g_player.pattern = std::move(pattern);
  g_player.playing = true;
  g_player.start = now;
  g_player.last_sent = -1.0f;
}

// Finds the step the elapsed time falls in and sends its level when it differs from the last one
// sent, so it must be called often enough not to miss short steps.
void rumble_tick() {
  if (g_state.sink) return;
  std::lock_guard<std::mutex> lock(g_player.mutex);
  if (!g_player.playing) return;
  const uint64_t elapsed = (now_ns() - g_player.start) / 1000000ull;
  uint64_t end = 0;
  for (const RumbleStep& s : g_player.pattern) {
    end += s.duration_ms;
    if (end > elapsed) {
      if (s.level != g_player.last_sent) {
        // The command outlasts the step by 50 ms, so the motor does not stop before a later tick
        // sends the next level. With 35 ms left it asks for 85.
        links().host_rumble(s.level, 0.6f * s.level, static_cast<uint32_t>(end - elapsed + 50));
        g_player.last_sent = s.level;
      }
      return;
    }
  }
  // Past the last step: one stop command, then later ticks return early.
  links().host_rumble(0.0f, 0.0f, 0);
  g_player.playing = false;
}

// Call once per frame, since the BG1 ramp, the drop ages and the quiet time after an action all
// count calls.
void rumble_frame(const uint8_t* io) {
  boss_light(io);
  hit_rumble();
}

// Hook on the song-start routine, with the song number in the low half of R0. Numbers past 1023
// are not counted, as the table has 1024 entries.
int rumble_song_start(uint32_t, int, GbaCpuState* cpu) {
  const uint32_t id = cpu->R[0] & 0xFFFF;
  if (id <= 1023) g_state.songs[id] += 1;
  if (song_log_on()) {
    std::fprintf(stderr, "song: %u frame %llu\n", id, static_cast<unsigned long long>(g_run_frame));
    std::fflush(stderr);
  }
  if (id == 205)
    play(kThunder, "thunder");
  else if (id == 418 && boss_fight_on())
    play(kMorvekFlash, "morvek flash");
  return 0;
}

void rumble_install() {
  if (g_state.installed) return;
  // Set before the attempt, so a hook that fails is reported once and not tried again.
  g_state.installed = true;
  static const char kName[] = "zan.rumble-song-start";
  if (!register_function_hook(kName, rel::kSongStartRoutine, 1, rumble_song_start) ||
      !set_function_hook_enabled(kName, 1))
    std::fprintf(stderr, "rumble: could not hook m4aSongNumStart %08X\n", rel::kSongStartRoutine);
}

uint32_t song_start_count(uint32_t song) { return song <= 1023 ? g_state.songs[song] : 0; }

void rumble_test() { play(kTest, "test"); }

void set_rumble_sink(RumbleSinkFn sink) { g_state.sink = sink; }

// True only while the map number and both boss values match. Turning the death rumble off makes it
// false, which also silences the flash for song 418.
bool boss_fight_on() {
  if (no_death_rumble()) return false;
  uint32_t size = 0;
  const uint8_t* ewram = bus_ewram(&size);
  if (!ewram || size <= rel::kBossTestEwramSize) return false;
  return ewram_u16(ewram, rel::kMapNumberEwram) == 57 && ewram_u16(ewram, rel::kBossHalfEwram) == 179 &&
         ewram[rel::kBossByteEwram] == 1;
}

void rumble_reset_for_tests() {
  {
    std::lock_guard<std::mutex> lock(g_player.mutex);
    g_player.pattern.clear();
    g_player.playing = false;
    g_player.start = 0;
    g_player.last_sent = -1.0f;
  }
  // The hook stays registered across a reset, so the flag is carried over; otherwise the next
  // install would register it again. The sink is dropped, while the clock and links stay as set.
  const bool installed = g_state.installed;
  g_state = State{};
  g_state.installed = installed;
}

}  // namespace zan
