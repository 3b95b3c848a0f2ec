// The graphics unit's y-remap slot: per OBJ and frame, the index lookup,
// following the neighbouring OBJs of the same actor, a sticky remap while
// the OBJ does not change, frame-to-frame continuity, and the OBJs hidden
// outright (weather drops under our own weather, per-map rules, the confirm
// arrow while hidden).
#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"
#include "runtime/guest_state.h"
#include "zan/data/unit_records.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/sprites/obj_index.h"
#include "zan/sprites/obj_state.h"
#include "zan/wide/confirm_arrow.h"

namespace zan {
namespace {

// Decides at which y an OBJ is drawn, or that it is hidden. `objy_remap` tests the hiding rules
// first, then returns this frame's cached answer if the attributes are unchanged. Otherwise the
// answer passes from the index lookup through neighbour following, the sticky record and
// frame-to-frame continuity, which can each supply or change it. The records in `g_remap` carry
// state between calls and frames, and following reads the cache entries that other OBJs left in
// this frame, so the order of calls matters.
constexpr int32_t kHiddenY = -1024;

struct YCacheEntry {
  uint64_t frame = 0;
  uint16_t a0 = 0, a1 = 0, a2 = 0;
  int32_t result = 0;
  int32_t y = 0;
};
struct Sticky {
  bool set = false;
  uint16_t a0 = 0, a1 = 0, a2 = 0;
  int32_t y = 0;
};
// The y settled on when the OBJ was last handled, with the tile attributes and x that tell whether
// it is still the same sprite.
struct Track {
  uint64_t frame = 0;  // 0: none
  uint16_t a2 = 0;
  int32_t x = 0;
  int32_t last_y = 0;
  int32_t count = 0;  // consecutive continuity fixes
};

struct RemapState {
  YCacheEntry cache[128];
  Sticky sticky[128];
  Track track[128];
  uint64_t trace_key[128] = {};
  uint32_t epoch = 0;
};
RemapState g_remap;

// Read once; the first six count when set at all, the trace when on.
struct Switches {
  bool read = false;
  bool parked_old = false, no_follow = false, no_sticky = false, no_continuity = false, trace = false;
};
Switches g_switches;

const Switches& switches() {
  if (!g_switches.read) {
    g_switches.parked_old = env_switch("ZAN_OBJY_PARKED_OLD", EnvSwitch::OnWhenSet);
    g_switches.no_follow = env_switch("ZAN_OBJY_NO_FOLLOW", EnvSwitch::OnWhenSet);
    g_switches.no_sticky = env_switch("ZAN_OBJY_NO_STICKY", EnvSwitch::OnWhenSet);
    g_switches.no_continuity = env_switch("ZAN_OBJY_NO_CONTINUITY", EnvSwitch::OnWhenSet);
    g_switches.trace = env_switch("ZAN_OBJY_TRACE", EnvSwitch::OnUnlessLeadingZero);
    g_switches.read = true;
  }
  return g_switches;
}

int32_t dx9(int32_t a, int32_t b) {
  int32_t d = (a - b) & 0x1FF;
  return d >= 256 ? d - 512 : d;
}

bool parked(uint16_t a0) { return (a0 >> 14) == 0 && (a0 & 0xFF) == 168; }
// That is an 8x8 OBJ at exactly (248, 168).
bool parking_tag(uint16_t a0, uint16_t a1) {
  return parked(a0) && (a1 & 0x1FF) == 248 && (a1 >> 14) == 0 && !(a1 & 0x100);
}

bool hidden(uint16_t a0, uint16_t a1, uint16_t a2) {
  if (obj_cull_active() && (a0 & 0xC000) == 0 && (a1 & 0xC000) == 0 && weather_drop_hidden(a1 & 0x1FFu, a0 & 0xFFu))
    return true;
  if (objy_rule_applies(a2)) return true;
  return is_confirm_arrow_obj(a0, a1, a2) && confirm_arrow_hidden();
}

// The shape this OBJ follows its neighbours with: -1 none.
int follow_shape(uint16_t a0, uint16_t a1, bool parked_old) {
  const int shape = a0 >> 14;
  if (!parked(a0) || parked_old) return shape == 3 ? -1 : shape;
  return parking_tag(a0, a1) ? -1 : 0;
}

bool follows_neighbour(int c, uint16_t a0, uint16_t a1, uint16_t a2, int shape, uint64_t frame) {
  int w = 0, h = 0;
  obj_size(static_cast<uint16_t>((a0 & 0x3FFF) | shape << 14), a1, &w, &h);
  const int32_t x = a1 & 0x1FF, y = a0 & 0xFF;
  const int32_t tile = a2 & 0x3FF;
  for (int j = c + 1; j <= c + 4 && j <= 127; ++j) {
    const YCacheEntry& n = g_remap.cache[j];
    // Only OBJs already answered in this frame count, so a neighbour with a higher index has to be
    // asked before this one to be followed.
    if (n.frame != frame) continue;
    const int32_t ny = n.a0 & 0xFF;
    // A neighbour is above the screen when it has no answer and a raw y past 159, or when its
    // answer is its raw y less 256.
    const bool wrapped = (n.result == 0 && ny > 159) || (n.result != 0 && n.y == ny - 256);
    int nw = 0, nh = 0;
    if (!wrapped || !obj_size(n.a0, n.a1, &nw, &nh)) continue;
    // Tile numbers at most 64 apart and overlapping boxes are taken as the sign of a common actor.
    if (std::abs(static_cast<int32_t>(n.a2 & 0x3FF) - tile) > 64) continue;
    const int32_t nx = n.a1 & 0x1FF;
    if (!(x < nx + nw && nx < x + w)) continue;
    if (!((y - 256) < (ny - 256) + nh && (ny - 256) < (y - 256) + h)) continue;
    return true;
  }
  return false;
}

}  // namespace

int32_t objy_remap(int32_t c, uint16_t a0, uint16_t a1, uint16_t a2, int32_t* out) {
  if (!out) return 0;
  RemapState& s = g_remap;
  const bool in_oam = static_cast<uint32_t>(c) <= 127;
  if (hidden(a0, a1, a2)) {
    *out = kHiddenY;
    if (in_oam) {
      // Both records are dropped so that an old y is not carried on when the OBJ is shown again.
      s.sticky[c].set = false;
      s.track[c].frame = 0;
    }
    return 1;
  }
  if (!in_oam) return objy_lookup(a0, a1, a2, out) != 0 ? 1 : 0;

  const uint64_t frame = obj_frame_count();
  YCacheEntry& e = s.cache[c];
  // The cache does more than save time: a second pass in the same frame would find the track
  // already stamped with this frame, lose a continuity fix and set its count back to 0.
  if (e.frame == frame && e.a0 == a0 && e.a1 == a1 && e.a2 == a2) {
    if (e.result) *out = e.y;
    return e.result;
  }

  const Switches& sw = switches();
  const bool active = obj_cull_active();
  const int32_t x = a1 & 0x1FF, y = a0 & 0xFF;
  int32_t ry = 0;
  int r = objy_lookup(a0, a1, a2, &ry);
  // Trace letters: L for the lookup or a neighbour, S for sticky, C for continuity, H for no
  // answer.
  char mark = r ? 'L' : 'H';

  // Only a raw y below 160 needs a neighbour's help, since a higher one without an answer counts
  // as above the screen anyway. Raw y 150 beside a wrapped neighbour becomes 150 - 256 = -106.
  if (r == 0 && active && !sw.no_follow && y < 160 && c < 127) {
    const int shape = follow_shape(a0, a1, sw.parked_old);
    if (shape >= 0 && follows_neighbour(c, a0, a1, a2, shape, frame)) {
      r = 1;
      ry = y - 256;
      mark = 'L';
    }
  }

  // A state load, rewind or excursion replaces what the records describe.
  const uint32_t epoch = static_cast<uint32_t>(g_guest_state_epoch);
  if (epoch != s.epoch) {
    s.epoch = epoch;
    for (int i = 0; i < 128; ++i) {
      s.sticky[i].set = false;
      s.track[i].frame = 0;
    }
  }

  if (!sw.no_sticky) {
    Sticky& st = s.sticky[c];
    if (st.set && (st.a0 != a0 || st.a1 != a1 || st.a2 != a2)) st.set = false;
    // An answer from the window vote is reported as 1 but not remembered, so it cannot outlast the
    // window's shift.
    if (r == 2) {
      r = 1;
      st.set = false;
    } else if (r == 1) {
      // Kept for later frames in which nothing is found: while all three attributes stay the same,
      // this y is given again.
      st = Sticky{true, a0, a1, a2, ry};
    } else if (active && st.set) {
      r = 1;
      ry = st.y;
      mark = 'S';
    }
  }

  if (active) {
    Track& t = s.track[c];
    // Without an answer raw y 160 to 255 is recorded as lying above the screen: 200 counts as -56.
    int32_t final_y = r != 0 ? ry : (y < 160 ? y : y - 256);
    if (!sw.no_continuity) {
      const int32_t q = final_y;
      bool fixed = false;
      // The record must come from the frame just before. An answer whose low 8 bits differ from
      // the raw y, as after a window shift, has no second reading to change to and is left alone.
      if (t.frame != 0 && t.frame + 1 == frame && t.a2 == a2 && std::abs(dx9(x, t.x)) <= 16 && (q & 0xFF) == y) {
        const int32_t other = q == y ? y - 256 : y;
        const bool tag = parking_tag(a0, a1) && !sw.parked_old;
        // A jump of more than 64 is undone when the other reading lies within 64 of the last y:
        // with last y -60, raw y 200 and an answer of 200, the OBJ goes to -56. After two fixes in
        // a row the next jump is accepted, so a lasting change gets through.
        if (!tag && std::abs(q - t.last_y) > 64 && std::abs(other - t.last_y) <= 64 && t.count <= 1) {
          r = 1;
          ry = other;
          final_y = other;
          ++t.count;
          mark = 'C';
          fixed = true;
        }
      }
      if (!fixed) t.count = 0;
    }
    if (sw.trace && final_y >= 160 && !(parking_tag(a0, a1) && final_y == -88)) {
      const uint64_t key = (static_cast<uint64_t>(a0) << 48 | static_cast<uint64_t>(a1) << 32 |
                            static_cast<uint64_t>(a2) << 16 | static_cast<uint8_t>(mark)) ^
                           (static_cast<uint64_t>(static_cast<uint32_t>(final_y) * 256u) & 0x3FF00u);
      // An OBJ whose key stays the same prints its line once and not in every frame.
      if (key != s.trace_key[c]) {
        s.trace_key[c] = key;
        std::fprintf(stderr, "objy: f=%llu #%d a0=%04x a1=%04x a2=%04x raw=%d -> y=%d %c (last %d, frame %llu)\n",
                     static_cast<unsigned long long>(frame), c, a0, a1, a2, y, final_y, mark, t.last_y,
                     static_cast<unsigned long long>(t.frame));
      }
    }
    t.frame = frame;
    t.x = x;
    t.a2 = a2;
    t.last_y = final_y;
  }

  e = YCacheEntry{frame, a0, a1, a2, r, ry};
  if (r) *out = ry;
  return r;
}

void objy_remap_reset_for_tests() {
  g_remap = RemapState{};
  g_switches = Switches{};
}

}  // namespace zan
