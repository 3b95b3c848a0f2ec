// The unit sheet's per-frame state: pair, tween, texts, hold and compose.
#include "zan/data/sheet_state.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/le_bytes.h"
#include "runtime/env.h"
#include "zan/data/game_data.h"
#include "zan/data/game_text.h"
#include "zan/data/hp_track.h"
#include "zan/data/item_rules.h"
#include "zan/data/sheet_help.h"
#include "zan/data/sheet_inputs.h"
#include "zan/pages/sheet_page.h"
#include "zan/release.h"

namespace zan {

namespace {

// Decides each frame which unit the sheet shows, which unit it is compared with and which text
// fills the text area, then has the page composed. decode_shown_unit supplies the sheet, and
// unit_sheet_frame runs it through pairing, HP animation, text choice and the hold on a defeated
// unit. Timers and remembered units live in g_state and carry over between frames, so the order of
// the numbered steps matters. Times are seconds passed in by the caller, except the short linger
// in pick_sheet_pair, which uses the monotonic clock.
constexpr int32_t kNaviHelp = 0x4000, kHintHelp = 0x3022;
// hold_display splits its time into 0.6 seconds of blinking and 0.4 of fading, which together make
// kHoldSeconds; change them together.
constexpr double kTextSeconds = 4.0, kHoldSeconds = 1.0, kLingerSeconds = 0.1;

UnitSheet blank() {
  UnitSheet s;
  blank_unit_sheet(&s);
  return s;
}

// A start time of -1 means that timer is not running, a unit address of 0 means none, and a cell
// of -1, -1 means no tile recorded yet.
struct SheetState {
  uint32_t followed = 0;
  UnitSheet last_pair = blank();
  uint32_t held_unit = 0;
  UnitSheet frozen = blank();
  double hold_start = -1;
  bool hint_suppressed = false;
  double hint_since = -1;
  uint32_t move_navi_seen = 0;
  double move_navi_since = -1;
  int move_navi_cell_x = -1, move_navi_cell_y = -1;
  uint32_t navi_seen = 0;
  double navi_since = -1;
  uint32_t navi_presses = 0;
  uint32_t selection_owner = 0;
  std::vector<PageCanvas> aux_canvas = std::vector<PageCanvas>(kPageWidth * kPageHeight, 0);
  uint32_t memo_acting = 0, memo_unit = 0;
  int64_t memo_ns = 0;
  uint32_t side_target_for = 0, side_target = 0;
};
SheetState g_state;

bool tap_keeps() {
  static EnvOnce<bool> on;
  return on.get([] { return env_text("ZAN_SHEET_TAP_KEEPS") != nullptr; });
}

// The whole 104-byte record must fit, so callers that get true may read any field of it. False
// also covers a console without memory.
bool in_ewram(uint32_t a) {
  uint32_t size = 0;
  if (!g_sheet_inputs.ewram(&size)) return false;
  return a >= kEwramBase && uint64_t{a} + 104 <= 0x02040000u && uint64_t{a} + 104 - kEwramBase <= size;
}

// The sheet is blanked first, so a failed decode cannot leave the previous unit's values behind.
// Address 0 is refused before the reader is called.
bool decode(uint32_t unit, UnitSheet* sheet) {
  blank_unit_sheet(sheet);
  if (unit == 0) return false;
  return g_sheet_inputs.decode(unit, sheet) && sheet->valid;
}

// Only exact record starts count: the roster base plus 208 is slot 2, while the base plus 100 is
// no slot. Units outside the roster have no HP track.
bool roster_slot_of(uint32_t a, int* slot) {
  if (a < rel::kUnitBattleRoster) return false;
  const uint32_t d = a - rel::kUnitBattleRoster;
  if (d % 104 != 0 || d / 104 >= kHpSlots) return false;
  *slot = static_cast<int>(d / 104);
  return true;
}

// The area's count sets the copy length, so it must lie between 0 and the size of the glyph array.
// Callers set it to 0 before decoding.
void put_text(UnitSheet* q, const TextArea& area) {
  q->text_glyph_count = area.text_glyph_count;
  std::memcpy(q->text_glyphs, area.text_glyphs, sizeof(int16_t) * static_cast<size_t>(area.text_glyph_count));
}

// The count of 0 also lets the selected slot's text move in during step 10.
void empty_text(UnitSheet* q) {
  q->text_glyph_count = 0;
  q->help_id = 0;
}

// The help text of the selected slot of the current page, or the selection
// cleared when the slot has nothing to show.
void selection_help(UnitSheet* q, int32_t s) {
  const auto clear = [] { sheet_take_selection(); };
  if (sheet_page() == 1) {
    // Slots on this page are bits of the status mask, and 31 is the highest bit the shift below
    // can test. The caller has already ruled out negative slots.
    if (s > 31) return clear();
    uint32_t text;
    if (((q->status_bits >> s) & 1) == 0) {
      text = 664;
    } else if (s == 31) {
      text = q->status_variant == 0 ? 383 : q->status_variant == 1 ? 361 : 362;
    } else {
      // Slot 11 has two texts, so later slots shift up by one. Slot 5 gives text 334, slot 11
      // gives 340 for variant 2 and 341 otherwise, and slot 12 gives 342.
      const int e = s <= 10 ? s : s == 11 ? (q->status_variant == 2 ? 11 : 12) : s + 1;
      text = 329 + static_cast<uint32_t>(e);
    }
    // The offset keeps help ids of different kinds apart: items use their own id, talents add
    // 0x1000 and statuses add 0x2000 to the text number. Text 334 becomes 0x214E.
    q->help_id = static_cast<int32_t>(0x2000 + text);
    sheet_decode_text(text, nullptr, q);
    return;
  }
  if (s <= 3) {
    const int32_t id = q->equip_id[s];
    if (id <= 0) return clear();
    uint32_t size = 0;
    const uint8_t* ewram = g_sheet_inputs.ewram(&size);
    bool bank = false;
    // The flag is read from live memory, not from the sheet, so the record's range is checked
    // first; without it the bank stays false.
    if (ewram && in_ewram(q->record_addr)) bank = (ewram[q->record_addr - kEwramBase + UnitRecord::kFlags] >> 5) & 1;
    const ItemInfo info = resolve_item(ewram, ewram ? size : 0, static_cast<uint32_t>(id), bank);
    if (!info.valid) return clear();
    const uint32_t text = item_help_id(rom_u16(info.row_addr + ItemRow::kHelpText), info.support_kind);
    if (text == 0) return clear();
    q->help_id = id;
    sheet_decode_text(text, nullptr, q);
    return;
  }
  if (s <= 7) {
    const int32_t id = q->talent_id[s - 4];
    if (id <= 0) return clear();
    const uint32_t row = rel::kTalentTable + TalentRow::kSize * static_cast<uint32_t>(id);
    uint32_t text = 0;
    // The range check runs before the read, and a row without help text clears the selection just
    // as a missing row does.
    if (!rom_holds(row, TalentRow::kSize) || (text = rom_u16(row + TalentRow::kHelpText)) == 0) return clear();
    q->help_id = 0x1000 + id;
    sheet_decode_text(text, nullptr, q);
    return;
  }
  clear();
}

// Rounds to the nearest integer and clamps to a byte, so 127.5 becomes 128 and a blend slightly
// above 255 cannot wrap to black.
uint8_t channel(double v) {
  const double r = v + 0.5;
  return static_cast<uint8_t>(r <= 0 ? 0 : r >= 255 ? 255 : static_cast<int>(r));
}

// Draws the page with the frozen unit for the second after its defeat, where `a` is the seconds
// since the hold began. The effect covers 96 rows from row 88 down; the rows above stay as
// composed.
bool hold_display(const UnitSheet& q, PageCanvas* canvas, double a) {
  bool result = compose_sheet_page(q, canvas, &g_state.frozen, -1) != 0;
  if (!result) return false;
  PageCanvas* lower = canvas + 88 * kPageWidth;
  constexpr int kLower = 96 * kPageWidth;
  const auto rgb = [](uint32_t c, double* r, double* g, double* b) {
    *r = (c >> 16) & 255;
    *g = (c >> 8) & 255;
    *b = c & 255;
  };
  const auto pack = [](uint8_t r, uint8_t g, uint8_t b) { return 0xFF000000u | r << 16 | g << 8 | b; };
  if (a < 0.6) {
    // Each 0.2-second cycle is tinted in its first half and plain in its second: 0.05 is tinted,
    // 0.15 plain, 0.25 tinted again.
    if (std::fmod(a, 0.2) >= 0.1) return result;
    for (int i = 0; i < kLower; ++i) {
      double r, g, b;
      rgb(lower[i], &r, &g, &b);
      // Mixes 40 percent of the pixel with 60 percent of the red 255, 32, 32, whose share is
      // already multiplied out. White becomes 255, 121, 121.
      lower[i] = pack(channel(0.4 * r + 153), channel(0.4 * g + 19.2), channel(0.4 * b + 19.2));
    }
    return result;
  }
  PageCanvas* aux = g_state.aux_canvas.data();
  if (compose_sheet_page(q, aux, nullptr, -1) == 0) return result;
  const PageCanvas* aux_lower = aux + 88 * kPageWidth;
  // `e` fades in the page without a comparison while `g` takes the tint down from the blink's 0.6,
  // so the fade starts at the blink's colour. At 0.8 seconds they are 0.5 and 0.3.
  const double e = (a - 0.6) / 0.4, g = 0.6 * (1 - e);
  for (int i = 0; i < kLower; ++i) {
    double r, gr, b, xr, xg, xb;
    rgb(lower[i], &r, &gr, &b);
    rgb(aux_lower[i], &xr, &xg, &xb);
    const double ur = channel((1 - g) * r + 255 * g), ug = channel((1 - g) * gr + 32 * g),
                 ub = channel((1 - g) * b + 32 * g);
    lower[i] = pack(channel(e * xr + (1 - e) * ur), channel(e * xg + (1 - e) * ug), channel(e * xb + (1 - e) * ub));
  }
  return true;
}

// Notes the target and the time before decoding, so pick_sheet_pair can bridge a brief gap in the
// target readings. A unit paired with itself is refused and leaves the earlier note alone.
bool take_pair(uint32_t a, uint32_t t, UnitSheet* c) {
  if (t == a) return false;
  g_state.memo_acting = a;
  g_state.memo_unit = t;
  g_state.memo_ns = g_sheet_inputs.monotonic_ns();
  if (!c) return false;
  decode(t, c);
  return c->valid != 0;
}

}  // namespace

// The status screen's unit wins; after that the battle view decides between the highlighted and
// the acting unit. Early exits return without touching the sheet, so callers blank it beforehand.
bool decode_shown_unit(UnitSheet* sheet) {
  if (!g_sheet_inputs.rom(nullptr)) return false;
  const uint32_t u = g_sheet_inputs.status_unit_recent();
  if (in_ewram(u)) return decode(u, sheet);
  if (!g_sheet_inputs.battle_view()) return false;
  if (g_sheet_inputs.in_battle() && !g_sheet_inputs.battle_prep()) return false;
  uint32_t size = 0;
  const uint8_t* ewram = g_sheet_inputs.ewram(&size);
  uint32_t hl = 0;
  if (ewram && uint64_t(rel::kHighlightedUnit - kEwramBase) + 4 <= size) {
    hl = gba::le32(ewram + (rel::kHighlightedUnit - kEwramBase));
    if (!in_ewram(hl)) hl = 0;
  }
  const uint32_t act = g_sheet_inputs.acting_unit_record();
  if (g_sheet_inputs.battle_prep() || g_cursor_frames > 1 || g_sheet_inputs.acting_unit_in_action())
    return decode(hl, sheet);
  if (act == 0) return false;
  if (g_sheet_inputs.ai_acting()) return decode(act, sheet);
  if (!in_ewram(act)) return decode(hl, sheet);
  // in_ewram has just succeeded, which also proves `ewram` is not null. Bit 7 of the flags selects
  // the acting unit over the highlighted one.
  const bool second_army = (ewram[act - kEwramBase + UnitRecord::kFlags] >> 7) & 1;
  return decode(second_army ? act : hl, sheet);
}

bool unit_sheet_decode_shown(UnitSheet* sheet) {
  if (!sheet) return false;
  blank_unit_sheet(sheet);
  return decode_shown_unit(sheet);
}

// `m` receives a sheet on every path: the shown unit's, or the acting unit's once that is in
// action and decodes. True means `c` holds a valid opponent; `c` may be null, and the answer is
// then false.
bool pick_sheet_pair(const UnitSheet& s, UnitSheet* m, UnitSheet* c) {
  *m = s;
  const SheetInputs& in = g_sheet_inputs;
  const uint32_t acting = in.acting_unit_record();
  const bool in_action = in.acting_unit_in_action();
  bool computer = !in_action && (s.side != 0 || in.ai_acting()) && s.record_addr == acting;
  if (computer && g_cursor_frames > 1) computer = false;
  if (computer) {
    // The target reading can fall back to 0 or to the unit itself, so the last good target is kept
    // for as long as the same unit acts. A different unit starts with none.
    if (s.record_addr != g_state.side_target_for) {
      g_state.side_target_for = s.record_addr;
      g_state.side_target = 0;
    }
    uint32_t t = g_last_target != 0 && g_last_target_by == acting ? g_last_target : in.acting_target_record();
    if (t != 0 && t != s.record_addr)
      g_state.side_target = t;
    else
      t = g_state.side_target;
    if (!c || t == 0) return false;
    decode(t, c);
    return c->valid != 0;
  }
  if (!in_action || in.command_state_5_shown()) return false;
  const uint32_t a = acting;
  if (a == 0) return false;
  UnitSheet acting_sheet;
  if (!decode(a, &acting_sheet)) return false;
  *m = acting_sheet;
  uint32_t t = in.cursor_unit_record();
  if (t == 0 && !in.map_cursor_shown() && in.cursor_aux_flag()) t = s.record_addr;
  // The last recorded target counts only if this acting unit made it; it then takes precedence
  // over the unit under the cursor.
  const bool attributed = g_last_target != 0 && g_last_target_by == a;
  if (t != 0) {
    if (attributed) t = g_last_target;
    return take_pair(a, t, c);
  }
  if (attributed) return take_pair(a, g_last_target, c);
  const double since = (in.monotonic_ns() - g_state.memo_ns) / 1e9;
  // For up to 0.1 seconds after the last target the same opponent stays, so the comparison does
  // not flicker when a reading drops out.
  if (g_state.memo_acting == a && g_state.memo_unit != 0 && g_state.memo_unit != a && since < kLingerSeconds && c) {
    decode(g_state.memo_unit, c);
    return c->valid != 0;
  }
  return false;
}

void apply_hp_tween(UnitSheet* sheet) {
  int slot = 0;
  if (!sheet || !sheet->valid || !roster_slot_of(sheet->record_addr, &slot)) return;
  const HpTrack& track = g_hp_tracks[slot];
  // A negative HP means the track has no value yet, and a differing maximum means it does not
  // match this record. Either way the decoded HP stands.
  if (track.hp < 0 || track.hp_max != sheet->hp_max) return;
  HpTween tw;
  hp_tween(&tw, track, g_hp_frame.load());
  sheet->hp = tw.shown;
  sheet->hp_bar_low = tw.bar_low;
  sheet->hp_bar_high = tw.bar_high;
  sheet->hp_flash = tw.fresh;
  sheet->hp_gain = tw.gain;
}

bool hp_tween_busy(uint32_t unit) {
  int slot = 0;
  if (!roster_slot_of(unit, &slot)) return false;
  const HpTrack& track = g_hp_tracks[slot];
  const int32_t t = g_hp_frame.load() - track.tween_start;
  // Counts frames 0 to 44 after the start as running. A change still pending also counts as busy,
  // which delays the freeze in step 7 until the bar has settled.
  if (track.tween_start >= 0 && t >= 0 && t <= 44) return true;
  return track.pending_since >= 0;
}

// Advances timers and remembered units as well as drawing, so it expects one call per frame with a
// `t` that does not run backwards.
bool unit_sheet_frame(const UnitSheet& s, PageCanvas* canvas, double t) {
  const SheetInputs& in = g_sheet_inputs;
  SheetState& st = g_state;
  // 1. Follow the acting unit.
  const uint32_t acting = in.acting_unit_record();
  uint32_t cur = 0;
  if (in.acting_unit_in_action())
    cur = acting;
  else if ((s.side != 0 || in.ai_acting()) && s.record_addr == acting)
    cur = acting;
  // 2. A new acting unit, or the held unit alive again, ends what was kept.
  bool reset = cur != st.followed;
  if (!reset && st.held_unit != 0) {
    UnitSheet held;
    reset = decode(st.held_unit, &held) && held.hp > 0;
  }
  if (reset) {
    st.followed = cur;
    blank_unit_sheet(&st.last_pair);
    st.held_unit = 0;
    st.hold_start = -1;
  }
  // 3. The pair.
  UnitSheet q = blank(), r = blank();
  bool c = pick_sheet_pair(s, &q, &r);
  apply_hp_tween(&q);
  if (c) apply_hp_tween(&r);
  // 4. The command hint.
  const bool state11 = in.command_state_11_shown();
  if (!state11) {
    st.hint_suppressed = false;
    // Outside command state 11 the start moves along with `t`, so the four seconds effectively
    // begin when the state appears.
    st.hint_since = q.help_id == kHintHelp ? t : -1;
  } else if (q.help_id == kHintHelp) {
    if (st.hint_suppressed) {
      empty_text(&q);
    } else {
      if (st.hint_since < 0) st.hint_since = t;
      // A hint running since 10.0 disappears at 14.0 and stays hidden until command state 11 ends.
      if (t - st.hint_since >= kTextSeconds) {
        st.hint_suppressed = true;
        empty_text(&q);
      }
    }
  } else if (st.hint_since >= 0) {
    // Another text replaced the hint, which counts as having been seen, so it does not return
    // during this command state.
    st.hint_suppressed = true;
  }
  // 5. The move-navigation text.
  {
    uint32_t table = 0, id = 0;
    const uint32_t n = in.move_navi_text(&table, &id);
    int x = -1, y = -1;
    const bool cell = in.map_cursor_shown() && in.cursor_tile(&x, &y);
    if (n != st.move_navi_seen) {
      st.move_navi_seen = n;
      st.move_navi_since = t;
      st.move_navi_cell_x = cell ? x : -1;
      st.move_navi_cell_y = cell ? y : -1;
    } else if (st.move_navi_since >= 0 && cell && st.move_navi_cell_x == -1 && st.move_navi_cell_y == -1) {
      st.move_navi_cell_x = x;
      st.move_navi_cell_y = y;
    }
    const bool cell_set = st.move_navi_cell_x != -1 || st.move_navi_cell_y != -1;
    if (st.move_navi_since >= 0 &&
        (t - st.move_navi_since >= kTextSeconds ||
         (cell_set && cell && (x != st.move_navi_cell_x || y != st.move_navi_cell_y)) || (cell_set && !state11)))
      st.move_navi_since = -1;
    if (st.move_navi_since >= 0 && table != 0 && q.valid) {
      q.help_id = kNaviHelp;
      TextArea area;
      area.text_glyph_count = 0;
      decode_game_text(table, id, &area, nullptr);
      put_text(&q, area);
      // The text takes the place of the comparison, and step 8 then leaves the remembered pair
      // unchanged.
      c = false;
    }
  }
  // 6. The navigation text.
  {
    uint32_t table = 0, id = 0;
    int kind = -1;
    const uint32_t m = in.navi_text(&table, &id, &kind);
    if (m != st.navi_seen) {
      st.navi_seen = m;
      st.navi_since = t;
      // Keeps the press count from the moment the text appears, so any later press ends it before
      // its four seconds are up.
      st.navi_presses = in.input_press_count();
    }
    if (st.navi_since >= 0 && (t - st.navi_since >= kTextSeconds || in.input_press_count() != st.navi_presses))
      st.navi_since = -1;
    if (st.navi_since >= 0 && q.valid) {
      ArgumentRuns args;
      std::memset(&args, 0, sizeof args);
      if (kind >= 0) {
        char digits[16];
        const int n = std::snprintf(digits, sizeof digits, "%d", kind);
        // Spells the number in the release's digit glyphs: 27 becomes 54, 59 in the USA release
        // and 177, 182 otherwise.
        for (int k = 0; k < n && k < 24; ++k) {
#if defined(ASHGROVE_RELEASE_USA)
          args.arg_glyphs[0][k] = static_cast<int16_t>(52 + (digits[k] - '0'));
#else
          args.arg_glyphs[0][k] = static_cast<int16_t>(175 + (digits[k] - '0'));
#endif
        }
        args.arg_counts[0] = n < 24 ? n : 24;
      }
      q.help_id = kNaviHelp;
      TextArea area;
      area.text_glyph_count = 0;
      decode_game_text(table, id, &area, &args);
      put_text(&q, area);
      c = false;
    }
  }
  // 7. A defeated comparison unit freezes.
  if (st.hold_start < 0 && st.last_pair.valid) {
    UnitSheet scratch;
    const uint32_t unit = st.last_pair.record_addr;
    const bool decoded = decode(unit, &scratch);
    if (!decoded || (scratch.hp <= 0 && in.action_pending() && !hp_tween_busy(unit))) {
      st.frozen = st.last_pair;
      st.frozen.hp_flash = 0;
      st.frozen.hp_gain = 0;
      st.frozen.hp = 0;
      st.frozen.hp_bar_low = -1;
      st.frozen.hp_bar_high = -1;
      st.held_unit = st.frozen.record_addr;
      blank_unit_sheet(&st.last_pair);
      st.hold_start = t;
    }
  }
  // 8. Remember the comparison.
  if (c) {
    // The defeated unit must not come back as a live comparison; during the hold its frozen copy
    // is drawn instead.
    if (r.record_addr == st.held_unit)
      c = false;
    else
      st.last_pair = r;
  }
  // 9. The selection belongs to the unit it was made on.
  const int32_t sel = sheet_selection();
  if (sel < 0) {
    st.selection_owner = 0;
  } else if (st.selection_owner == 0) {
    st.selection_owner = q.record_addr;
  } else if (st.selection_owner != q.record_addr && !tap_keeps()) {
    sheet_take_selection();
    st.selection_owner = 0;
  }
  // 10. Compose.
  const double a = t - st.hold_start;
  const bool holding = st.hold_start >= 0 && a >= 0 && a < kHoldSeconds;
  if (c) {
    if (holding) return hold_display(q, canvas, a);
    const bool ok = compose_sheet_page(q, canvas, &r, -1) != 0;
    if (ok) {
      const int k = in.action_chance(r.record_addr);
      capture_bg_window(canvas, t);
      if (k != -1) paint_count_badge(canvas, k);
    }
    return ok;
  }
  if (q.text_glyph_count == 0) {
    // Read again because step 9 may have just taken the selection. A text from the earlier steps
    // keeps priority over the selected slot's.
    const int32_t s2 = sheet_selection();
    if (s2 >= 0) selection_help(&q, s2);
  }
  if (holding) return hold_display(q, canvas, a);
  return compose_sheet_page(q, canvas, nullptr, -1) != 0;
}

bool unit_sheet_paint(const UnitSheet& s, PageCanvas* canvas, double t) {
  return canvas ? unit_sheet_frame(s, canvas, t) : false;
}

// Refuses while a comparison exists. Pages are numbered 0 and 1, so 1 minus the current page is
// the other one.
bool unit_sheet_paint_other_page(const UnitSheet& s, PageCanvas* canvas) {
  if (!canvas) return false;
  UnitSheet m = blank(), c = blank();
  if (pick_sheet_pair(s, &m, &c)) return false;
  m.text_glyph_count = 0;
  return compose_sheet_page(m, canvas, nullptr, 1 - sheet_page()) != 0;
}

uint32_t unit_sheet_last_target() {
  return g_last_target != 0 && g_last_target_by == g_sheet_inputs.acting_unit_record() ? g_last_target : 0;
}

int unit_sheet_chance(uint32_t unit) { return g_sheet_inputs.action_chance(unit); }

// Returns the reader's own answer with the record's raw HP, and unlike decode it passes address 0
// through.
bool decode_unit_fresh(uint32_t unit, UnitSheet* sheet) {
  if (!sheet) return false;
  blank_unit_sheet(sheet);
  return g_sheet_inputs.decode(unit, sheet);
}

void unit_sheet_reset_for_tests() {
  g_state = SheetState{};
  env_reset_for_tests();
}

}  // namespace zan
