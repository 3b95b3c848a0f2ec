/*
 * Drives the keypad from a recorded trace or from a demo pattern computed from the frame number,
 * and can write a trace itself. Set-up reads the environment, parses the trace and the assist
 * script into one static state and returns false on bad input. Apply then works from the current
 * frame, and release closes the record file and clears the state. Demo keys are built as pressed
 * bits and inverted once, in demo_keyinput, because the key register and the traces are active
 * low. Assist events are just parsed and handed out here.
 */
#include "runtime/scripted_input.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "platform/files.h"
#include "runtime/env.h"
#include "runtime/runner.h"

namespace quillon {
namespace {

constexpr uint16_t kA = 0x001, kB = 0x002, kStart = 0x008, kRight = 0x010, kLeft = 0x020, kUp = 0x040,
                   kDown = 0x080, kR = 0x100, kL = 0x200;
// A set bit is a released key, so all ten bits set means that nothing is held.
constexpr uint16_t kNoKeys = 0x3FF;

// One run per process: the scripted input lives here between set-up and release.
struct ScriptedInput {
  std::FILE* record = nullptr;
  // Forces the first line out even when the keypad equals the initial last_recorded, so a trace
  // states its starting keys.
  bool recorded_any = false;
  uint16_t last_recorded = kNoKeys;
  std::vector<ReplayEvent> replay;
  // Index of the last replay event reached; -1 before the first.
  long cursor = -1;
  std::vector<AssistEvent> assist;
  bool demo = false;
  std::string demo_mode;
  std::string strategy = "guardian_attempt";
  // The frame the demo last set keys for. The start value matches no real frame, so frame 0 counts
  // as new.
  uint64_t demo_frame = UINT64_MAX;
};
ScriptedInput g_input;

const char* nonempty(const char* name) {
  const char* v = env_text(name);
  return v && *v ? v : nullptr;
}

bool in(uint64_t v, uint64_t lo, uint64_t hi) { return v >= lo && v <= hi; }

// Returns pressed bits, not the register value. The caller must pass f >= 14500, or t wraps. Each
// 120-frame cycle has a window at frames 18 to 49, with R added at 30 to 37: f = 14530 gives c =
// 30, so basic is A and R.
uint16_t boss_pressed(const std::string& strategy, uint64_t f) {
  const uint64_t t = f - 14500;
  const uint64_t c = t % 120;
  const bool window = in(c, 18, 49);
  const uint16_t basic = in(c, 30, 37) ? (kA | kR) : kA;
  if (strategy == "guardian_attempt") {
    if (f < 20000) return window ? basic : 0;
    // From here the strategy follows fixed phases: Right to frame 20053, A taps (4 frames in 12)
    // to 20699, the windowed jump cycle to 24199, A taps again to 24319, then the last phase.
    const uint64_t e = f - 20000;
    if (e < 54) return kRight;
    if (e < 700) return (f - 20054) % 12 < 4 ? kA : 0;
    if (e < 4200) {
      const uint64_t h = (f - 20700) % 120;
      if (!in(h, 18, 49)) return 0;
      return in(h, 30, 37) ? (kA | kR) : kA;
    }
    if (f - 24200 < 120) return (f - 24200) % 12 < 4 ? kA : 0;
    const uint64_t g = f - 24320;
    uint16_t p;
    // Right is held for the first 70 frames, and B taps join it from g = 50; after that the B taps
    // go on alone. The A window is laid over both parts.
    if (g > 69) p = g % 12 < 4 ? kB : 0;
    else p = static_cast<uint16_t>(kRight | (g > 49 && g % 12 < 4 ? kB : 0));
    if (in(g % 120, 18, 49)) p |= kA;
    return p;
  }
  const uint16_t fire = t % 10 < 3 ? kB : 0;
  if (strategy == "stand_fire") return fire;
  if (strategy == "jump_fire") return static_cast<uint16_t>(fire | (window ? kA : 0));
  if (strategy == "retreat_jump_fire") return static_cast<uint16_t>((t < 180 ? kLeft : 0) | fire | (window ? kA : 0));
  if (strategy == "jump_slash") return window ? static_cast<uint16_t>(kA | (in(c, 30, 35) ? kB : 0)) : 0;
  // B is held for frames 0 to 71 of the cycle and let go for the other 48, so each cycle has one
  // long press and one release.
  if (strategy == "charge_jump") return c > 71 ? 0 : static_cast<uint16_t>(kB | (in(c, 30, 65) ? kA : 0));
  if (strategy == "blade_jump") return window ? basic : 0;
  if (strategy == "blade_charge_jump") return c > 71 ? 0 : static_cast<uint16_t>(kR | (in(c, 30, 65) ? kA : 0));
  // A strategy name that matched nothing above also ends up here.
  return static_cast<uint16_t>(kRight | fire | (window ? kA : 0));
}

uint16_t demo_pressed(const std::string& mode, const std::string& strategy, uint64_t f) {
  static const uint16_t kWalk[4] = {kRight, kDown, kLeft, kUp};
  if (mode == "walk") return static_cast<uint16_t>(kWalk[(f / 180) % 4] | (f % 60 < 2 ? kA : 0));
  const bool campaign = mode == "campaign" || mode == "campaign-combat" || mode == "campaign-traverse" ||
                        mode == "campaign-safe" || mode == "campaign-clear";
  // Unknown modes keep this pattern for the whole run; the campaign modes leave it at frame 9000.
  // Each entry is down for 6 frames and up for 6, so that repeated keys register as separate
  // presses: frame 40 is in block 6 (even) and takes entry 3, Down, while frame 30 is in block 5
  // and presses nothing.
  if (!campaign || f < 9000) {
    static const uint16_t kPattern[12] = {kStart, kA, kA, kDown, kA, kRight, kB, kA, kLeft, kA, kUp, kB};
    if ((f / 6) % 2 == 1) return 0;
    return kPattern[(f / 12) % 12];
  }
  // The frame test keeps the subtraction of 14500 in boss_pressed from wrapping.
  if (mode == "campaign-clear" && f >= 14500) return boss_pressed(strategy, f);
  const uint64_t a = f - 9000;
  const uint16_t tap = a % 10 < 3 ? kB : 0;
  const uint16_t jump = in(a % 120, 18, 49) ? kA : 0;
  if (mode == "campaign-safe" || mode == "campaign-clear") return static_cast<uint16_t>(kRight | tap | jump);
  if (mode == "campaign-traverse") {
    if (a % 120 > 74) return static_cast<uint16_t>(kRight | (a % 10 < 3 ? kB : 0));
    return static_cast<uint16_t>(tap | jump | kRight | kL);
  }
  if (mode == "campaign-combat") {
    if (a % 180 > 49) return static_cast<uint16_t>(kRight | (a % 12 < 3 ? kB : 0));
    return static_cast<uint16_t>((a % 12 < 3 ? kB : 0) | (in(a % 180, 30, 39) ? kA : 0) | kRight | kL);
  }
  return static_cast<uint16_t>(kWalk[(a / 180) % 4] | (a % 60 < 2 ? kA : 0));
}

// The recorder writes at most one line a frame, 28 bytes at the longest
// ("18446744073709551615,0x03FF\n"): a line at every frame of more than 40
// hours of play stays within this.
constexpr platform::SizeBound kTraceBound{"input trace", 256u << 20};

// A decimal number that uses the whole text.
bool whole_number(const std::string& text, uint64_t& out) {
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the loop below
  // cannot overflow.
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  out = v;
  return true;
}

}  // namespace

// Turns pressed bits into the register's form: A alone (0x001) becomes 0x3FE.
uint16_t demo_keyinput(const std::string& mode, const std::string& strategy, uint64_t frame) {
  return static_cast<uint16_t>(kNoKeys & ~demo_pressed(mode, strategy, frame));
}

bool parse_input_trace(const std::string& text, const std::string& path, std::vector<ReplayEvent>& events,
                       std::string& error) {
  events.clear();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    unsigned long long frame = 0;
    unsigned value = 0;
    const bool two = std::sscanf(line.c_str(), "%llu,0x%x", &frame, &value) == 2;
    // Frames may repeat but not fall, because the replay cursor walks the list forwards. 1023 is
    // all ten key bits.
    if (!two || value > 1023 || (!events.empty() && frame < events.back().frame)) {
      error = "[quillon:runtime] invalid input trace line: " + line;
      return false;
    }
    events.push_back({frame, static_cast<uint16_t>(value)});
  }
  if (events.empty()) {
    error = "[quillon:runtime] input trace has no events: " + path;
    return false;
  }
  return true;
}

// Events are step:action, split at semicolons: "120:fast_on;300:save2" gives kind 0 at step 120
// and kind 2 with slot 2 at step 300. A semicolon at the end is accepted, but an empty event
// between two is refused. Steps start at 1 and may repeat but not fall.
bool parse_assist_script(const std::string& text, std::vector<AssistEvent>& events, std::string& error) {
  events.clear();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string event = text.substr(at, end - at);
    at = end + 1;
    const auto refuse = [&] {
      error = "[quillon:runtime] invalid Assist script event: " + event;
      return false;
    };
    const size_t colon = event.find(':');
    if (colon == std::string::npos) return refuse();
    uint64_t step;
    if (!whole_number(event.substr(0, colon), step) || step == 0) return refuse();
    if (!events.empty() && step < events.back().step) return refuse();
    const std::string action = event.substr(colon + 1);
    // The kinds are 0 fast on, 1 fast off, 2 save, 3 load and 4 rewind. The slot stays 0 for
    // actions that take none.
    AssistEvent e{step, 0, 0, event};
    if (action == "fast_on") {
      e.kind = 0;
    } else if (action == "fast_off") {
      e.kind = 1;
    } else if (action == "rewind") {
      e.kind = 4;
    } else if (action.rfind("save", 0) == 0 || action.rfind("load", 0) == 0) {
      e.kind = action[0] == 's' ? 2 : 3;
      uint64_t slot;
      if (!whole_number(action.substr(4), slot) || slot < 1 || slot > 10) return refuse();
      e.slot = static_cast<int32_t>(slot);
    } else {
      return refuse();
    }
    events.push_back(e);
  }
  return true;
}

bool scripted_input_setup(RunState& run) {
  g_input = ScriptedInput{};
  const bool quiet = run.config.quiet;
  const char* record = nonempty("QUILLON_INPUT_RECORD");
  const char* replay = nonempty("QUILLON_INPUT_REPLAY");
  if (record && replay) {
    std::fprintf(stderr, "[quillon:runtime] QUILLON_INPUT_RECORD and QUILLON_INPUT_REPLAY are mutually exclusive\n");
    return false;
  }
  if (record) {
    g_input.record = std::fopen(record, "w");
    if (!g_input.record) {
      std::fprintf(stderr, "[quillon:runtime] could not create input trace %s\n", record);
      return false;
    }
    std::fputs("# quillon-keyinput-v1\n# frame,keyinput_active_low\n", g_input.record);
    std::fflush(g_input.record);
    if (!quiet) std::printf("input_record=ENABLED path=\"%s\"\n", record);
  }
  if (replay) {
    std::string text, error, reason;
    if (!platform::read_regular_text(replay, kTraceBound, &text, &reason)) {
      // A named pipe, a device or a folder is refused, never waited on.
      const std::string why = platform::is_refusal(reason) ? ": " + reason : std::string();
      std::fprintf(stderr, "[quillon:runtime] could not open input trace %s%s\n", replay, why.c_str());
      return false;
    }
    if (!parse_input_trace(text, replay, g_input.replay, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    if (!quiet) std::printf("input_replay=ENABLED path=\"%s\" events=%zu\n", replay, g_input.replay.size());
  } else if (!quiet) {
    std::printf("input_replay=DISABLED\n");
  }
  if (const char* script = nonempty("QUILLON_ASSIST_SCRIPT")) {
    std::string error;
    if (!parse_assist_script(script, g_input.assist, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    if (!quiet) std::printf("assist_script=ENABLED events=%zu\n", g_input.assist.size());
  }
  if (const char* mode = env_text("QUILLON_DEMO_INPUT")) {
    // The demo drives headless runs; with a window the mode is stored but has no effect.
    g_input.demo = !run.config.window;
    g_input.demo_mode = mode;
  }
  if (const char* strategy = env_text("QUILLON_BOSS_STRATEGY")) g_input.strategy = strategy;
  std::fflush(stdout);
  // Events due at the current frame reach the keypad before set-up returns.
  if (!g_input.replay.empty()) scripted_input_apply(run);
  return true;
}

void scripted_input_record(uint64_t frame, uint16_t keyinput) {
  if (!g_input.record) return;
  keyinput &= kNoKeys;
  // A line is written on a change of keys, not per frame; replay holds each value until the next
  // event.
  if (g_input.recorded_any && keyinput == g_input.last_recorded) return;
  g_input.recorded_any = true;
  g_input.last_recorded = keyinput;
  std::fprintf(g_input.record, "%llu,0x%04X\n", static_cast<unsigned long long>(frame), keyinput);
  // Flushed line by line, so a run that ends abruptly still leaves the lines written so far.
  std::fflush(g_input.record);
}

bool scripted_input_replaying() { return !g_input.replay.empty(); }

void scripted_input_apply_replay(RunState& run) {
  const uint64_t f = run.ppu->frame;
  const auto& events = g_input.replay;
  // Passes every event that is due, so the last of several for one frame wins: with events at 10,
  // 10 and 50, frame 20 leaves the cursor at 1.
  while (g_input.cursor + 1 < static_cast<long>(events.size()) &&
         events[static_cast<size_t>(g_input.cursor + 1)].frame <= f)
    ++g_input.cursor;
  // The cursor does not move back. If the frame counter drops below the current event's frame, the
  // keypad keeps the keys it has.
  if (g_input.cursor >= 0 && events[static_cast<size_t>(g_input.cursor)].frame <= f)
    run.bus->io.set_keys(events[static_cast<size_t>(g_input.cursor)].keyinput);
}

void scripted_input_apply(RunState& run) {
  gba::GbaBus& bus = *run.bus;
  const uint64_t f = run.ppu->frame;
  // A replay takes precedence over the demo and sets its keys at each call. The demo sets them
  // once per frame, so a later write within that frame stands.
  if (!g_input.replay.empty()) {
    scripted_input_apply_replay(run);
  } else if (g_input.demo && f != g_input.demo_frame) {
    bus.io.set_keys(demo_keyinput(g_input.demo_mode, g_input.strategy, f));
    g_input.demo_frame = f;
  }
  // A headless run has no host step; the trace takes the keypad as it
  // stands after the scripted input and the debug server's writes. With a
  // window the host step records the keys it sets.
  if (g_input.record && !run.config.window)
    scripted_input_record(f, static_cast<uint16_t>(bus.io.reg16(gba::kKeyinput)));
}

const std::vector<AssistEvent>& assist_script_events() { return g_input.assist; }

void scripted_input_release(RunState&) {
  if (g_input.record) std::fclose(g_input.record);
  // This also clears the file pointer, so a second release closes nothing.
  g_input = ScriptedInput{};
}

}  // namespace quillon
