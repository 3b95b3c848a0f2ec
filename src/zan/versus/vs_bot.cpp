/*
 * Runs a state machine once per frame that turns bytes of the game's RAM into button presses.
 * vs_bot_frame chooses link or deploy mode, engine waits until the signature of that screen has
 * held still, and a decide function then picks one button and passes it to press. The press, the
 * active flag and the frame number are atomics because vs_bot_key_filter reads them on the input
 * thread; the script is filled before that filter goes in. bot_keys decides whose keys win: a
 * running script, then the active bot, then the previous filter. Without vs_bot_install,
 * vs_bot_frame returns at once.
 */
#include "zan/versus/vs_bot.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/sio_link.h"
#include "host/host_input.h"
#include "platform/files.h"
#include "platform/random.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/release.h"
#include "zan/versus/ai_army.h"
#include "zan/versus/vs_ram.h"
#include "zan/versus/vs_state.h"

namespace zan {
namespace {

// Here a 1 bit means pressed, but the GBA keypad register has 1 for released, so bot_keys inverts
// these: kA reaches the game as 0x3FE.
constexpr uint16_t kA = 0x001, kRight = 0x010, kLeft = 0x020, kUp = 0x040, kDown = 0x080, kR = 0x100;
// No real signature equals this: a link signature fits in 32 bits, and a deploy signature has the
// phase, 2 or 3, in its low byte.
constexpr uint64_t kNone = ~0ull;

struct KeyScriptEntry {
  uint32_t frame;
  // Raw register value, where a 0 bit is a pressed button; 0x3FF releases them all.
  uint16_t keys;
};

struct VsBotState {
  bool installed = false;
  bool log = false;
  std::mt19937 rng{5489u};
  std::vector<KeyScriptEntry> script;
  KeyinputFilterFn prev_filter = nullptr;
  // Read by the key filter on the input thread.
  std::atomic<uint32_t> frame{0};
  std::atomic<bool> active{false};
  std::atomic<uint16_t> press{0};
  // Frames left until the button is released, then in `wait` the idle frames before the screen is
  // looked at again.
  int hold = 0;
  int wait = 0;
  uint64_t candidate = kNone;
  int stable = 0;
  uint64_t last_signature = kNone;
  // Presses in a row made at last_signature; a rising count means that the buttons have no visible
  // effect.
  int repeat = 0;
  uint32_t order_frame = 0;
  int chosen_entry = -1;
  // Positions in the deploy list, not the unit values stored there, so they are compared with
  // chosen_entry.
  std::vector<int> given_up_entries;
  int chosen_cell = -1;
  std::vector<int> given_up_cells;
  int chosen_leader = -1;
  bool leader_picked = false;
  uint32_t leader_frame = 0;
};

VsBotState& bot() {
  static VsBotState* state = new VsBotState();
  return *state;
}

void bot_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void bot_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

bool contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

bool script_running(const VsBotState& b) {
  // Only the last line's frame is looked at, so the script's lines must be in ascending frame
  // order. The script still counts as running on that last frame and also before its first line.
  return !b.script.empty() && b.script.back().frame >= b.frame.load(std::memory_order_relaxed);
}

uint16_t script_keys(const VsBotState& b) {
  const uint32_t frame = b.frame.load(std::memory_order_relaxed);
  uint16_t keys = 0x3FF;
  for (const KeyScriptEntry& e : b.script)
    if (e.frame <= frame) keys = e.keys;
  return keys;
}

// leader_frame can stay as it is, because it is read only after leader_picked has been set again
// together with it.
void reset_choices(VsBotState& b) {
  b.chosen_entry = -1;
  b.chosen_cell = -1;
  b.chosen_leader = -1;
  b.given_up_entries.clear();
  b.given_up_cells.clear();
  b.leader_picked = false;
  b.repeat = 0;
  b.last_signature = kNone;
}

void switch_on(VsBotState& b) {
  b.active.store(true, std::memory_order_relaxed);
  b.stable = 0;
  b.wait = 0;
  b.hold = 0;
  b.candidate = kNone;
  if (b.log) bot_log("vs-bot: frame %lu on\n", static_cast<unsigned long>(b.frame.load()));
}

void switch_off(VsBotState& b) {
  // Called on every frame without bot control, so only the change from on to off clears the press
  // and writes a log line.
  if (!b.active.load(std::memory_order_relaxed)) return;
  b.active.store(false, std::memory_order_relaxed);
  b.press.store(0, std::memory_order_relaxed);
  if (b.log) bot_log("vs-bot: frame %lu off\n", static_cast<unsigned long>(b.frame.load()));
}

enum class Mode { Link, Deploy };

// Packs what the current screen shows into one number, so that engine can see whether it is
// settled and press can see whether the last button changed anything. A screen value left out here
// cannot count as progress.
uint64_t signature(const gba::GbaBus& bus, Mode mode) {
  if (mode == Mode::Link)
    return 0xB0000000ull | static_cast<uint64_t>(vs_ram8(bus, rel::kBotLinkMenuByte)) << 16 |
           static_cast<uint64_t>(vs_ram32(bus, rel::kBotLinkMenuWord) & 0xFF) << 8 | vs_ram8(bus, rel::kBotEf0);
  const uint8_t bytes[8] = {
      vs_ram8(bus, rel::kArmyPhase),
      vs_ram8(bus, rel::kArmySub),
      vs_ram8(bus, rel::kArmyCur),
      static_cast<uint8_t>(vs_ram16(bus, rel::kBotCursorColumn)),
      static_cast<uint8_t>(vs_ram16(bus, rel::kBotCursorRow)),
      vs_ram8(bus, rel::kArmyListColumn),
      vs_ram8(bus, rel::kArmyListRow),
      static_cast<uint8_t>((vs_ram8(bus, rel::kBotBoxCursor) << 4) | vs_ram8(bus, rel::kBotBoxState)),
  };
  uint64_t s = 0;
  // Going from the last byte down puts bytes[0], the phase, in the lowest 8 bits.
  for (int i = 7; i >= 0; --i) s = s << 8 | bytes[i];
  return s;
}

void press(VsBotState& b, uint64_t sig, uint16_t buttons, const char* label) {
  // Two presses at the same signature count 1, 2; a press at another signature starts at 1 again.
  // Callers read the old count before they press.
  b.repeat = sig == b.last_signature ? b.repeat + 1 : 1;
  b.last_signature = sig;
  b.press.store(buttons, std::memory_order_relaxed);
  b.hold = 4;
  if (b.log) bot_log("vs-bot: frame %lu press %03X (%s)\n", static_cast<unsigned long>(b.frame.load()), buttons, label);
}

void decide_link(VsBotState& b, const gba::GbaBus& bus, uint64_t sig) {
  const uint32_t frame = b.frame.load(std::memory_order_relaxed);
  const bool ef0_a = vs_ram8(bus, rel::kBotEf0) == 2;
  const bool rules =
      vs_ram32(bus, rel::kBotLinkMenuWord) == rel::kBotRulesScreen && vs_ram8(bus, rel::kBotLinkMenuByte) == 1;
  const char* label;
  if (ef0_a)
    label = "attack order (the default)";
  else if (rules)
    label = "Winning Condition (Defeat Leader)";
  else
    return;
  // The first two presses at one signature go out as soon as engine allows them. Later ones wait
  // until 60 frames have passed since the last, which gives a slow link screen time to change.
  if (b.repeat >= 2 && sig == b.last_signature && frame - b.order_frame < 60) return;
  press(b, sig, kA, label);
  b.order_frame = frame;
}

// The direction from the map cursor to `cell` (row x 32 + column), 0 on it.
uint16_t direction_to(const VsBotState& b, const gba::GbaBus& bus, int cell) {
  // Cell 70, for example, is row 2, column 6.
  const int row = cell / 32, column = cell % 32;
  const int cursor_column = vs_ram16(bus, rel::kBotCursorColumn), cursor_row = vs_ram16(bus, rel::kBotCursorRow);
  const uint16_t horizontal = column > cursor_column ? kRight : column < cursor_column ? kLeft : 0;
  const uint16_t vertical = row > cursor_row ? kDown : row < cursor_row ? kUp : 0;
  // Columns come first, but after two presses without a change the row is tried first, which leads
  // around a spot where the cursor is stuck sideways.
  if (b.repeat <= 1) return horizontal ? horizontal : vertical;
  return vertical ? vertical : horizontal;
}

struct Army {
  std::vector<int> deployed;  // D: side state & 0x7F
  std::vector<int> occupied;  // O: row x 32 + column
};

Army read_army(const gba::GbaBus& bus) {
  Army army;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t record = rel::kArmySideTable + i * 28;
    const uint8_t side = vs_ram8(bus, record);
    // A record counts when bit 7 of its first byte is set, the byte is not 0xFF and bit 5 of byte
    // 0x17 is clear. Both vectors grow together, so equal indices mean the same record.
    if (side < 0x80 || side == 0xFF || (vs_ram8(bus, record + 0x17) & 0x20)) continue;
    army.deployed.push_back(side & 0x7F);
    army.occupied.push_back(vs_ram8(bus, record + 0x15) * 32 + vs_ram8(bus, record + 0x14));
  }
  return army;
}

void decide_deploy_list(VsBotState& b, const gba::GbaBus& bus, uint64_t sig, const Army& army) {
  std::vector<int> entries;
  for (uint32_t i = 0; i < 32; ++i) {
    const int v = vs_ram8(bus, rel::kBotDeployList + i);
    // The first value seen before ends the list: 4, 7, 9, 9 gives three entries. At most 32 are
    // read.
    if (contains(entries, v)) break;
    entries.push_back(v);
  }
  const int n = static_cast<int>(entries.size());
  // The list can shrink or change between decisions, so the kept position is checked again. The
  // test against n comes first because it guards the index into entries.
  if (b.chosen_entry >= n || (b.chosen_entry >= 0 && (contains(army.deployed, entries[b.chosen_entry]) ||
                                                      contains(b.given_up_entries, b.chosen_entry))))
    b.chosen_entry = -1;
  // A new unit is chosen only with fewer than five deployed and at most two entries given up.
  // Otherwise chosen_entry stays -1 and R is pressed, so refused entries cannot keep the bot here
  // for ever.
  if (army.deployed.size() < 5 && b.given_up_entries.size() <= 2 && b.chosen_entry < 0) {
    std::vector<int> candidates;
    for (int j = 0; j < n; ++j)
      if (!contains(army.deployed, entries[j]) && !contains(b.given_up_entries, j)) candidates.push_back(j);
    if (!candidates.empty()) b.chosen_entry = candidates[vs_bot_pick(static_cast<uint32_t>(candidates.size()))];
  }
  if (b.chosen_entry < 0) {
    press(b, sig, kR, "deployed: the command menu");
    return;
  }
  const int column = vs_ram8(bus, rel::kArmyListColumn), row = vs_ram8(bus, rel::kArmyListRow);
  if (column + 2 * row == b.chosen_entry) {
    // Three presses here left the screen unchanged, so the entry is dropped. Clearing repeat gives
    // the next choice its own three tries.
    if (b.repeat >= 3 && sig == b.last_signature) {
      b.given_up_entries.push_back(b.chosen_entry);
      b.chosen_entry = -1;
      b.repeat = 0;
      return;
    }
    press(b, sig, kA, "dispatch this unit");
    return;
  }
  // The list has two columns. For entry 5 the target is row 2, right side, so from the top left
  // the keys are Down, Down, Right. A column of 2 or more counts as a row further down.
  const int cursor_row = row + (column >> 1), target_row = b.chosen_entry >> 1;
  const uint16_t key = cursor_row > target_row     ? kUp
                       : cursor_row < target_row   ? kDown
                       : (b.chosen_entry & 1) == 0 ? kLeft
                                                   : kRight;
  press(b, sig, key, "list");
}

void decide_placement(VsBotState& b, const gba::GbaBus& bus, uint64_t sig, const Army& army) {
  if (b.chosen_cell >= 0 && (contains(army.occupied, b.chosen_cell) || contains(b.given_up_cells, b.chosen_cell)))
    b.chosen_cell = -1;
  if (b.chosen_cell < 0) {
    const uint32_t t = vs_ram32(bus, rel::kBotCellTable);
    // The table's 1024 entries of 4 bytes take 0x1000 bytes, and all of them must lie in the 256
    // KiB of work RAM from 0x02000000. With any other pointer nothing is pressed and the next
    // decision reads it again.
    if (t < 0x02000000 || t > 0x02040000 - 0x1000) return;
    std::vector<int> candidates;
    for (int i = 0; i < 1024; ++i)
      if ((vs_ram8(bus, t + 4 * i + 2) & 0x40) && !contains(army.occupied, i) && !contains(b.given_up_cells, i))
        candidates.push_back(i);
    if (candidates.empty()) return;
    b.chosen_cell = candidates[vs_bot_pick(static_cast<uint32_t>(candidates.size()))];
  }
  // Movement presses count here as well as the final A, so a cell the cursor cannot reach is given
  // up just like one that refuses the unit.
  if (b.repeat >= 3 && sig == b.last_signature) {
    b.given_up_cells.push_back(b.chosen_cell);
    b.chosen_cell = -1;
    b.repeat = 0;
    return;
  }
  const uint16_t key = direction_to(b, bus, b.chosen_cell);
  if (key)
    press(b, sig, key, "to the cell");
  else
    press(b, sig, kA, "place");
}

void choose_leader(VsBotState& b, const gba::GbaBus& bus, uint64_t sig, const Army& army) {
  b.leader_picked = false;
  // The leader's cell must hold a deployed unit. The initial -1 never does, so the first call
  // picks one at random, and later calls keep it while the cursor travels.
  if (!contains(army.occupied, b.chosen_leader)) {
    if (army.occupied.empty()) return;
    b.chosen_leader = army.occupied[vs_bot_pick(static_cast<uint32_t>(army.occupied.size()))];
  }
  const uint16_t key = direction_to(b, bus, b.chosen_leader);
  if (key) {
    press(b, sig, key, "to the leader");
    return;
  }
  press(b, sig, kA, "pick the leader");
  b.leader_picked = true;
  // Dating the pick 60 frames back shortens the first 90-frame wait in decide_deploy to 30: a pick
  // at frame 1000 can be confirmed from frame 1030, and later tries are 90 apart.
  b.leader_frame = b.frame.load(std::memory_order_relaxed) - 60;
}

void decide_deploy(VsBotState& b, const gba::GbaBus& bus, uint64_t sig) {
  const int phase = vs_ram8(bus, rel::kArmyPhase), sub = vs_ram8(bus, rel::kArmySub);
  const Army army = read_army(bus);
  const bool box = vs_ram8(bus, rel::kBotBoxState) == 3;
  const bool on_yes = vs_ram8(bus, rel::kBotBoxCursor) == 0;
  const bool cur = vs_ram8(bus, rel::kArmyCur) == 1;
  const uint32_t frame = b.frame.load(std::memory_order_relaxed);
  if (phase == 2 && sub == 5) return decide_deploy_list(b, bus, sig, army);
  if (phase == 2 && sub == 9) return decide_placement(b, bus, sig, army);
  if (phase == 2 && sub == 8) return press(b, sig, kA, "close the box");
  if (phase == 2 && sub == 12) return press(b, sig, kA, "default facing");
  if (phase == 3 && sub == 1) return press(b, sig, kA, "Start Game");
  if (phase == 3 && sub == 16) {
    if (!box) return;
    return on_yes ? press(b, sig, kA, "start the battle") : press(b, sig, kUp, "to Yes");
  }
  // An open box is handled first: after a pick it is the Yes/No question, before one it is closed
  // unless the map cursor is active. Without a box, an active cursor means that the leader is
  // still to be picked.
  if (phase == 3 && sub == 27) {
    if (box) {
      if (b.leader_picked) return on_yes ? press(b, sig, kA, "appoint") : press(b, sig, kUp, "to Yes");
      return cur ? choose_leader(b, bus, sig, army) : press(b, sig, kA, "close the box");
    }
    if (cur) return choose_leader(b, bus, sig, army);
    if (!b.leader_picked) return press(b, sig, kA, "close the box");
    if (frame - b.leader_frame >= 90) {
      b.leader_frame = frame;
      press(b, sig, kA, "confirm the leader");
    }
  }
}

void engine(VsBotState& b, const gba::GbaBus& bus, Mode mode) {
  if (script_running(b)) {
    switch_off(b);
    if (mode == Mode::Link) reset_choices(b);
    return;
  }
  if (!b.active.load(std::memory_order_relaxed)) switch_on(b);
  // A press made on frame F is down for F to F+3 and released on F+4. Four idle frames follow, and
  // the signature is compared from F+9.
  if (b.hold > 0) {
    if (--b.hold == 0) {
      b.press.store(0, std::memory_order_relaxed);
      b.wait = 4;
    }
    return;
  }
  if (b.wait > 0) {
    --b.wait;
    return;
  }
  const uint64_t sig = signature(bus, mode);
  if (sig != b.candidate) {
    b.candidate = sig;
    b.stable = 0;
    return;
  }
  // Six matching frames in a row are needed after the one that set the candidate, so a screen in
  // transition gets no press.
  if (++b.stable < 6) return;
  b.stable = 0;
  if (mode == Mode::Link)
    decide_link(b, bus, sig);
  else
    decide_deploy(b, bus, sig);
}

uint16_t bot_keys(const VsBotState& b, uint16_t from_filter) {
  if (script_running(b)) return script_keys(b);
  if (b.active.load(std::memory_order_relaxed))
    return static_cast<uint16_t>(0x3FF & ~b.press.load(std::memory_order_relaxed));
  return from_filter;
}

// A line a frame at most, as an input trace: the same bound as the runner's
// trace replay. Opened without blocking and read only when it is a regular
// file within it; otherwise one line says why and the script is empty.
std::vector<KeyScriptEntry> read_key_script(const char* path) {
  std::vector<KeyScriptEntry> script;
  std::string text, reason;
  if (!platform::read_regular_text(path, {"key script", 256u << 20}, &text, &reason)) {
    if (platform::is_refusal(reason)) std::fprintf(stderr, "vs-bot: key script %s is %s; not read\n", path, reason.c_str());
    return script;
  }
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Cutting at 63 characters bounds what sscanf reads. An empty line is harmless, since line[0]
    // is then the terminating zero and the scan fails.
    const std::string line = text.substr(start, std::min<size_t>(end - start, 63));
    start = end + 1;
    if (line[0] == '#') continue;
    unsigned long frame = 0;
    unsigned keys = 0;
    if (std::sscanf(line.c_str(), "%lu,0x%x", &frame, &keys) != 2) continue;
    script.push_back({static_cast<uint32_t>(frame), static_cast<uint16_t>(keys & 0x3FF)});
  }
  return script;
}

}  // namespace

uint32_t vs_bot_pick(uint32_t n) {
  std::mt19937& rng = bot().rng;
  // The high 32 bits of the product are the index, the low 32 decide on rejection. With n = 3, a
  // draw of 0x80000000 gives 0x180000000, so index 1. Callers make sure that n is not 0.
  uint64_t m = static_cast<uint64_t>(rng()) * n;
  // The threshold is below n, so the division is needed only when the low half is too. For n = 3
  // it is 1, and only a low half of 0 is drawn again.
  if (static_cast<uint32_t>(m) < n) {
    const uint32_t t = static_cast<uint32_t>(-n) % n;  // (2^32 - n) mod n
    while (static_cast<uint32_t>(m) < t) m = static_cast<uint64_t>(rng()) * n;
  }
  return static_cast<uint32_t>(m >> 32);
}

void vs_bot_install() {
  VsBotState& b = bot();
  // A second installation would save our own filter as prev_filter, which would then call itself
  // without end.
  if (!vs_is_opponent() || b.installed) return;
  b.installed = true;
  b.log = env_switch("ZAN_AI_BOT_LOG", EnvSwitch::OnWhenLeadingOne);
  const char* seed_text = env_text("ZAN_AI_SEED");
  uint32_t seed = 0;
  if (seed_text && *seed_text)
    seed = static_cast<uint32_t>(std::strtoul(seed_text, nullptr, 0));
  else if (!platform::random_bytes(&seed, sizeof seed))
    seed = static_cast<uint32_t>(std::random_device{}());
  b.rng.seed(seed);
  const char* script = env_text("ZAN_KEY_SCRIPT");
  if (script && *script) {
    b.script = read_key_script(script);
    bot_log("vs-bot: key script %s, %zu lines\n", script, b.script.size());
  }
  b.prev_filter = g_keyinput_filter;
  g_keyinput_filter = vs_bot_key_filter;
}

void vs_bot_frame(uint32_t frame) {
  VsBotState& b = bot();
  if (!vs_is_opponent() || !b.installed) return;
  b.frame.store(frame, std::memory_order_relaxed);
  gba::GbaBus* bus = current_bus();
  if (!bus) return;
  if (vs_ram8(*bus, rel::kArmyBattleByte) == 4) {
    const int phase = vs_ram8(*bus, rel::kArmyPhase);
    if (vs_ram8(*bus, rel::kArmyPrep) == 0 && (phase == 2 || phase == 3)) {
      // When the AI stops playing in the middle of deployment only the buttons are let go; the
      // choices are kept for when it resumes. Leaving these phases clears them.
      if (ai_army_playing())
        engine(b, *bus, Mode::Deploy);
      else
        switch_off(b);
    } else {
      switch_off(b);
      reset_choices(b);
    }
  } else {
    gba::SioLink* link = gba::sio_link_instance();
    if (link && link->linked() && ai_army_playing()) {
      engine(b, *bus, Mode::Link);
    } else {
      switch_off(b);
      reset_choices(b);
    }
  }
  // The pad is also set directly, through the same bot_keys as the filter, so both routes follow
  // the same priority.
  bus->io.set_keys(bot_keys(b, b.prev_filter ? b.prev_filter(0x3FF) : 0x3FF));
}

uint16_t vs_bot_key_filter(uint16_t keys) {
  const VsBotState& b = bot();
  return bot_keys(b, b.prev_filter ? b.prev_filter(keys) : keys);
}

void vs_bot_reset_for_tests() {
  VsBotState& b = bot();
  // The filter is taken out only while ours is the current one, and before prev_filter is cleared,
  // because that is the value put back.
  if (g_keyinput_filter == vs_bot_key_filter) g_keyinput_filter = b.prev_filter;
  b.installed = false;
  b.log = false;
  b.rng.seed(5489u);
  b.script.clear();
  b.prev_filter = nullptr;
  b.frame.store(0);
  b.active.store(false);
  b.press.store(0);
  b.hold = b.wait = b.stable = 0;
  b.candidate = kNone;
  b.order_frame = 0;
  reset_choices(b);
  b.leader_frame = 0;
}

}  // namespace zan
