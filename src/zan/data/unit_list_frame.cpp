// The unit list once a frame: keeps the list menu's liveness counter and
// the cursor-mode flag fresh, and, for developers, builds the list into a
// canvas of its own, logs its changes, replays scripted taps and commands
// and writes the canvas as pictures.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/le_bytes.h"
#include "runtime/env.h"
#include "runtime/excursion.h"
#include "runtime/memory.h"
#include "zan/actions/actions.h"
#include "zan/data/game_data.h"
#include "zan/data/game_state.h"
#include "zan/data/unit_list.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"
#include "zan/wide/scene_strip.h"

namespace zan {

namespace {

constexpr int kCanvasRows = 1024;
// Marks a replay clock that has not started; run_taps must not run while tap_base holds this
// value.
constexpr uint32_t kNoFrame = 0xFFFFFFFFu;
// The limit matches done_mask, a 32-bit word with one bit per entry; a larger count would shift
// past its end.
constexpr int kTapEntries = 32;

// Everything remembered between frames: the switches as first read, the last values logged, the
// replay clock and the last picture written. The starting height of -1 and unit of all ones make
// an ordinary first result count as a change, so it is logged.
struct FrameState {
  std::vector<PageCanvas> canvas;
  bool switches_read = false;
  std::string dump, tap;
  bool dump_on = false, tap_on = false;
  int from_start = -1;  // -1 not read yet
  int32_t last_height = -1;
  uint32_t last_on_unit = 0xFFFFFFFFu;
  std::string last_order;
  uint32_t tap_base = kNoFrame;
  uint32_t last_frame = 0;
  // Bit e is set once tap entry e has fired, so no entry fires twice.
  uint32_t done_mask = 0;
  std::vector<PageCanvas> last_dump;
};
FrameState g_frame;

struct WordCommand {
  const char* word;
  void (*run)();
};
// Each command looks up the call table when it runs, so an entry replaced there later is still
// honoured.
const WordCommand kWords[] = {
    {"save", [] { unit_list_frame_calls().request_save_command(); }},
    {"load", [] { unit_list_frame_calls().request_load_command(); }},
    {"item", [] { unit_list_frame_calls().request_menu_command(0); }},
    {"spell", [] { unit_list_frame_calls().request_menu_command(1); }},
    {"class", [] { unit_list_frame_calls().request_menu_command(2); }},
    {"training", [] { unit_list_frame_calls().request_menu_command(3); }},
    {"shop", [] { unit_list_frame_calls().request_menu_command(4); }},
};

// Walks the comma-separated script and fires each entry that is due, counting frames from
// tap_base. With tap_base 100, "30:10:20,60:save" taps at (10,20) on frame 130 and asks for a save
// on frame 160.
void run_taps(uint32_t frame) {
  FrameState& f = g_frame;
  const uint32_t elapsed = frame - f.tap_base;
  size_t start = 0;
  for (int e = 0; e < kTapEntries && start <= f.tap.size(); ++e) {
    size_t end = f.tap.find(',', start);
    if (end == std::string::npos) end = f.tap.size();
    const std::string entry = f.tap.substr(start, end - start);
    // Moved on before the skips below, so an entry already done or not yet due cannot stall the
    // walk. After the last entry start is size + 1, which ends the loop.
    start = end + 1;
    if (f.done_mask & (1u << e)) continue;
    unsigned n = 0;
    float x = 0, y = 0;
    char word[12] = {};
    // The tap form is tried first; a word such as "save" fails to read as a float, the count falls
    // short of 3 and the word form gets its turn.
    if (std::sscanf(entry.c_str(), "%u:%f:%f", &n, &x, &y) == 3) {
      // Compared with "less than" rather than "equal", so an entry whose exact frame was never
      // seen still fires on the next one.
      if (elapsed < n) continue;
      f.done_mask |= 1u << e;
      const uint32_t unit = unit_list_tap(x, y);
      std::printf("unit_list: frame=%u tap (%.0f,%.0f) -> %08X\n", frame, static_cast<double>(x),
                  static_cast<double>(y), unit);
    } else if (std::sscanf(entry.c_str(), "%u:%11[a-z]", &n, word) == 2) {
      if (elapsed < n) continue;
      f.done_mask |= 1u << e;
      // A word that is not in kWords is still logged and marked done, but runs nothing.
      std::printf("unit_list: frame=%u %s\n", frame, word);
      for (const WordCommand& w : kWords)
        if (std::strcmp(w.word, word) == 0) w.run();
    }
    if (end == f.tap.size()) break;
  }
}

// Writes the top height rows as a binary PPM, but only when they differ from the last picture. The
// caller passes a height above zero, and it must not exceed kCanvasRows.
void write_dump(uint32_t frame, int32_t height) {
  FrameState& f = g_frame;
  const size_t n = static_cast<size_t>(height) * kPageWidth;
  // The size is compared first, so a changed height counts as a new picture and memcmp never reads
  // past the shorter buffer.
  if (f.last_dump.size() == n && std::memcmp(f.last_dump.data(), f.canvas.data(), n * sizeof(PageCanvas)) == 0) return;
  f.last_dump.assign(f.canvas.begin(), f.canvas.begin() + static_cast<std::ptrdiff_t>(n));
  std::string path = dump_pattern_name(f.dump.c_str(), frame);
  if (path.size() > 511) path.resize(511);
  if (path.empty()) return;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return;
  std::fprintf(out, "P6 %d %d 255\n", kPageWidth, height);
  std::vector<uint8_t> rgb(3 * n);
  for (size_t i = 0; i < n; ++i) {
    // Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0xFF204060 is
    // written as the bytes 20 40 60.
    rgb[3 * i] = static_cast<uint8_t>(f.last_dump[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(f.last_dump[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(f.last_dump[i]);
  }
  std::fwrite(rgb.data(), 1, rgb.size(), out);
  std::fclose(out);
}

}  // namespace

void unit_list_frame(uint32_t frame) {
  FrameState& f = g_frame;
  const UnitListFrameCalls& calls = unit_list_frame_calls();
  const bool excursion = calls.excursion_active() != 0;
  gba::GbaBus* bus = current_bus();
  if (!excursion) calls.list_menu_tick();
  const uint32_t mode = bus ? bus->iwram[rel::kListModeByte - 0x03000000] : 0;
  if (!excursion && bus) {
    // Mode 1 raises the flag, mode 4 leaves it alone and other modes clear it: 1 then 4 keeps it
    // raised, 1 then 0 drops it. During an excursion the flag keeps its value.
    if (mode == 1)
      g_unit_list_mode1_seen = true;
    else if (mode != 4)
      g_unit_list_mode1_seen = false;
  }
  // The two switches are read on the first call only; later changes to the environment have no
  // effect.
  if (!f.switches_read) {
    f.switches_read = true;
    if (const char* d = env_text("ZAN_LIST_DUMP")) f.dump = d, f.dump_on = true;
    if (const char* t = env_text("ZAN_LIST_TAP")) f.tap = t, f.tap_on = true;
  }
  // With neither switch on, the work ends here, and no canvas is ever allocated.
  if (!f.dump_on && !f.tap_on) return;

  if (f.canvas.empty()) f.canvas.assign(static_cast<size_t>(kPageWidth) * kCanvasRows, 0);
  uint32_t on_unit = 0;
  const int32_t height = calls.build_unit_list(f.canvas.data(), &on_unit);

  if (env_text("ZAN_LIST_TRACE")) {
    int x = -1, y = -1;
    uint32_t tx = 0, ty = 0, hl = 0;
    if (bus) {
      calls.cursor_tile(&x, &y);
      tx = gba::le16(bus->iwram + (rel::kListTargetX - 0x03000000));
      ty = gba::le16(bus->iwram + (rel::kListTargetY - 0x03000000));
      hl = gba::le32(bus->ewram + (rel::kListHighlightWord - 0x02000000));
    }
    std::printf("unit_list: trace frame=%u on=%08X mode=%u target=(%u,%u) slot=(%d,%d) hl=%08X\n", frame, on_unit,
                mode, tx, ty, x, y, hl);
  }
  if (height != f.last_height || on_unit != f.last_on_unit) {
    std::printf("unit_list: frame=%u height=%d on_unit=%08X\n", frame, height, on_unit);
    f.last_height = height;
    f.last_on_unit = on_unit;
  }
  std::string order;
  {
    std::lock_guard<std::mutex> lock(g_unit_list_mutex);
    // Roster cells carry the key -1, so a roster page logs a run of -1 instead of an order.
    for (const UnitListSlot& s : g_unit_list_slots) order += std::to_string(s.key) + " ";
  }
  if (order != f.last_order) {
    std::printf("unit_list: frame=%u order %s\n", frame, order.c_str());
    f.last_order = order;
  }

  if (f.from_start < 0) f.from_start = env_text("ZAN_TAP_FROM_START") ? 1 : 0;
  if (f.from_start) {
    // The subtraction is unsigned, so a frame counter that jumps back also restarts the clock:
    // from 5000 to 20 wraps to a huge difference. Entries already fired stay done.
    if (frame - f.last_frame > 1000) f.tap_base = frame;
    f.last_frame = frame;
    if (f.tap_base == kNoFrame) f.tap_base = frame;
  } else {
    f.last_frame = frame;
    // Without the from-start switch the clock starts at the first frame with a list on screen and
    // keeps running after the list closes. Until then there is nothing to replay or to dump.
    if (height > 0) {
      if (f.tap_base == kNoFrame) f.tap_base = frame;
    } else if (f.tap_base == kNoFrame) {
      std::fflush(stdout);
      return;
    }
  }
  if (f.tap_on) run_taps(frame);
  if (f.dump_on && height > 0) write_dump(frame, height);
  std::fflush(stdout);
}

// The builder's and the painter's own state, reset with the rest.
namespace unit_list_detail {
void reset_builder_for_tests();
void reset_painter_for_tests();
}  // namespace unit_list_detail

UnitListFrameCalls& unit_list_frame_calls() {
  static UnitListFrameCalls calls{.build_unit_list = zan::build_unit_list,
                                  .list_menu_tick = zan::list_menu_tick,
                                  .excursion_active = ::excursion_active,
                                  .cursor_tile = zan::cursor_tile,
                                  .request_save_command = zan::request_save_command,
                                  .request_load_command = zan::request_load_command,
                                  .request_menu_command = zan::request_menu_command};
  return calls;
}

void unit_list_reset_for_tests() {
  // A fresh state also clears switches_read, so the next frame reads the environment again.
  g_frame = FrameState{};
  unit_list_detail::reset_builder_for_tests();
  unit_list_detail::reset_painter_for_tests();
  std::lock_guard<std::mutex> lock(g_unit_list_mutex);
  g_unit_list_slots.clear();
  g_unit_list_is_roster = false;
  g_shop_grid.clear();
  // This takes no lock of its own, so it can be called while the mutex is held.
  shop_selection_reset();
  g_unit_list_shop_screen.store(false);
  g_shop_grid_top.store(0);
  g_shop_grid_count.store(0);
  g_unit_list_mode1_seen = false;
}

}  // namespace zan
