// The unit sheet's per-frame entry: the HP tracker, then the developer's
// probe line, the shown unit's text listing and the sheet picture series.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/le_bytes.h"
#include "runtime/env.h"
#include "zan/data/hp_track.h"
#include "zan/data/sheet_inputs.h"
#include "zan/data/sheet_probe.h"
#include "zan/data/sheet_state.h"
#include "zan/data/unit_records.h"
#include "zan/pages/sheet_page.h"
#include "zan/release.h"
#include "zan/wide/scene_strip.h"

namespace zan {

namespace {

// Advances HP tracking once per frame and, when environment switches ask for it, reports what the
// sheet shows. A status line goes to stderr, a text listing to stdout and composed pages to
// picture files. Each output is compared with its predecessor in g_probe and skipped when nothing
// it watches has changed. The tracker runs first, so the probe line and the pictures work from
// this frame's HP animation.
constexpr uint32_t kEwramBase = 0x02000000;
constexpr size_t kPagePixels = size_t{kPageWidth} * kPageHeight;

struct ProbeState {
  long probe_count = 0;
  std::string probe_last_line;
  int32_t dump_count = 0;
  std::vector<PageCanvas> dump_canvas = std::vector<PageCanvas>(kPagePixels, 0);
  std::vector<PageCanvas> dump_prev_canvas = std::vector<PageCanvas>(kPagePixels, 0);
  uint32_t last_record = 0;
  int32_t last_hp = -1, last_help = -1;
  uint32_t last_cursor = 0;
};
ProbeState g_probe;

// The answer is kept in a static, so a change to the variable during a run goes unseen until the
// test reset has the switches read again.
bool probe_on() {
  static EnvOnce<bool> on;
  return on.get([] { return env_text("ZAN_SHEET_PROBE") != nullptr; });
}
bool unit_dump_on() {
  static EnvOnce<bool> on;
  return on.get([] { return env_switch("ZAN_UNIT_DUMP", EnvSwitch::OnUnlessLeadingZero); });
}

// Reads a little-endian word at a console address. The sum is widened to 64 bits so that a high
// address cannot wrap past the size check. Anything out of range reads as 0, so a 0 in the probe
// line can mean either a stored zero or no memory. With 0x40000 bytes the last readable address is
// 0x0203FFFC.
uint32_t raw_u32(uint32_t a) {
  uint32_t size = 0;
  const uint8_t* ewram = g_sheet_inputs.ewram(&size);
  if (!ewram || a < kEwramBase || uint64_t{a - kEwramBase} + 4 > size) return 0;
  return gba::le32(ewram + (a - kEwramBase));
}
uint32_t raw_u8(uint32_t a) {
  uint32_t size = 0;
  const uint8_t* ewram = g_sheet_inputs.ewram(&size);
  if (!ewram || a < kEwramBase || uint64_t{a - kEwramBase} + 1 > size) return 0;
  return ewram[a - kEwramBase];
}

// Accepts the pointer when the whole 104-byte record fits, so the highest start that passes is
// 0x0203FF98. The lower bound is tested first, which keeps the later subtraction of the base from
// wrapping.
uint32_t highlighted_unit() {
  uint32_t size = 0;
  if (!g_sheet_inputs.ewram(&size)) return 0;
  const uint32_t hl = raw_u32(rel::kHighlightedUnit);
  return hl >= kEwramBase && uint64_t{hl} + 104 <= 0x02040000u && uint64_t{hl} + 104 - kEwramBase <= size ? hl : 0;
}

// A plate number of 0 or more means the name is a bitmap and has no characters to print. Otherwise
// strnlen bounds the copy, so a name that fills its array without a terminator is still read
// correctly.
std::string name_text(const SheetName& n) {
  if (n.plate >= 0) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "<bitmap %02X>", static_cast<unsigned>(n.plate));
    return buf;
  }
  return std::string(n.text, strnlen(n.text, sizeof n.text));
}

void glyph_text(std::string& out, int code) {
  char buf[24];
#if defined(ASHGROVE_RELEASE_USA)
  // In this release letters and digits follow each other from 0, so 27 gives b and 53 gives 1.
  // Codes 0x8A and 0x8D add nothing to the output.
  if (code >= 0 && code <= 25) {
    out += static_cast<char>('A' + code);
  } else if (code >= 26 && code <= 51) {
    out += static_cast<char>('a' + code - 26);
  } else if (code >= 52 && code <= 61) {
    out += static_cast<char>('0' + code - 52);
  } else if (code == 0x88) {
    out += '/';
  } else if (code == 0x89) {
    out += ' ';
  } else if (code == 0x8E) {
    out += '|';
  } else if (code != 0x8A && code != 0x8D) {
    std::snprintf(buf, sizeof buf, "<%02X>", static_cast<unsigned>(code));
    out += buf;
  }
#else
  // Glyphs are stored as signed 16-bit values, so 0xF100 arrives here as -3840. The cast brings
  // back the unsigned code before the range tests; 0xF203 then prints as {3}.
  const uint32_t c = static_cast<uint16_t>(code);
  if (c >= 175 && c <= 184) {
    out += static_cast<char>('0' + c - 175);
  } else if (c >= 185 && c <= 210) {
    out += static_cast<char>('A' + c - 185);
  } else if (c >= 211 && c <= 236) {
    out += static_cast<char>('a' + c - 211);
  } else if (c == 0xF100) {
    out += '/';
  } else if (c >= 0xF200 && c <= 0xF2FF) {
    std::snprintf(buf, sizeof buf, "{%u}", c & 0xFF);
    out += buf;
  } else {
    std::snprintf(buf, sizeof buf, "<%X>", c);
    out += buf;
  }
#endif
}

// Formats the sheet choice beside the raw readings behind it. The HP printed as thp has been
// through the tween, so it matches the bar on screen and can differ from the record.
// pick_sheet_pair also updates the target memory in sheet_state.cpp, so this call is more than a
// read.
void probe_line() {
  const SheetInputs& in = g_sheet_inputs;
  UnitSheet p;
  blank_unit_sheet(&p);
  const bool shown = decode_shown_unit(&p) && p.valid;
  UnitSheet m, c;
  blank_unit_sheet(&m);
  blank_unit_sheet(&c);
  bool pair = false;
  if (shown) {
    pair = pick_sheet_pair(p, &m, &c);
    if (pair) apply_hp_tween(&c);
  }
  const std::string name = shown ? std::string(p.name, strnlen(p.name, sizeof p.name)) : std::string("-");
  char line[480];
  std::snprintf(
      line, sizeof line,
      "shown=%08X %-10s battle=%d status=%d box=%d prep=%d hl=%08X win=%08X act=%08X cursor=%d in_action=%d ai=%d "
      "tgt=%08X bot=%08X thp=%d obj=%08X blow=%08X:%08X ai_pick=%08X:%08X strike=%d dmg=%08X act_blk=%08X:%08X "
      "n=%d t0=%08X res=%d:%08X:%X:%d ev=%d",
      shown ? p.record_addr : 0u, name.c_str(), in.battle_view(), in.status_view(), in.unit_box(), in.battle_prep(),
      highlighted_unit(), in.status_unit_recent(), in.acting_unit_record(), in.map_cursor_shown(),
      in.acting_unit_in_action(), in.ai_acting(), in.acting_target_record(), pair ? c.record_addr : 0u,
      pair ? c.hp : -1, in.acting_unit_entry(), raw_u32(rel::kProbeBlowPair), raw_u32(rel::kProbeBlowPair + 4),
      raw_u32(rel::kProbePickPair), raw_u32(rel::kProbePickPair + 4), in.strike_camera(), in.action_record(),
      raw_u32(rel::kProbeActionBlock), raw_u32(rel::kProbeActionBlock + 4),
      static_cast<int>(raw_u32(rel::kProbeTargetCount)), raw_u32(rel::kProbeFirstTarget),
      static_cast<int>(raw_u32(rel::kProbeResults)), raw_u32(rel::kProbeResults + 4), raw_u32(rel::kProbeResults + 8),
      static_cast<int>(raw_u32(rel::kProbeResults + 12)), static_cast<int>(raw_u8(rel::kProbeBattleByte)));
  // Counts frames, printed or not. Output numbered 10 and then 14 means the first line held for
  // frames 10 to 13.
  ++g_probe.probe_count;
  if (g_probe.probe_last_line != line) {
    g_probe.probe_last_line = line;
    std::fprintf(stderr, "sheet-probe: %ld %s\n", g_probe.probe_count, line);
    std::fflush(stderr);
  }
}

// Writes a binary PPM: a text header, then red, green and blue bytes for each pixel. The canvas
// keeps red in bits 16 to 23, and its top byte is dropped. If the file cannot be opened, the
// picture is skipped silently.
void write_picture(const std::string& path, const PageCanvas* canvas) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6 %d %d 255\n", kPageWidth, kPageHeight);
  std::vector<uint8_t> rgb(kPagePixels * 3);
  for (size_t i = 0; i < kPagePixels; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(canvas[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(canvas[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(canvas[i]);
  }
  std::fwrite(rgb.data(), 1, rgb.size(), f);
  std::fclose(f);
}

// The counter rises on every call, even when no file results, so the numbers in the file names are
// frame numbers and may have gaps.
void picture_dump(const UnitSheet& s, const char* pattern) {
  ++g_probe.dump_count;
  // The press is counted before the page is composed, so a navigation text already showing ends in
  // this same frame.
  if (const char* at = env_text("ZAN_TEST_PRESS_AT"); at && std::atoi(at) == g_probe.dump_count)
    g_sheet_inputs.count_input_press();
  // The page flip and the tap are applied once, ahead of the first composition, so the whole
  // series shows their effect.
  if (g_probe.dump_count == 1) {
    if (env_text("ZAN_SHEET_EMBLEMS")) sheet_flip_page();
    float x = 0, y = 0;
    if (const char* tap = env_text("ZAN_SHEET_TAP"); tap && std::sscanf(tap, "%f:%f", &x, &y) == 2)
      sheet_hit_test(x, y);
  }
  PageCanvas* canvas = g_probe.dump_canvas.data();
  // Time is derived from the frame count at the console's 59.73 frames per second, which makes the
  // series independent of real speed. A four-second text lasts 239 frames.
  if (!unit_sheet_frame(s, canvas, g_probe.dump_count / 59.73)) return;
  if (std::memcmp(canvas, g_probe.dump_prev_canvas.data(), kPagePixels * sizeof(PageCanvas)) == 0) return;
  std::memcpy(g_probe.dump_prev_canvas.data(), canvas, kPagePixels * sizeof(PageCanvas));
  std::string path = dump_pattern_name(pattern, static_cast<uint64_t>(g_probe.dump_count));
  if (path.size() > 511) path.resize(511);
  if (!path.empty()) write_picture(path, canvas);
}

void unit_listing(const UnitSheet& s) {
  const uint32_t cursor = g_sheet_inputs.cursor_unit_record();
  // These four values decide whether to print again. A change in MP or stats alone waits until one
  // of them changes too.
  if (s.record_addr == g_probe.last_record && s.hp == g_probe.last_hp && s.help_id == g_probe.last_help &&
      cursor == g_probe.last_cursor)
    return;
  g_probe.last_record = s.record_addr;
  g_probe.last_hp = s.hp;
  g_probe.last_help = s.help_id;
  g_probe.last_cursor = cursor;
  if (cursor != 0) std::printf("cursor unit @%08X (acting @%08X)\n", cursor, g_sheet_inputs.acting_unit_record());
  const std::string name(s.name, strnlen(s.name, sizeof s.name));
  std::printf("unit @%08X %s  %s  Lv%d EXP%d  HP %d/%d  MP %d/%d\n", s.record_addr, name.c_str(),
              name_text(s.class_name).c_str(), s.level, s.exp, s.hp, s.hp_max, s.mp, s.mp_max);
  std::printf("     move land %d water %d speed %d%s\n", s.move_land, s.move_water, s.speed, s.move_sp ? "  (SP)" : "");
  std::printf(
      "     STR %d(%d) INT %d(%d) AGI %d(%d)  ATK melee %d magic %d  DEF %d M.DEF %d  element %d alignment %d  "
      "support %d%s\n",
      s.total_str, s.base_str, s.total_int, s.base_int, s.total_agi, s.base_agi, s.atk_melee, s.atk_magic, s.def,
      s.mdef, s.element, s.alignment, s.support, s.support_known ? "" : "?");
  for (int j = 0; j < 4; ++j) std::printf("     equip%d  %s\n", j + 1, name_text(s.equip_name[j]).c_str());
  for (int j = 0; j < 4; ++j)
    std::printf("     talent%d %s (id %d, kind %d/%d, POW %d, MP %d)\n", j + 1, name_text(s.talent_name[j]).c_str(),
                s.talent_id[j], s.talent_category[j], s.talent_subcategory[j], s.talent_pow[j], s.talent_mp[j]);
  if (s.text_glyph_count >= 1) {
    std::string text;
    // The count may exceed what the array holds, so the loop is capped at the array's size.
    const int n = s.text_glyph_count < kTextAreaCodes ? s.text_glyph_count : kTextAreaCodes;
    for (int k = 0; k < n; ++k) glyph_text(text, s.text_glyphs[k]);
    std::printf("     help (item %d) %s\n", s.help_id, text.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

// The unit dump switch gates both the pictures and the listing, while the probe line has its own.
// The listing prints HP straight from the record, without the tween.
void sheet_probe_frame() {
  if (!g_sheet_inputs.excursion()) track_hp_changes();
  if (probe_on()) probe_line();
  if (!unit_dump_on()) return;
  UnitSheet s;
  blank_unit_sheet(&s);
  if (!decode_shown_unit(&s)) return;
  if (const char* pattern = env_text("ZAN_SHEET_DUMP")) picture_dump(s, pattern);
  unit_listing(s);
}

// Clears what this file keeps; the pair, hold and text timers belong to
// unit_sheet_reset_for_tests.
void sheet_probe_reset_for_tests() {
  g_probe = ProbeState{};
  env_reset_for_tests();
}

}  // namespace zan
