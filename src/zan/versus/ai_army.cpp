/*
 * Lets the computer play the opponent's army in a versus battle by answering chosen side checks of
 * the guest's battle code in its place. ai_army_install turns this on and registers two function
 * hooks: the side hook changes the guest's answers, while the fork hook only logs the state of the
 * battle. Both consult g_ai_army_on on each call, so ai_army_toggle takes effect in the middle of
 * a battle. ai_army_frame stores the frame number the log lines print and runs the diagnostics
 * that environment variables ask for.
 */
#include "zan/versus/ai_army.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/bus.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/generated_abi.h"
#include "runtime/memory.h"
#include "tools/function_hooks.h"
#include "zan/release.h"
#include "zan/versus/versus.h"
#include "zan/versus/vs_ram.h"
#include "zan/versus/vs_state.h"

namespace zan {
namespace {

// Read and written by the guest thread, except g_ai_army_on, which F7 flips
// from the host's event thread.
std::atomic<bool> g_ai_army_on{false};
// Guards against a second install, which would save ai_army_trace_hook as its own predecessor and
// make it call itself without end.
bool g_ai_installed = false;
std::vector<uint32_t> g_ai_trace_pcs;
RuntimeFnEntryHook g_ai_trace_prev = nullptr;
uint32_t g_ai_frame = 0;
// Set once a turn site has asked about variable 1, and cleared at the next fork, so repeated
// questions don't flood the log.
bool g_ai_turn_logged = false;
bool g_ai_frame_started = false;
std::vector<uint32_t> g_ai_dump_frames;
bool g_ai_state_log_on = false;
std::string g_ai_state_last;
uint32_t g_ai_army_at = 0;
bool g_ai_army_at_done = false;

constexpr uint32_t kEwramBase = 0x02000000;
constexpr uint32_t kEwramEnd = 0x02040000;
constexpr uint32_t kSideRecordSize = 28;
constexpr uint32_t kBattleEntrySize = 208;
constexpr uint32_t kBattleEntries = 26;

// Numbers separated by commas, read with strtoul in `base` until no digit
// is taken.
std::vector<uint32_t> parse_list(const char* text, int base) {
  // A null text gives an empty list. "10,20" gives 10 and 20, but "10,,20" gives only 10, because
  // no digit can be read at the second comma.
  std::vector<uint32_t> out;
  const char* p = text;
  while (p && *p) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(p, &end, base);
    if (end == p) break;
    out.push_back(static_cast<uint32_t>(v));
    p = end;
    if (*p == ',') ++p;
  }
  return out;
}

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

// Both outputs are written whatever the result, and the fork hook relies on that: it ignores the
// result and logs the two bits.
bool side_flags_differ(const gba::GbaBus& bus, int* s7, int* s20) {
  *s7 = (vs_ram8(bus, rel::kArmyFlags7) >> 7) & 1;
  *s20 = (vs_ram8(bus, rel::kArmyFlags20) >> 4) & 1;
  return *s7 != *s20;
}

bool listed(const uint32_t* sites, size_t n, uint32_t r) { return std::find(sites, sites + n, r) != sites + n; }

void write_dump(const char* prefix, uint32_t frame, const uint8_t* data, size_t size) {
  char name[48];
  std::snprintf(name, sizeof name, "%s_%lu.bin", prefix, static_cast<unsigned long>(frame));
  // A name of our own in the working folder: through the one writer, so a
  // link planted there is replaced, not written through.
  replace_file_atomically(name, data, size, nullptr);
}

}  // namespace

bool ai_army_possible() { return vs_is_opponent(); }

bool ai_army_playing() { return ai_army_possible() && g_ai_army_on.load(); }

void ai_army_toggle() {
  if (!ai_army_possible()) return;
  bool was = g_ai_army_on.load();
  // A failed exchange reloads `was`, so after the loop it holds the value that was really replaced
  // and the log line below tells the truth.
  while (!g_ai_army_on.compare_exchange_weak(was, !was)) {
  }
  log_line("ai-army: the AI %s this army\n", was ? "no longer plays" : "plays");
}

void ai_army_install() {
  if (!ai_army_possible() || g_ai_installed) return;
  g_ai_installed = true;
  g_ai_army_on.exchange(true);
  const char* trace = env_text("ZAN_AI_TRACE");
  if (trace && *trace) {
    g_ai_trace_pcs.clear();
    // Bit 0 of a code address only marks Thumb state. It is cleared here and in the trace hook, so
    // either form of an address matches.
    for (uint32_t pc : parse_list(trace, 16)) g_ai_trace_pcs.push_back(pc & ~1u);
    g_ai_trace_prev = g_runtime_fn_entry_hook;
    g_runtime_fn_entry_hook = ai_army_trace_hook;
  }
  if (!register_function_hook("zan.ai-army-fork", rel::kArmyForkRoutine, 1, ai_army_fork_hook) ||
      !set_function_hook_enabled("zan.ai-army-fork", 1))
    log_line("ai-army: turn fork hook NOT installed\n");
  if (!register_function_hook("zan.ai-army-side", rel::kArmySideRoutine, 1, ai_army_side_hook) ||
      !set_function_hook_enabled("zan.ai-army-side", 1))
    log_line("ai-army: picker side hook NOT installed\n");
}

// Returns 0 with the registers untouched unless the call comes from a listed site, the AI is on,
// the battle byte is 4 and the two side flags differ.
int ai_army_side_hook(uint32_t, int, GbaCpuState* cpu) {
  const uint32_t r = cpu->R[14] & ~1u;
  const bool turn = listed(rel::kArmyTurnSites, std::size(rel::kArmyTurnSites), r);
  const bool picker = listed(rel::kArmyPickerSites, std::size(rel::kArmyPickerSites), r);
  if (!turn && !picker) return 0;
  const gba::GbaBus* bus = current_bus();
  if (!g_ai_army_on.load() || !bus || vs_ram8(*bus, rel::kArmyBattleByte) != 4) return 0;
  int s7 = 0, s20 = 0;
  if (!side_flags_differ(*bus, &s7, &s20)) return 0;
  const uint32_t v = cpu->R[0] & 0xFFFF;
  if (picker) {
    // A picker site is answered only for the variable whose number equals the first flag: with s7
    // = 1, variable 1 goes on and variable 0 leaves here. Turn sites are answered for any
    // variable.
    if (v != static_cast<uint32_t>(s7)) return 0;
    log_line("ai-army: frame %lu %s asks variable %u (from %08X): computer\n", static_cast<unsigned long>(g_ai_frame),
             "picker", v, r - 4);
  } else {
    if (!g_ai_turn_logged)
      log_line("ai-army: frame %lu %s asks variable %u (from %08X): computer\n", static_cast<unsigned long>(g_ai_frame),
               "turn", v, r - 4);
    if (v == 1) g_ai_turn_logged = true;
  }
  // Stands in for the routine: R0 carries the result 1, and R15 resumes at the caller's return
  // address.
  cpu->R[0] = 1;
  cpu->R[15] = r;
  return 1;
}

int ai_army_fork_hook(uint32_t, int, GbaCpuState* cpu) {
  const gba::GbaBus* bus = current_bus();
  if (!bus) return 0;
  const int vs = vs_ram8(*bus, rel::kArmyBattleByte) == 4 ? 1 : 0;
  int f7 = 0, f20 = 0;
  side_flags_differ(*bus, &f7, &f20);
  const int on = g_ai_army_on.load() ? 1 : 0;
  uint32_t own = 0, done = 0;
  // Builds one bit per side record; records 2 and 5 alone would give 0024 in the log.
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t record = rel::kArmySideTable + i * kSideRecordSize;
    const uint8_t side = vs_ram8(*bus, record);
    if (side >= 0x80 && side <= 0xFE && !(vs_ram8(*bus, record + 0x17) & 0x20)) own |= 1u << i;
    if (vs_ram8(*bus, record + 0x0C)) done |= 1u << i;
  }
  char units[160] = {};
  const uint32_t t = vs_ram32(*bus, rel::kBattleUnitTablePointer);
  // The whole table, 26 * 208 = 5408 bytes, must fit in EWRAM, so the highest accepted start is
  // 0x0203EAE0.
  if (t >= kEwramBase && t <= kEwramEnd - kBattleEntries * kBattleEntrySize) {
    size_t length = 0;
    for (uint32_t k = 0; k < kBattleEntries; ++k) {
      const uint32_t entry = t + k * kBattleEntrySize;
      const uint32_t u = vs_ram32(*bus, entry);
      // The subtraction is unsigned, so a pointer below the roster wraps to a huge offset and
      // fails the range test below.
      const uint32_t offset = u - rel::kArmyRoster;
      if (offset % rel::kUnitRecordSize != 0 || offset > 0x67F) continue;
      if (!vs_ram8(*bus, u + 0x4E)) continue;
      std::snprintf(units + length, sizeof units - length, " %u:%u@%u,%u", offset / rel::kUnitRecordSize,
                    static_cast<unsigned>(vs_ram16(*bus, u + 0x40)),
                    static_cast<unsigned>(vs_ram16(*bus, entry + 0x10) >> 5),
                    static_cast<unsigned>(vs_ram16(*bus, entry + 0x14) >> 5));
      length = std::strlen(units);
      // An item takes at most 21 characters, so stopping once 136 are used means none is ever cut
      // short in the 160-byte buffer.
      if (length + 24 > 159) break;
    }
  }
  log_line("ai-army: frame %lu fork caller %08X vs=%d f7=%d f20=%d on=%d own=%04X done=%04X |%s\n",
           static_cast<unsigned long>(g_ai_frame), cpu->R[14] & ~1u, vs, f7, f20, on, own, done, units);
  g_ai_turn_logged = false;
  return 0;
}

void ai_army_trace_hook(uint32_t pc) {
  // The earlier hook runs first and for every pc, listed or not, so tracing doesn't cut it off.
  if (g_ai_trace_prev) g_ai_trace_prev(pc);
  const uint32_t entry = pc & ~1u;
  if (std::find(g_ai_trace_pcs.begin(), g_ai_trace_pcs.end(), entry) == g_ai_trace_pcs.end()) return;
  // A Thumb BL takes four bytes, so the return address minus 4 is the call itself.
  log_line("ai-trace: frame %lu %08X from %08X r0=%08X r1=%08X r2=%08X\n", static_cast<unsigned long>(g_ai_frame),
           entry, (g_cpu.R[14] & ~1u) - 4, g_cpu.R[0], g_cpu.R[1], g_cpu.R[2]);
}

void ai_army_frame(uint32_t frame) {
  if (!ai_army_possible()) return;
  g_ai_frame = frame;
  // The environment is read once, on the first frame that gets here; later changes to it have no
  // effect.
  if (!g_ai_frame_started) {
    g_ai_frame_started = true;
    g_ai_state_log_on = env_switch("ZAN_AI_STATE_LOG", EnvSwitch::OnWhenLeadingOne);
    const char* dump = env_text("ZAN_AI_DUMP");
    g_ai_dump_frames = parse_list(dump, 10);
    const char* at = env_text("ZAN_AI_ARMY_AT");
    g_ai_army_at = at ? static_cast<uint32_t>(std::strtoul(at, nullptr, 10)) : 0;
  }
  const gba::GbaBus* bus = current_bus();
  for (uint32_t f : g_ai_dump_frames) {
    if (f != frame || !bus) continue;
    write_dump("ew", frame, bus->ewram, gba::GbaBus::kEwramSize);
    write_dump("iw", frame, bus->iwram, gba::GbaBus::kIwramSize);
  }
  if (g_ai_state_log_on && bus) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "prep=%02X phase=%02X stack=%02X.%02X.%02X.%02X sub=%02X.%02X cur=%02X list=%02X/%02X",
                  vs_ram8(*bus, rel::kArmyPrep), vs_ram8(*bus, rel::kArmyPhase), vs_ram8(*bus, rel::kArmyStack),
                  vs_ram8(*bus, rel::kArmyStack + 1), vs_ram8(*bus, rel::kArmyStack + 2),
                  vs_ram8(*bus, rel::kArmyStack + 3), vs_ram8(*bus, rel::kArmySub), vs_ram8(*bus, rel::kArmySub + 1),
                  vs_ram8(*bus, rel::kArmyCur), vs_ram8(*bus, rel::kArmyListColumn), vs_ram8(*bus, rel::kArmyListRow));
    // Logs only when the text differs from the last one logged, so a steady state gives one line.
    if (g_ai_state_last != text) {
      log_line("ai-state: frame %lu %s\n", static_cast<unsigned long>(frame), text);
      g_ai_state_last = text;
    }
  }
  // Fires once, at the first frame at or past the chosen number, so a later switch-off by hand
  // stays. The army is toggled only when off, since toggling it when on would stop the AI.
  if (g_ai_army_at != 0 && !g_ai_army_at_done && frame >= g_ai_army_at) {
    g_ai_army_at_done = true;
    if (!g_ai_army_on.load()) ai_army_toggle();
  }
}

void ai_army_reset_for_tests() {
  g_ai_army_on.store(false);
  g_ai_installed = false;
  // Unlinks the trace hook only while it is the current one, and must come before g_ai_trace_prev
  // is cleared, or the earlier hook would be lost.
  if (g_runtime_fn_entry_hook == ai_army_trace_hook) g_runtime_fn_entry_hook = g_ai_trace_prev;
  g_ai_trace_pcs.clear();
  g_ai_trace_prev = nullptr;
  g_ai_frame = 0;
  g_ai_turn_logged = false;
  g_ai_frame_started = false;
  g_ai_dump_frames.clear();
  g_ai_state_log_on = false;
  g_ai_state_last.clear();
  g_ai_army_at = 0;
  g_ai_army_at_done = false;
}

}  // namespace zan
